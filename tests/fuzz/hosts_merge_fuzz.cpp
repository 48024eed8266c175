// The hosts text and the merge of the update list's entries: any hosts bytes
// and any entries give lines that the rewrite can write and the next run
// reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/errors.h"
#include "common/list_file.h"
#include "common/misc.h"
#include "fuzz_check.h"
#include "updater/engine/hosts_text.h"

namespace {

using namespace qy;

// The hosts section as the list reader hands it out: trimmed lines, no blank one.
TStringList EntriesOf(const std::string& text) {
  TStringList entries;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = Trim(text.substr(at, end - at));
    if (!line.empty()) entries.push_back(line);
    at = end + 1;
  }
  return entries;
}

// The bytes the rewrite writes: every line followed by CR LF.
std::string Written(const TStringList& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes tell where the hosts bytes end and the entries begin.
  const std::size_t split = 2 + (data[0] | (data[1] << 8)) % (size - 1);
  const std::string hosts(reinterpret_cast<const char*>(data) + 2, split - 2);
  const std::string entries(reinterpret_cast<const char*>(data) + split, size - split);

  const TStringList lines = ParseHostsText(hosts);
  THostsMerge merge;
  try {
    merge = MergeHostsEntries(lines, EntriesOf(entries));
  } catch (const EListError&) {
    return 0;  // an entry of fewer than two fields
  }
  QY_FUZZ_CHECK(merge.Lines.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    QY_FUZZ_CHECK(merge.Lines[i] == lines[i] || merge.Lines[i] == "#" + lines[i]);

  TStringList rewritten = merge.Lines;
  if (!merge.Added.empty()) {
    rewritten.push_back(kHostsBlockStart);
    rewritten.insert(rewritten.end(), merge.Added.begin(), merge.Added.end());
    rewritten.push_back(kHostsBlockEnd);
  }
  QY_FUZZ_CHECK(ParseHostsText(Written(rewritten)) == rewritten);
  return 0;
}
