// The release file tree: the client files of a release under the roots
// "main files" (the normal files) and "critical files", as plain nodes that a
// window's tree control mirrors.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/errors.h"

namespace qy::builder {

// Raised by the tree's own operations ("Invalid index", "Invalid level ...").
using ETreeViewError = TErrorKind<"ETreeViewError">;

// Kinds and paths of the records.
inline constexpr const char* kKindRootMain = "root_main";
inline constexpr const char* kKindRootCrit = "root_crit";
inline constexpr const char* kKindFolder = "folder";
inline constexpr const char* kKindFile = "file";
inline constexpr const char* kRootPath = "root";
inline constexpr const char* kNoPath = "none";  // a folder made by "Add Folder"
inline constexpr const char* kMainRootCaption = "main files";
inline constexpr const char* kCritRootCaption = "critical files";

// The record of a node; each text holds at most kNodeTextLimit bytes.
struct TFileNodeData {
  static constexpr std::size_t kNodeTextLimit = 255;
  // Both texts cut to their first kNodeTextLimit bytes.
  TFileNodeData(const std::string& path, const std::string& kind);
  TFileNodeData() = default;

  std::string Path;
  std::string Kind;

  bool operator==(const TFileNodeData&) const = default;
};

class TFileNode {
 public:
  TFileNode(std::string caption, TFileNode* parent);
  TFileNode(const TFileNode&) = delete;
  TFileNode& operator=(const TFileNode&) = delete;

  const std::string& Caption() const { return caption_; }
  TFileNode* Parent() const { return parent_; }
  // 0 for a top-level node.
  int Level() const;
  const std::vector<std::unique_ptr<TFileNode>>& Children() const { return children_; }

  // A node made from a tree text has no record until one is given.
  bool HasData() const { return hasData_; }
  const TFileNodeData& Data() const { return data_; }
  void SetData(const TFileNodeData& data);

  // Appended as the last child.
  TFileNode* AddChild(const std::string& caption, const TFileNodeData& data);
  TFileNode* AddChildWithoutData(const std::string& caption);

 private:
  friend class TFileTree;
  // Appends a child that names parent as its own (nullptr for a top-level node).
  TFileNode* Append(const std::string& caption, TFileNode* parent);
  static TFileNode* WithData(TFileNode* node, const TFileNodeData& data);

  std::string caption_;
  TFileNode* parent_;
  std::vector<std::unique_ptr<TFileNode>> children_;
  TFileNodeData data_;
  bool hasData_ = false;
};

class TFileTree {
 public:
  TFileTree() = default;
  TFileTree(const TFileTree&) = delete;
  TFileTree& operator=(const TFileTree&) = delete;

  const std::vector<std::unique_ptr<TFileNode>>& TopLevel() const { return top_.children_; }
  TFileNode* AddTopLevel(const std::string& caption, const TFileNodeData& data);
  TFileNode* AddTopLevelWithoutData(const std::string& caption);
  // Removes the node with everything below it.
  void Delete(TFileNode* node);
  void Clear();
  // Empties the tree and adds the two roots with their records.
  void MakeRoots();

  // Every node in tree order: depth first, a parent before its children,
  // children in the order they were added. A node's position is its
  // absolute index.
  std::vector<TFileNode*> Nodes() const;
  std::size_t Count() const { return Nodes().size(); }
  // The node of that absolute index; "Invalid index" past the end.
  TFileNode* Item(std::size_t index) const;

 private:
  // Holds the top-level nodes as its children; it is no node of the tree.
  TFileNode top_{"", nullptr};
};

// The records' paths of every node but the two roots: the duplicate test's
// set.
std::unordered_set<std::string> NodePaths(const TFileTree& tree);

// Puts the node's relative name in front of relPathAcc: the captions from the
// node just below its root down to the node, joined with "\". A root adds
// nothing.
void BuildRelPath(const TFileNode& node, std::string& relPathAcc);
// BuildRelPath into an empty text.
std::string RelativeName(const TFileNode& node);

// Whether the caption can stand as one part of a relative name in the
// release's lists exactly as it is: not empty, neither "." nor "..", none of
// "|" (the lists' field mark), "\" or "/" (folder marks), no control byte, and
// no blank at either end (the list reader trims its lines and fields).
bool IsListableCaption(const std::string& caption);
// Why a name cannot so stand ("is empty", "ends with a blank", ...), nothing
// when it can; with quotesRefused a double quote is refused too.
std::optional<std::string> NamePartFault(const std::string& name, bool quotesRefused);
// The message that names the captions refused by IsListableCaption.
std::string UnlistableNamesText(const std::vector<std::string>& names);

// Adds the folders below folderPath (and, with withFiles, its regular files)
// with all their content as children of parent, sorted by name; names that
// begin with "." are skipped, and links to folders are not followed. A folder
// that cannot be listed adds nothing.
void GetDirectories(const std::string& folderPath, TFileNode& parent, bool withFiles);

}  // namespace qy::builder
