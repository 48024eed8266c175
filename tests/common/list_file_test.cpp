/*
 * Tests TListFile, which reads text made of bracketed sections, "[name]" through "[/name]", whose
 * lines hold fields split by bars, and the helpers SplitString and ItemAt. Each reader is built
 * from a memory stream with CreateFromStream or from a path with Create, and is then queried with
 * GetValue, GetValueSkippingBlanks and GetSection. Most table cases run three times, once each
 * with CR LF, LF and CR line ends, so that one LF-written case covers all three. The expected
 * answers pin down the edge behaviour: the "9999" and "FAIL" answers, an EListError index error
 * when a section is never closed, and limits on the line count and the byte size.
 */
#include "common/list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/stream.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

class ListFileOnDisk : public test::SandboxTest {};

// CreateFromStream reads from the stream's current position, so the position goes back to 0 after
// WriteBuffer has left it at the end.
std::unique_ptr<TListFile> ReaderOf(const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), text.size());
  stream.SetPosition(0);
  return TListFile::CreateFromStream(stream);
}

// The same text with every LF turned into the given line end.
std::string WithLineEnds(const std::string& text, const std::string& lineEnd) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += lineEnd;
    else out += c;
  }
  return out;
}

// Each table is looped over these three, which checks that CR LF counts as one line end and that
// lone LF or CR count as one each.
const std::vector<std::string> kLineEnds = {"\r\n", "\n", "\r"};

// ---- SplitString ----

struct SplitCase {
  std::string text;
  std::string delimiters;
  TStringList pieces;
};

// SplitString drops empty pieces and hands back the rest last first. For example, "a||b" gives
// {"b", "a"}. Any byte in the delimiter set splits, spaces around a piece stay, and an empty
// delimiter set leaves the text whole.
TEST(SplitString, GivesNonEmptyPiecesLastFirst) {
  const std::vector<SplitCase> cases = {
      {"a|b|c", "|", {"c", "b", "a"}},
      {"key|", "|", {"key"}},
      {"|x|", "|", {"x"}},
      {"a||b", "|", {"b", "a"}},
      {"", "|", {}},
      {"|", "|", {}},
      {"||", "|", {}},
      {"a,b;c", ",;", {"c", "b", "a"}},
      {"no delimiter", "|", {"no delimiter"}},
      {" a | b ", "|", {" b ", " a "}},
      {"\xE4|\xF6\xFC", "|", {"\xF6\xFC", "\xE4"}},
      {"a|b", "", {"a|b"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitString(c.text, c.delimiters), c.pieces) << "text: " << c.text;
  }
}

// ---- GetValue and GetSection over a table of files ----

struct ValueCase {
  const char* what;
  std::string text;  // LF line ends; every case also runs with CR LF and CR
  std::string section;
  std::string key;
  std::string value;
};

// As the cases show, the answer comes from the first line in the section whose first non-empty
// field equals the key. It is that line's last non-empty field, and a line of one field answers
// with itself. A key that is missing gives "" unless a blank line came before, where the answer is
// "9999".
TEST(ListFileGetValue, AnswersAsTheGrammarSays) {
  const std::vector<ValueCase> cases = {
      {"blanks and TABs around a line", "[settings]\n  \tRev|42\t \n[/settings]\n", "settings",
       "Rev", "42"},
      {"spaces next to the bar belong to the field", "[s]\nRev | 42\n[/s]\n", "s", "Rev", ""},
      {"key with its trailing space", "[s]\nRev | 42\n[/s]\n", "s", "Rev ", " 42"},
      {"value is the last field", "[s]\nRev|1|2\n[/s]\n", "s", "Rev", "2"},
      {"bare word answers with itself", "[s]\nRev\n[/s]\n", "s", "Rev", "Rev"},
      {"word and one bar answers with itself", "[s]\nRev|\n[/s]\n", "s", "Rev", "Rev"},
      {"empty fields are dropped", "[s]\n|k||v|\n[/s]\n", "s", "k", "v"},
      {"open line after blanks and a TAB", " \t [settings]\nk|v\n[/settings]\n", "settings",
       "k", "v"},
      {"names are case-sensitive", "[Settings]\nk|v\n[/Settings]\n", "settings", "k", ""},
      {"keys are case-sensitive", "[s]\nK|v\n[/s]\n", "s", "k", ""},
      {"the name is not trimmed", "[ s]\nk|v\n[/ s]\n", " s", "k", "v"},
      {"a padded name is not the plain one", "[ s]\nk|v\n[/ s]\n", "s", "k", ""},
      {"only the first section of a name", "[s]\nk|1\n[/s]\n[s]\nk|2\nj|3\n[/s]\n", "s", "j", ""},
      {"first line with the key decides", "[s]\nk|1\n\nk|2\n[/s]\n", "s", "k", "1"},
      {"blank lines before the key do not matter", "[s]\n\n\nk|v\n[/s]\n", "s", "k", "v"},
      {"only blank lines: 9999", "[s]\n\n  \n[/s]\n", "s", "any", "9999"},
      {"absent key after a blank line: 9999", "[s]\nx|1\n\nk|v\n[/s]\n", "s", "z", "9999"},
      {"absent key without blank line", "[s]\nx|1\nk|v\n[/s]\n", "s", "z", ""},
      {"key after the blank line", "[s]\nx|1\n\nk|v\n[/s]\n", "s", "k", "v"},
      {"absent section", "[s]\nk|v\n[/s]\n", "t", "k", ""},
      {"empty file", "", "s", "k", ""},
      {"close before open is ignored", "[/s]\n[s]\nk|v\n[/s]\n", "s", "k", "v"},
      {"nested open line is searched too", "[a]\n[b]\nk|v\n[/b]\n[/a]\n", "b", "k", "v"},
      {"lines outside the section are ignored", "k|out\n[s]\nj|in\n[/s]\nk|after\n", "s", "k", ""},
      {"a later section's key is not seen", "[s]\nj|1\n[/s]\n[t]\nk|2\n[/t]\n", "s", "k", ""},
      {"the close line answers its own text", "[s]\nj|1\n[/s]\n", "s", "[/s]", "[/s]"},
      {"control bytes are trimmed", "[s]\n\x01\x1fk|v\x1f\x02\n[/s]\n", "s", "k", "v"},
      {"bytes from 127 up are never trimmed", "[s]\n\xA0k|v\x7f\n[/s]\n", "s", "\xA0k", "v\x7f"},
      {"a byte-order mark hides the first line",
       "\xEF\xBB\xBF[s]\nk|v\n[/s]\n", "s", "k", ""},
      {"a NUL ends the text", "[s]\nk|v\n[/s]\n" + std::string(1, '\0') + "[t]\nk|w\n[/t]\n",
       "t", "k", ""},
      {"no line end after the last line", "[s]\nk|v\n[/s]", "s", "k", "v"},
  };
  // The failure message names both the case and the line end, since a case may fail under only one
  // of the three.
  for (const ValueCase& c : cases) {
    for (const std::string& lineEnd : kLineEnds) {
      const auto reader = ReaderOf(WithLineEnds(c.text, lineEnd));
      EXPECT_EQ(reader->GetValue(c.section, c.key), c.value)
          << c.what << " (line end " << testing::PrintToString(lineEnd) << ")";
    }
  }
}

// Same search as GetValue, but a blank line sets no "9999": a missing key always gives "", and a
// stored value of 9999 comes back as it is.
TEST(ListFileGetValueSkippingBlanks, PassesOverBlankLinesAndKeepsEveryOtherRule) {
  const std::vector<ValueCase> cases = {
      {"only blank lines", "[s]\n\n  \n[/s]\n", "s", "any", ""},
      {"absent key after a blank line", "[s]\nx|1\n\nk|v\n[/s]\n", "s", "z", ""},
      {"key after a blank line", "[s]\nx|1\n\nk|v\n[/s]\n", "s", "k", "v"},
      {"a value that reads 9999", "[s]\n\nk|9999\n[/s]\n", "s", "k", "9999"},
      {"first line with the key decides", "[s]\nk|1\n\nk|2\n[/s]\n", "s", "k", "1"},
      {"absent section", "[s]\n\n[/s]\n", "t", "k", ""},
  };
  for (const ValueCase& c : cases) {
    for (const std::string& lineEnd : kLineEnds) {
      const auto reader = ReaderOf(WithLineEnds(c.text, lineEnd));
      EXPECT_EQ(reader->GetValueSkippingBlanks(c.section, c.key), c.value) << c.what;
    }
  }
  // Without a close line the search runs past the three lines "[s]", "" and "k|v" and asks for
  // index 3, one past the end.
  test::ExpectErrorText<EListError>(
      [] { ReaderOf("[s]\n\nk|v\n")->GetValueSkippingBlanks("s", "z"); },
      "List index out of bounds (3)");
  // "||" splits into no pieces, so taking a field from that empty piece list asks for index -1.
  test::ExpectErrorText<EListError>(
      [] { ReaderOf("[s]\n||\nk|v\n[/s]\n")->GetValueSkippingBlanks("s", "k"); },
      "List index out of bounds (-1)");
}

struct SectionCase {
  const char* what;
  std::string text;  // LF line ends; every case also runs with CR LF and CR
  std::string section;
  TStringList lines;
};

// The body comes back trimmed and without blank lines, and inner brackets are plain lines. An
// absent, empty or all-blank section gives {"FAIL"}, the same as a body that is just the line
// FAIL, so a caller cannot tell these apart.
TEST(ListFileGetSection, ReturnsTrimmedBodyOrFail) {
  const std::vector<SectionCase> cases = {
      {"trimmed, blank lines dropped", "[s]\n  a|1 \n\n\t\n b \n[/s]\n", "s", {"a|1", "b"}},
      {"no nesting: inner lines are body lines", "[a]\n[b]\nx\n[/b]\n[/a]\n", "a",
       {"[b]", "x", "[/b]"}},
      {"inner section is found inside another body", "[a]\n[b]\nx\n[/b]\n[/a]\n", "b", {"x"}},
      {"only the first section of a name", "[s]\none\n[/s]\n[s]\ntwo\n[/s]\n", "s", {"one"}},
      {"only blank lines", "[s]\n\n \t \n[/s]\n", "s", {"FAIL"}},
      {"empty body", "[s]\n[/s]\n", "s", {"FAIL"}},
      {"absent section", "[s]\nx\n[/s]\n", "t", {"FAIL"}},
      {"a body line FAIL reads as absent", "[s]\nFAIL\n[/s]\n", "s", {"FAIL"}},
      {"open line with a capital letter", "[S]\nx\n[/S]\n", "s", {"FAIL"}},
      {"close before open is ignored", "[/s]\nout\n[s]\nin\n[/s]\n", "s", {"in"}},
      {"a byte-order mark hides the first line", "\xEF\xBB\xBF[s]\nx\n[/s]\n", "s", {"FAIL"}},
      {"only line ends", "\n\n\n", "s", {"FAIL"}},
      {"high bytes are kept", "[s]\n\xA0x\xFF\n[/s]\n", "s", {"\xA0x\xFF"}},
  };
  for (const SectionCase& c : cases) {
    for (const std::string& lineEnd : kLineEnds) {
      const auto reader = ReaderOf(WithLineEnds(c.text, lineEnd));
      EXPECT_EQ(reader->GetSection(c.section), c.lines)
          << c.what << " (line end " << testing::PrintToString(lineEnd) << ")";
    }
  }
}

TEST(ListFileLines, LFThenCRIsTwoLineEnds) {
  // CR LF is one line end, LF CR two: the blank line between makes "9999".
  EXPECT_EQ(ReaderOf("[s]\r\nx|1\n\rk|v\r\n[/s]")->GetValue("s", "z"), "9999");
  // With CR LF throughout there is no blank line before the absent key, so the answer is "" rather
  // than "9999".
  EXPECT_EQ(ReaderOf("[s]\r\nx|1\r\nk|v\r\n[/s]")->GetValue("s", "z"), "");
}

// ---- failures ----

void ExpectListIndexError(const std::function<void()>& query, const std::string& text) {
  test::ExpectErrorText<EListError>(query, text);
}

// Valid indexes are 0 to size-1; anything else, including 0 on an empty list, raises EListError
// with the index in the text.
TEST(ItemAt, HandsOutElementsAndRaisesForAnIndexOutsideThem) {
  const TStringList list = {"a", "b"};
  EXPECT_EQ(ItemAt(list, 0), "a");
  EXPECT_EQ(ItemAt(list, 1), "b");
  for (const long long index : {-1LL, 2LL, 100LL}) {
    ExpectListIndexError([&] { ItemAt(list, index); },
                         "List index out of bounds (" + std::to_string(index) + ")");
  }
  ExpectListIndexError([] { ItemAt({}, 0); }, "List index out of bounds (0)");
}

TEST(ListFileFailures, MissingCloseLineRaisesIndexErrorAtTheLineCount) {
  // Three lines; the search runs past the last one and asks for line 3.
  const auto reader = ReaderOf("[s]\r\nk|v\r\nj|w\r\n");
  ExpectListIndexError([&] { reader->GetSection("s"); }, "List index out of bounds (3)");
  // GetValue walks the same lines, so a key it never meets fails at the same index.
  ExpectListIndexError([&] { reader->GetValue("s", "absent"); }, "List index out of bounds (3)");
  // A key met before the end answers without error.
  EXPECT_EQ(reader->GetValue("s", "j"), "w");
  // The reader stays usable after a failed query.
  EXPECT_EQ(reader->GetSection("other"), TStringList{"FAIL"});
}

TEST(ListFileFailures, OpenLineAsLastLineRaisesIndexError) {
  const auto reader = ReaderOf("x\n[s]");
  ExpectListIndexError([&] { reader->GetSection("s"); }, "List index out of bounds (2)");
  ExpectListIndexError([&] { reader->GetValue("s", "k"); }, "List index out of bounds (2)");
}

TEST(ListFileFailures, NulBeforeTheCloseLineLeavesTheSectionOpen) {
  // The length 14 keeps the NUL in the string. Since a NUL ends the text, the list is only "[s]"
  // and "k|v", and the close line is never seen.
  const auto reader = ReaderOf(std::string("[s]\nk|v\n\0[/s]\n", 14));
  ExpectListIndexError([&] { reader->GetSection("s"); }, "List index out of bounds (2)");
}

TEST(ListFileFailures, LineOfBareDelimitersBeforeTheKeyRaisesIndexError) {
  for (const std::string bare : {"|", "||", " | "}) {
    // The bare line sits between k and j, so only a search that has to pass it fails.
    const auto reader = ReaderOf("[s]\nk|v\n" + bare + "\nj|w\n[/s]\n");
    ExpectListIndexError([&] { reader->GetValue("s", "j"); }, "List index out of bounds (-1)");
    // The key before that line is found first; the section still lists the line.
    EXPECT_EQ(reader->GetValue("s", "k"), "v");
    EXPECT_EQ(reader->GetSection("s").size(), 3u);
  }
}

// ---- construction ----

TEST(ListFileLoading, IsLoadedCountsBlankLines) {
  struct Case {
    std::string text;
    bool loaded;
  };
  // Any text with at least one line, even a blank one, counts as loaded. Empty text, or text whose
  // first byte is NUL, does not.
  const std::vector<Case> cases = {
      {"", false}, {std::string(1, '\0') + "[s]", false}, {"\r\n", true}, {"\n\n", true},
      {"\r", true}, {" ", true}, {"[s]", true},
  };
  for (const Case& c : cases) {
    // The flag starts at the opposite of the expected value, so the check only passes if IsLoaded
    // actually writes it.
    bool loaded = !c.loaded;
    ReaderOf(c.text)->IsLoaded(loaded);
    EXPECT_EQ(loaded, c.loaded) << testing::PrintToString(c.text);
  }
}

TEST(ListFileLoading, CreateFromStreamReadsFromThePositionToTheEnd) {
  TMemoryStream stream;
  const std::string head = "[s]\r\nk|head\r\n[/s]\r\n";
  const std::string tail = "[s]\r\nk|tail\r\n[/s]\r\n";
  stream.WriteBuffer((head + tail).data(), head.size() + tail.size());
  // Only the tail is read: the value "head" must never be seen, and the reader must leave the
  // stream at its end.
  stream.SetPosition(static_cast<std::int64_t>(head.size()));
  const auto reader = TListFile::CreateFromStream(stream);
  EXPECT_EQ(reader->GetValue("s", "k"), "tail");
  EXPECT_EQ(stream.Position(), stream.Size());
}

// ---- what a list may hold ----

// A stream that hands out one byte per read, so that a CR LF is cut between
// two reads.
class OneByteAtATime : public TMemoryStream {
 public:
  std::size_t Read(void* buffer, std::size_t count) override {
    // Capping count at 1 makes each read return at most one byte; the rest of the stream behaves
    // as TMemoryStream.
    return TMemoryStream::Read(buffer, std::min<std::size_t>(count, 1));
  }
};

std::string Repeated(const std::string& piece, std::int64_t times) {
  std::string out;
  // times is never negative here, so the cast gives the exact size to reserve.
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (std::int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Up to the limits a list reads, with its lines counted as the reader cuts
// them (an unclosed section tells the count in its index error); past them it
// raises. Every text opens the section "s" in its first line.
TEST(ListFileLimits, ReadUpToTheLimitsAndRaisePastThem) {
  // Every text opens "[s]" and never closes it, so GetSection raises an index error equal to the
  // number of lines read; that index is how the cases measure the count.
  constexpr std::int64_t kLines = kListFileMaxLines;
  const std::string tooManyLines = "The list file has more than " + std::to_string(kLines) + " lines";
  const std::string tooLarge = "The list file is larger than " + std::to_string(kListFileMaxBytes) + " bytes";
  struct Case {
    const char* name;
    std::string text;
    bool byteByByte;
    std::int64_t lines;  // the lines read
    std::string error;   // or the error raised
  };
  // "[s]" is 3 bytes, so kListFileMaxBytes - 3 spaces make text of exactly the limit, and one
  // space more passes it. An unended "x" after kLines line ends is line kLines + 1, while line
  // ends after a NUL are not counted.
  const std::vector<Case> cases = {
      {"LF line ends up to the limit", "[s]" + std::string(kLines, '\n'), false, kLines, ""},
      {"one LF more", "[s]" + std::string(kLines + 1, '\n'), false, 0, tooManyLines},
      {"CR LF line ends count once", "[s]" + Repeated("\r\n", kLines), false, kLines, ""},
      {"CR LF cut between reads", "[s]" + Repeated("\r\n", kLines), true, kLines, ""},
      {"CR line ends", "[s]" + std::string(kLines, '\r'), false, kLines, ""},
      {"an unended last line counts", "[s]" + std::string(kLines, '\n') + "x", false, 0, tooManyLines},
      {"nothing after a NUL counts", "[s]" + std::string(kLines, '\n') + '\0' + "\n\n\n", false, kLines, ""},
      {"one line of the largest size", "[s]" + std::string(kListFileMaxBytes - 3, ' '), false, 1, ""},
      {"one byte more", "[s]" + std::string(kListFileMaxBytes - 2, ' '), false, 0, tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both stream kinds sit behind one base pointer, so each case is filled and read the same way.
    std::unique_ptr<TMemoryStream> stream =
        c.byteByByte ? std::make_unique<OneByteAtATime>() : std::make_unique<TMemoryStream>();
    stream->WriteBuffer(c.text.data(), c.text.size());
    stream->SetPosition(0);
    // Cases with an error text must fail in CreateFromStream itself, before any query.
    if (!c.error.empty()) {
      test::ExpectErrorText<EListError>([&] { TListFile::CreateFromStream(*stream); }, c.error);
      continue;
    }
    const auto list = TListFile::CreateFromStream(*stream);
    test::ExpectErrorText<EListError>([&] { list->GetSection("s"); },
                                      "List index out of bounds (" + std::to_string(c.lines) + ")");
  }
}

TEST_F(ListFileOnDisk, CreateReadsTheWholeFile) {
  std::string big = "[files_normal]\r\n";
  // 20000 body lines plus a settings section after them. Both the section size and the later Rev
  // value must come back, so the file is read to its end from disk.
  for (int i = 0; i < 20000; ++i) big += "dir\\file" + std::to_string(i) + "|d|1\r\n";
  big += "[/files_normal]\r\n[settings]\r\nRev|7\r\n[/settings]\r\n";
  const std::string path = sandbox.WriteFile("files.lst", big);
  const auto reader = TListFile::Create(path);
  EXPECT_EQ(reader->GetSection("files_normal").size(), 20000u);
  EXPECT_EQ(reader->GetValue("settings", "Rev"), "7");
}

TEST_F(ListFileOnDisk, CreateRaisesTheFileOpenError) {
  const std::string path = sandbox.Path("absent.lst");
  try {
    TListFile::Create(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    // The text quotes the path and then gives the system's message for ENOENT.
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + path + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace qy
