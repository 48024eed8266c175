#include "common/metered_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/errors.h"

namespace qy {
namespace {

// The meter sees every block before the target does; the block it refuses
// never reaches the target. Reading and seeking are the target's.
TEST(MeteredSink, PassesOnWhatTheMeterAcceptsAndNothingOfWhatItRefuses) {
  TMemoryStream target;
  std::vector<std::string> seen;
  TMeteredSink sink(target, [&seen](const char* data, std::size_t size) {
    seen.emplace_back(data, size);
    if (seen.size() > 2) throw EReadError("too much");
  });

  sink.WriteBuffer("abc", 3);
  sink.WriteBuffer("de", 2);
  EXPECT_THROW(sink.WriteBuffer("fgh", 3), EReadError);

  EXPECT_EQ(seen, (std::vector<std::string>{"abc", "de", "fgh"}));
  EXPECT_EQ(target.DataString(), "abcde");
  EXPECT_EQ(sink.Size(), 5);
  EXPECT_EQ(sink.Position(), 5);
  sink.SetPosition(1);
  char bytes[2];
  sink.ReadBuffer(bytes, 2);
  EXPECT_EQ(std::string(bytes, 2), "bc");
}

}  // namespace
}  // namespace qy
