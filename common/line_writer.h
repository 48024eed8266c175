// Text written line by line, CR LF after every line, as the system's text
// files (lists, batch files, the hosts file) are written.
#pragma once

#include <string>
#include <vector>

#include "common/stream.h"

namespace qy {

class TLineWriter {
 public:
  // Writes onto out at its position; out stays the caller's.
  explicit TLineWriter(TStream& out) : out_(out) {}

  // Each line goes out at once, so a failed write leaves the lines before it
  // written; the failure raises the stream's write error.
  void Line(const std::string& text);
  void Lines(const std::vector<std::string>& lines);

 private:
  TStream& out_;
};

// The lines as one text, each followed by CR LF, as TLineWriter writes them.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace qy
