#include "skinpack/skn_tool.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/misc.h"
#include "common/pack_writer.h"
#include "common/compress.h"
#include "platform/paths.h"

namespace qy::skinpack {

std::vector<std::string> SkinFiles;

namespace {

namespace fs = std::filesystem;
using platform::WithFinalSlash;

constexpr const char* kPictureSuffix = ".bmp";
constexpr const char* kPreviewName = "preview.bmp";

bool HasPictureSuffix(const std::string& name) {
  const std::string suffix = kPictureSuffix;
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The compressed copies that CompressFilesTo wrote for the listed files.
void ReplaceByCompressedCopies(const std::string& outputDir) {
  for (std::string& path : SkinFiles) path = outputDir + platform::NamePart(path);
}

void WarnUnlistable(const std::string& folder, const std::error_code& error) {
  std::cerr << "Warning: Cannot list folder \"" << folder << "\". " << error.message()
            << ": the skin gets no pictures from it" << std::endl;
}

// Empties SkinFiles when PackSkin ends, also when an error passes through.
struct SkinFilesRelease {
  ~SkinFilesRelease() { SkinFiles.clear(); }
};

}  // namespace

void ListSkinBitmaps(const std::string& folder) {
  if (folder.empty()) return;
  // A folder that cannot be read lists nothing, as an enumeration that finds
  // no match; when the folder is there, the skin maker is told why the pack
  // will have no pictures.
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) {
    if (DirectoryExists(folder)) WarnUnlistable(folder, ec);
    return;
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!HasPictureSuffix(name) || name == kPreviewName) continue;
    // Only regular files are pictures (a link to one counts): a folder, a
    // pipe or a device is passed over, never read.
    std::error_code kindError;
    if (!entry.is_regular_file(kindError)) continue;
    SkinFiles.push_back(folder + name);
  }
}

void PackSkin(std::string inputDir, std::string outputDir) {
  SkinFiles.clear();
  SkinFilesRelease release;
  if (!DirectoryExists(inputDir) && !DirectoryExists(outputDir)) return;
  inputDir = WithFinalSlash(std::move(inputDir));
  outputDir = WithFinalSlash(std::move(outputDir));

  ListSkinBitmaps(inputDir);
  SkinFiles.push_back(inputDir + "skinparam");
  if (FileExists(inputDir + "updater.ico")) SkinFiles.push_back(inputDir + "updater.ico");
  CompressFilesTo(SkinFiles, outputDir);
  ReplaceByCompressedCopies(outputDir);
  WritePack(outputDir + "skin.skn", SkinFiles, true);
  SkinFiles.clear();

  SkinFiles.push_back(inputDir + "comment");
  SkinFiles.push_back(inputDir + kPreviewName);
  CompressFilesTo(SkinFiles, outputDir);
  ReplaceByCompressedCopies(outputDir);
  WritePack(outputDir + "skin.qyi", SkinFiles, true);
}

}  // namespace qy::skinpack
