// The two texts in which a project keeps its release file tree: the captions
// ("tree.dat": a TAB per level, then the caption) and the records ("path.dat":
// Path|Kind), line i of each describing the node of absolute index i.
#pragma once

#include <string>

#include "builder/core/file_tree.h"

namespace qy::builder {

// One line per node, CR LF after each. A caption that begins with a blank
// (which the reader would take for depth) or with "/" is written with a "/"
// in front; the reader takes that "/" away again.
std::string TreeText(const TFileTree& tree);
// Empties the tree and rebuilds it from the text, nodes without records. The
// depth of a line is the number of TAB or space characters at its start; a
// line more than one level below the line before it raises
// "Invalid level (%d) for item "%s"", keeping the nodes read before it.
void ReadTreeText(const std::string& text, TFileTree& tree);

// One line Path|Kind per node, CR LF after each.
std::string PathText(const TFileTree& tree);
// Gives node i the record of line i: Kind is the line's last field, Path the
// one before. More lines than nodes raise "Invalid index"; a line with fewer
// than two fields "List index out of bounds (%d)".
void ReadPathText(const std::string& text, TFileTree& tree);
// Gives every node still without a record one: the first two top-level nodes
// become the two roots, every other node a folder of its own ("none").
void CompleteRecords(TFileTree& tree);

}  // namespace qy::builder
