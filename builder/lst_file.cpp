/*
 * Wraps the shared reader: CreateFromStream parses through it, and GetValue asks it for a value
 * with blank lines passed over.
 */
#include "builder/lst_file.h"

namespace qy::builder {

std::unique_ptr<TListFile> TListFile::CreateFromStream(TStream& stream) {
  return std::unique_ptr<TListFile>(new TListFile(qy::TListFile::CreateFromStream(stream)));
}

std::string TListFile::GetValue(const std::string& section, const std::string& key) const {
  return FLines->GetValueSkippingBlanks(section, key);
}

}  // namespace qy::builder
