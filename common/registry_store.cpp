#include "common/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/file_replace.h"
#include "common/numbers.h"
#include "platform/ascii.h"
#include "platform/file_descriptor.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/shell.h"

namespace qy {

namespace {

// A key file holds at most this much: a larger one is neither read nor
// written (reads and writes raise), so that its values are never lost.
constexpr std::size_t kMaxKeyFile = 1024 * 1024;

using TValues = std::map<std::string, std::string>;

// ---- where a key lives ----

std::string StoreFolder() {
  const std::string config = platform::ConfigFolder();
  return config.empty() ? config : config + "/QyUpdate/registry";
}

// The key's path as one file name of the store folder: "%", "/", "\" (the
// separator of the names), control bytes and a leading "." are written as
// "%XX", so that no key names anything outside the folder, "." or "..", or a
// hidden temporary file, and two keys never share a file.
std::string KeyFileName(const std::vector<std::string>& names) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path;
  for (std::size_t i = 0; i < names.size(); ++i) path += (i ? "\\" : "") + names[i];
  std::string file;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const auto byte = static_cast<unsigned char>(path[at]);
    const bool plain = byte >= 0x20 && byte != 0x7F && byte != '%' && byte != '/' &&
                       byte != '\\' && !(at == 0 && byte == '.');
    if (plain) {
      file += static_cast<char>(byte);
    } else {
      file += '%';
      file += kHex[byte >> 4];
      file += kHex[byte & 0xF];
    }
  }
  return file;
}

// The names of a key path; nothing when one of them is empty.
std::optional<std::vector<std::string>> KeyNames(std::string key) {
  if (key.starts_with('\\')) key.erase(0, 1);
  std::vector<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = key.find('\\', from);
    names.push_back(key.substr(from, end == std::string::npos ? end : end - from));
    if (names.back().empty()) return std::nullopt;
    if (end == std::string::npos) return names;
    from = end + 1;
  }
}

// Makes the folder and the missing ones above it, private to the user.
bool MakePrivateFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An empty key, made only where nothing stands yet; its descriptor closes at once.
void CreateEmptyKey(const std::string& file) {
  platform::OpenFile(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

// What stands at a key's name, the name itself looked at (a link not followed).
enum class TKeyEntry { Missing, Regular, Folder, Other };

TKeyEntry KeyEntryAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return TKeyEntry::Missing;
  if (S_ISREG(info.st_mode)) return TKeyEntry::Regular;
  return S_ISDIR(info.st_mode) ? TKeyEntry::Folder : TKeyEntry::Other;
}

// ---- the key file's text ----
// One line per value, "name=value" and a line feed, both written with "\\",
// "\=", "\n", "\r" and "\xHH" (other control bytes) so that any bytes fit.

void AppendEscaped(std::string& out, const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '=': out += "\\="; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
}

std::string KeyText(const TValues& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    AppendEscaped(text, name);
    text += '=';
    AppendEscaped(text, value);
    text += '\n';
  }
  return text;
}

using platform::HexDigitValue;

// Undoes AppendEscaped from at up to an unescaped stopper (or the end when it
// is 0); at is left on the stopper. Nothing when an escape is broken.
std::optional<std::string> Unescaped(const std::string& text, std::size_t& at, char stopper) {
  std::string bytes;
  for (; at < text.size() && text[at] != stopper; ++at) {
    if (text[at] != '\\') {
      bytes += text[at];
      continue;
    }
    if (++at == text.size()) return std::nullopt;
    switch (text[at]) {
      case '\\': bytes += '\\'; break;
      case '=': bytes += '='; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 'x': {
        const int high = at + 1 < text.size() ? HexDigitValue(text[at + 1]) : -1;
        const int low = at + 2 < text.size() ? HexDigitValue(text[at + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return bytes;
}

// The values of a key file; a file that is damaged anywhere holds none.
TValues ParseKeyText(const std::string& text) {
  TValues values;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return {};
    const std::string line = text.substr(at, end - at);
    std::size_t in = 0;
    auto name = Unescaped(line, in, '=');
    if (!name || in == line.size()) return {};
    ++in;
    auto value = Unescaped(line, in, '\0');
    if (!value || in != line.size()) return {};
    values[std::move(*name)] = std::move(*value);
    at = end + 1;
  }
  return values;
}

// The values of the key file; none when it cannot be read or is no regular
// file (a link at its name is not followed). One too large to read raises.
TValues ReadValues(const std::string& keyFile) {
  if (keyFile.empty()) return {};
  errno = 0;
  const std::optional<std::string> text = platform::ReadRegularFile(keyFile, kMaxKeyFile);
  if (text) return ParseKeyText(*text);
  if (errno == EFBIG)
    throw std::system_error(std::make_error_code(std::errc::file_too_large),
                            "The registry key file \"" + keyFile + "\" is larger than " +
                                std::to_string(kMaxKeyFile) + " bytes");
  return {};
}

}  // namespace

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  const auto names = KeyNames(key);
  const std::string folder = StoreFolder();
  if (!names || folder.empty()) return false;
  if (canCreate) {
    if (!MakePrivateFolder(folder)) return false;
    std::vector<std::string> upper;
    for (const std::string& name : *names) {
      upper.push_back(name);
      CreateEmptyKey(platform::ChildPath(folder, KeyFileName(upper)));
    }
  }
  const std::string file = platform::ChildPath(folder, KeyFileName(*names));
  // Anything else at the name (a link, a pipe) holds no values and is
  // replaced by a regular file at the next write; a folder cannot be.
  const TKeyEntry entry = KeyEntryAt(file);
  if (entry != TKeyEntry::Regular && !(canCreate && entry == TKeyEntry::Other)) return false;
  keyFile_ = file;
  return true;
}

void TRegistry::CloseKey() { keyFile_.clear(); }

bool TRegistry::ValueExists(const std::string& name) const {
  return ReadValues(keyFile_).contains(name);
}

std::string TRegistry::ReadString(const std::string& name) const {
  const TValues values = ReadValues(keyFile_);
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

std::int32_t TRegistry::ReadInteger(const std::string& name, std::int32_t fallback) const {
  const TValues values = ReadValues(keyFile_);
  const auto found = values.find(name);
  if (found == values.end()) return fallback;
  try {
    return ParseInt32(found->second);
  } catch (const EConvertError&) {
    return fallback;
  }
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (keyFile_.empty()) throw std::logic_error("no registry key is open");
  // The values of the file as it is now, so that a value that another
  // program wrote since the key was opened is kept.
  TValues values = ReadValues(keyFile_);
  values[name] = value;
  const std::string text = KeyText(values);
  if (text.size() > kMaxKeyFile)
    throw std::system_error(std::make_error_code(std::errc::file_too_large),
                            "cannot write " + keyFile_);
  ReplaceFileContents(keyFile_, text, TPermissions::KeepDestination);
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  WriteString(name, std::to_string(value));
}

}  // namespace qy
