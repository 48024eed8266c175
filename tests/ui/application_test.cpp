// The default error handler and the terminate request, on an application
// object of the programs' own kind.
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "qt_fixtures/modal_dialogs.h"
#include "ui/img_btn.h"

namespace qy::ui {
namespace {

using qy::testing::AcceptBox;
using qy::testing::ModalDialogs;

// Makes one TApplication for the whole process on first call and never deletes it. argc and argv
// are static because Qt needs them to stay valid for as long as the application object lives.
TApplication& Application() {
  static int argc = 1;
  static char name[] = "QyUpdater";
  static char* argv[] = {name, nullptr};
  static TApplication* application = new TApplication(argc, argv);
  return *application;
}

// A QEvent::User event makes event() throw EReadError. A User + 1 event is counted in handled
// before being passed on to QObject.
class TThrowingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw EReadError("Stream read error");
    if (event->type() == QEvent::User + 1) ++handled;
    return QObject::event(event);
  }
  int handled = 0;
};

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application(); }
};

// A failure in a posted event and a failure in a timer callback must each show their text in a box
// titled "QyUpdater", which AcceptBox answers. The waits give the loop time to deliver the events
// and the timer.
TEST_F(ApplicationTest, AnErrorInAnEventHandlerShowsItsTextAndTheProgramGoesOn) {
  ModalDialogs boxes(AcceptBox());
  TThrowingObject target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&target, new QEvent(static_cast<QEvent::Type>(QEvent::User + 1)));
  QTest::qWait(50);
  QTimer::singleShot(0, [] { throw std::runtime_error("List index out of bounds (1)"); });
  QTest::qWait(50);

  EXPECT_EQ(boxes.SeenTexts(), (std::vector<std::string>{"Stream read error", "List index out of bounds (1)"}));
  EXPECT_EQ(boxes.SeenTitles(), (std::vector<std::string>{"QyUpdater", "QyUpdater"}));
  EXPECT_EQ(target.handled, 1) << "the event after the failed one is still delivered";
}

// Only the first click throws. A second click at the same point must still reach OnClick, so
// clicks reaches 2 while only one box is shown.
TEST_F(ApplicationTest, AnErrorInAClickHandlerLeavesTheButtonWorking) {
  ModalDialogs boxes(AcceptBox());
  QWidget form;
  form.resize(100, 100);
  TImgBtn button(&form);
  button.setGeometry(10, 10, 40, 30);
  int clicks = 0;
  button.OnClick = [&] {
    if (++clicks == 1) throw EConvertError("'x' is not a valid integer value");
  };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
  QTest::qWait(50);
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
  QTest::qWait(50);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(boxes.SeenTexts(), (std::vector<std::string>{"'x' is not a valid integer value"}));
}

// RunShowingErrors returns false when the step throws, and shows the exception's text. The throw
// skips the rest of the step, so 2 is never pushed. A step that finishes returns true and adds no
// box.
TEST_F(ApplicationTest, AStartUpStepEndsAtItsErrorWhichIsShown) {
  ModalDialogs boxes(AcceptBox());
  std::vector<int> steps;
  const bool completed = RunShowingErrors([&] {
    steps.push_back(1);
    throw EInvalidGraphic("Bitmap image is not valid");
    steps.push_back(2);
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(steps, std::vector<int>{1});
  EXPECT_EQ(boxes.SeenTexts(), (std::vector<std::string>{"Bitmap image is not valid"}));

  EXPECT_TRUE(RunShowingErrors([&] { steps.push_back(3); }));
  EXPECT_EQ(steps, (std::vector<int>{1, 3}));
  EXPECT_EQ(boxes.SeenTexts().size(), 1u) << "a step that succeeds shows nothing";
}

// Last in this file: the request stays for the rest of the process.
TEST_F(ApplicationTest, TerminateEndsTheLoopAndKeepsALaterOneFromStarting) {
  EXPECT_FALSE(Terminated());
  bool lateTimer = false;
  // The first loop must end through Terminate's request after 10 ms, with 0, before the 3000 ms
  // timer could end it with 1.
  QTimer::singleShot(10, [] { Terminate(); });
  QTimer::singleShot(3000, [&] {
    lateTimer = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(Application().Run(), 0);
  EXPECT_FALSE(lateTimer);
  EXPECT_TRUE(Terminated());

  // Once the request is made, Run returns 0 straight away. The pending 3000 ms timer therefore
  // never fires.
  EXPECT_EQ(Application().Run(), 0) << "a loop asked after the request does not run";
  EXPECT_FALSE(lateTimer);
}

}  // namespace
}  // namespace qy::ui
