// Packing of a skin folder into the skin pack "skin.skn" and the skin info
// pack "skin.qyi".
#pragma once

#include <string>
#include <vector>

namespace qy::skinpack {

// The working list of PackSkin: the files of the pack being made.
extern std::vector<std::string> SkinFiles;

// Writes outputDir/skin.skn (the pictures, "skinparam", "updater.ico" when
// present) and outputDir/skin.qyi ("comment", "preview.bmp"). Does nothing when
// neither folder exists; otherwise raises on the first file operation that fails.
void PackSkin(std::string inputDir, std::string outputDir);
// Appends folder + name for every "*.bmp" entry of folder (which ends with
// "/") that is a regular file (links followed) and not "preview.bmp", in the
// order in which the file system delivers them. A folder that exists but
// cannot be listed adds nothing and is reported as a warning on standard error.
void ListSkinBitmaps(const std::string& folder);

}  // namespace qy::skinpack
