// DownloadFile, DecompressFile, DecompressStream and DecompressProgress.
#include <bzlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include "common/errors.h"
#include "engine_test_support.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/time_limit.h"
#include "updater/engine/messages.h"

namespace qy {
namespace {

using namespace qy::test;
namespace fs = std::filesystem;

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  // Only the two sizes go into the failure message, so a mismatch between large random buffers is
  // reported in one short line instead of printing the bytes.
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the bytes differ (" << actual.size() << " bytes, expected "
                                       << expected.size() << ")";
}

// One bzip2 stream (block size 9) of content.
std::string Bzip2Stream(const std::string& content) {
  // The buffer is the input plus a fiftieth plus 1024 bytes, which leaves room for random input
  // that bzip2 makes larger. For 198693 bytes that is 198693 + 3973 + 1024 = 203690.
  std::string stream(content.size() + content.size() / 50 + 1024, '\0');
  // The library reads this as the room available and overwrites it with the length it wrote, which
  // the resize below keeps.
  auto length = static_cast<unsigned>(stream.size());
  // The arguments 9, 0, 0 mean block size 9, no verbose output and the library's default work
  // factor. The input loses its const only because the function's signature asks for a plain
  // pointer.
  const int rc = BZ2_bzBuffToBuffCompress(stream.data(), &length, const_cast<char*>(content.data()),
                                          static_cast<unsigned>(content.size()), 9, 0, 0);
  // A failed compression is recorded as a test failure, but the buffer is still cut and returned.
  EXPECT_EQ(rc, BZ_OK);
  stream.resize(length);
  return stream;
}

class TransferTest : public EngineTest {
 protected:
  // Each test gets its own engine, while the window, mirror and server come from EngineTest.
  TransferTest() : engine(NewEngine()) {}

  // A compressed copy of content at path + ".bz2" (content is not kept).
  std::string Packed(const std::string& path, const std::string& content) {
    // The plain file is written at path first and then compressed; the returned name relies on the
    // compressed output lying at path plus ".bz2".
    WriteFileBytes(path, content);
    Bzip2(path);
    return path + ".bz2";
  }

  std::shared_ptr<GFilesThread> engine;
};

// ---- DownloadFile ----

struct BodyCase {
  // Length of the random body that the mirror serves.
  std::size_t size;
  // Every message the window must receive for that body, in order.
  TMessages expected;
};
// Cases show up by their name in the test list.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.size; }


class DownloadProgress : public TransferTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(DownloadProgress, ReportsEveryReadThenZero) {
  const std::string body = RandomBytes(GetParam().size, 7);
  WriteFileBytes(mirror.Folder() + "/body.bin", body);
  const std::string stored = ClientFile("body.bin");

  // The body is stored at a fresh client path, and the call must succeed for every size, zero
  // included.
  ASSERT_TRUE(engine->DownloadFile(server.BaseUrl() + "body.bin", stored, true));

  // The window must hold exactly the case's positions, with nothing between or after them.
  EXPECT_EQ(window.Messages(), GetParam().expected);
  EXPECT_TRUE(SameBytes(ReadFileBytes(stored), body));
  // The shared Downloaded counter must be back at 0 once the call returns.
  EXPECT_EQ(Downloaded, 0);
  EXPECT_EQ(server.LastAgent(), "QyUpdaterClient");
}

// Positions grow by 1024 per read. 2500 bytes give 1024, 2048 and 2500, then the total once more
// when the body ends, then 0. A body of exactly 1024 bytes repeats 1024, and an empty body reports
// 0 twice.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DownloadProgress,
    ::testing::Values(
        BodyCase{2500, {FilePos(1024), FilePos(2048), FilePos(2500), FilePos(2500), FilePos(0)}},
        BodyCase{1024, {FilePos(1024), FilePos(1024), FilePos(0)}},
        BodyCase{0, {FilePos(0), FilePos(0)}}));

TEST_F(TransferTest, RefusedAddressLeavesAnExistingFileAlone) {
  const std::string stored = ClientFile("kept.bin");
  WriteFileBytes(stored, "old bytes");
  engine->SetStallLimit(std::chrono::seconds(2));

  // A refused connection is the case that returns false; bodies that break off later still return
  // true.
  EXPECT_FALSE(engine->DownloadFile(LoopbackMirror::RefusingUrl() + "kept.bin", stored, true));

  // Only the reset of the file gauge is sent, and the old bytes are neither overwritten nor
  // truncated.
  EXPECT_EQ(window.Messages(), (TMessages{FilePos(0)}));
  EXPECT_EQ(ReadFileBytes(stored), "old bytes");
}

TEST_F(TransferTest, RefusedAddressCreatesNoFile) {
  const std::string stored = ClientFile("new.bin");
  // With no earlier file, a refused download must not leave even an empty one.
  EXPECT_FALSE(engine->DownloadFile(LoopbackMirror::RefusingUrl() + "new.bin", stored, true));
  EXPECT_FALSE(Sandbox::Exists(stored));
}

TEST_F(TransferTest, ErrorPageIsStoredLikeABody) {
  // The server answers with a not-found page. The download still succeeds and the page lands in
  // the file, so only a later extraction can reject it.
  server.SetMode(LoopbackMirror::Mode::NotFound);
  const std::string stored = ClientFile("page.bin");
  ASSERT_TRUE(engine->DownloadFile(server.BaseUrl() + "page.bin", stored, true));
  EXPECT_NE(ReadFileBytes(stored).find("404"), std::string::npos);
}

TEST_F(TransferTest, StoringIntoAMissingFolderRaises) {
  WriteFileBytes(mirror.Folder() + "/body.bin", "abc");
  // A destination folder that does not exist raises EFCreateError instead of returning false, and
  // no progress message is sent before it.
  EXPECT_THROW(engine->DownloadFile(server.BaseUrl() + "body.bin", ClientFile("no/such/x.bin"), true),
               EFCreateError);
  EXPECT_EQ(window.Messages(), TMessages{});
}

struct BrokenTransfer {
  const char* name;
  // How the loopback server breaks the transfer in this case.
  LoopbackMirror::Mode mode;
};
// Cases show up by their name in the test list.
void PrintTo(const BrokenTransfer& c, std::ostream* os) { *os << c.name; }


class BrokenTransfers : public TransferTest, public ::testing::WithParamInterface<BrokenTransfer> {};

// A transfer that breaks off still "succeeds"; the extraction then refuses the rest.
TEST_P(BrokenTransfers, StoreWhatCameAndFailToExtract) {
  // Random bytes barely compress, so the packed file stays far above the 100000-byte cut, and the
  // cut always falls inside the stream.
  const std::string content = RandomBytes(300000, 11);
  Packed(mirror.Folder() + "/big.dat", content);
  server.SetMode(GetParam().mode);
  // CutShort and CloseMidBody end the body after 100000 bytes. In Stall mode the server goes
  // silent for 5 seconds, far longer than the engine's 300 ms stall limit.
  server.SetCutBytes(100000);
  server.SetStallFor(std::chrono::seconds(5));
  engine->SetStallLimit(std::chrono::milliseconds(300));
  const std::string destination = ClientFile("big.dat");
  WriteFileBytes(destination, "old content");

  ASSERT_TRUE(engine->DownloadFile(server.BaseUrl() + "big.dat.bz2", destination + ".bz2", true));
  // Every mode stores exactly the 100000 bytes that arrived.
  EXPECT_EQ(fs::file_size(destination + ".bz2"), 100000u);
  // With no digest given, only the truncated stream can make the extraction fail.
  EXPECT_ANY_THROW(engine->DecompressFile(destination + ".bz2", destination, ""));

  EXPECT_TRUE(SameBytes(ReadFileBytes(destination), "old content"));
  // The failed extraction removes the compressed file and leaves no temporary file, so only the
  // untouched destination remains.
  EXPECT_EQ(FolderEntries(ClientDir()), (std::vector<std::string>{"big.dat"}));
}

// The last argument names each instance after its case, for example
// Modes/BrokenTransfers.StoreWhatCameAndFailToExtract/Stall.
INSTANTIATE_TEST_SUITE_P(Modes, BrokenTransfers,
                         ::testing::Values(BrokenTransfer{"CutShort", LoopbackMirror::Mode::CutShort},
                                           BrokenTransfer{"CloseMidBody", LoopbackMirror::Mode::CloseMidBody},
                                           BrokenTransfer{"Stall", LoopbackMirror::Mode::Stall}),
                         [](const auto& info) { return std::string(info.param.name); });

// A body may bring at most the download's limit: one byte more, and nothing
// of it is kept. The result stays true, as for a body that broke off.
TEST_F(TransferTest, BodyBeyondTheLimitIsBrokenOffAndDeleted) {
  constexpr std::int64_t kLimit = 5000;
  // Should the limit not hold, the disk refuses the download long before it
  // is full, and the test fails at once.
  const TFileSizeLimit disk(1 << 20);
  const TimeLimit limit(std::chrono::seconds(30), "a download without end");
  struct Case {
    const char* name;
    std::size_t size;
    // endless: the server sends a body without end instead of the file.
    bool endless;
    // kept: whether the stored file must still exist after the call.
    bool kept;
  };
  // A body of 5000 bytes is kept. A body of 5001 already exceeds the limit and is deleted, as are
  // 50000 bytes and an endless body.
  const std::vector<Case> cases = {
      {"exactly the limit", kLimit, false, true},
      {"one byte more", kLimit + 1, false, false},
      {"far more", 10 * kLimit, false, false},
      {"without end", 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = RandomBytes(c.size, 5);
    WriteFileBytes(mirror.Folder() + "/body.bin", body);
    // The mode is set on every pass, so each case serves the body it just wrote, or the endless
    // one.
    server.SetModeFor("/body.bin", c.endless ? LoopbackMirror::Mode::Endless : LoopbackMirror::Mode::ServeFolder);
    const std::string stored = ClientFile("body.bin.bz2");
    // A stale file under the stored name must also be gone when the body is refused, because the
    // expected existence depends only on kept.
    WriteFileBytes(stored, "an earlier partial download");
    // Clearing the window lets each case's gauge be checked on its own.
    window.Clear();

    // The fourth argument is the limit. The result is true even when the body is broken off.
    ASSERT_TRUE(engine->DownloadFile(server.BaseUrl() + "body.bin", stored, true, kLimit));

    EXPECT_EQ(Sandbox::Exists(stored), c.kept);
    if (c.kept) {
      EXPECT_TRUE(SameBytes(ReadFileBytes(stored), body));
    }
    const TMessages gauge = window.Messages();
    ASSERT_FALSE(gauge.empty());
    // No reported position exceeds 5000, not even for the 5001-byte body.
    for (const TRecordedMessage& m : gauge) EXPECT_LE(m.LParam, kLimit);
    EXPECT_EQ(gauge.back(), FilePos(0));
    EXPECT_EQ(Downloaded, 0);
  }
}

TEST(DownloadLimit, IsTheListedSizeAndASmallMargin) {
  // DownloadLimit adds kPackedSizeMargin to the listed size, so 1000 gives 1000 plus the margin,
  // and sizes of 0 or below give the margin alone.
  EXPECT_EQ(GFilesThread::DownloadLimit(1000), 1000 + GFilesThread::kPackedSizeMargin);
  EXPECT_EQ(GFilesThread::DownloadLimit(0), GFilesThread::kPackedSizeMargin);
  EXPECT_EQ(GFilesThread::DownloadLimit(-1), GFilesThread::kPackedSizeMargin) << "a size below 0 is no size";
  // The largest 32-bit size plus the margin is expected as a 64-bit value, so the sum must not
  // wrap.
  EXPECT_EQ(GFilesThread::DownloadLimit(std::numeric_limits<std::int32_t>::max()),
            std::int64_t{std::numeric_limits<std::int32_t>::max()} + GFilesThread::kPackedSizeMargin);
}

TEST_F(TransferTest, StopBetweenReadsDeletesThePartialDownload) {
  Packed(mirror.Folder() + "/big.dat", RandomBytes(50000, 3));
  const std::string stored = ClientFile("big.dat.bz2");
  // The hook runs for each message as it arrives, so the stop is requested exactly when 2048 is
  // reported.
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (m == FilePos(2048)) engine->Control()->RequestStop();
  };

  // A stop inside a download raises an exception instead of returning false.
  EXPECT_ANY_THROW(engine->DownloadFile(server.BaseUrl() + "big.dat.bz2", stored, true));

  // Nothing follows 2048, not even the usual final 0.
  EXPECT_EQ(window.Messages(), (TMessages{FilePos(1024), FilePos(2048)}));
  EXPECT_FALSE(Sandbox::Exists(stored));
  EXPECT_EQ(Downloaded, 0);
}

// A disk that fills up during a download: the error reaches the caller, and
// the partial file goes, so that the next run finds the room it needs.
TEST_F(TransferTest, AStoreThatFailsDeletesItsPartialFile) {
  // 600000 random bytes are twice the file-size limit set below, so the write has to fail partway.
  const std::string body = RandomBytes(600000, 21);
  WriteFileBytes(mirror.Folder() + "/big.bin", body);
  const std::string stored = ClientFile("big.bin.bz2");
  {
    // The limit holds only inside this block.
    const TFileSizeLimit limit(300000);
    try {
      engine->DownloadFile(server.BaseUrl() + "big.bin", stored, true);
      // This line is reached only when DownloadFile returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
      // The write failure surfaces as EWriteError carrying the system code EFBIG.
      EXPECT_EQ(e.SystemCode(), EFBIG);
    }
  }
  // Nothing is left in the client folder, not even the partial file.
  EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});

  // Without the limit the same download works, so nothing left by the failure stands in its way.
  ASSERT_TRUE(engine->DownloadFile(server.BaseUrl() + "big.bin", stored, true));
  EXPECT_TRUE(SameBytes(ReadFileBytes(stored), body));
}

// ---- DecompressFile ----

// The mode of an extracted file: a replaced file keeps its own, a new one
// gets a new file's, executable when it begins like a program; a mode given
// by the caller wins.
struct ExtractedModeCase {
  const char* name;
  // Mode of a file already at the destination; nullopt when there is none.
  std::optional<mode_t> existing;
  std::string content;
  // Mode passed to DecompressFile; nullopt leaves the choice to the engine.
  std::optional<mode_t> given;
  // Permission bits the extracted file must end with.
  unsigned expected;
};
void PrintTo(const ExtractedModeCase& c, std::ostream* os) { *os << c.name; }

class ExtractedModes : public TransferTest, public ::testing::WithParamInterface<ExtractedModeCase> {};

TEST_P(ExtractedModes, FollowTheOldFileTheContentOrTheCaller) {
  const ExtractedModeCase& c = GetParam();
  const std::string destination = ClientFile("bin/game");
  if (c.existing) {
    WriteFileBytes(destination, "old");
    ASSERT_EQ(::chmod(destination.c_str(), *c.existing), 0);
  }
  const std::string packed = Packed(ClientFile("bin/game.src"), c.content);
  // A fixed umask of 022 makes the modes of new files predictable, 0644 and 0755. The earlier
  // umask is restored after the call.
  const mode_t saved = ::umask(022);
  engine->DecompressFile(packed, destination, Md5sumOfBytes(c.content), c.given);
  ::umask(saved);
  EXPECT_TRUE(SameBytes(ReadFileBytes(destination), c.content));
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type.
  EXPECT_EQ(info.st_mode & 07777, c.expected);
}

// Content that counts as a program: a fixed 8-byte header followed by 5000 random bytes.
const std::string kProgram = std::string("\x7f" "ELF\x02\x01\x01\x00", 8) + RandomBytes(5000, 4);

// New files get 0755 when they begin like a program or a script and 0644 otherwise. A replaced
// file keeps 0640 or 0600 whatever its content, and a given 0750 wins over the existing 0600.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractedModes,
    ::testing::Values(ExtractedModeCase{"NewProgram", std::nullopt, kProgram, std::nullopt, 0755},
                      ExtractedModeCase{"NewScript", std::nullopt, "#!/bin/sh\nexec ./game\n", std::nullopt, 0755},
                      ExtractedModeCase{"NewData", std::nullopt, "level data", std::nullopt, 0644},
                      ExtractedModeCase{"ReplacedProgram", 0640, kProgram, std::nullopt, 0640},
                      ExtractedModeCase{"ReplacedData", 0600, "level data", std::nullopt, 0600},
                      ExtractedModeCase{"GivenMode", 0600, kProgram, 0750, 0750}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, ExtractionReportsCompressedPositionsOnTheFileGauge) {
  // Found by search: these random bytes make a bzip2 stream of exactly 200000 bytes.
  const std::string content = RandomBytes(198693, 3);
  const std::string stream = Bzip2Stream(content);
  // The positions expected below depend on this exact size.
  ASSERT_EQ(stream.size(), 200000u);
  const std::string packed = ClientFile("gauge.dat.bz2");
  WriteFileBytes(packed, stream);

  engine->DecompressFile(packed, ClientFile("gauge.dat"), Md5sumOfBytes(content));

  const TMessages messages = window.Messages();
  ASSERT_GE(messages.size(), 3u);
  // The first message sets the file gauge's maximum to the compressed size, and the last one
  // resets the gauge.
  EXPECT_EQ(messages.front(), FileMax(200000));
  EXPECT_EQ(messages.back(), FilePos(0));
  std::vector<std::int64_t> positions;
  // Only the messages between the first and the last are positions, and each must be a file-gauge
  // progress message.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i].Message, WM_UPDATEPROGRESS);
    ASSERT_EQ(messages[i].WParam, kFileGauge);
    // Consecutive repeats are collapsed, so the check depends on which positions appear, not on
    // how often.
    if (positions.empty() || positions.back() != messages[i].LParam) positions.push_back(messages[i].LParam);
  }
  // The positions rise in steps of 65536 compressed bytes: 65536, 131072 and 196608. The size,
  // 200000, covers the last 3392 bytes.
  EXPECT_EQ(positions, (std::vector<std::int64_t>{65536, 131072, 196608, 200000}));
  EXPECT_TRUE(SameBytes(ReadFileBytes(ClientFile("gauge.dat")), content));
  EXPECT_FALSE(Sandbox::Exists(packed));
  // The engine clears its progress source again when the extraction ends.
  EXPECT_EQ(engine->FProgressSource, nullptr);
}

// A stream of several blocks is decoded on all cores; the gauge still shows
// the compressed positions in steps of 65536 bytes, in order, up to the size.
TEST_F(TransferTest, ExtractionOfManyBlocksReportsTheCompressedPositionsInOrder) {
  // About 4.5 million compressible bytes plus 700000 random ones make a stream of several bzip2
  // blocks.
  const std::string content = CompressibleBytes(5 * 900000 + 12345, 4) + RandomBytes(700000, 5);
  const std::string stream = Bzip2Stream(content);
  const std::string packed = ClientFile("blocks.dat.bz2");
  WriteFileBytes(packed, stream);

  engine->DecompressFile(packed, ClientFile("blocks.dat"), Md5sumOfBytes(content));

  const TMessages messages = window.Messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), FileMax(static_cast<std::int64_t>(stream.size())));
  EXPECT_EQ(messages.back(), FilePos(0));
  std::vector<std::int64_t> positions;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    if (positions.empty() || positions.back() != messages[i].LParam) positions.push_back(messages[i].LParam);
  }
  std::vector<std::int64_t> expected;
  // The list holds every multiple of 65536 up to the first one at or past the size, and that last
  // one is clamped to the size. A 200000-byte stream gives 65536, 131072, 196608 and 200000, and a
  // size that is itself a multiple gets no extra entry.
  for (std::int64_t at = 65536; at < static_cast<std::int64_t>(stream.size()) + 65536; at += 65536)
    expected.push_back(std::min<std::int64_t>(at, static_cast<std::int64_t>(stream.size())));
  EXPECT_EQ(positions, expected);
  EXPECT_TRUE(SameBytes(ReadFileBytes(ClientFile("blocks.dat")), content));
}

TEST_F(TransferTest, MatchingStreamReplacesTheDestinationAndKeepsItsMode) {
  const std::string destination = ClientFile("game.bin");
  WriteFileBytes(destination, "old");
  ::chmod(destination.c_str(), 0751);
  const std::string packed = Packed(ClientFile("staging/game.bin"), "new content");

  engine->DecompressFile(packed, destination, Md5sumOfBytes("new content"));

  EXPECT_EQ(ReadFileBytes(destination), "new content");
  EXPECT_FALSE(Sandbox::Exists(packed));
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // The replaced file keeps its 0751, not a mode derived from its new content.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  // The emptied staging folder stays, and no temporary or compressed file remains.
  EXPECT_EQ(FolderEntries(ClientDir()), (std::vector<std::string>{"game.bin", "staging"}));
}

TEST_F(TransferTest, WithoutDigestAnyCompleteStreamIsTaken) {
  const std::string packed = Packed(ClientFile("files.lst"), "[settings]\r\n");
  // An empty digest skips the content check, even when the compressed file and the destination
  // share a base name.
  engine->DecompressFile(packed, ClientFile("files.lst"), "");
  EXPECT_EQ(ReadFileBytes(ClientFile("files.lst")), "[settings]\r\n");
}

TEST_F(TransferTest, MissingCompressedFileRaisesAtOnce) {
  // A missing source raises EFOpenError before any gauge message is sent.
  EXPECT_THROW(engine->DecompressFile(ClientFile("none.bz2"), ClientFile("none"), ""), EFOpenError);
  EXPECT_EQ(window.Messages(), TMessages{});
}

// What a failed extraction leaves: the destination as it was, no compressed
// file, no temporary file, the file gauge at 0.
struct BadStream {
  const char* name;
  // Builds the faulty compressed bytes from a good stream of the same content.
  std::function<std::string(const std::string& goodStream)> make;
  // When set, the call gets the digest of other bytes, so even an intact stream fails its check.
  bool giveDigest;
};
// Cases show up by their name in the test list.
void PrintTo(const BadStream& c, std::ostream* os) { *os << c.name; }


class FailedExtraction : public TransferTest,
                         public ::testing::WithParamInterface<std::tuple<BadStream, bool>> {};

TEST_P(FailedExtraction, LeavesTheDestinationAsItWas) {
  const auto& [bad, destinationExists] = GetParam();
  const std::string content = RandomBytes(150000, 9);
  // The good stream is packed outside the client folder, so the folder holds only what the test
  // puts there.
  const std::string good = ReadFileBytes(Packed(sandbox.Path("source.dat"), content));
  const std::string packed = ClientFile("data.dat.bz2");
  WriteFileBytes(packed, bad.make(good));
  const std::string destination = ClientFile("data.dat");
  if (destinationExists) WriteFileBytes(destination, "previous");

  // Without giveDigest the digest is empty, so only the fault in the stream can make the call
  // fail.
  EXPECT_ANY_THROW(engine->DecompressFile(packed, destination,
                                          bad.giveDigest ? Md5sumOfBytes("another content") : ""));

  if (destinationExists) {
    EXPECT_EQ(ReadFileBytes(destination), "previous");
    EXPECT_EQ(FolderEntries(ClientDir()), (std::vector<std::string>{"data.dat"}));
  } else {
    EXPECT_EQ(FolderEntries(ClientDir()), std::vector<std::string>{});
  }
  ASSERT_FALSE(window.Messages().empty());
  // Even on failure, the file gauge is reset to 0 and the progress source is cleared.
  EXPECT_EQ(window.Messages().back(), FilePos(0));
  EXPECT_EQ(engine->FProgressSource, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FailedExtraction,
    ::testing::Combine(
        ::testing::Values(
            BadStream{"Empty", [](const std::string&) { return std::string(); }, false},
            BadStream{"ErrorPage", [](const std::string&) { return std::string("<html>404</html>"); }, false},
            BadStream{"CutShort", [](const std::string& s) { return s.substr(0, s.size() / 2); }, false},
            BadStream{"LastByteMissing", [](const std::string& s) { return s.substr(0, s.size() - 1); }, false},
            BadStream{"Damaged",
                      [](const std::string& s) {
                        std::string d = s;
                        // Inverts 64 bytes starting a third of the way into the stream.
                        for (std::size_t i = d.size() / 3; i < d.size() / 3 + 64; ++i) d[i] = static_cast<char>(~d[i]);
                        return d;
                      },
                      false},
            BadStream{"BytesAfterTheEnd", [](const std::string& s) { return s + "trailing"; }, false},
            BadStream{"DigestMismatch", [](const std::string& s) { return s; }, true}),
        ::testing::Bool()),
    [](const auto& info) {
      // Instance names read like Damaged_Existing or Empty_Absent.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Existing" : "_Absent");
    });

TEST_F(TransferTest, DestinationThatCannotBeReplacedFails) {
  // A folder stands where the file should go.
  fs::create_directories(ClientFile("taken/inner"));
  const std::string packed = Packed(ClientFile("taken.src"), "content");
  EXPECT_ANY_THROW(engine->DecompressFile(packed, ClientFile("taken"), ""));
  // The folder and its content survive, and the compressed file is removed anyway.
  EXPECT_TRUE(fs::is_directory(ClientFile("taken/inner")));
  EXPECT_FALSE(Sandbox::Exists(packed));
  EXPECT_EQ(FolderEntries(ClientDir()), (std::vector<std::string>{"taken"}));
}

}  // namespace
}  // namespace qy

namespace qy {
namespace {

// The temporary file that an extraction writes beside its destination.
std::string TemporaryBeside(const std::string& folder) {
  // Returns the first .qytmp name in FolderEntries' order, or an empty string while the extraction
  // has made none.
  for (const std::string& name : FolderEntries(folder))
    if (name.ends_with(".qytmp")) return folder + "/" + name;
  return "";
}

// Whatever digest the list gives, what is committed is what the extraction
// wrote through its own descriptor, never a file that took its name meanwhile.
TEST_F(TransferTest, AFileSwappedInUnderTheTemporaryNameIsNeverTaken) {
  const std::string content = RandomBytes(200000, 5);
  const std::string intruderBytes = "not what was downloaded";
  // The first round passes the digest of the intruder's bytes and the second the digest of the
  // real content, and the swap must be refused in both.
  for (const std::string& digest : {Md5sumOfBytes(intruderBytes), Md5sumOfBytes(content)}) {
    SCOPED_TRACE(digest);
    const std::string packed = Packed(ClientFile("staging/data.dat"), content);
    const std::string destination = ClientFile("data.dat");
    WriteFileBytes(destination, "previous");
    const std::string intruder = sandbox.WriteFile("intruder", intruderBytes);
    bool swapped = false;
    window.OnMessage = [&](const TRecordedMessage& m) {
      // The hook waits for the first nonzero progress message and swaps only once.
      if (swapped || m.Message != WM_UPDATEPROGRESS || m.LParam == 0) return;
      const std::string temporary = TemporaryBeside(ClientDir());
      // While there is no temporary file yet, the next message tries again.
      if (temporary.empty()) return;
      // The rename replaces the directory entry only. The descriptor the extraction already holds
      // still refers to the file it created.
      fs::rename(intruder, temporary);
      swapped = true;
    };

    EXPECT_ANY_THROW(engine->DecompressFile(packed, destination, digest));

    // A run in which no swap happened would prove nothing.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(ReadFileBytes(destination), "previous");
    // The intruder left under the temporary name is removed, so the second round starts clean.
    for (const std::string& name : FolderEntries(ClientDir()))
      if (name.ends_with(".qytmp")) fs::remove(ClientDir() + name);  // the intruder's, left alone
  }
}

// The same with a link to a file outside the client folder swapped in: the
// outside file gets nothing, and the client file never becomes a link.
TEST_F(TransferTest, ALinkSwappedInUnderTheTemporaryNameIsNeverFollowed) {
  const std::string content = RandomBytes(200000, 6);
  const std::string packed = Packed(ClientFile("staging/data.dat"), content);
  const std::string destination = ClientFile("data.dat");
  WriteFileBytes(destination, "previous");
  const std::string outside = sandbox.WriteFile("outside/target", "outside bytes");
  std::string temporary;
  window.OnMessage = [&](const TRecordedMessage& m) {
    if (!temporary.empty() || m.Message != WM_UPDATEPROGRESS || m.LParam == 0) return;
    temporary = TemporaryBeside(ClientDir());
    if (temporary.empty()) return;
    // The temporary file is removed, and a symbolic link to the outside file takes its name.
    fs::remove(temporary);
    fs::create_symlink(outside, temporary);
  };

  // The correct digest is given, so only the swap can make the call fail.
  EXPECT_ANY_THROW(engine->DecompressFile(packed, destination, Md5sumOfBytes(content)));

  ASSERT_FALSE(temporary.empty());
  // The outside file is not written through the link.
  EXPECT_EQ(ReadFileBytes(outside), "outside bytes");
  EXPECT_FALSE(fs::is_symlink(destination));
  EXPECT_EQ(ReadFileBytes(destination), "previous");
}

}  // namespace
}  // namespace qy
