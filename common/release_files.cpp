#include "common/release_files.h"

#include <limits>

#include "common/errors.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/stream.h"

namespace qy {

namespace {

// Element index of a field list as a string list hands it out: past the end
// is an index error.
const std::string& FieldAt(const TStringList& fields, std::size_t index) {
  if (index >= fields.size()) throw ListIndexError(static_cast<long long>(index));
  return fields[index];
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsUnreservedInUrl(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDecimalDigit(static_cast<char>(c)) ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// A relative name as the path of an address: "\" and "/" separate its folders,
// and every other byte outside the unreserved set is percent-encoded, so that
// a space, "#", "?" or "%" in a file name reaches the mirror as part of the name.
std::string UrlPathOf(const std::string& relPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path;
  path.reserve(relPath.size());
  for (const char c : relPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') {
      path += '/';
    } else if (IsUnreservedInUrl(byte)) {
      path += c;
    } else {
      path += '%';
      path += kHex[byte >> 4];
      path += kHex[byte & 0x0F];
    }
  }
  return path;
}

// Text written line by line, CR LF after every line.
class TLineWriter {
 public:
  explicit TLineWriter(const std::string& path) : file_(path, TFileStream::Mode::Create) {}
  void Line(const std::string& text) {
    const std::string line = text + "\r\n";
    file_.WriteBuffer(line.data(), line.size());
  }
  void Lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Line(line);
  }
  void Section(const std::string& name, const std::vector<std::string>& body) {
    Line("[" + name + "]");
    Lines(body);
    Line("[/" + name + "]");
  }
  // A write that the disk refuses late (full, quota) still reaches the caller.
  void Finish() { file_.Flush(); }

 private:
  TFileStream file_;
};

}  // namespace

TFileEntry ReadFileEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  TFileEntry entry;
  entry.RelPath = FieldAt(fields, 2);
  entry.Digest = FieldAt(fields, 1);
  entry.PackedSize = FieldAt(fields, 0);
  return entry;
}

THostsEntry ReadHostsEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  THostsEntry entry;
  entry.Host = FieldAt(fields, 0);
  entry.Ip = FieldAt(fields, 1);
  return entry;
}

TMirrorEntry ReadMirrorEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  TMirrorEntry entry;
  entry.Url = FieldAt(fields, 1);
  entry.Title = FieldAt(fields, 0);
  return entry;
}

std::int32_t ParseInt32(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size()) throw InvalidIntegerError(text);
  // Accumulated as a negative number, whose range holds the 32-bit minimum.
  constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (!IsDecimalDigit(text[at])) throw InvalidIntegerError(text);
    value = value * 10 - (text[at] - '0');
    if (value < kMin) throw InvalidIntegerError(text);
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) throw InvalidIntegerError(text);
  }
  return static_cast<std::int32_t>(value);
}

std::string SettingsFileName(const std::string& updaterName) {
  const std::size_t nameStart = updaterName.find_last_of("/\\");
  const std::size_t dot = updaterName.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
  return (hasExtension ? updaterName.substr(0, dot) : updaterName) + ".qys";
}

std::string MirrorBase(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

std::string ClientFileUrl(const std::string& base, const std::string& relPath) {
  return base + UrlPathOf(relPath) + ".bz2";
}

std::string SelfFileUrl(const std::string& base, const std::string& fileName) {
  return base + UrlPathOf(fileName) + ".bz2";
}

std::string NativePath(const std::string& folder, const std::string& relPath) {
  const std::string native = ReplaceAll(relPath, "\\", "/");
  // No folder means the current one: the path stays relative, never rooted.
  if (folder.empty()) return native;
  if (folder.back() == '/') return folder + native;
  return folder + "/" + native;
}

std::string FormatFileEntry(const std::string& relPath, const std::string& digest,
                            std::int32_t packedSize) {
  return relPath + "|" + digest + "|" + std::to_string(packedSize);
}

void WriteFilesList(const std::string& path, const TFilesList& list) {
  TLineWriter out(path);
  out.Section("settings", {"Rev|" + std::to_string(list.Rev),
                           std::string("ModHosts|") + (list.ModHosts == 1 ? "1" : "0")});
  // Both self lines are always there, empty when no updater ships.
  out.Section("self", {list.SelfEntry, list.SettingsEntry});
  if (list.ModHosts == 1) out.Section("hosts", list.HostsLines);
  out.Section("files_critical", list.CriticalFiles);
  out.Section("files_normal", list.NormalFiles);
  out.Finish();
}

void WriteSettingsList(const std::string& path, const TSettingsList& list) {
  TLineWriter out(path);
  out.Section("settings", {"NewsUrl|" + list.NewsUrl,
                           "LinkName|" + (list.LinkName.empty() ? "none" : list.LinkName),
                           "RunCustom|" + list.RunCustom});
  out.Section("updates_mirrors", list.MirrorLines);
  out.Finish();
}

}  // namespace qy
