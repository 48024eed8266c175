#include "ui/application.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdlib>

namespace qy::ui {

namespace {

constexpr const char* kScalingVariable = "QT_ENABLE_HIGHDPI_SCALING";

bool terminated = false;
bool scalingSetHere = false;

// Switches the screen scale factor off for the application about to be made,
// unless the user chose otherwise.
int& WithoutScreenScaling(int& argc) {
  scalingSetHere = std::getenv(kScalingVariable) == nullptr;
  if (scalingSetHere) ::setenv(kScalingVariable, "0", 1);
  return argc;
}

}  // namespace

void ShowException(const std::exception& error) {
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(), QString::fromLocal8Bit(error.what()));
}

bool RunShowingErrors(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

void Terminate() {
  terminated = true;
  QCoreApplication::exit(0);
}

bool Terminated() { return terminated; }

TApplication::TApplication(int& argc, char** argv) : QApplication(WithoutScreenScaling(argc), argv) {
  // Read by now; the programs that this one starts do not inherit it.
  if (scalingSetHere) ::unsetenv(kScalingVariable);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

int TApplication::Run() {
  if (terminated) return 0;
  return exec();
}

}  // namespace qy::ui
