/*
 * Names a client folder's lock file by the MD5 hex of its resolved, slash-ended path and takes
 * that lock; with no config folder the name is empty and LockClientFolder returns a default lock.
 */
#include "updater/client_folder_lock.h"

#include <stdlib.h>

#include <memory>

#include "common/md5.h"
#include "common/stream.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace qy::updater {

namespace {

std::string DigestOfText(const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), text.size());
  return DigestToHex(DigestStream(stream));
}

}  // namespace

std::string RealFolder(const std::string& folder) {
  // realpath given nullptr returns a malloc'd buffer, which free releases; a null result falls
  // back to the path as given.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
  return platform::WithFinalSlash(real ? std::string(real.get()) : folder);
}

std::string ClientFolderLockFile(const std::string& clientFolder) {
  const std::string config = platform::ConfigFolder();
  if (config.empty()) return "";
  return config + "/QyUpdate/locks/" + DigestOfText(RealFolder(clientFolder)) + ".lock";
}

platform::TExclusiveLock LockClientFolder(const std::string& clientFolder) {
  const std::string file = ClientFolderLockFile(clientFolder);
  if (file.empty()) return {};
  return platform::TakeExclusiveLock(file);
}

}  // namespace qy::updater
