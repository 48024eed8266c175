#include "common/stream.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "fixtures/sandbox.h"

namespace qy {
namespace {

using test::SandboxTest;

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Position(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(m.Read(buf, sizeof buf), 0u);
  m.SetPosition(3);
  m.WriteBuffer("PING", 4);
  EXPECT_EQ(m.DataString(), "helPING");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, ReadBufferPastTheEndRaisesStreamReadError) {
  TMemoryStream m;
  m.WriteBuffer("ab", 2);
  m.SetPosition(0);
  char buf[3];
  try {
    m.ReadBuffer(buf, 3);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST_F(SandboxTest, FileStreamCreatesReadsAndCopies) {
  const std::string path = sandbox.Path("a.bin");
  {
    TFileStream f(path, TFileStream::Mode::Create);
    f.WriteBuffer("0123456789", 10);
  }
  TFileStream f(path, TFileStream::Mode::OpenRead);
  EXPECT_EQ(f.Size(), 10);
  f.SetPosition(4);
  TMemoryStream m;
  m.CopyFrom(f, 3);
  EXPECT_EQ(m.DataString(), "456");
  m.Clear();
  m.CopyFrom(f, 0);  // 0: the whole source from its first byte
  EXPECT_EQ(m.DataString(), "0123456789");
}

TEST_F(SandboxTest, FileStreamErrorsCarryTheSystemTexts) {
  const std::string missing = sandbox.Path("missing/none.bin");
  try {
    TFileStream f(missing, TFileStream::Mode::OpenRead);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  try {
    TFileStream f(missing, TFileStream::Mode::Create);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + missing + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace qy
