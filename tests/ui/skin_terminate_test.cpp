// A skin pack without a skin description ends the program: a test program of
// its own, since the terminate request stays for the rest of the process.
#include <gtest/gtest.h>

#include "qt_fixtures/qt_application.h"
#include "skin_form.h"
#include "ui/application.h"
#include "ui/skin.h"

namespace qy::ui {
namespace {

class SkinTerminateTest : public qy::test::SandboxTest {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

TEST_F(SkinTerminateTest, ADescriptionWithoutLinesAsksToEndAndAppliesNothing) {
  for (const bool entryPresent : {true, false}) {
    SCOPED_TRACE(entryPresent ? "empty entry" : "no entry");
    qy::test::TPackContent entries = test::SkinEntries("");
    if (!entryPresent) std::erase_if(entries, [](const auto& e) { return e.first == "skinparam"; });
    const std::string pack = qy::test::WriteSkinPack(sandbox, entryPresent ? "a.skn" : "b.skn", entries);
    test::TSkinTestForm form;
    int useCustomIco = -7;
    LoadSkin(pack, form.Controls(), sandbox.Path("QyUpdater"), useCustomIco);
    EXPECT_TRUE(Terminated());
    EXPECT_EQ(form.Form.size(), QSize(123, 45));
    EXPECT_EQ(useCustomIco, -7);
    EXPECT_TRUE(form.Image1->Picture().isNull());
    EXPECT_TRUE(form.btnClose->Pic().isNull());
    EXPECT_FALSE(qy::test::Sandbox::Exists(sandbox.Path("QyUpdater.ico")));
  }
}

}  // namespace
}  // namespace qy::ui
