// Fardle: packs a skin folder from the command line; any other use shows the
// usage window.
#include <cxxabi.h>

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/errors.h"
#include "skinpack/skn_tool.h"
#include "skinpack/usage_form.h"

namespace {

constexpr int kFailedRun = 1;
constexpr int kNoDisplay = 2;

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool CanShowWindow() {
  return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
         EnvironmentSet("QT_QPA_PLATFORM");
}

std::string KindName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const qy::Exception*>(&error)) return own->ClassName();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : typeid(error).name();
}

// The report of an error that ends the run: its kind and its text.
int ReportFailure(const std::exception& error) {
  std::cerr << "Exception " << KindName(error) << ": " << error.what() << std::endl;
  return kFailedRun;
}

int PrintUsage() {
  std::cerr << qy::skinpack::kUsageText << std::endl;
  return kNoDisplay;
}

// Platforms that draw into memory only: a window there is seen by nobody.
bool ShowsNothing(const QString& platform) {
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// While the application starts. Qt ends the program when no platform can be
// started (a display that cannot be reached, a plugin that is missing); that
// end becomes the usage on standard error. Other messages pass as usual.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) std::_Exit(PrintUsage());
  std::cerr << qPrintable(qFormatLogMessage(type, context, text)) << std::endl;
}

int ShowUsage(int argc, char** argv) {
  if (!CanShowWindow()) return PrintUsage();
  const QtMessageHandler usual = qInstallMessageHandler(StartupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(usual);
  if (ShowsNothing(QGuiApplication::platformName())) return PrintUsage();
  qy::skinpack::TForm1 Form1;
  Form1.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc - 1 != 2) return ShowUsage(argc, argv);
  try {
    qy::skinpack::PackSkin(argv[1], argv[2]);
  } catch (const std::exception& error) {
    return ReportFailure(error);
  }
  return 0;
}
