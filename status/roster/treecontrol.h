// The USB device tree's tree view as the node table's operations use it
// (main thread). Each call finds the view as it is: destroyed on a tab
// change, it has no items, and an item of a node may be gone.
#pragma once

#include "platform/ui/commctrl.h"
#include "platform/windowcore.h"
#include "status/roster/prnroster.h"

namespace roster {

// Whether the tree tab shows the tree view.
bool TreeShown();
// The item when the view still has it, else null.
platform::HTREEITEM LiveItem(platform::HTREEITEM item);
platform::HTREEITEM NextItem(platform::HTREEITEM item, platform::WPARAM how);
// An item's image, -1 when the view does not have it.
int ItemImage(platform::HTREEITEM item);
// An item takes a node's label and image.
void SetItem(platform::HTREEITEM item, const TreeNode& node);
platform::HTREEITEM InsertItem(platform::HTREEITEM parent, const TreeNode& node);
void Expand(platform::HTREEITEM item);
// The item under which a node's item goes: the root for the root node, null
// when its parent has no item.
platform::HTREEITEM ParentItem(const TreeNode& node);
void Repaint();
// The largest image of the items reached from the root through the
// visible items, devices and the root left out; 0 when none.
int WorstVisibleImage();
// Every node's parent item expanded, and the root.
void ExpandAll();
// The end of a tree pass: the next refresh, and the items inserted again
// when the view's count no longer matches the nodes.
void EndTreePass();

}  // namespace roster
