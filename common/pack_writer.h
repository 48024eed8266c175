// Writers of the pack file and the trailer block.
#pragma once

#include <string>
#include <vector>

#include "common/stream.h"

namespace qy {

// Writes a pack of the files in list order, each under its bare name.
void WritePack(const std::string& packPath, const std::vector<std::string>& files,
               bool deleteSources);
// Appends the source's bytes and their count to the existing target.
void AppendFileWithSize(const std::string& targetPath, const std::string& sourcePath,
                        bool deleteSource);
// The same onto a target that is already open, such as a replacement file.
void AppendFileWithSize(TFileStream& target, const std::string& sourcePath, bool deleteSource);

}  // namespace qy
