// The USB device tree's node table: the operations a tree thread asks of
// the main thread (kTreeOp), which change the nodes and, where the tree tab
// shows them, their items; the printer nodes' label.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "status/roster/prnroster.h"
#include "status/roster/treecontrol.h"
#include "status/roster/treeops.h"

namespace roster {

using namespace platform;

namespace {

// Copies every field the operation carries except the parent; the label is cut to fit the node's
// buffer.
void SetFields(TreeNode* node, const TreeOp& op) {
  common::CopyBounded(node->label, sizeof node->label, op.label);
  node->image = op.image;
  node->driver = op.driver;
  node->port = op.port;
  node->printer = op.printer;
  node->installed = op.installed;
}

int AddNode(const TreeOp& op) {
  State& s = TheRoster();
  // Nodes past nodesUsed are reused from the previous walk. A new node is made only when all are
  // in use, and only up to kMaxNodes; beyond that the result is -1.
  if (s.nodesUsed >= static_cast<int>(s.nodes.size())) {
    if (static_cast<int>(s.nodes.size()) >= kMaxNodes) return -1;
    s.nodes.push_back(std::make_unique<TreeNode>());
  }
  const int index = s.nodesUsed++;
  TreeNode* node = NodeAt(index);
  node->parent = op.parent;
  node->reserved = 0;
  SetFields(node, op);
  if (TreeShown()) {
    const HTREEITEM parentItem = ParentItem(*node);
    const HTREEITEM item = LiveItem(node->item);
    // A reused node's old item is kept and relabelled in place when it is still in the view and
    // already sits under the right parent. The root node needs no parent check.
    if (item != nullptr && (op.parent < 0 || NextItem(item, TVGN_PARENT) == parentItem)) {
      SetItem(item, *node);
    } else {
      // Otherwise the old item is deleted and a new one inserted, or the node gets no item when
      // its parent has none.
      if (item != nullptr) SendMessageA(s.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
      node->item = parentItem != nullptr ? InsertItem(parentItem, *node) : nullptr;
    }
  }
  return index;
}

// A node's fields from an operation, and its item where the tree shows.
void UpdateNode(TreeNode* node, const TreeOp& op) {
  SetFields(node, op);
  if (TreeShown()) {
    if (HTREEITEM item = LiveItem(node->item)) SetItem(item, *node);
  }
}

LRESULT OnTreeOp(WPARAM code, TreeOp* op) {
  State& s = TheRoster();
  switch (code) {
    case kOpReinsert:
      if (TreeShown()) ReinsertTree();
      return 0;
    case kOpBeginWalk:
      // Resetting to 0 makes the walk reuse the table from the start, so the root operation
      // becomes node 0.
      s.nodesUsed = 0;
      if (AddNode(*op) < 0) return -1;
      if (TreeShown()) Repaint();
      return 0;
    case kOpAdd: return AddNode(*op);
    case kOpExpand:
      if (TreeShown()) {
        if (const TreeNode* n = NodeAt(op->node)) {
          Expand(LiveItem(n->item));
          // NodeAt returns null for a negative parent, so for the root only its own item is
          // expanded.
          if (const TreeNode* p = NodeAt(n->parent)) Expand(LiveItem(p->item));
        }
      }
      return 0;
    case kOpRelabel:
      // The node changed is op->parent's, not op->node's: a printer that is its own USB device
      // takes over its parent's node.
      if (TreeNode* parent = NodeAt(op->parent)) UpdateNode(parent, *op);
      return 0;
    case kOpEndWalk:
      // Nodes past nodesUsed are left over from a larger earlier walk and are freed here.
      if (static_cast<int>(s.nodes.size()) > s.nodesUsed) s.nodes.resize(static_cast<size_t>(s.nodesUsed));
      if (TreeShown()) {
        ExpandAll();
        Repaint();
        SetTrayState(WorstVisibleImage());
      }
      EndTreePass();
      return 0;
    case kOpTargets:
      op->targets.clear();
      op->shown = TreeShown();
      if (op->shown) {
        // On the shown tab, only printers with visible items are targets, matched to nodes by item
        // handle.
        for (HTREEITEM item = NextItem(nullptr, TVGN_ROOT); item != nullptr; item = NextItem(item, TVGN_NEXTVISIBLE)) {
          const int image = ItemImage(item);
          if (image == kDeviceImage || image == kRootImage) continue;
          for (int i = 0; i < static_cast<int>(s.nodes.size()); ++i) {
            const TreeNode& n = *s.nodes[static_cast<size_t>(i)];
            if (n.item == item && !n.driver.empty() && !n.port.empty()) op->targets.push_back({i, n.driver, n.port});
          }
        }
      } else {
        // Without a view, every printer node with a driver and a port is a target.
        for (int i = 0; i < static_cast<int>(s.nodes.size()); ++i) {
          const TreeNode& n = *s.nodes[static_cast<size_t>(i)];
          if (n.image == kDeviceImage || n.image == kRootImage || n.driver.empty() || n.port.empty()) continue;
          op->targets.push_back({i, n.driver, n.port});
        }
      }
      return 0;
    case kOpUpdate:
      if (TreeNode* n = NodeAt(op->node)) UpdateNode(n, *op);
      return 0;
    case kOpEndStatus:
      // -1 means the tab was not shown when the targets were taken, so the tray is left as it is.
      if (op->worst >= 0 && TreeShown()) SetTrayState(op->worst);
      EndTreePass();
      return 0;
    default: return 0;
  }
}

}  // namespace

std::string PrinterLabel(const std::string& driver, const std::string& port, const std::string& printer,
                         const std::string& state) {
  char label[256];
  // The label is cut to 255 characters. For example, driver D, port P, printer X and state S give
  // "D on P (X , S)".
  std::snprintf(label, sizeof label, "%s on %s (%s , %s)", driver.c_str(), port.c_str(), printer.c_str(),
                state.c_str());
  return label;
}

LRESULT OnTreeMessage(WPARAM code, LPARAM op) { return OnTreeOp(code, reinterpret_cast<TreeOp*>(op)); }

void FreeNodes() {
  State& s = TheRoster();
  // Clearing frees every node together with its stored handle; items already in the view are not
  // deleted.
  s.nodes.clear();
  s.nodesUsed = 0;
}

}  // namespace roster
