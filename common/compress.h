// Compression of whole files and streams into single bzip2 streams (block size
// 9), for the skin packer and the release build alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "common/stream.h"

namespace qy {

// Called after every block that the compressor takes.
using TCompressProgress = std::function<void()>;
// What runs over the opened source and the new destination.
using TStreamCompressor = std::function<void(TStream& source, TStream& dest)>;

// Writes the whole source, from its first byte, onto dest as one bzip2 stream
// of block size 9, compressed on all cores, byte for byte what one compressing
// stream writes. The source is taken in blocks of 61440 bytes; onProgress runs
// once for every block taken.
void CompressStream(TStream& source, TStream& dest, const TCompressProgress& onProgress = {});
// Opens the source file and runs compress from it into a new file that
// replaces destName only once it is complete. A destination that is the source
// itself raises the file-create error before anything is written; a failure
// leaves destName as it was. durability tells when the new file is flushed.
void CompressFileWith(const std::string& sourceName, const std::string& destName,
                      const TStreamCompressor& compress,
                      TDurability durability = TDurability::FlushedFirst);
// CompressFileWith with CompressStream.
void CompressFile(const std::string& sourceName, const std::string& destName);
// Compresses each file to outputDir + its file name (no ".bz2" is added), in
// list order. outputDir ends with "/".
void CompressFilesTo(const std::vector<std::string>& files, const std::string& outputDir);

}  // namespace qy
