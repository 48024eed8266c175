/*
 * Builds the error objects declared in errors.h, each with its fixed message text. File errors
 * name the path through platform::KnownName and add strerror's text for errnum. Stream errors keep
 * errnum as their SystemCode.
 */
#include "common/errors.h"

#include <cstring>

#include "platform/folders_beneath.h"

namespace qy {

// The index is written in decimal: -1 gives "List index out of bounds (-1)".
EListError ListIndexError(long long index) {
  return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

EReadError StreamReadError(int errnum) { return EReadError("Stream read error", errnum); }

EWriteError StreamWriteError(int errnum) { return EWriteError("Stream write error", errnum); }

EFOpenError FileOpenError(const std::string& path, int errnum) {
  return EFOpenError("Cannot open file \"" + platform::KnownName(path) + "\". " + std::strerror(errnum), errnum);
}

EFCreateError FileCreateError(const std::string& path, int errnum) {
  return EFCreateError("Cannot create file \"" + platform::KnownName(path) + "\". " + std::strerror(errnum),
                       errnum);
}

EInOutError InOutError(int errnum) { return EInOutError("I/O error " + std::to_string(errnum)); }

// Reports the stream failure's system code, so a stream that simply ran out becomes "I/O error"
// with EIO's number.
EInOutError InOutErrorOf(const EStreamError& error) { return InOutError(error.SystemCode()); }

EConvertError InvalidIntegerError(const std::string& text) {
  return EConvertError("'" + text + "' is not a valid integer value");
}

EConvertError InvalidBooleanError(const std::string& text) {
  return EConvertError("'" + text + "' is not a valid boolean value");
}

}  // namespace qy
