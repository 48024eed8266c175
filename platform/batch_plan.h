// What a batch file will do, step by step, with one change over its literal
// order: a "del" of a file that a later "rename" puts a new file in place of
// is folded into that rename, so that a whole file stands at the name at every
// moment (the rename replaces it at once). When the rename fails, the old file
// is still there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/batch_command.h"

namespace qy::platform {

// A rename that takes the place of an existing file in one step; both are
// plain names in the batch's folder.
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

// The steps of the batch's commands, one for each line, in order.
std::vector<TBatchStep> PlanBatch(const std::vector<TBatchCommand>& commands);

}  // namespace qy::platform
