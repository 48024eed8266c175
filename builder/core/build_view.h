// What a build shows: the builder's window as the build sees it. Every call
// comes on the main thread (the build thread's calls through the thread
// base's synchronous call), and the build thread waits until it returns.
#pragma once

#include <cstdint>
#include <string>

namespace qy::builder {

class TBuildView {
 public:
  virtual ~TBuildView() = default;

  // The file bar: the bytes of the source being compressed.
  virtual void SetFileProgressMax(std::int64_t maximum) = 0;
  virtual void SetFileProgress(std::int64_t position) = 0;
  // The total bar: the listed files done.
  virtual void SetTotalProgressMax(std::int64_t maximum) = 0;
  virtual void SetTotalProgress(std::int64_t position) = 0;
  // Its position + 1.
  virtual void StepTotalProgress() = 0;
  // The main window, disabled while a build runs.
  virtual void SetWindowEnabled(bool enabled) = 0;
  // A modal message box with one OK button; returns once it is closed.
  virtual void ShowMessage(const std::string& text) = 0;
  // How the failure that ended a build is told: its text.
  virtual void ShowBuildError(const std::string& text) = 0;
};

}  // namespace qy::builder
