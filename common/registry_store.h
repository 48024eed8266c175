// The current user's registry: keys named by paths such as
// "Software\QeUpdater", each holding named string values. Each key is one file
// in the store folder ($XDG_CONFIG_HOME/QyUpdate/registry), replaced whole
// and at once at every write, so that two programs of this user share it and
// nothing is ever half written.
#pragma once

#include <cstdint>
#include <string>

namespace qy {

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens the key, a path of names separated by "\" (a leading "\" is
  // allowed), below the current user's root; with canCreate the key and every
  // key above it are made when missing. False, and no key open, when the key
  // is missing (without canCreate) or cannot be made, or the path has an empty
  // name. Names are taken byte for byte. With canCreate, a key whose file is
  // a link or anything else but a regular file or a folder opens as a key
  // without values; the next write puts a regular file in its place (a link
  // is replaced, never followed).
  bool OpenKey(const std::string& key, bool canCreate);
  // Leaves the open key; reads then find nothing.
  void CloseKey();

  // The reads raise std::system_error, naming the key's file, when that file
  // is too large to be a key (more than 1 MiB); writes then raise too, and
  // the file stays as it is.
  bool ValueExists(const std::string& name) const;
  // The value's text; "" when the value or the key is missing.
  std::string ReadString(const std::string& name) const;
  // The value as a signed 32-bit decimal integer ("-12", "+3", "7"), or
  // fallback when the value is missing or holds anything else.
  std::int32_t ReadInteger(const std::string& name, std::int32_t fallback) const;

  // Stores the value in the open key. Raises std::system_error or the stream write error when the key
  // cannot be written (the key is then as it was), std::logic_error when no
  // key is open.
  void WriteString(const std::string& name, const std::string& value);
  // Stores the integer's decimal text as a string value.
  void WriteInteger(const std::string& name, std::int32_t value);

 private:
  std::string keyFile_;
};

}  // namespace qy
