// One bzip2 stream decompressed, or compressed, block by block on all cores.
// Up to eight blocks per hardware thread are in flight. Compression holds at
// most about 256 MiB of input besides the blocks being worked on (a block is
// about 1 MB of data for most content, up to 46 MB for a block of one repeated
// byte). Decompression holds, whatever the stream, at most 128 MiB of decoded
// data not yet written besides the next block to be written, and 32 MiB of the
// blocks' compressed input.
#pragma once

#include <functional>

#include "common/stream.h"

namespace qy {

// Decompresses the one bzip2 stream that begins at source's position onto dest,
// with what TBZDecompressionStream (end early is an error) gives: the same bytes,
// and for damaged, truncated or trailing data the same EBZDecompressionError
// after the same bytes. Every block's CRC and the stream's are checked.
// onProgress runs on the calling thread after each read of source, which reads
// in TBZDecompressionStream::kInputBlock steps as that stream does (so
// source.Position() rises through the same values), and after each block
// written. A stream of one block is decoded on the calling thread alone.
void DecompressBZ2Parallel(TStream& source, TStream& dest, const std::function<void()>& onProgress = {});

// Compresses source from its position to its end onto dest as one bzip2 stream,
// byte for byte what TBZCompressionStream(dest, 9, 0) writes for the same data.
// onProgress runs on the calling thread after each read of source and after
// each block written.
void CompressBZ2Parallel(TStream& source, TStream& dest, const std::function<void()>& onProgress = {});

}  // namespace qy
