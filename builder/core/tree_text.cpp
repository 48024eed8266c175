/*
 * Writes a file tree as two texts, one caption line and one record line per node, both in the
 * order of Nodes(), and reads them back. ReadTreeText rebuilds the nodes from the indentation
 * depths without records. ReadPathText must come after it, because it matches line i to the node
 * of index i. CompleteRecords then gives records to any nodes still left without one.
 */
#include "builder/core/tree_text.h"

#include "common/line_writer.h"
#include "common/list_file.h"

namespace qy::builder {

namespace {

constexpr char kCaptionGuard = '/';

bool IsBlank(char c) { return c == '\t' || c == ' '; }

// A leading blank or guard is shielded by one more "/": " a" becomes "/ a" and "/x" becomes "//x".
// DecodedCaption removes exactly one.
std::string EncodedCaption(const std::string& caption) {
  if (!caption.empty() && (IsBlank(caption.front()) || caption.front() == kCaptionGuard))
    return kCaptionGuard + caption;
  return caption;
}

std::string DecodedCaption(const std::string& text) {
  if (!text.empty() && text.front() == kCaptionGuard) return text.substr(1);
  return text;
}

// Where the next node of a line of that depth goes: the parent it is added
// under (nullptr: top level), after the node made from the line before.
TFileNode* ParentForDepth(TFileNode& previous, int depth, const std::string& rest) {
  const int level = previous.Level();
  if (depth == level + 1) return &previous;
  if (depth > level + 1)
    throw ETreeViewError("Invalid level (" + std::to_string(depth) + ") for item \"" + rest + "\"");
  // A shallower line climbs to the ancestor at its own depth and takes that ancestor's parent.
  // From a node at level 2, depth 0 climbs to the top and yields nullptr, so the node goes to the
  // top level.
  TFileNode* sibling = &previous;
  while (sibling->Level() > depth) sibling = sibling->Parent();
  return sibling->Parent();
}

}  // namespace

std::string TreeText(const TFileTree& tree) {
  TStringList lines;
  for (const TFileNode* node : tree.Nodes())
    lines.push_back(std::string(static_cast<std::size_t>(node->Level()), '\t') +
                    EncodedCaption(node->Caption()));
  return JoinLines(lines);
}

void ReadTreeText(const std::string& text, TFileTree& tree) {
  tree.Clear();
  TFileNode* previous = nullptr;
  for (const std::string& line : SplitLines(text)) {
    std::size_t depth = 0;
    while (depth < line.size() && IsBlank(line[depth])) ++depth;
    const std::string rest = line.substr(depth);
    const std::string caption = DecodedCaption(rest);
    // The first line always becomes a top-level node, whatever its depth.
    TFileNode* parent = previous ? ParentForDepth(*previous, static_cast<int>(depth), rest) : nullptr;
    previous = parent ? parent->AddChildWithoutData(caption) : tree.AddTopLevelWithoutData(caption);
  }
}

std::string PathText(const TFileTree& tree) {
  TStringList lines;
  for (const TFileNode* node : tree.Nodes()) lines.push_back(node->Data().Path + "|" + node->Data().Kind);
  return JoinLines(lines);
}

void ReadPathText(const std::string& text, TFileTree& tree) {
  const std::vector<TFileNode*> nodes = tree.Nodes();
  const TStringList lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines before the failing one keep their records. Fewer lines than nodes leave the rest
    // without a record.
    if (i >= nodes.size()) throw ETreeViewError("Invalid index");
    const TStringList fields = SplitString(lines[i], "|");
    const std::string& kind = ItemAt(fields, 0);
    const std::string& path = ItemAt(fields, 1);
    nodes[i]->SetData(TFileNodeData(path, kind));
  }
}

void CompleteRecords(TFileTree& tree) {
  const auto& top = tree.TopLevel();
  // Only the first and second top-level nodes become roots, main then critical. A tree with one
  // top-level node gets only the main root.
  for (std::size_t i = 0; i < top.size() && i < 2; ++i) {
    if (!top[i]->HasData()) top[i]->SetData(TFileNodeData(kRootPath, i == 0 ? kKindRootMain : kKindRootCrit));
  }
  for (TFileNode* node : tree.Nodes()) {
    if (!node->HasData()) node->SetData(TFileNodeData(kNoPath, kKindFolder));
  }
}

}  // namespace qy::builder
