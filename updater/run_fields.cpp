/*
 * Derives the engine's fields for a run from the form and the stored settings, and resolves the
 * client folder from the first argument. After a run it reports what the engine's self-update
 * flags say. ClearSelfUpdateFlags belongs before a run, and BatchWrittenByRun and
 * DigestOfBatchWrittenByRun after it, because all three use the same global flags.
 */
#include "updater/run_fields.h"

#include <filesystem>
#include <system_error>

#include "common/list_file.h"
#include "common/misc.h"
#include "platform/paths.h"
#include "updater/engine/files_thread.h"

namespace qy::updater {

namespace {

using platform::ChildPath;
using platform::WithFinalSlash;

// The error_code overload reports failure as empty text instead of throwing.
std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

std::string ClientFolder(const std::vector<std::string>& arguments) {
  // With no arguments, or a first argument that names no existing folder, the result is ExeDir.
  if (arguments.empty() || !DirectoryExists(arguments[0])) return ExeDir;
  const std::string& folder = arguments[0];
  // Example: "/games/client" gives "/games/client/". "client" is first joined to the current
  // folder by ChildPath, then gets the slash.
  if (folder.front() == '/') return WithFinalSlash(folder);
  return WithFinalSlash(ChildPath(CurrentFolder(), folder));
}

const std::string& MirrorUrlAt(const TForm1State& form, std::int32_t index) {
  return ItemAt(form.FMirrorUrls, index);
}

TRunFields AutomaticRunFields(const TForm1State& form, const std::vector<std::string>& arguments) {
  TRunFields fields;
  // Takes the stored setting, not form.FMirrorIndex; an index outside the list throws here.
  fields.Mirror = MirrorUrlAt(form, SettingNumber(kSelectedMirrorId));
  fields.FullCheck = false;
  fields.Backup = SettingNumber(kCreateBackup);
  fields.Revision = SettingNumber(kCurrentRevision);
  fields.ClientDir = ClientFolder(arguments);
  return fields;
}

TRunFields FullCheckFields(const TForm1State& form, const std::vector<std::string>& arguments) {
  TRunFields fields;
  fields.Mirror = MirrorUrlAt(form, form.FMirrorIndex);
  fields.FullCheck = true;
  fields.Backup = form.FBackup;
  fields.Revision = SettingNumber(kCurrentRevision);
  fields.ClientDir = ClientFolder(arguments);
  return fields;
}

void ClearSelfUpdateFlags() {
  SelfUpdated = 0;
  SettingsFileUpdated = 0;
  WrittenBatchDigest.clear();
}

std::string BatchWrittenByRun() {
  // Either flag equal to 1 means a batch was written; any other values give an empty name.
  if (SelfUpdated != 1 && SettingsFileUpdated != 1) return "";
  return CurrentFolder() + "/Update.bat";
}

std::string DigestOfBatchWrittenByRun() { return WrittenBatchDigest; }

}  // namespace qy::updater

