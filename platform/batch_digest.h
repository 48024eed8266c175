// The digest that ties a batch file to the process that wrote it: the writer
// hands it to the interpreter, which carries out only a batch whose bytes
// have it.
#pragma once

#include <string>
#include <string_view>

namespace qy::platform {

// The SHA-256 of the bytes, as 64 lower-case hexadecimal characters.
std::string BatchDigest(std::string_view bytes);

}  // namespace qy::platform
