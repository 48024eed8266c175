/*
 * Checks that TLineWriter writes each line at the stream's current position and ends it with CR
 * LF. When the stream takes only part of a write, it raises EWriteError and keeps the bytes
 * already written.
 */
#include "common/line_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

TEST(LineWriter, EndsEveryLineWithCrLf) {
  TMemoryStream out;
  TLineWriter lines(out);
  lines.Lines({"a", "", "b"});
  lines.Line("last");
  EXPECT_EQ(out.DataString(), "a\r\n\r\nb\r\nlast\r\n");

  TMemoryStream none;
  TLineWriter(none).Lines({});
  EXPECT_EQ(none.DataString(), "");
}

TEST(LineWriter, WritesAtTheStreamsPosition) {
  TMemoryStream out;
  out.WriteBuffer("head:", 5);
  TLineWriter(out).Line("x");
  EXPECT_EQ(out.DataString(), "head:x\r\n");
}

// A stream that takes at most `room` bytes and then refuses every write.
class SmallDisk : public TMemoryStream {
 public:
  explicit SmallDisk(std::size_t room) : room_(room) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    // Size grows with each accepted write, so room_ minus Size is what is left. With room 10,
    // "first\r\n" takes 7 bytes and only 3 bytes of the second line get in, giving "sec"; the next
    // write gets 0 and fails.
    const std::size_t taken = std::min(count, room_ - static_cast<std::size_t>(Size()));
    return taken == 0 ? 0 : TMemoryStream::Write(buffer, taken);
  }

 private:
  std::size_t room_;
};

TEST(LineWriter, AFailedWriteRaisesAndLeavesTheLinesBeforeIt) {
  SmallDisk disk(10);
  TLineWriter lines(disk);
  test::ExpectErrorText<EWriteError>([&] { lines.Lines({"first", "second", "third"}); }, "Stream write error");
  EXPECT_EQ(disk.DataString(), "first\r\nsec");
}

}  // namespace
}  // namespace qy
