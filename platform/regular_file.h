// Opening files only as regular files: reading one that is there, and making
// one that is new. Every reader and writer of the programs goes through here,
// so that none of them waits on a pipe or a device, reads a folder, or writes
// through a link that someone placed at a name.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace qy::platform {

// The error number of an open refused because the name leads to something that
// is neither a regular file nor a folder (a pipe, a device, a socket).
inline constexpr int kNotARegularFile = EINVAL;

// Whether a link at the name itself is followed to what it leads to.
enum class TLinkAtName { Follow, Refuse };

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR; never creates) only
// when it is a regular file. The open never waits (a pipe or a device is
// opened without blocking and then refused); what opened is checked with
// fstat, and the descriptor reads and writes blocking. A descriptor that holds
// nothing otherwise, errno telling why: EISDIR for a folder,
// kNotARegularFile for anything else that is no regular file, ELOOP for a
// link at the name when links are refused.
TFileDescriptor OpenRegularFile(const std::string& path, int flags, TLinkAtName links);

// Makes path a new, empty regular file, open for reading and writing, created
// exclusively and never through a link: what stands at the name and is no
// folder (an old file, a link, a pipe) is removed first, a link itself and
// never what it leads to. A descriptor that holds nothing when that fails,
// errno telling why (EISDIR for a folder at the name).
TFileDescriptor CreateNewFile(const std::string& path, mode_t mode);

// The bytes from the descriptor's position to its end, read in blocks, or
// nothing, errno telling why: EFBIG when there are more than maxSize bytes.
std::optional<std::string> ReadToLimit(const TFileDescriptor& file, std::size_t maxSize);

// The bytes of the file at path, or nothing when it is missing, cannot be
// read, is anything but a regular file (a link at the name is not followed; a
// pipe or device is never waited on) or holds more than maxSize bytes, errno
// telling why (EFBIG for a file too large).
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxSize);

}  // namespace qy::platform
