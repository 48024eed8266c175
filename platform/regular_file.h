// Reading a small file whole, only when it is a regular file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qy::platform {

// The bytes of the file at path, or nothing when it is missing, cannot be
// read, is anything but a regular file (a link at the name is not followed; a
// pipe or device is never waited on) or holds more than maxSize bytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize);

}  // namespace qy::platform
