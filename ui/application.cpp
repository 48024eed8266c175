#include "ui/application.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace qy::ui {

namespace {

constexpr const char* kScalingVariable = "QT_ENABLE_HIGHDPI_SCALING";
// Factors that Qt applies even with the screen's scaling off (KDE sets the
// second on large screens).
constexpr const char* kFactorVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"};

bool terminated = false;
bool scalingSetHere = false;
// The factor variables' values while the application is made: nullopt for
// one that was not set.
std::optional<std::string> hiddenFactors[std::size(kFactorVariables)];

// Switches the screen scale factor off for the application about to be made,
// unless the user chose otherwise, and hides the scale factors from it.
int& WithoutScreenScaling(int& argc) {
  scalingSetHere = std::getenv(kScalingVariable) == nullptr;
  if (scalingSetHere) ::setenv(kScalingVariable, "0", 1);
  for (std::size_t i = 0; i < std::size(kFactorVariables); ++i) {
    const char* value = std::getenv(kFactorVariables[i]);
    hiddenFactors[i] = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(kFactorVariables[i]);
  }
  return argc;
}

// Read by now: the programs that this one starts get the environment as it was.
void RestoreEnvironment() {
  if (scalingSetHere) ::unsetenv(kScalingVariable);
  for (std::size_t i = 0; i < std::size(kFactorVariables); ++i) {
    if (hiddenFactors[i]) ::setenv(kFactorVariables[i], hiddenFactors[i]->c_str(), 1);
  }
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
  RestoreEnvironment();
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
