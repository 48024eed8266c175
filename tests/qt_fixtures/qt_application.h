// The one QApplication of a test program that shows windows.
#pragma once

#include <QApplication>

namespace qy::testing {

// Creates the application on first use (on the offscreen platform unless
// QT_QPA_PLATFORM names another) and returns it; it lives until the program
// ends, since Qt allows one application object per process.
QApplication& TestApplication();

}  // namespace qy::testing
