// The builder's reduced list-file reader, with which the skin preview reads a
// skin description: made from a stream, asked for values only, and without
// the blank-line rule of the shared reader, so a key that its section lacks
// always gives the empty text.
#pragma once

#include <memory>
#include <string>

#include "common/list_file.h"
#include "common/stream.h"

namespace qy::builder {

class TListFile {
 public:
  // Reads the stream from its position to its end.
  static std::unique_ptr<TListFile> CreateFromStream(TStream& stream);

  // The value of the key in the section, or "". The shared reader's other
  // rules and failures hold.
  std::string GetValue(const std::string& section, const std::string& key) const;

 private:
  explicit TListFile(std::unique_ptr<qy::TListFile> lines) : FLines(std::move(lines)) {}
  std::unique_ptr<qy::TListFile> FLines;
};

}  // namespace qy::builder
