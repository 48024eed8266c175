// Error kinds raised by the file, stream, list and compression layers.
// Each carries the system's own text; ClassName() names the kind for reports.
#pragma once

#include <stdexcept>
#include <string>

namespace qy {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
};

#define QY_ERROR_KIND(Name, Base)                                      \
  class Name : public Base {                                           \
   public:                                                             \
    explicit Name(const std::string& message) : Base(message) {}       \
    const char* ClassName() const override { return #Name; }           \
  }

QY_ERROR_KIND(EStreamError, Exception);
QY_ERROR_KIND(EReadError, EStreamError);
QY_ERROR_KIND(EWriteError, EStreamError);
QY_ERROR_KIND(EFOpenError, EStreamError);
QY_ERROR_KIND(EFCreateError, EStreamError);
QY_ERROR_KIND(EListError, Exception);
QY_ERROR_KIND(EInOutError, Exception);
QY_ERROR_KIND(EConvertError, Exception);
QY_ERROR_KIND(EBZCompressionError, Exception);
QY_ERROR_KIND(EBZDecompressionError, Exception);
QY_ERROR_KIND(EDigestMismatch, Exception);
QY_ERROR_KIND(EInvalidGraphic, Exception);
QY_ERROR_KIND(EInvalidOperation, Exception);

#undef QY_ERROR_KIND

// "List index out of bounds (%d)"
EListError ListIndexError(long long index);
// "Stream read error"
EReadError StreamReadError();
// "Stream write error"
EWriteError StreamWriteError();
// "Cannot open file "%s". %s" with the system's text for errnum
EFOpenError FileOpenError(const std::string& path, int errnum);
// "Cannot create file "%s". %s" with the system's text for errnum
EFCreateError FileCreateError(const std::string& path, int errnum);
// "I/O error %d"
EInOutError InOutError(int errnum);
// "'%s' is not a valid integer value"
EConvertError InvalidIntegerError(const std::string& text);
// "'%s' is not a valid boolean value"
EConvertError InvalidBooleanError(const std::string& text);

}  // namespace qy
