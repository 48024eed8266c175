// The usage window, built offscreen: what the user sees of it.
#include "skinpack/usage_form.h"

#include "qt_fixtures/qt_application.h"
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace qy::skinpack {
namespace {

class UsageFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::TestApplication(); }
};

// The window must be fixed in size, because its minimum and maximum sizes are equal. It must be a
// Tool window with a close button and no minimise or maximise buttons. Its one label shows the
// usage line in full at 12, 10, 13 pixels high.
TEST_F(UsageFormTest, ShowsTheUsageLineInASmallToolWindow) {
  TForm1 form;
  form.show();

  EXPECT_EQ(form.windowTitle(), "Fardle");
  EXPECT_EQ(form.size(), QSize(249, 35));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window keeps its size";
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  ASSERT_NE(form.Label1, nullptr);
  EXPECT_EQ(form.Label1->text(), "Uses : ' Fardle.exe input_dir skn_output_dir ' !");
  const QRect label = form.Label1->geometry();
  EXPECT_EQ(label.topLeft(), QPoint(12, 10));
  EXPECT_EQ(label.height(), 13);
  EXPECT_GE(label.width(), 220);
  EXPECT_GE(label.width(), form.Label1->fontMetrics().horizontalAdvance(form.Label1->text()))
      << "the whole line is shown";
  // MS Sans Serif at 8 points, drawn at 96 dpi, through the windows' one
  // substitution table.
  EXPECT_EQ(form.Label1->font().pixelSize(), 11);
  EXPECT_EQ(form.Label1->font().families(), QStringList{"MS Sans Serif"} + ui::FallbackFaces());
  // The label must be the window's only child widget.
  EXPECT_EQ(form.findChildren<QWidget*>().size(), 1) << "the label is its only control";
}

TEST_F(UsageFormTest, StandsInTheMiddleOfTheDesktop) {
  TForm1 form;
  form.show();
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  const QRect outer = form.frameGeometry();
  // QRect::center() divides by two with integer arithmetic. An odd difference between the frame
  // and screen sizes can leave the centres one pixel apart, so one pixel is allowed.
  EXPECT_LE(std::abs(outer.center().x() - desktop.center().x()), 1) << outer.x();
  EXPECT_LE(std::abs(outer.center().y() - desktop.center().y()), 1) << outer.y();
}

TEST_F(UsageFormTest, ClosingItEndsTheProgram) {
  // The form is made on the heap because WA_DeleteOnClose deletes it when it closes.
  auto* form = new TForm1;
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  // The close is queued so that it runs inside the event loop that exec() starts below.
  QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
  constexpr int kStillRunning = 99;
  // If closing fails to end the loop, this timer ends it after five seconds with 99. The test then
  // fails instead of hanging.
  QTimer::singleShot(5000, [] { QApplication::exit(kStillRunning); });
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace qy::skinpack
