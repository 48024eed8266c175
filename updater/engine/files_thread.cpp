/*
 * Holds the engine's globals and GFilesThread's setup: its mirror session, its messages to the
 * window, its stop checks, and the mapping of list paths to local files. Sessions get the stall
 * limit and a stop check, so a stop cuts off their waits. Send and StopPoint both go by
 * StopRequested: once a stop is asked for, no message reaches the window, and the next StopPoint
 * ends the run by throwing TRunStopped.
 */
#include "updater/engine/files_thread.h"

#include "common/release_files.h"
#include "platform/internet.h"
#include "platform/paths.h"
#include "platform/running_program.h"
#include "updater/engine/messages.h"

namespace qy {

std::int32_t Downloaded = 0;
std::int32_t SelfUpdated = 0;
std::int32_t SettingsFileUpdated = 0;
std::string WrittenBatchDigest;

namespace {

constexpr const char* kAgent = "QyUpdaterClient";

}  // namespace

GFilesThread::GFilesThread(platform::TMessageTarget& window)
    : window_(window),
      stallLimit_(platform::TInternetSession::kDefaultStallLimit),
      session_(NewSession()),
      programFile_(platform::RunningProgramFile()) {}

GFilesThread::~GFilesThread() = default;

void GFilesThread::SetStallLimit(std::chrono::milliseconds limit) {
  stallLimit_ = limit;
  session_->SetStallLimit(limit);
}

std::unique_ptr<platform::TInternetSession> GFilesThread::NewSession() const {
  auto session = std::make_unique<platform::TInternetSession>(kAgent);
  session->SetStallLimit(stallLimit_);
  // A stop request ends a download's wait for the mirror at once, not only
  // the next read.
  session->SetAbortCheck([this] { return StopRequested(); });
  session->WakeOnStop(*Control());
  return session;
}

void GFilesThread::UseSession(std::unique_ptr<platform::TInternetSession> session) {
  // A session handed in gets the stop check here, but not stallLimit_ or the wake on stop.
  session->SetAbortCheck([this] { return StopRequested(); });
  session_ = std::move(session);
}

std::string GFilesThread::ExeName() const { return platform::NamePart(programFile_); }

void GFilesThread::Send(std::uint32_t message, std::uint32_t wParam, std::int64_t lParam) {
  if (StopRequested()) return;  // the window takes no more messages
  window_.Send(message, wParam, static_cast<platform::TMessageParam>(lParam));
}

void GFilesThread::Status(const std::string& text) {
  // The text goes by address only; the window reads it while the worker waits in the send.
  Send(WM_UPDATESTATUS, 0, reinterpret_cast<platform::TMessageParam>(text.c_str()));
}

void GFilesThread::StopPoint() const {
  if (StopRequested()) throw TRunStopped{};
}

std::string GFilesThread::LocalFile(const std::string& relPath) const {
  return NativePath(FClientDir, relPath);
}

GFilesThread::TWrittenFile GFilesThread::WrittenFile(const std::string& relPath) const {
  // Outside DownloadFiles there are no folder descriptors, so the file is the plain local path.
  if (!writtenFolders_) return {nullptr, LocalFile(relPath)};
  const std::string native = NativePath("", relPath);
  // The folder part, without final slashes, is looked up beneath the client folder and made when
  // missing, and the file name is joined to that folder's path.
  auto found = writtenFolders_->Folder(platform::WithoutFinalSlashes(platform::FolderPart(native)), true);
  std::string path = platform::ChildPath(found->Path(), platform::NamePart(native));
  return {std::move(found), std::move(path)};
}

}  // namespace qy
