// The files that the builder and the updater share: names, addresses and the
// record lines of the update list and the settings list, and their writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qy {

// One client file of the update list: RelPath|Digest|PackedSize.
struct TFileEntry {
  std::string RelPath;
  std::string Digest;
  std::string PackedSize;  // decimal text, read with ParseInt32
};
// One hosts line to add: Ip|Host.
struct THostsEntry {
  std::string Ip;
  std::string Host;
};
// One mirror: Url|Title.
struct TMirrorEntry {
  std::string Url;
  std::string Title;
};

// Fields are taken from the line's end through SplitString; a line with too
// few non-empty fields raises "List index out of bounds (%d)" with the first
// element asked for that is missing (file entry: 2, mirror entry: 1, hosts
// entry: 0 then 1).
TFileEntry ReadFileEntry(const std::string& line);
THostsEntry ReadHostsEntry(const std::string& line);
TMirrorEntry ReadMirrorEntry(const std::string& line);

// The updater's file name with its extension replaced by ".qys" (appended when
// the name has none).
std::string SettingsFileName(const std::string& updaterName);
// A mirror's base address, "/" appended unless it ends with one.
std::string MirrorBase(const std::string& url);
// base + RelPath with every "\" turned into "/" + ".bz2"; every other byte of
// RelPath outside A-Z a-z 0-9 - . _ ~ is percent-encoded.
std::string ClientFileUrl(const std::string& base, const std::string& relPath);
// base + a bare file name + ".bz2" (the updater and its settings file), the
// name encoded as ClientFileUrl encodes it.
std::string SelfFileUrl(const std::string& base, const std::string& fileName);
// A format path (folders joined by "\") turned into a native path under a folder;
// an empty folder leaves the path relative.
std::string NativePath(const std::string& folder, const std::string& relPath);

// A record line as the builder writes it.
std::string FormatFileEntry(const std::string& relPath, const std::string& digest,
                            std::int32_t packedSize);

// What "files.lst" holds, in writing order.
struct TFilesList {
  std::int32_t Rev = 0;
  std::int32_t ModHosts = 0;
  std::string SelfEntry;       // empty when no updater ships
  std::string SettingsEntry;   // empty when no updater ships
  std::vector<std::string> HostsLines;     // Ip|Host lines
  std::vector<std::string> CriticalFiles;  // TFileEntry lines
  std::vector<std::string> NormalFiles;    // TFileEntry lines
};
// Writes the update list line by line, CR LF after every line; the hosts
// section only when ModHosts is 1.
void WriteFilesList(const std::string& path, const TFilesList& list);

// What "settings.lst" holds.
struct TSettingsList {
  std::string NewsUrl;
  std::string LinkName;  // written as "none" when empty
  std::string RunCustom;
  std::vector<std::string> MirrorLines;  // Url|Title lines
};
void WriteSettingsList(const std::string& path, const TSettingsList& list);

}  // namespace qy
