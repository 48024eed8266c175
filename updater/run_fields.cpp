#include "updater/run_fields.h"

#include <filesystem>
#include <system_error>

#include "common/errors.h"
#include "common/misc.h"
#include "updater/engine/files_thread.h"

namespace qy::updater {

namespace {

std::string WithFinalSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

std::string ClientFolder(const std::vector<std::string>& arguments) {
  if (arguments.empty() || !DirectoryExists(arguments[0])) return ExeDir;
  const std::string& folder = arguments[0];
  if (folder.front() == '/') return WithFinalSlash(folder);
  return WithFinalSlash(CurrentFolder() + "/" + folder);
}

const std::string& MirrorUrlAt(const TForm1State& form, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= form.FMirrorUrls.size()) throw ListIndexError(index);
  return form.FMirrorUrls[static_cast<std::size_t>(index)];
}

TRunFields AutomaticRunFields(const TForm1State& form, const std::vector<std::string>& arguments) {
  TRunFields fields;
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
}

std::string BatchWrittenByRun() {
  if (SelfUpdated != 1 && SettingsFileUpdated != 1) return "";
  return CurrentFolder() + "/Update.bat";
}

}  // namespace qy::updater
