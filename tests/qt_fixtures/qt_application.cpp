/*
 * Builds the single test QApplication once, on the first call, from a function-local static, and
 * hands every caller that same object.
 */
#include "qt_fixtures/qt_application.h"

#include <cstdlib>

namespace qy::testing {

QApplication& TestApplication() {
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "qy_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

}  // namespace qy::testing
