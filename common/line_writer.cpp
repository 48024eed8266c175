/*
 * Writes lines onto a wrapped stream, each followed by CR LF; JoinLines collects the same output
 * in a memory stream and returns it.
 */
#include "common/line_writer.h"

namespace qy {

void TLineWriter::Line(const std::string& text) {
  const std::string line = text + "\r\n";
  out_.WriteBuffer(line.data(), line.size());
}

void TLineWriter::Lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Line(line);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  TMemoryStream text;
  TLineWriter(text).Lines(lines);
  return text.DataString();
}

}  // namespace qy
