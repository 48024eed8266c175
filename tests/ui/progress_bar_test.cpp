// The builder's progress bars: what they show for any byte count.
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qt_fixtures/qt_application.h"

namespace qy::ui {
namespace {

class ProgressBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
  // Each test gets a new bar from the fixture.
  TProgressBar bar;
};

TEST_F(ProgressBarTest, AMaximumOfZeroShowsAnEmptyBarWithoutText) {
  bar.SetMax(0);
  bar.SetPosition(5);
  EXPECT_EQ(bar.Position(), 0);
  // Qt's progress bar animates as busy when its minimum equals its maximum, so the empty bar keeps
  // a wider range with the value at its minimum.
  EXPECT_GT(bar.maximum(), bar.minimum()) << "an equal range would animate as busy";
  EXPECT_EQ(bar.value(), 0);
  EXPECT_FALSE(bar.isTextVisible());
}

TEST_F(ProgressBarTest, PositionsStayWithinTheMaximumAndShowTheirShare) {
  struct Case {
    std::int64_t max, position, held;
  };
  for (const Case& c : {Case{100, 37, 37}, Case{100, 250, 100}, Case{100, -3, 0},
                        Case{6'000'000'000LL, 3'000'000'000LL, 3'000'000'000LL}}) {
    bar.SetMax(c.max);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.Position(), c.held) << c.max << " " << c.position;
    // The share is read from Qt's int range rather than from the raw values, since a 6,000,000,000
    // maximum does not fit an int. A position of 3,000,000,000 must still show 0.5.
    const double shown = double(bar.value() - bar.minimum()) / double(bar.maximum() - bar.minimum());
    EXPECT_NEAR(shown, double(c.held) / double(c.max), 1e-6) << c.max << " " << c.position;
  }
  bar.SetMax(10);
  EXPECT_EQ(bar.Position(), 10) << "a smaller maximum pulls the position down";
}

}  // namespace
}  // namespace qy::ui
