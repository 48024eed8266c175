// Error kinds raised by the file, stream, list and compression layers.
// Each carries the system's own text; ClassName() names the kind for reports.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qy {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
};

// The name of an error kind, as a template argument.
template <std::size_t Size>
struct TKindName {
  constexpr TKindName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
  char text[Size];
};

// An error kind of its own: Base's constructors, its own name for reports.
//   using EListError = TErrorKind<"EListError">;
template <TKindName Name, class Base = Exception>
class TErrorKind : public Base {
 public:
  using Base::Base;
  const char* ClassName() const override { return Name.text; }
};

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

using EReadError = TErrorKind<"EReadError", EStreamError>;
using EWriteError = TErrorKind<"EWriteError", EStreamError>;
using EFOpenError = TErrorKind<"EFOpenError", EStreamError>;
using EFCreateError = TErrorKind<"EFCreateError", EStreamError>;

using EListError = TErrorKind<"EListError">;
using EInOutError = TErrorKind<"EInOutError">;
using EConvertError = TErrorKind<"EConvertError">;
using EBZCompressionError = TErrorKind<"EBZCompressionError">;
using EBZDecompressionError = TErrorKind<"EBZDecompressionError">;
using EDigestMismatch = TErrorKind<"EDigestMismatch">;
using EInvalidGraphic = TErrorKind<"EInvalidGraphic">;
using EInvalidOperation = TErrorKind<"EInvalidOperation">;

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
