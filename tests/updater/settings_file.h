// Settings files made in a test: a pack file followed by the compressed
// settings list as its trailer block, as the builder writes them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/pack_writer.h"
#include "common/release_files.h"
#include "engine/engine_test_support.h"
#include "common/registry_store.h"

namespace qy::test {

// Appends the settings list, compressed with bzip2, to the file at packPath.
inline void AppendSettingsList(const std::string& packPath, const TSettingsList& list) {
  const std::string plain = packPath + ".settings.lst";
  WriteSettingsList(plain, list);
  Bzip2(plain);
  AppendFileWithSize(packPath, plain + ".bz2", true);
}

// A settings file whose pack holds no entry.
inline void WriteBareSettingsFile(const std::string& path, const TSettingsList& list) {
  WriteFileBytes(path, std::string(4, '\0'));
  AppendSettingsList(path, list);
}

// The values stored under the key of the updater named programName.
inline std::map<std::string, std::string> StoredValues(const std::string& key) {
  TRegistry registry;
  std::map<std::string, std::string> values;
  if (!registry.OpenKey(key, false)) return values;
  for (const char* name : {"Installed", "SelectedMirrorId", "CreateBackup", "CurrentRevision"}) {
    if (registry.ValueExists(name)) values[name] = registry.ReadString(name);
  }
  return values;
}

inline void StoreValues(const std::string& key, const std::map<std::string, std::string>& values) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(key, true));
  for (const auto& [name, value] : values) registry.WriteString(name, value);
}

}  // namespace qy::test
