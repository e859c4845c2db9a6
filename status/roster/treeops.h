// The USB device tree's operations: what a tree thread asks the main
// thread to do with the node table and the tree view (a kTreeOp message,
// handled in treenodes.cpp), and what both sides read the nodes with.
//
// Threads: a tree thread reads the registry, loads statcore and asks
// portcourier, reading the answers itself; it changes the node table and
// the view only through kTreeOp messages sent to the display window and
// handled on the main thread, which owns both. A tab change destroys the
// view between two such messages: an operation then finds no view and
// changes only the table.
#pragma once

#include <string>
#include <vector>

#include "status/roster/prnroster.h"

namespace roster {

// The images of the nodes that are no printers: 0, 2 and 4 are a
// printer's severity.
inline constexpr int kDeviceImage = 6, kRootImage = 7;

enum TreeOpCode : platform::WPARAM {
  kOpReinsert = 1,  // re-insert the view when the tree tab is shown
  kOpBeginWalk,     // no node used; the root node
  kOpAdd,           // a node (label, image, parent, fields) -> its index, or -1
  kOpExpand,        // expand the node and its parent on the tree tab
  kOpRelabel,       // the parent node takes label, image and fields
  kOpEndWalk,       // free the surplus, the worst severity, the timer
  kOpTargets,       // the printers a status pass asks about
  kOpUpdate,        // a printer node's new label and image
  kOpEndStatus,     // the worst severity (shown tab), the timer, a re-insert
};

// A status pass's printer: its node and what it is asked with.
struct TreeTarget {
  int node = 0;
  std::string driver, port;
};

struct TreeOp {
  std::string label;
  int image = 0;
  int parent = -1;
  int node = -1;
  std::string driver, port, printer;
  bool installed = false;
  // kOpTargets: filled; shown set when the tree tab was shown.
  std::vector<TreeTarget> targets;
  bool shown = false;
  int worst = -1;  // kOpEndStatus: the pass's worst image (-1: none)
};

// Node `index` of the table, or null (main thread).
inline TreeNode* NodeAt(int index) {
  State& s = TheRoster();
  if (index < 0 || index >= static_cast<int>(s.nodes.size())) return nullptr;
  return s.nodes[static_cast<size_t>(index)].get();
}

}  // namespace roster
