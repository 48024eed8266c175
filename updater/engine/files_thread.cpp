#include "updater/engine/files_thread.h"

#include <unistd.h>

#include <climits>

#include "common/release_files.h"
#include "platform/internet.h"
#include "platform/paths.h"
#include "updater/engine/messages.h"

namespace qy {

std::int32_t Downloaded = 0;
std::int32_t SelfUpdated = 0;
std::int32_t SettingsFileUpdated = 0;

namespace {

constexpr const char* kAgent = "QyUpdaterClient";

std::string RunningProgramFile() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

GFilesThread::GFilesThread(platform::TMessageTarget& window)
    : window_(window),
      session_(std::make_unique<platform::TInternetSession>(kAgent)),
      programFile_(RunningProgramFile()) {}

GFilesThread::~GFilesThread() = default;

void GFilesThread::SetStallLimit(std::chrono::milliseconds limit) {
  session_->SetStallLimit(limit);
}

std::string GFilesThread::ExeName() const { return platform::NamePart(programFile_); }

void GFilesThread::Send(std::uint32_t message, std::uint32_t wParam, std::int64_t lParam) {
  if (StopRequested()) return;  // the window takes no more messages
  window_.Send(message, wParam, static_cast<platform::TMessageParam>(lParam));
}

void GFilesThread::Status(const std::string& text) {
  Send(WM_UPDATESTATUS, 0, reinterpret_cast<platform::TMessageParam>(text.c_str()));
}

void GFilesThread::StopPoint() const {
  if (StopRequested()) throw TRunStopped{};
}

std::string GFilesThread::LocalFile(const std::string& relPath) const {
  return NativePath(FClientDir, relPath);
}

}  // namespace qy
