// What a batch file will do, step by step, with its names resolved in the
// batch's folder and one change over its literal order: a "del" of a file that
// a later "rename" puts a new file in place of is folded into that rename, so
// that a whole file stands at the name at every moment (the rename replaces it
// at once). When the rename fails, the old file is still there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/batch_command.h"

namespace qy::platform {

// A rename that takes the place of an existing file in one step.
struct TSwap {
  std::string from;  // the new file
  std::string to;    // the file it replaces
};

struct TBatchStep {
  std::size_t lineNumber = 0;  // 1-based, in the batch file
  TBatchCommand command;
  bool foldedIntoSwap = false;  // a "del" that a later swap does
  std::optional<TSwap> swap;    // a "rename" that replaces a deleted file
};

// A name of the batch resolved in its folder: an absolute path stays as it is.
std::string ResolvedIn(const std::string& folder, const std::string& name);

// The steps of the batch's non-blank lines, in order; folder is absolute.
std::vector<TBatchStep> PlanBatch(const std::vector<std::string>& lines, const std::string& folder);

}  // namespace qy::platform
