// Fardle: packs a skin folder from the command line; any other use shows the
// usage window.
#include <cxxabi.h>

#include <QApplication>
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

int ShowUsage(int argc, char** argv) {
  if (!CanShowWindow()) {
    std::cerr << qy::kUsageText << std::endl;
    return kNoDisplay;
  }
  QApplication application(argc, argv);
  qy::TForm1 Form1;
  Form1.show();
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc - 1 != 2) return ShowUsage(argc, argv);
  try {
    qy::PackSkin(argv[1], argv[2]);
  } catch (const std::exception& error) {
    return ReportFailure(error);
  }
  return 0;
}
