// Error kinds raised by the file, stream, list and compression layers.
// Each carries the system's own text; ClassName() names the kind for reports.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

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

// A failure of a stream or of the file under it. Its text is the system's own;
// SystemCode() is the system's error number behind it, EIO when the stream
// simply ran out or took nothing.
class EStreamError : public Exception {
 public:
  explicit EStreamError(const std::string& message, int systemCode = EIO)
      : Exception(message), systemCode_(systemCode) {}
  const char* ClassName() const override { return "EStreamError"; }
  int SystemCode() const { return systemCode_; }

 private:
  int systemCode_;
};

#define QY_STREAM_ERROR_KIND(Name)                                              \
  class Name : public EStreamError {                                            \
   public:                                                                      \
    explicit Name(const std::string& message, int systemCode = EIO)             \
        : EStreamError(message, systemCode) {}                                  \
    const char* ClassName() const override { return #Name; }                    \
  }

QY_STREAM_ERROR_KIND(EReadError);
QY_STREAM_ERROR_KIND(EWriteError);
QY_STREAM_ERROR_KIND(EFOpenError);
QY_STREAM_ERROR_KIND(EFCreateError);

#undef QY_STREAM_ERROR_KIND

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
EReadError StreamReadError(int errnum = EIO);
// "Stream write error"
EWriteError StreamWriteError(int errnum = EIO);
// "Cannot open file "%s". %s" with the system's text for errnum
EFOpenError FileOpenError(const std::string& path, int errnum);
// "Cannot create file "%s". %s" with the system's text for errnum
EFCreateError FileCreateError(const std::string& path, int errnum);
// Runs step; a std::system_error that it raises (the platform's replacement
// file refusing to be made or committed) is told as the file layer tells a
// file that cannot be created: "Cannot create file "%s". %s" for path.
template <typename Step>
void AsFileCreation(const std::string& path, Step step) {
  try {
    step();
  } catch (const std::system_error& e) {
    throw FileCreateError(path, e.code().value());
  }
}
// "I/O error %d"
EInOutError InOutError(int errnum);
// The I/O error of the system's error number behind a stream failure, for the
// callers that report file failures as run-time I/O errors.
EInOutError InOutErrorOf(const EStreamError& error);
// "'%s' is not a valid integer value"
EConvertError InvalidIntegerError(const std::string& text);
// "'%s' is not a valid boolean value"
EConvertError InvalidBooleanError(const std::string& text);

}  // namespace qy
