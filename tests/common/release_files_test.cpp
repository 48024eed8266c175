/*
 * Tests the release list formats: reading and formatting the "|"-separated records of files, hosts
 * and mirrors, the settings file name and the download addresses built from a mirror base, and the
 * two writers that lay out a files list and a settings list in bracketed sections with CRLF line
 * ends. Each writer test compares the exact bytes written, then reads them back through TListFile
 * to show what a reader gets, including the {"FAIL"} it returns for an empty section. The last
 * test shows that a writer that cannot create or finish its file raises and leaves an existing
 * list unchanged.
 */
#include "common/release_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/list_file.h"
#include "common/numbers.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/sandbox.h"
#include "fixtures/test_helpers.h"

namespace qy {
namespace {

using test::ExpectErrorText;
using test::FolderEntries;
using test::ReadFileBytes;

class ReleaseFilesOnDisk : public test::SandboxTest {};

// ---- record lines ----

TEST(ReleaseRecords, FieldsAreTakenFromTheLineEnd) {
  // The fields are counted from the end of the line: the size is the last, the digest the one
  // before it, and the path the one before that.
  const TFileEntry file = ReadFileEntry("data\\maps\\m1.dat|0123456789abcdef0123456789abcdef|1234");
  EXPECT_EQ(file.RelPath, "data\\maps\\m1.dat");
  EXPECT_EQ(file.Digest, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(file.PackedSize, "1234");

  // A "|" inside a folder name shifts the fields; what is before the last three is ignored.
  const TFileEntry shifted = ReadFileEntry("odd|name\\f.txt|d|-1");
  // "odd" is the fourth field from the end and is dropped, and the size "-1" is kept as text
  // without any check.
  EXPECT_EQ(shifted.RelPath, "name\\f.txt");
  EXPECT_EQ(shifted.PackedSize, "-1");

  const THostsEntry hosts = ReadHostsEntry("10.0.0.1|login.example.net");
  EXPECT_EQ(hosts.Ip, "10.0.0.1");
  EXPECT_EQ(hosts.Host, "login.example.net");

  const TMirrorEntry mirror = ReadMirrorEntry("http://mirror.example/up/|Main mirror");
  EXPECT_EQ(mirror.Url, "http://mirror.example/up/");
  EXPECT_EQ(mirror.Title, "Main mirror");

  // A title with "=" made into "|" by the builder: the Url is the next-to-last field.
  const TMirrorEntry split = ReadMirrorEntry("http://m/|a|b");
  EXPECT_EQ(split.Url, "a");
  EXPECT_EQ(split.Title, "b");
}

// The message names the index the reader asked for, not how many fields there were; "a||5" fails
// like "d|5", so an empty field between bars is not counted, and "|" fails at index 0 because it
// holds no field at all.
TEST(ReleaseRecords, TooFewFieldsRaiseTheIndexAskedFor) {
  struct Case {
    std::function<void()> read;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[] { ReadFileEntry("d|5"); }, "List index out of bounds (2)"},
      {[] { ReadFileEntry("a||5"); }, "List index out of bounds (2)"},
      {[] { ReadFileEntry(""); }, "List index out of bounds (2)"},
      {[] { ReadHostsEntry("FAIL"); }, "List index out of bounds (1)"},
      {[] { ReadHostsEntry("|"); }, "List index out of bounds (0)"},
      {[] { ReadMirrorEntry("http://only.example/"); }, "List index out of bounds (1)"},
      {[] { ReadMirrorEntry(""); }, "List index out of bounds (1)"},
  };
  for (const Case& c : cases) ExpectErrorText<EListError>(c.read, c.text);
}

TEST(ReleaseRecords, FormattedFileEntryReadsBack) {
  // Fields are joined with "|" as given: spaces and backslashes stay in the path, and -1 is
  // written in decimal with its sign.
  const std::string line = FormatFileEntry("a\\b c.dat", "ffffffffffffffffffffffffffffffff", -1);
  EXPECT_EQ(line, "a\\b c.dat|ffffffffffffffffffffffffffffffff|-1");
  const TFileEntry entry = ReadFileEntry(line);
  EXPECT_EQ(entry.RelPath, "a\\b c.dat");
  EXPECT_EQ(ParseInt32(entry.PackedSize), -1);
}

// ---- names and addresses ----

TEST(ReleaseNames, SettingsFileNameReplacesTheExtension) {
  // Only an extension after the last path separator is replaced with ".qys", and a name without
  // one gets ".qys" appended: "my.game.exe" keeps "my.game", "Up." loses its bare dot, and the dot
  // in "dir.d" stays under either "/" or "\\".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Updater.exe", "Updater.qys"},   {"QeUpdater", "QeUpdater.qys"},
      {"my.game.exe", "my.game.qys"},   {"Up.", "Up.qys"},
      {"dir.d/Up", "dir.d/Up.qys"},     {"dir.d\\Up", "dir.d\\Up.qys"},
      {"a.b/c.exe", "a.b/c.qys"},       {"My Updater.exe", "My Updater.qys"},
  };
  for (const auto& [name, settings] : cases) EXPECT_EQ(SettingsFileName(name), settings) << name;
}

TEST(ReleaseNames, AddressesAndNativePaths) {
  EXPECT_EQ(MirrorBase("http://m.example/up"), "http://m.example/up/");
  EXPECT_EQ(MirrorBase("http://m.example/up/"), "http://m.example/up/");
  // Both address builders append the name and ".bz2" to the base as it is, so the base must
  // already end in "/", which MirrorBase provides.
  EXPECT_EQ(ClientFileUrl("http://m/", "top.dat"), "http://m/top.dat.bz2");
  EXPECT_EQ(SelfFileUrl("http://m/", "Updater.qys"), "http://m/Updater.qys.bz2");
  // Every byte of the name outside A-Z a-z 0-9 - . _ ~ is percent-encoded; "/" separates.
  EXPECT_EQ(ClientFileUrl("http://m/", "data\\maps\\m 1.dat"), "http://m/data/maps/m%201.dat.bz2");
  // Unreserved characters pass unchanged and "\\" becomes "/"; every other sign, "%" included,
  // becomes "%" followed by two upper-case hex digits.
  EXPECT_EQ(ClientFileUrl("http://m/", "Az09-._~\\#?%&+=;:@!$'()*,[]"),
            "http://m/Az09-._~/%23%3F%25%26%2B%3D%3B%3A%40%21%24%27%28%29%2A%2C%5B%5D.bz2");
  // Encoding works byte by byte, not by character: each byte of a multi-byte sequence and each
  // control byte gets its own escape.
  EXPECT_EQ(ClientFileUrl("http://m/", "caf\xc3\xa9/\x7f\x01.dat"), "http://m/caf%C3%A9/%7F%01.dat.bz2");
  EXPECT_EQ(SelfFileUrl("http://m/", "My Updater#1"), "http://m/My%20Updater%231.bz2");
  // Every "\\" of the record path becomes "/", and the path joins the root with exactly one "/",
  // whether or not the root ends in one; an empty root leaves the path relative.
  EXPECT_EQ(NativePath("/games/client", "data\\maps\\m1.dat"), "/games/client/data/maps/m1.dat");
  EXPECT_EQ(NativePath("/games/client/", "data\\m1.dat"), "/games/client/data/m1.dat");
  EXPECT_EQ(NativePath("", "data\\m1.dat"), "data/m1.dat");
}

// ---- the writers ----

TEST_F(ReleaseFilesOnDisk, FilesListWithHostsIsWrittenLineForLine) {
  TFilesList list;
  list.Rev = 1700000000;
  list.ModHosts = 1;
  list.SelfEntry = "Updater.exe|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|100";
  list.SettingsEntry = "Updater.qys|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb|200";
  list.HostsLines = {"10.0.0.1|login.example", "|"};
  list.CriticalFiles = {"game.bin|cccccccccccccccccccccccccccccccc|3"};
  list.NormalFiles = {"data\\a.dat|dddddddddddddddddddddddddddddddd|4",
                      "data\\b.dat|eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|5"};
  const std::string path = sandbox.Path("files.lst");
  // Sections come out in a fixed order (settings, self, hosts, files_critical, files_normal), and
  // every line, tags included, ends in "\r\n".
  WriteFilesList(path, list);

  EXPECT_EQ(ReadFileBytes(path),
            "[settings]\r\nRev|1700000000\r\nModHosts|1\r\n[/settings]\r\n"
            "[self]\r\nUpdater.exe|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|100\r\n"
            "Updater.qys|bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb|200\r\n[/self]\r\n"
            "[hosts]\r\n10.0.0.1|login.example\r\n|\r\n[/hosts]\r\n"
            "[files_critical]\r\ngame.bin|cccccccccccccccccccccccccccccccc|3\r\n[/files_critical]\r\n"
            "[files_normal]\r\ndata\\a.dat|dddddddddddddddddddddddddddddddd|4\r\n"
            "data\\b.dat|eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee|5\r\n[/files_normal]\r\n");

  const auto reader = TListFile::Create(path);
  EXPECT_EQ(ParseInt32(reader->GetValue("settings", "Rev")), 1700000000);
  EXPECT_EQ(reader->GetValue("settings", "ModHosts"), "1");
  EXPECT_EQ(reader->GetSection("self"), (TStringList{list.SelfEntry, list.SettingsEntry}));
  EXPECT_EQ(reader->GetSection("hosts"), list.HostsLines);
  EXPECT_EQ(reader->GetSection("files_normal"), list.NormalFiles);
}

TEST_F(ReleaseFilesOnDisk, FilesListWithoutHostsOrUpdaterOrCriticalFiles) {
  // Both 0 and 2 are written as ModHosts|0, with no [hosts] section at all, so the HostsLines are
  // dropped.
  for (const std::int32_t modHosts : {0, 2}) {
    TFilesList list;
    list.Rev = -5;
    list.ModHosts = modHosts;
    list.HostsLines = {"10.0.0.1|never.written"};
    list.NormalFiles = {"n.dat|ffffffffffffffffffffffffffffffff|9"};
    const std::string path = sandbox.Path("files.lst");
    WriteFilesList(path, list);

    // Empty self entries still give two empty lines inside [self], while an empty critical list
    // gives only its two tags.
    EXPECT_EQ(ReadFileBytes(path),
              "[settings]\r\nRev|-5\r\nModHosts|0\r\n[/settings]\r\n"
              "[self]\r\n\r\n\r\n[/self]\r\n"
              "[files_critical]\r\n[/files_critical]\r\n"
              "[files_normal]\r\nn.dat|ffffffffffffffffffffffffffffffff|9\r\n[/files_normal]\r\n")
        << "ModHosts " << modHosts;

    const auto reader = TListFile::Create(path);
    // GetSection gives {"FAIL"} alike for a section of empty lines, an absent section and a
    // section with no lines, so a caller cannot tell these apart.
    EXPECT_EQ(reader->GetSection("self"), TStringList{"FAIL"});
    EXPECT_EQ(reader->GetSection("hosts"), TStringList{"FAIL"});
    EXPECT_EQ(reader->GetSection("files_critical"), TStringList{"FAIL"});
  }
}

TEST_F(ReleaseFilesOnDisk, SettingsListIsWrittenLineForLine) {
  TSettingsList list;
  list.NewsUrl = "http://news.example/index.html";
  list.LinkName = "My Game";
  list.RunCustom = "bin\\game.exe";
  list.MirrorLines = {"http://m1.example/|First", "http://m2.example|Second|extra"};
  const std::string path = sandbox.Path("settings.lst");
  WriteSettingsList(path, list);

  EXPECT_EQ(ReadFileBytes(path),
            "[settings]\r\nNewsUrl|http://news.example/index.html\r\nLinkName|My Game\r\n"
            "RunCustom|bin\\game.exe\r\n[/settings]\r\n"
            "[updates_mirrors]\r\nhttp://m1.example/|First\r\n"
            "http://m2.example|Second|extra\r\n[/updates_mirrors]\r\n");
  const auto reader = TListFile::Create(path);
  EXPECT_EQ(reader->GetValue("settings", "NewsUrl"), list.NewsUrl);
  EXPECT_EQ(reader->GetValue("settings", "RunCustom"), list.RunCustom);
  EXPECT_EQ(reader->GetSection("updates_mirrors"), list.MirrorLines);
}

TEST_F(ReleaseFilesOnDisk, SettingsListWithEmptyValues) {
  TSettingsList list;  // no news, no shortcut, no game, no mirrors
  list.RunCustom = "a|b";
  const std::string path = sandbox.Path("settings.lst");
  WriteSettingsList(path, list);

  // An empty NewsUrl is written as "NewsUrl|", an empty LinkName as "none", and RunCustom keeps
  // its "|" in the output.
  EXPECT_EQ(ReadFileBytes(path),
            "[settings]\r\nNewsUrl|\r\nLinkName|none\r\nRunCustom|a|b\r\n[/settings]\r\n"
            "[updates_mirrors]\r\n[/updates_mirrors]\r\n");
  const auto reader = TListFile::Create(path);
  // "NewsUrl|" reads back as the key itself and "RunCustom|a|b" as "b": the value read is the last
  // non-empty field of the line.
  EXPECT_EQ(reader->GetValue("settings", "NewsUrl"), "NewsUrl");
  EXPECT_EQ(reader->GetValue("settings", "LinkName"), "none");
  EXPECT_EQ(reader->GetValue("settings", "RunCustom"), "b");
  EXPECT_EQ(reader->GetSection("updates_mirrors"), TStringList{"FAIL"});
}

TEST_F(ReleaseFilesOnDisk, WritersRaiseWhenTheFileCannotBeMadeOrWritten) {
  const std::string noFolder = sandbox.Path("absent/files.lst");
  ExpectErrorText<EFCreateError>([&] { WriteFilesList(noFolder, {}); },
                             "Cannot create file \"" + noFolder + "\". No such file or directory");
  ExpectErrorText<EFCreateError>([&] { WriteSettingsList(noFolder, {}); },
                             "Cannot create file \"" + noFolder + "\". No such file or directory");
  // A disk that takes only a few bytes: the failure reaches the caller, and
  // the list that was there stays whole.
  const std::string list = sandbox.WriteFile("files.lst", "old list");
  const test::TFileSizeLimit limit(8);
  ExpectErrorText<EWriteError>([&] { WriteFilesList(list, {}); }, "Stream write error");
  ExpectErrorText<EWriteError>([&] { WriteSettingsList(list, {}); }, "Stream write error");
  EXPECT_EQ(ReadFileBytes(list), "old list");
  // The failed writes leave no other file in the folder: besides files.lst, only "home" and
  // "hosts" are there.
  EXPECT_EQ(FolderEntries(sandbox.Root().string()), (std::vector<std::string>{"files.lst", "home", "hosts"}));
}

}  // namespace
}  // namespace qy
