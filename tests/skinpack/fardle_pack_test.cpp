// Fardle run on real skin folders: what the two packs hold, in which order,
// and what the output folder keeps.
#include <sys/stat.h>

#include "fardle_harness.h"
#include "fixtures/sandbox.h"

namespace qy::test {
namespace {

// The sample skin's sixteen pictures: fr_back.bmp and three states for each of five prefixes.
std::set<std::string> SampleSkinPictures() {
  std::set<std::string> names{"fr_back.bmp"};
  for (const char* prefix : {"cl", "se", "st", "ca", "fu"})
    for (const char* state : {"_normal.bmp", "_hover.bmp", "_pressed.bmp"})
      names.insert(std::string(prefix) + state);
  return names;
}

// Runs Fardle on the sample skin or on small skins written into the sandbox, and checks the packs
// against their sources.
class FardlePackTest : public SandboxTest {
 protected:
  fs::path Dir(const std::string& name) { return sandbox.Root() / name; }

  // A skin folder "in" with a description, a comment and a preview, and no pictures yet.
  fs::path SmallSkin() {
    // The description's lines end in CR LF.
    sandbox.WriteFile("in/skinparam", "[main_frm]\r\nfrm_width|10\r\n[/main_frm]\r\n");
    sandbox.WriteFile("in/comment", "a comment");
    sandbox.WriteFile("in/preview.bmp", "BM preview");
    return Dir("in");
  }

  std::vector<fs::path> In(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const std::string& n : names) paths.push_back(folder / n);
    return paths;
  }

  // The two packs made from the sample skin: its pictures in listing order,
  // its description and icon; then its comment and preview.
  void ExpectSampleSkinPacks(const fs::path& skin, const fs::path& out) {
    // Pictures come in the order the file system lists them, then the description and the icon.
    // CheckPack also compares each entry's bytes with its source.
    std::vector<std::string> expected = InListingOrder(skin, SampleSkinPictures());
    expected.push_back("skinparam");
    expected.push_back("updater.ico");
    EXPECT_EQ(CheckPack(out / "skin.skn", In(skin, expected)), expected);
    EXPECT_EQ(CheckPack(out / "skin.qyi", In(skin, {"comment", "preview.bmp"})),
              (std::vector<std::string>{"comment", "preview.bmp"}));
  }
};

TEST_F(FardlePackTest, SampleSkinGivesSkinPackAndInfoPack) {
  const fs::path skin = kSampleSkin;
  const auto before = Snapshot(skin);
  const fs::path out = Dir("out");
  fs::create_directories(out);

  const FardleRun run = RunFardle({skin.string(), out.string()});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  ExpectSampleSkinPacks(skin, out);
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"skin.qyi", "skin.skn"}))
      << "the compressed copies are removed once packed";
  EXPECT_EQ(Snapshot(skin), before) << "the skin folder is only read";

  // The updater finds its description and pictures under their exact names.
  EXPECT_EQ(PackEntry(out / "skin.skn", "skinparam"), ReadFileBytes(skin / "skinparam"));
  EXPECT_EQ(PackEntry(out / "skin.skn", "cl_pressed.bmp"), ReadFileBytes(skin / "cl_pressed.bmp"));
  // preview.bmp belongs to skin.qyi, so asking skin.skn for it gives an empty entry.
  EXPECT_EQ(PackEntry(out / "skin.skn", "preview.bmp"), "");
}

// Links that someone placed in the output folder at the names Fardle writes
// (a compressed copy, a pack): each is replaced, never written through, and
// the run packs the skin as always.
class FardlePlantedLinkTest : public FardlePackTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FardlePlantedLinkTest, IsReplacedAndWhatItLeadsToStaysUntouched) {
  const fs::path in = SmallSkin();
  // A picture, so that the skin pack has an entry besides the description.
  sandbox.WriteFile("in/fr_back.bmp", "BM back");
  const std::string outside = sandbox.WriteFile("outside/target", "not Fardle's");
  const fs::path out = Dir("out");
  fs::create_directories(out);
  // The link at the parameter's name points outside the output folder.
  fs::create_symlink(outside, out / GetParam());

  const FardleRun run = RunFardle({in.string(), out.string()});

  EXPECT_EQ(run.status, 0) << run.errors;
  // The run must not have written through the link into its target.
  EXPECT_EQ(ReadFileBytes(outside), "not Fardle's");
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"skin.qyi", "skin.skn"}));
  EXPECT_FALSE(fs::is_symlink(out / "skin.skn") || fs::is_symlink(out / "skin.qyi"));
  // The small skin has no icon, so the skin pack holds only the picture and the description.
  CheckPack(out / "skin.skn", In(in, {"fr_back.bmp", "skinparam"}));
  CheckPack(out / "skin.qyi", In(in, {"comment", "preview.bmp"}));
}

// Dots become underscores because test parameter names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(WrittenNames, FardlePlantedLinkTest,
                         ::testing::Values("fr_back.bmp", "skinparam", "comment", "preview.bmp", "skin.skn",
                                           "skin.qyi"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// Which entries of the skin folder become pictures of the pack, and under
// which names.
TEST_F(FardlePackTest, PicturesAreTheBmpFilesOtherThanPreview) {
  const fs::path in = SmallSkin();
  // Preview.bmp differs from preview.bmp in case, so it counts as a picture.
  sandbox.WriteFile("in/Preview.bmp", "BM capital P");
  sandbox.WriteFile("in/.hidden.bmp", "BM hidden");
  sandbox.WriteFile("in/locked.bmp", "BM read-only");
  ::chmod((in / "locked.bmp").c_str(), 0444);
  sandbox.WriteFile("in/empty.bmp", "");
  sandbox.WriteFile("in/a_very_long_picture_name.bmp", "BM long name");
  // The entries from here on are left out of the pack: an upper-case extension, another extension,
  // no extension, and a folder named like a picture.
  sandbox.WriteFile("in/UPPER.BMP", "BM other case");
  sandbox.WriteFile("in/notes.txt", "not a picture");
  sandbox.WriteFile("in/bmp", "no extension");
  fs::create_directories(in / "x.bmp");
  sandbox.WriteFile("in/x.bmp/inner.bmp", "BM inside a folder");
  const fs::path out = Dir("out");
  fs::create_directories(out);

  const FardleRun run = RunFardle({in.string(), out.string()});

  ASSERT_EQ(run.status, 0) << run.errors;
  // The pictures include the hidden, read-only and empty files and the long name.
  const std::vector<std::string> pictures = InListingOrder(
      in, {"Preview.bmp", ".hidden.bmp", "locked.bmp", "empty.bmp", "a_very_long_picture_name.bmp"});
  std::vector<std::string> sources = pictures;
  sources.push_back("skinparam");
  std::vector<std::string> stored;
  // A directory record holds at most 16 name bytes, so a_very_long_picture_name.bmp is stored as
  // a_very_long_pict.
  for (const std::string& name : sources) stored.push_back(name.substr(0, 16));
  EXPECT_EQ(CheckPack(out / "skin.skn", In(in, sources)), stored)
      << "no icon entry when the folder has none";

  const fs::path pack = out / "skin.skn";
  EXPECT_EQ(PackEntry(pack, "Preview.bmp"), "BM capital P");
  EXPECT_EQ(PackEntry(pack, "a_very_long_picture_name.bmp"), "")
      << "a cut name does not answer its full name";
  EXPECT_EQ(PackEntry(pack, "a_very_long_pict"), "BM long name");
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"skin.qyi", "skin.skn"}));
}

// A backslash separates nothing in a file name here: a picture keeps its whole name.
TEST_F(FardlePackTest, BackslashIsPartOfAPictureName) {
  const fs::path in = SmallSkin();
  // The name holds a backslash, yet it is one file in the input folder rather than a path.
  sandbox.WriteFile("in/back\\slash.bmp", "BM back slash");
  sandbox.WriteFile("in/a\\b\\c.bmp", "BM two of them");
  const fs::path out = Dir("out");
  fs::create_directories(out);

  const FardleRun run = RunFardle({in.string(), out.string()});

  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> sources = InListingOrder(in, {"back\\slash.bmp", "a\\b\\c.bmp"});
  sources.push_back("skinparam");
  EXPECT_EQ(CheckPack(out / "skin.skn", In(in, sources)), sources);
  EXPECT_EQ(PackEntry(out / "skin.skn", "back\\slash.bmp"), "BM back slash");
  // Looking up the part after the backslash finds nothing.
  EXPECT_EQ(PackEntry(out / "skin.skn", "slash.bmp"), "");
  EXPECT_EQ(PackEntry(out / "skin.skn", "a\\b\\c.bmp"), "BM two of them");
  EXPECT_EQ(FolderEntries(out), (std::vector<std::string>{"skin.qyi", "skin.skn"}));
}

TEST_F(FardlePackTest, FinalSlashOfTheFoldersMakesNoDifference) {
  const fs::path skin = kSampleSkin;
  // An absolute path, the same with a final slash, and a path relative to the sandbox root. The
  // outputs are given relative to that root too.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {skin.string(), "plain"},
      {skin.string() + "/", "slash/"},
      {fs::relative(skin, sandbox.Root()).string() + "/", "relative/"},
  };
  std::string firstPack, firstInfo;
  for (const auto& [input, output] : forms) {
    // Each form writes into its own output folder under the sandbox root.
    fs::create_directories(Dir(output));
    const FardleRun run = RunFardle({input, output});
    ASSERT_EQ(run.status, 0) << input << " " << output << ": " << run.errors;
    const std::string pack = ReadFileBytes(Dir(output) / "skin.skn");
    const std::string info = ReadFileBytes(Dir(output) / "skin.qyi");
    // The first run's packs become the reference, and each later run must give the same bytes.
    if (firstPack.empty()) {
      firstPack = pack;
      firstInfo = info;
      continue;
    }
    EXPECT_EQ(pack, firstPack) << input << " " << output;
    EXPECT_EQ(info, firstInfo) << input << " " << output;
  }
  // Shows that the first run produced a pack to compare against.
  EXPECT_FALSE(firstPack.empty());
}

TEST_F(FardlePackTest, OutputFolderKeepsItsOtherFilesAndReplacesOldPacks) {
  const fs::path skin = kSampleSkin;
  const fs::path out = Dir("out");
  // WriteFile creates the output folder, so it exists before the run.
  sandbox.WriteFile("out/old_picture.bmp", "BM stays as it is");
  // The old packs are longer than the new ones, and CheckPack rejects bytes after the last entry,
  // so they must be replaced, not overwritten in place.
  sandbox.WriteFile("out/skin.skn", std::string(100000, 'x'));
  sandbox.WriteFile("out/skin.qyi", std::string(100000, 'y'));

  const FardleRun run = RunFardle({skin.string(), out.string()});

  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ReadFileBytes(out / "old_picture.bmp"), "BM stays as it is");
  // Both packs match the skin exactly, as they would in an empty output folder.
  ExpectSampleSkinPacks(skin, out);
}

}  // namespace
}  // namespace qy::test
