#include "platform/batch_plan.h"

#include <filesystem>
#include <system_error>

namespace qy::platform {

namespace {

namespace fs = std::filesystem;

// Two paths name the same entry: equal names in the same folder, however the
// folder is spelled (the batch's own paths and its folder may differ by links).
bool SameEntry(const fs::path& a, const fs::path& b) {
  if (a.filename() != b.filename()) return false;
  std::error_code ec;
  if (fs::equivalent(a.parent_path(), b.parent_path(), ec)) return true;
  return a.parent_path().lexically_normal() == b.parent_path().lexically_normal();
}

// The swap that a rename makes when it puts a file in place of deletedPath.
std::optional<TSwap> SwapOnto(const TRename& rename, const std::string& folder,
                              const std::string& deletedPath) {
  for (const TRenameNames& names : RenameReadings(rename.arguments)) {
    if (names.to.find('/') != std::string::npos) continue;
    const fs::path from = ResolvedIn(folder, names.from);
    const fs::path target = from.parent_path() / names.to;
    if (SameEntry(target, deletedPath)) return TSwap{from.string(), deletedPath};
  }
  return std::nullopt;
}

void FoldDeleteIntoLaterSwap(std::vector<TBatchStep>& steps, std::size_t at,
                             const std::string& folder) {
  const std::string deleted = ResolvedIn(folder, std::get<TDelete>(steps[at].command).path);
  for (std::size_t later = at + 1; later < steps.size(); ++later) {
    const auto* rename = std::get_if<TRename>(&steps[later].command);
    if (!rename || steps[later].swap) continue;
    if (auto swap = SwapOnto(*rename, folder, deleted)) {
      steps[at].foldedIntoSwap = true;
      steps[later].swap = std::move(swap);
      return;
    }
  }
}

}  // namespace

std::string ResolvedIn(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return (fs::path(folder) / name).string();
}

std::vector<TBatchStep> PlanBatch(const std::vector<std::string>& lines, const std::string& folder) {
  std::vector<TBatchStep> steps;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsBlankLine(lines[i])) continue;
    steps.push_back(TBatchStep{i + 1, ParseBatchLine(lines[i]), false, std::nullopt});
  }
  for (std::size_t at = 0; at < steps.size(); ++at) {
    if (std::holds_alternative<TDelete>(steps[at].command)) FoldDeleteIntoLaterSwap(steps, at, folder);
  }
  return steps;
}

}  // namespace qy::platform
