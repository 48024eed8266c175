// The extraction of a compressed file into its replacement's temporary file,
// shared by a live extraction and one done ahead of its turn.
#pragma once

#include <functional>
#include <string>

#include "common/metered_sink.h"
#include "common/stream.h"

namespace qy {

class TReplacementFile;

// Decompresses source into the replacement's file (through the meter, when one
// is given) with decompress, and raises when the result's digest is not the
// one asked for (none: any result). From a large compressed size on, the
// result is digested while it is written, read back behind the writer rather
// than in a second read after, and its writing back to the disk is started as
// it goes, so that the flush before the rename has little left to wait for.
void ExtractInto(TStream& source, TReplacementFile& replacement, const std::string& destination,
                 const std::string& digest, const TMeteredSink::TMeter& meter,
                 const std::function<void(TStream& from, TStream& into)>& decompress);

}  // namespace qy
