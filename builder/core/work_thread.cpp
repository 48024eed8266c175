#include "builder/core/work_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <unordered_map>
#include <vector>

#include "builder/core/file_tree.h"
#include "common/bzip2_stream.h"
#include "common/compress.h"
#include "common/errors.h"
#include "common/list_file.h"
#include "common/md5.h"
#include "common/misc.h"
#include "common/null_on_exit.h"
#include "common/ordered_workers.h"
#include "common/pack_writer.h"
#include "common/release_files.h"
#include "common/file_replace.h"
#include "platform/ascii.h"

namespace qy::builder {

namespace {

constexpr const char* kCompleteText = " Complete ! ";

// Replaces destination by a copy of source, followed by what extend appends
// to the copy (given the copy, open) before it takes the destination's
// place. A new destination gets the source's permission bits; a replaced
// one keeps its own.
template <typename Extend>
void ReplaceWithCopy(const std::string& source, const std::string& destination, Extend extend) {
  TFileStream from(source, TFileStream::Mode::OpenRead);
  struct stat sourceStat {};
  std::optional<mode_t> sourceMode;
  if (::fstat(from.Handle(), &sourceStat) == 0) sourceMode = sourceStat.st_mode & 0777;
  WriteReplacement(
      destination, TPermissions::KeepDestination,
      [&](TFileStream& to) {
        to.CopyFrom(from, 0);
        extend(to);
      },
      TDurability::FlushedFirst, sourceMode);
}

std::string DigestText(const std::string& path) { return DigestToHex(DigestFile(path)); }

// Files up to this size are one or two bzip2 blocks, which a block-parallel
// compression cannot spread over the cores: several such files are digested
// and compressed at once, ahead of their turn, each on one core.
constexpr std::int64_t kAheadLimit = 1 << 20;
// Files given to the workers ahead of the one whose turn it is, per core.
constexpr std::size_t kAheadPerCore = 4;

// The size of a regular file, or -1 (a missing file, any other kind).
std::int64_t RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

// The file bar's positions of one compression of a source of that size: the
// bytes taken after each block of TBZCompressionStream::kCopyBlock.
std::vector<std::int64_t> BlockPositions(std::int64_t size) {
  std::vector<std::int64_t> positions;
  const auto block = static_cast<std::int64_t>(TBZCompressionStream::kCopyBlock);
  for (std::int64_t done = block; done < size + block; done += block) positions.push_back(std::min(done, size));
  return positions;
}

void MakeFolderOf(const std::string& file) {
  std::error_code ignored;  // a folder that cannot be made fails the compression
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
}

// What a worker made of one listed file.
struct TPackedAhead {
  std::string digest;
  std::int32_t packedSize = 0;
  std::int64_t sourceSize = 0;
};

// The digest of the source, then its compression into destination by one
// compressing stream (the same bytes as the block-parallel one), unflushed.
TPackedAhead PackAhead(const std::string& source, const std::string& destination) {
  TPackedAhead packed;
  packed.digest = DigestText(source);
  MakeFolderOf(destination);
  CompressFileWith(
      source, destination,
      [&](TStream& from, TStream& to) {
        packed.sourceSize = from.Size();
        TBZCompressionStream compressor(to, 9, 0);
        compressor.CopyFrom(from, 0, TBZCompressionStream::kCopyBlock);
        compressor.Finish();
      },
      TDurability::FlushedWithBatch);
  packed.packedSize = FileSizeOf(destination);
  return packed;
}

TStringList WithBarsForEquals(const TStringList& rows) {
  TStringList lines;
  for (const std::string& row : rows) lines.push_back(ReplaceAll(row, "=", "|"));
  return lines;
}

}  // namespace

std::int32_t FileSizeOf(const std::string& path) {
  if (!FileExists(path)) return -1;
  TFileStream file(path, TFileStream::Mode::OpenRead);
  return static_cast<std::int32_t>(file.Size());
}

std::string MissingClientFolderText() {
  return "The field \"Output Folder ( Client ) :\" is empty: the updater's settings file needs a "
         "client folder";
}

bool StaysInsideFolder(const std::string& relName) {
  if (relName.empty()) return false;
  std::size_t from = 0;
  while (true) {
    const std::size_t cut = relName.find_first_of("\\/", from);
    const std::string part = relName.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (cut == std::string::npos) return true;
    from = cut + 1;
  }
}

std::string LeavingNameText(const std::string& relName) {
  return "The relative name \"" + relName +
         "\" does not name a file inside the updates and client folders; nothing was built";
}

std::string UnlistableNameText(const std::string& relName) {
  return "The relative name \"" + relName +
         "\" cannot stand in the update list as it is (\"|\", control characters or blanks at either end "
         "of a part); nothing was built";
}

namespace {

// Whether every part of a name that stays inside its folder is one that the
// update list carries exactly.
bool IsListableName(const std::string& relName) {
  std::size_t from = 0;
  for (std::size_t cut = relName.find('\\'); ; cut = relName.find('\\', from)) {
    if (!IsListableCaption(relName.substr(from, cut == std::string::npos ? std::string::npos : cut - from)))
      return false;
    if (cut == std::string::npos) return true;
    from = cut + 1;
  }
}

bool HoldsBlankOrControl(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return true;
  return false;
}

bool HoldsControl(const std::string& text) {
  for (const char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

// An http:// or https:// address with a host, and no blank or control byte.
bool IsWebAddress(const std::string& address) {
  std::size_t host = 0;
  if (platform::StartsWithAscii(address, "http://")) host = 7;
  else if (platform::StartsWithAscii(address, "https://")) host = 8;
  else return false;
  return address.size() > host && address[host] != '/' && !HoldsBlankOrControl(address);
}

}  // namespace

std::string MirrorRowFault(const std::string& row) {
  const std::size_t equals = row.find('=');
  const std::string address = row.substr(0, equals);
  const std::string title = equals == std::string::npos ? std::string() : row.substr(equals + 1);
  if (Trim(address).empty()) return "the address is empty";
  if (Trim(title).empty()) return "the title is empty";
  if (title.find('=') != std::string::npos || row.find('|') != std::string::npos)
    return "\"=\" and \"|\" cannot stand in an address or a title";
  if (!IsWebAddress(address)) return "the address is not an http:// or https:// address";
  if (HoldsControl(title)) return "the title holds a control character";
  return "";
}

std::string MirrorRowText(std::size_t number, const std::string& row, const std::string& fault) {
  return "Mirror row " + std::to_string(number) + " (\"" + row + "\"): " + fault + "; nothing was built";
}

// ---- the build ----

void WorkThread::Execute() {
  try {
    Build();
  } catch (const std::exception& failure) {
    const std::string text = failure.what();
    Synchronize([this, &text] { BuildFailed(text); });
    throw;
  }
}

void WorkThread::CheckRelativeNames() const {
  for (const TStringList* names : {&FNormalNames, &FCriticalNames})
    for (const std::string& name : *names)
      if (!StaysInsideFolder(name)) throw Exception(LeavingNameText(name));
      else if (!IsListableName(name)) throw Exception(UnlistableNameText(name));
}

void WorkThread::CheckMirrorRows() const {
  for (std::size_t i = 0; i < FMirrorLines.size(); ++i) {
    const std::string fault = MirrorRowFault(FMirrorLines[i]);
    if (!fault.empty()) throw Exception(MirrorRowText(i + 1, FMirrorLines[i], fault));
  }
}

void WorkThread::Build() {
  CheckRelativeNames();
  // The mirror rows go only into the settings list of the client folder.
  if (!FClientDir.empty()) CheckMirrorRows();
  const std::string settingsFile =
      FClientDir.empty() ? std::string() : NativePath(FClientDir, SettingsFileName(FClientName));
  if (!FClientDir.empty()) WriteClientFolder(settingsFile);
  if (FileExists(FUpdaterExe) && !FUpdatesDir.empty()) MakeSelfEntries(settingsFile);
  if (!FUpdatesDir.empty()) {
    CompressFileList(FUpdatesDir, FNormalNames, FNormalFiles);
    CompressFileList(FUpdatesDir, FCriticalNames, FCriticalFiles);
    // Every file that the list names is whole on the disk before the list is.
    SyncFileSystemOf(FUpdatesDir);
    WriteFilesList();
  }
  OnMainThread(&WorkThread::BuildComplete);
}

// The updater under its custom name, and the settings file: the skin pack
// followed by the compressed settings list as trailer block, put in place
// only once complete.
void WorkThread::WriteClientFolder(const std::string& settingsFile) {
  if (FileExists(FUpdaterExe))
    ReplaceWithCopy(FUpdaterExe, NativePath(FClientDir, FClientName), [](TFileStream&) {});
  const std::string settingsList = NativePath(FClientDir, "settings.lst");
  const std::string packedList = NativePath(FClientDir, "settings");
  WriteSettingsList();
  CompressFile(settingsList, packedList);
  ::unlink(settingsList.c_str());
  ReplaceWithCopy(FSkinFile, settingsFile,
                  [&](TFileStream& copy) { AppendFileWithSize(copy, packedList, true); });
}

void WorkThread::MakeSelfEntries(const std::string& settingsFile) {
  if (settingsFile.empty()) throw Exception(MissingClientFolderText());
  const std::string settingsName = SettingsFileName(FClientName);
  const std::string packedUpdater = NativePath(FUpdatesDir, FClientName + ".bz2");
  const std::string packedSettings = NativePath(FUpdatesDir, settingsName + ".bz2");
  CompressFile(FUpdaterExe, packedUpdater, TDurability::FlushedWithBatch);
  CompressFile(settingsFile, packedSettings, TDurability::FlushedWithBatch);
  FSelfEntry = FormatFileEntry(FClientName, DigestText(FUpdaterExe), FileSizeOf(packedUpdater));
  FSettingsEntry = FormatFileEntry(settingsName, DigestText(settingsFile), FileSizeOf(packedSettings));
}

// Each file's messages go out in the list's order. Small files are digested
// and compressed by workers ahead of their turn; at its turn a file's file-bar
// positions and its step are shown in one main-thread call. A larger file is
// compressed at its turn on all cores, its digest taken meanwhile. Every
// output is written unflushed: the build flushes them together before the
// update list names them.
void WorkThread::CompressFileList(const std::string& folder, const TStringList& names, TStringList& paths) {
  if (names.empty()) return;
  const std::size_t count = paths.size();
  std::vector<std::string> destinations;
  std::unordered_map<std::string, int> uses;
  for (std::size_t i = 0; i < count; ++i) {
    destinations.push_back(NativePath(folder, ItemAt(names, static_cast<long long>(i)) + ".bz2"));
    ++uses[destinations.back()];
  }
  // Files of one relative name are written at their turns, one after the
  // other, so that the last one's copy stays.
  std::vector<bool> ahead;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t size = RegularFileSize(paths[i]);
    ahead.push_back(size >= 0 && size <= kAheadLimit && uses[destinations[i]] == 1);
  }
  TOrderedWorkers<TPackedAhead> workers(HardwareThreads());
  const std::size_t window = kAheadPerCore * HardwareThreads();
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (; next < count && workers.InFlight() < window; ++next) {
      if (ahead[next])
        workers.Submit([source = paths[next], destination = destinations[next]] {
          return PackAhead(source, destination);
        });
    }
    const std::string& name = ItemAt(names, static_cast<long long>(i));
    if (ahead[i]) {
      const TPackedAhead packed = workers.TakeNext();
      paths[i] = FormatFileEntry(name, packed.digest, packed.packedSize);
      ShowPackedFile(packed.sourceSize);
      continue;
    }
    auto digest = std::async(std::launch::async, [source = paths[i]] { return DigestText(source); });
    MakeFolderOf(destinations[i]);
    try {
      CompressFile(paths[i], destinations[i], TDurability::FlushedWithBatch);
    } catch (...) {
      digest.get();  // the source's own failure first, as a digest taken before would show it
      throw;
    }
    paths[i] = FormatFileEntry(name, digest.get(), FileSizeOf(destinations[i]));
    OnMainThread(&WorkThread::StepTotalProgress);
  }
}

void WorkThread::ShowPackedFile(std::int64_t sourceSize) {
  const std::vector<std::int64_t> positions = BlockPositions(sourceSize);
  Synchronize([&] {
    view_.SetFileProgressMax(sourceSize);
    for (const std::int64_t position : positions) view_.SetFileProgress(position);
    StepTotalProgress();
  });
}

void WorkThread::WriteFilesList() {
  TFilesList list;
  list.Rev = FRevision;
  list.ModHosts = FModHosts;
  list.SelfEntry = FSelfEntry;
  list.SettingsEntry = FSettingsEntry;
  if (FModHosts > 0) list.HostsLines = WithBarsForEquals(FHostsLines);
  list.CriticalFiles = FCriticalFiles;
  list.NormalFiles = FNormalFiles;
  const std::string plain = NativePath(FUpdatesDir, "files.lst");
  qy::WriteFilesList(plain, list);
  CompressFile(plain, NativePath(FUpdatesDir, "files.lst.bz2"));
  ::unlink(plain.c_str());
}

void WorkThread::WriteSettingsList() {
  if (FLinkName.empty()) FLinkName = "none";
  TSettingsList list;
  list.NewsUrl = FNewsUrl;
  list.LinkName = FLinkName;
  list.RunCustom = FRunCustom;
  list.MirrorLines = WithBarsForEquals(FMirrorLines);
  qy::WriteSettingsList(NativePath(FClientDir, "settings.lst"), list);
}

void WorkThread::CompressFile(const std::string& sourcePath, const std::string& destinationPath) {
  CompressFile(sourcePath, destinationPath, TDurability::FlushedFirst);
}

void WorkThread::CompressFile(const std::string& sourcePath, const std::string& destinationPath,
                              TDurability durability) {
  CompressFileWith(
      sourcePath, destinationPath,
      [this](TStream& source, TStream& destination) { CompressStream(source, destination); }, durability);
}

void WorkThread::CompressStream(TStream& source, TStream& destination) {
  const TNullOnExit<TStream> reset(FProgressSource);
  FProgressSource = &source;
  OnMainThread(&WorkThread::InitFileProgress);
  qy::CompressStream(source, destination, [this] { CompressProgress(this); });
}

void WorkThread::CompressProgress(void* /*sender*/) { OnMainThread(&WorkThread::ShowFileProgress); }

// ---- on the main thread ----

void WorkThread::OnMainThread(void (WorkThread::*method)()) {
  Synchronize([this, method] { (this->*method)(); });
}

void WorkThread::InitFileProgress() { view_.SetFileProgressMax(FProgressSource->Size()); }

void WorkThread::ShowFileProgress() { view_.SetFileProgress(FProgressSource->Position()); }

void WorkThread::StepTotalProgress() { view_.StepTotalProgress(); }

void WorkThread::BuildComplete() {
  view_.SetWindowEnabled(true);
  view_.ShowMessage(kCompleteText);
}

void WorkThread::BuildFailed(const std::string& text) {
  view_.SetWindowEnabled(true);
  view_.ShowBuildError(text);
}

}  // namespace qy::builder
