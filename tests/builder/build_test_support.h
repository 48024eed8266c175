// What the builder's tests share: a view that records what the build shows,
// local time in a chosen zone, and a build served until its end.
#pragma once

#include <gtest/gtest.h>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builder/core/build_start.h"
#include "builder/core/build_view.h"
#include "engine/engine_test_support.h"
#include "fixtures/file_facts.h"
#include "fixtures/scoped_variable.h"
#include "fixtures/test_helpers.h"

namespace qy::test {

// Records every call as a line of text, in order, and whether each came on
// the main thread.
class RecordingView : public builder::TBuildView {
 public:
  void SetFileProgressMax(std::int64_t maximum) override { Record("FileMax " + std::to_string(maximum)); }
  void SetFileProgress(std::int64_t position) override { Record("File " + std::to_string(position)); }
  void SetTotalProgressMax(std::int64_t maximum) override { Record("TotalMax " + std::to_string(maximum)); }
  void SetTotalProgress(std::int64_t position) override { Record("Total " + std::to_string(position)); }
  void StepTotalProgress() override { Record("Step"); }
  void SetWindowEnabled(bool enabled) override { Record(enabled ? "Enable" : "Disable"); }
  void ShowMessage(const std::string& text) override { Record("Message " + text); }
  void ShowBuildError(const std::string& text) override { Record("Error " + text); }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Only the calls that begin with one of the prefixes.
  std::vector<std::string> Calls(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& call : Calls()) {
      for (const std::string& prefix : prefixes) {
        if (call.rfind(prefix, 0) == 0) {
          kept.push_back(call);
          break;
        }
      }
    }
    return kept;
  }
  int CallsOffTheMainThread() const {
    std::lock_guard lock(mutex_);
    return offMainThread_;
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (std::this_thread::get_id() != mainThread_) ++offMainThread_;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  int offMainThread_ = 0;
  std::thread::id mainThread_ = std::this_thread::get_id();
};

// Local time is that of the zone (a TZ value) for the object's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : variable_("TZ", zone) { ::tzset(); }

 private:
  // Destroyed after the variable is put back: local time follows it again.
  struct TZoneReread {
    ~TZoneReread() { ::tzset(); }
  } reread_;
  ScopedVariable variable_;
};

// Local time is universal time.
class UtcClock : public ScopedTimeZone {
 public:
  UtcClock() : ScopedTimeZone("UTC0") {}
};

// Starts the build and serves its main-thread calls until it has ended; the
// end of a build that never started is nullptr.
inline std::shared_ptr<platform::TRunControl> RunBuild(
    const builder::TFileTree& tree, const TStringList& hosts, const TStringList& mirrors,
    const builder::TBuildSettings& settings, builder::TBuildView& view,
    builder::TClock::time_point now = builder::TClock::now()) {
  auto end = builder::StartBuild(tree, hosts, mirrors, settings, view, now);
  if (end) builder::ServeUntilEnded(*end);
  return end;
}

}  // namespace qy::test
