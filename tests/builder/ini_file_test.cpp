// The ".prj" INI file, updated in place as the Windows profile functions do.
#include "builder/core/ini_file.h"

#include <filesystem>

#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using namespace qy::builder;
using test::ReadFileBytes;
using test::SandboxTest;

// One WriteString call: section, key and value.
struct TWrite {
  std::string section, key, value;
};

struct UpdateCase {
  const char* name;
  // A case's file content after its writes is compared byte for byte.
  const char* before;  // nullptr: no file yet
  std::vector<TWrite> writes;
  std::string after;
};

TEST_F(SandboxTest, WritesUpdateTheFileInPlace) {
  const std::vector<UpdateCase> cases = {
      {"a new file",
       nullptr,
       {{"main", "a", "1"}, {"build", "b", "2"}, {"main", "c", "3"}},
       "[main]\r\na=1\r\nc=3\r\n[build]\r\nb=2\r\n"},
      {"section and key found whatever their letter case; the key keeps its spelling",
       "[MAIN]\r\nCustom_Name=old\r\nx=1\r\n",
       {{"main", "custom_name", "new"}},
       "[MAIN]\r\nCustom_Name=new\r\nx=1\r\n"},
      {"a new key goes after the section's last line, before its blank lines",
       "[main]\r\na=1\r\n\r\n[build]\r\nb=2\r\n",
       {{"main", "c", "3"}},
       "[main]\r\na=1\r\nc=3\r\n\r\n[build]\r\nb=2\r\n"},
      {"a new key in an empty section",
       "[main]\r\n[build]\r\n",
       {{"main", "a", "1"}},
       "[main]\r\na=1\r\n[build]\r\n"},
      {"a new section at the end",
       "[main]\r\na=1\r\n",
       {{"build", "client_out", "/out"}},
       "[main]\r\na=1\r\n[build]\r\nclient_out=/out\r\n"},
      {"blanks around the key and \"=\" go from the changed line",
       "[ main ]\r\n  a = 1 \r\n",
       {{"main", "a", "2"}},
       "[ main ]\r\na=2\r\n"},
      {"other lines stay, line ends become CR LF",
       "; comment\n[main]\nz=9\nloose line\n",
       {{"main", "a", "1"}},
       "; comment\r\n[main]\r\nz=9\r\nloose line\r\na=1\r\n"},
      {"the value is written as given",
       "",
       {{"main", "st_name", "  Pl@y "}, {"main", "empty", ""}},
       "[main]\r\nst_name=  Pl@y \r\nempty=\r\n"},
      {"the same key in another section is another key",
       "[build]\r\na=1\r\n",
       {{"main", "a", "2"}},
       "[build]\r\na=1\r\n[main]\r\na=2\r\n"},
      {"of two sections of one name the first is used",
       "[main]\r\na=1\r\n[main]\r\na=2\r\n",
       {{"main", "a", "3"}, {"main", "b", "4"}},
       "[main]\r\na=3\r\nb=4\r\n[main]\r\na=2\r\n"},
  };
  // Each case starts with no file, or with the "before" text; an empty "before" makes an empty
  // file, which gives the same result as a new one.
  for (const UpdateCase& c : cases) {
    const std::string file = sandbox.Path("p.prj");
    std::filesystem::remove(file);
    if (c.before) sandbox.WriteFile("p.prj", c.before);
    TIniFile ini(file);
    for (const TWrite& w : c.writes) ini.WriteString(w.section, w.key, w.value);
    // The object is still alive here, so each write has reached the file by the time it returns.
    EXPECT_EQ(ReadFileBytes(file), c.after) << c.name;
  }
}

TEST_F(SandboxTest, ReadsTrimAndUnquoteValuesAndTakeBooleansAsIntegers) {
  const std::string file = sandbox.WriteFile(
      "p.prj",
      "[Main]\r\nplain=value\r\nspaced =  two words  \r\ndouble=\" quoted \"\r\nsingle='x'\r\n"
      "mixed=\"x'\r\nempty=\r\none=1\r\nzero= 0 \r\nminus=-5\r\nword=true\r\nbig=99999999999\r\n"
      "[build]\r\nplain=other\r\n");
  const TIniFile ini(file);
  struct Case {
    const char* key;
    std::string text;
  };
  // Keys match whatever their letter case, blanks around a value are trimmed, and one matching
  // pair of quotes of either kind is stripped with the blanks inside it kept; mismatched quotes
  // stay.
  for (const Case& c : std::vector<Case>{{"PLAIN", "value"},
                                         {"spaced", "two words"},
                                         {"double", " quoted "},
                                         {"single", "x"},
                                         {"mixed", "\"x'"},
                                         {"empty", ""},
                                         {"absent", "fallback"}})
    EXPECT_EQ(ini.ReadString("main", c.key, "fallback"), c.text) << c.key;
  // The same key in another section is read separately from that section.
  EXPECT_EQ(ini.ReadString("build", "plain", ""), "other");
  EXPECT_EQ(ini.ReadString("nosection", "plain", "fallback"), "fallback");

  struct BoolCase {
    const char* key;
    bool withTrue, withFalse;  // the result for the default true, and for false
  };
  // ReadBool reads an integer, where nonzero is true and 0 is false; "true", the empty value, an
  // absent key and the out-of-range 99999999999 all give the default.
  for (const BoolCase& c : std::vector<BoolCase>{{"one", true, true},
                                                 {"zero", false, false},
                                                 {"minus", true, true},
                                                 {"word", true, false},
                                                 {"big", true, false},
                                                 {"empty", true, false},
                                                 {"absent", true, false}}) {
    EXPECT_EQ(ini.ReadBool("main", c.key, true), c.withTrue) << c.key;
    EXPECT_EQ(ini.ReadBool("main", c.key, false), c.withFalse) << c.key;
  }
  // A text that is not an integer gives the default, here 7.
  EXPECT_EQ(ini.ReadInteger("main", "minus", 7), -5);
  EXPECT_EQ(ini.ReadInteger("main", "word", 7), 7);
}

TEST_F(SandboxTest, FileThatCannotBeWrittenRaisesUnableToWrite) {
  const std::string file = sandbox.Path("absent/p.prj");
  // The file's folder does not exist, so the write fails with EIniFileException naming the file.
  test::ExpectErrorText<EIniFileException>([&] { TIniFile(file).WriteString("main", "a", "1"); },
                                           "Unable to write to " + file);
  // Reading a file that cannot be opened raises nothing and gives the default.
  EXPECT_EQ(TIniFile(file).ReadString("main", "a", "none"), "none");
}

}  // namespace
}  // namespace qy
