// Compression of whole skin files into single bzip2 streams.
#pragma once

#include <string>
#include <vector>

#include "common/stream.h"

namespace qy {

// Compresses each file to outputDir + its file name (no ".bz2" is added), in
// list order. outputDir ends with "/".
void CompressFilesTo(const std::vector<std::string>& files, const std::string& outputDir);
// Compresses the source file into the destination file, which is replaced.
// A destination that is the source itself raises the file-create error before
// anything is written.
void CompressFile(const std::string& sourceName, const std::string& destName);
// Writes the whole source, from its first byte, onto dest as one bzip2 stream
// (block size 9).
void CompressStream(TStream& source, TStream& dest);

}  // namespace qy
