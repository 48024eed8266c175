// The two time stamps of the builder, both counted in local time as if it
// were universal time: the build's revision and the date of a project save.
#pragma once

#include <chrono>
#include <cstdint>

namespace qy::builder {

using TClock = std::chrono::system_clock;

// Seconds from 1970-01-01 00:00:00 to the moment, both read in local time,
// rounded to the nearest second (halves to the even neighbour), as a signed
// 32-bit number.
std::int32_t RevisionStamp(TClock::time_point moment);
// Seconds from 1970-01-01 to the local midnight that began the moment's day.
std::int64_t SaveRevision(TClock::time_point moment);

}  // namespace qy::builder
