// Reading a file only when it is a regular file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace qy::platform {

// What opening does with a symbolic link that stands at the name itself.
enum class TLinkAtName { Follow, Refuse };

// The file at path opened for reading, only when it is a regular file: it is
// opened without blocking (a pipe or a device is never waited on) and then
// checked. Otherwise a descriptor that holds nothing, errno telling why:
// EISDIR for a folder, EINVAL for anything else that is no regular file, ELOOP
// for a link that was refused.
TFileDescriptor OpenRegularFile(const std::string& path, TLinkAtName link);

// The bytes of the file at path, or nothing when it is missing, cannot be
// read, is anything but a regular file (a link at the name is not followed; a
// pipe or device is never waited on) or holds more than maxSize bytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize);

}  // namespace qy::platform
