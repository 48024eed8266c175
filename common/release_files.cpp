#include "common/release_files.h"

#include <functional>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/line_writer.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/stream.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace qy {

namespace {

using platform::IsDecimalDigit;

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

// Text written line by line, CR LF after every line; the sections of the
// list-file format.
class TListWriter {
 public:
  explicit TListWriter(TStream& out) : lines_(out) {}
  void Section(const std::string& name, const std::vector<std::string>& body) {
    lines_.Line("[" + name + "]");
    lines_.Lines(body);
    lines_.Line("[/" + name + "]");
  }

 private:
  TLineWriter lines_;
};

// Writes the list into a replacement of the file, put in place once it is
// complete: a write that the disk refuses late (full, quota) still reaches
// the caller.
void WriteListFile(const std::string& path, const std::function<void(TListWriter&)>& write) {
  WriteReplacement(path, TPermissions::KeepDestination, [&](TStream& file) {
    TListWriter out(file);
    write(out);
  });
}

}  // namespace

TFileEntry ReadFileEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  TFileEntry entry;
  entry.RelPath = ItemAt(fields, 2);
  entry.Digest = ItemAt(fields, 1);
  entry.PackedSize = ItemAt(fields, 0);
  return entry;
}

THostsEntry ReadHostsEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  THostsEntry entry;
  entry.Host = ItemAt(fields, 0);
  entry.Ip = ItemAt(fields, 1);
  return entry;
}

TMirrorEntry ReadMirrorEntry(const std::string& line) {
  const TStringList fields = SplitString(line, "|");
  TMirrorEntry entry;
  entry.Url = ItemAt(fields, 1);
  entry.Title = ItemAt(fields, 0);
  return entry;
}

std::string SettingsFileName(const std::string& updaterName) {
  return ChangeFileExt(updaterName, ".qys");
}

std::string MirrorBase(const std::string& url) { return platform::WithFinalSlash(url); }

std::string ClientFileUrl(const std::string& base, const std::string& relPath) {
  return base + UrlPathOf(relPath) + ".bz2";
}

std::string SelfFileUrl(const std::string& base, const std::string& fileName) {
  return base + UrlPathOf(fileName) + ".bz2";
}

std::string NativePath(const std::string& folder, const std::string& relPath) {
  return platform::ChildPath(folder, ReplaceAll(relPath, "\\", "/"));
}

std::string FormatFileEntry(const std::string& relPath, const std::string& digest,
                            std::int32_t packedSize) {
  return relPath + "|" + digest + "|" + std::to_string(packedSize);
}

void WriteFilesList(const std::string& path, const TFilesList& list) {
  WriteListFile(path, [&](TListWriter& out) {
    out.Section("settings", {"Rev|" + std::to_string(list.Rev),
                             std::string("ModHosts|") + (list.ModHosts == 1 ? "1" : "0")});
    // Both self lines are always there, empty when no updater ships.
    out.Section("self", {list.SelfEntry, list.SettingsEntry});
    if (list.ModHosts == 1) out.Section("hosts", list.HostsLines);
    out.Section("files_critical", list.CriticalFiles);
    out.Section("files_normal", list.NormalFiles);
  });
}

void WriteSettingsList(const std::string& path, const TSettingsList& list) {
  WriteListFile(path, [&](TListWriter& out) {
    out.Section("settings", {"NewsUrl|" + list.NewsUrl,
                             "LinkName|" + (list.LinkName.empty() ? "none" : list.LinkName),
                             "RunCustom|" + list.RunCustom});
    out.Section("updates_mirrors", list.MirrorLines);
  });
}

}  // namespace qy
