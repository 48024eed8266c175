// What the Fardle tests share: running the built program, and reading the pack
// files it writes straight from their bytes.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/pack_file.h"
#include "common/pack_layout.h"
#include "fixtures/child_process.h"
#include "fixtures/pack_bytes.h"
#include "fixtures/test_helpers.h"

namespace qy::test {

namespace fs = std::filesystem;

inline const std::string kFardle = QY_FARDLE;
inline const std::string kSampleSkin = std::string(QY_BINARY_DIR) + "/sample-skin";
inline const char* const kUsageLine = "Uses : ' Fardle.exe input_dir skn_output_dir ' !";

struct FardleRun {
  int status = -1;           // the exit status; -1 when it did not exit by itself
  bool endedInTime = false;  // false: still running at the time limit, and killed
  std::string errors;        // what it wrote on standard error
};

// How a Fardle run is started.
struct FardleStart {
  std::vector<std::string> args;
  // Clears DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, the variables through
  // which a window could be shown.
  bool withoutDisplay = false;
  // "NAME=value" entries set after that, each replacing a variable of its name.
  std::vector<std::string> environment;
  // A run as root loses the right to read and search every folder regardless
  // of its mode (the bounding set loses CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH).
  bool withoutAccessOverride = false;
  std::chrono::seconds timeLimit{120};
};

// Runs Fardle with the arguments, without a shell, and waits for its end (at
// most the time limit).
inline FardleRun RunFardle(const FardleStart& start) {
  TChildStart child{kFardle, start.args, start.environment, {}, {}, start.withoutAccessOverride};
  if (start.withoutDisplay) child.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  TChildProcess fardle(child);
  FardleRun run;
  run.endedInTime = fardle.WaitFor(start.timeLimit);
  run.status = fardle.ExitStatus();
  run.errors = fardle.Errors();
  return run;
}

inline FardleRun RunFardle(const std::vector<std::string>& args, bool withoutDisplay = false) {
  FardleStart start;
  start.args = args;
  start.withoutDisplay = withoutDisplay;
  return RunFardle(start);
}

// One directory record of a pack, its name as stored (scrambled).
struct PackRecord {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// Names are scrambled by an XOR seeded with the code of the name's first
// character; the same call with the same seed gives the name back. The seed
// cannot be told from the stored bytes alone, so it is taken from the name the
// entry should have: a wrong name then reads back as garbage.
inline std::string UnscrambleName(const std::string& stored, const std::string& expected) {
  if (stored.empty() || expected.empty()) return stored;
  return ScrambleName(stored, std::to_string(static_cast<unsigned char>(expected[0])));
}

inline std::vector<PackRecord> ReadPackDirectory(const std::string& packBytes) {
  std::vector<PackRecord> records;
  if (packBytes.size() < 4) {
    ADD_FAILURE() << "pack shorter than its entry count";
    return records;
  }
  const std::uint32_t count = FromLe32(packBytes, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + 25 * static_cast<std::size_t>(i);
    const auto length = static_cast<unsigned char>(packBytes.at(at));
    EXPECT_LE(length, 16u);
    PackRecord record;
    record.name = packBytes.substr(at + 1, length);
    record.size = FromLe32(packBytes, at + 17);
    record.offset = FromLe32(packBytes, at + 21);
    records.push_back(record);
  }
  return records;
}

// Decompresses data that must be exactly one whole bzip2 stream.
inline std::string Bunzip(const std::string& data) {
  bz_stream bz{};
  EXPECT_EQ(BZ2_bzDecompressInit(&bz, 0, 0), BZ_OK);
  bz.next_in = const_cast<char*>(data.data());
  bz.avail_in = static_cast<unsigned>(data.size());
  std::string out;
  char block[65536];
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    bz.next_out = block;
    bz.avail_out = sizeof block;
    rc = BZ2_bzDecompress(&bz);
    out.append(block, sizeof block - bz.avail_out);
    if (rc == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) break;
  }
  EXPECT_EQ(rc, BZ_STREAM_END) << "not one complete bzip2 stream";
  EXPECT_EQ(bz.avail_in, 0u) << "bytes after the end of the bzip2 stream";
  BZ2_bzDecompressEnd(&bz);
  return out;
}

// Checks the pack's layout (entries back to back right after the directory,
// nothing after them) and that entry i holds the block-size-9 bzip2 stream of
// the bytes of sources[i]; returns the entry names in directory order,
// unscrambled as the names of the sources.
inline std::vector<std::string> CheckPack(const fs::path& pack, const std::vector<fs::path>& sources) {
  const std::string bytes = ReadFileBytes(pack);
  const std::vector<PackRecord> records = ReadPackDirectory(bytes);
  EXPECT_EQ(records.size(), sources.size()) << pack;
  std::vector<std::string> names;
  std::uint32_t next = 4 + 25 * static_cast<std::uint32_t>(records.size());
  for (std::size_t i = 0; i < records.size() && i < sources.size(); ++i) {
    PackRecord r = records[i];
    r.name = UnscrambleName(r.name, sources[i].filename().string());
    names.push_back(r.name);
    EXPECT_EQ(r.offset, next) << r.name;
    next = r.offset + r.size;
    if (next > bytes.size()) {
      ADD_FAILURE() << r.name << " runs past the end of " << pack;
      break;
    }
    const std::string data = bytes.substr(r.offset, r.size);
    EXPECT_EQ(data.substr(0, 4), "BZh9") << r.name;
    EXPECT_EQ(Bunzip(data), ReadFileBytes(sources[i])) << r.name;
  }
  EXPECT_EQ(next, bytes.size()) << "bytes after the last entry of " << pack;
  return names;
}

// The decompressed entry as the updater and the builder read it.
inline std::string PackEntry(const fs::path& pack, const std::string& name) {
  TMemoryStream stream;
  ReadPackEntry(pack.string(), name, stream);
  return stream.DataString();
}

// Every file below a folder with the size and a hash of its bytes, to show
// that a run left it alone (and to keep a failure's report short).
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string print = "<folder>";
    if (!entry.is_directory()) {
      const std::string bytes = ReadFileBytes(entry.path());
      print = std::to_string(bytes.size()) + " bytes, hash " +
              std::to_string(std::hash<std::string>{}(bytes));
    }
    files[fs::relative(entry.path(), folder).string()] = print;
  }
  return files;
}

// The given names in the order in which this file system lists the folder's
// entries: the order in which the packer must take them.
inline std::vector<std::string> InListingOrder(const fs::path& folder, const std::set<std::string>& names) {
  std::vector<std::string> ordered;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (names.count(name)) ordered.push_back(name);
  }
  EXPECT_EQ(ordered.size(), names.size()) << "some names are not in " << folder;
  return ordered;
}

}  // namespace qy::test
