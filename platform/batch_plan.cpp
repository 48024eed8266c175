/*
 * Numbers each command with its 1-based line, then pairs each delete with the first later rename
 * whose target is the deleted name, marking the delete as folded and the rename as a swap.
 */
#include "platform/batch_plan.h"

namespace qy::platform {

namespace {

void FoldDeleteIntoLaterSwap(std::vector<TBatchStep>& steps, std::size_t at) {
  const std::string& deleted = std::get<TDelete>(steps[at].command).name;
  for (std::size_t later = at + 1; later < steps.size(); ++later) {
    const auto* rename = std::get_if<TRename>(&steps[later].command);
    // A rename already claimed by an earlier delete is skipped. A second delete of the same name
    // therefore pairs with another rename, or else stays a plain delete.
    if (!rename || steps[later].swap || rename->to != deleted) continue;
    steps[at].foldedIntoSwap = true;
    steps[later].swap = TSwap{rename->from, rename->to};
    return;
  }
}

}  // namespace

std::vector<TBatchStep> PlanBatch(const std::vector<TBatchCommand>& commands) {
  std::vector<TBatchStep> steps;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    steps.push_back(TBatchStep{i + 1, commands[i], false, std::nullopt});
  }
  for (std::size_t at = 0; at < steps.size(); ++at) {
    if (std::holds_alternative<TDelete>(steps[at].command)) FoldDeleteIntoLaterSwap(steps, at);
  }
  return steps;
}

}  // namespace qy::platform
