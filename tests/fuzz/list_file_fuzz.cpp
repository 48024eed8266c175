// The list reader over any bytes: reading, both queries and the field split
// never fail but with the list errors, and keep what they promise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "common/numbers.h"
#include "common/release_files.h"
#include "fuzz_check.h"

namespace {

using namespace qy;

bool IsTrimmed(const std::string& text) {
  return text.empty() || (static_cast<unsigned char>(text.front()) > 32 &&
                          static_cast<unsigned char>(text.back()) > 32);
}

// The names of the update list, and the first bracketed name of the input,
// so that the queries also meet sections that the input made up.
std::vector<std::string> NamesToAsk(const std::string& text) {
  std::vector<std::string> names = {"settings", "self", "hosts", "files_critical", "files_normal", ""};
  const std::size_t open = text.find('[');
  const std::size_t close = open == std::string::npos ? open : text.find(']', open);
  if (close != std::string::npos) names.push_back(text.substr(open + 1, close - open - 1));
  return names;
}

void CheckSplit(const std::string& line) {
  for (const std::string& piece : SplitString(line, "|")) {
    QY_FUZZ_CHECK(!piece.empty());
    QY_FUZZ_CHECK(piece.find('|') == std::string::npos);
  }
}

// What the engine does with a section's lines: their fields and sizes.
void ReadEntries(const TStringList& lines) {
  for (const std::string& line : lines) {
    QY_FUZZ_CHECK(!line.empty() && IsTrimmed(line));
    CheckSplit(line);
    try {
      ParseInt32(ReadFileEntry(line).PackedSize);
    } catch (const EListError&) {
    } catch (const EConvertError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), text.size());
  stream.SetPosition(0);
  std::unique_ptr<TListFile> list;
  try {
    list = TListFile::CreateFromStream(stream);
  } catch (const EListError&) {
    return 0;  // larger than a list may be
  }
  QY_FUZZ_CHECK(stream.Position() == stream.Size());
  bool loaded = false;
  list->IsLoaded(loaded);
  QY_FUZZ_CHECK(loaded == (!text.empty() && text.front() != '\0'));

  const std::vector<std::string> names = NamesToAsk(text);
  for (const std::string& section : names) {
    try {
      const TStringList lines = list->GetSection(section);
      QY_FUZZ_CHECK(!lines.empty());
      ReadEntries(lines);
    } catch (const EListError&) {
    }
    for (const std::string& key : {std::string("Rev"), std::string("ModHosts"), section}) {
      try {
        const std::string value = list->GetValue(section, key);
        QY_FUZZ_CHECK(value.find('|') == std::string::npos);
      } catch (const EListError&) {
      }
    }
  }
  return 0;
}
