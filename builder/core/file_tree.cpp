/*
 * A release's file tree as owned nodes: each node owns its children through unique_ptr and points
 * back at its parent, and the tree keeps its top-level nodes as the children of one hidden node,
 * so appending, deleting and clearing work alike at every level. Tree order is not stored; Nodes
 * rebuilds it with a depth-first walk on each call, and Count and Item each go through that walk.
 * Records are cut to kNodeTextLimit bytes whenever one is made or given. Relative names come from
 * walking parents up to a root record; NamePartFault judges single captions, and GetDirectories
 * fills a subtree from a folder listing.
 */
#include "builder/core/file_tree.h"

#include <algorithm>

#include "platform/folder_listing.h"
#include "platform/paths.h"

namespace qy::builder {

namespace {

// substr keeps the whole text when it is shorter than the limit; a 300-byte path keeps its first
// 255 bytes.
std::string Cut(const std::string& text) { return text.substr(0, TFileNodeData::kNodeTextLimit); }

// Each node goes in before its children, so the roots "main files" (with a, b) and "critical
// files" give main, a, b, critical: StartBuild relies on this to split the normal files from the
// critical ones.
void AddInTreeOrder(const std::vector<std::unique_ptr<TFileNode>>& nodes, std::vector<TFileNode*>& out) {
  for (const auto& node : nodes) {
    out.push_back(node.get());
    AddInTreeOrder(node->Children(), out);
  }
}

}  // namespace

TFileNodeData::TFileNodeData(const std::string& path, const std::string& kind)
    : Path(Cut(path)), Kind(Cut(kind)) {}

// ---- TFileNode ----

TFileNode::TFileNode(std::string caption, TFileNode* parent)
    : caption_(std::move(caption)), parent_(parent) {}

// Top-level nodes carry nullptr, not the hidden holder, as their parent, so they count 0 and a
// child of a root counts 1.
int TFileNode::Level() const {
  int level = 0;
  for (const TFileNode* up = parent_; up; up = up->parent_) ++level;
  return level;
}

void TFileNode::SetData(const TFileNodeData& data) {
  // Rebuilt through the constructor so that a record taken from elsewhere is cut to the limit too.
  data_ = TFileNodeData(data.Path, data.Kind);
  hasData_ = true;
}

// The parent is passed apart from this: the hidden holder appends with nullptr so that top-level
// nodes never point at it.
TFileNode* TFileNode::Append(const std::string& caption, TFileNode* parent) {
  children_.push_back(std::make_unique<TFileNode>(caption, parent));
  return children_.back().get();
}

TFileNode* TFileNode::WithData(TFileNode* node, const TFileNodeData& data) {
  node->SetData(data);
  return node;
}

TFileNode* TFileNode::AddChild(const std::string& caption, const TFileNodeData& data) {
  return WithData(AddChildWithoutData(caption), data);
}

TFileNode* TFileNode::AddChildWithoutData(const std::string& caption) { return Append(caption, this); }

// ---- TFileTree ----

TFileNode* TFileTree::AddTopLevel(const std::string& caption, const TFileNodeData& data) {
  return TFileNode::WithData(AddTopLevelWithoutData(caption), data);
}

TFileNode* TFileTree::AddTopLevelWithoutData(const std::string& caption) {
  return top_.Append(caption, nullptr);
}

void TFileTree::Delete(TFileNode* node) {
  // A top-level node has no parent, so its siblings are the holder's children. Erasing the
  // unique_ptr destroys the node and its whole subtree; pointers into it are left dangling. A node
  // not found changes nothing.
  auto& siblings = node->parent_ ? node->parent_->children_ : top_.children_;
  const auto it = std::find_if(siblings.begin(), siblings.end(),
                               [node](const std::unique_ptr<TFileNode>& n) { return n.get() == node; });
  if (it != siblings.end()) siblings.erase(it);
}

void TFileTree::Clear() { top_.children_.clear(); }

void TFileTree::MakeRoots() {
  Clear();
  // The main root is added first, so it is always at index 0 and the critical root follows every
  // main node in tree order.
  AddTopLevel(kMainRootCaption, TFileNodeData(kRootPath, kKindRootMain));
  AddTopLevel(kCritRootCaption, TFileNodeData(kRootPath, kKindRootCrit));
}

std::vector<TFileNode*> TFileTree::Nodes() const {
  std::vector<TFileNode*> nodes;
  AddInTreeOrder(top_.children_, nodes);
  return nodes;
}

TFileNode* TFileTree::Item(std::size_t index) const {
  const std::vector<TFileNode*> nodes = Nodes();
  // Any index on an empty tree throws as well.
  if (index >= nodes.size()) throw ETreeViewError("Invalid index");
  return nodes[index];
}

std::unordered_set<std::string> NodePaths(const TFileTree& tree) {
  std::unordered_set<std::string> paths;
  for (const TFileNode* node : tree.Nodes()) {
    const std::string& kind = node->Data().Kind;
    // Being a set, equal paths count once.
    if (kind != kKindRootMain && kind != kKindRootCrit) paths.insert(node->Data().Path);
  }
  return paths;
}

// ---- relative names and folder content ----

void BuildRelPath(const TFileNode& node, std::string& relPathAcc) {
  // The walk stops at a node whose path is kRootPath or at the top; a node without a record has an
  // empty path and is passed. For main files > data > a.txt the result is "data\a.txt".
  for (const TFileNode* at = &node; at && at->Data().Path != kRootPath; at = at->Parent())
    relPathAcc = relPathAcc.empty() ? at->Caption() : at->Caption() + "\\" + relPathAcc;
}

std::string RelativeName(const TFileNode& node) {
  std::string relPathAcc;
  BuildRelPath(node, relPathAcc);
  return relPathAcc;
}

std::optional<std::string> NamePartFault(const std::string& name, bool quotesRefused) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // The tests run in this order, so the first fault found is the one reported: " a" gives "begins
  // with a blank".
  if (name.empty()) return "is empty";
  if (blank(name.front())) return "begins with a blank";
  if (blank(name.back())) return "ends with a blank";
  for (const char c : name) {
    // Bytes from 0x80 up pass, so UTF-8 names are allowed.
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the control test, so with quotesRefused a quote is what gets reported.
    if (quotesRefused && c == '"') return "holds a double quote";
    if (byte < 0x20 || byte == 0x7f) return "holds a control character";
    if (c == '/' || c == '\\') return "holds a path separator";
    if (c == '|') return "holds a \"|\"";
  }
  // "." and ".." hold no refused byte, so only this test catches them.
  if (name == "." || name == "..") return "is no file name";
  return std::nullopt;
}

// Quotes are not refused here, unlike for the updater's name.
bool IsListableCaption(const std::string& caption) { return !NamePartFault(caption, false); }

std::string UnlistableNamesText(const std::vector<std::string>& names) {
  std::string text =
      "A release's file list cannot carry these names as they are (\".\" or \"..\", \"|\", \"\\\", "
      "\"/\", control characters, blanks at either end); they were not added:";
  for (const std::string& name : names) text += "\n" + name;
  return text;
}

void GetDirectories(const std::string& folderPath, TFileNode& parent, bool withFiles) {
  // With the final slash the child path is just the folder and the entry's name joined.
  const std::string folder = platform::WithFinalSlash(folderPath);
  const auto entries = platform::ListFolder(folder);
  if (!entries) return;
  for (const platform::TFolderEntry& entry : *entries) {
    // This skips ".", ".." and every hidden name.
    if (entry.Name.front() == '.') continue;
    const std::string path = folder + entry.Name;
    if (entry.IsFolder) {
      // The folder's node is added before its content, so its children land under it in listing
      // order.
      GetDirectories(path, *parent.AddChild(entry.Name, TFileNodeData(path, kKindFolder)), withFiles);
    } else if (withFiles && entry.IsRegularFile) {
      parent.AddChild(entry.Name, TFileNodeData(path, kKindFile));
    }
  }
}

}  // namespace qy::builder
