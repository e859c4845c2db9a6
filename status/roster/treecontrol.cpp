// The USB device tree's tree view: its creation, its items as the nodes
// give them (inserted again, expanded, relabelled), the worst picture it
// shows, the open command and its window procedure.
#include "status/roster/treecontrol.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/msgbox.h"
#include "status/roster/prnroster.h"
#include "status/roster/treeops.h"

namespace roster {

using namespace platform;

namespace {

// The resource IDs of the tree's icons in image-list order: a node's image is an index into this
// list, so the device image 6 and the root image 7 are the last two entries, and the printer
// severities 0, 2 and 4 are the first, third and fifth.
constexpr int kTreeIcons[8] = {1249, 1250, 1247, 1248, 1245, 1246, 1244, 1251};

}  // namespace

bool TreeShown() {
  State& s = TheRoster();
  // A view that exists counts as shown only while ListTabShown reports false.
  return s.tree != nullptr && !ListTabShown();
}

// The item when the view still has it.
HTREEITEM LiveItem(HTREEITEM item) {
  State& s = TheRoster();
  if (item == nullptr || s.tree == nullptr) return nullptr;
  TVITEMA it{};
  it.mask = TVIF_HANDLE;
  it.hItem = item;
  // Only the handle is asked for, and a zero answer is taken to mean the item is gone. This lets
  // callers pass a node's stored handle from an earlier view and get null instead of a stale item.
  return SendMessageA(s.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) != 0 ? item : nullptr;
}

HTREEITEM NextItem(HTREEITEM item, WPARAM how) {
  // Sends to the current view. `how` is a TVGN_ code, e.g. TVGN_ROOT with a null item for the
  // first top-level item, TVGN_NEXTVISIBLE, or TVGN_PARENT.
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TheRoster().tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

int ItemImage(HTREEITEM item) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_IMAGE;
  it.hItem = item;
  // -1 lies outside the image list's indexes 0 to 7, so callers can tell a missing item from any
  // real image.
  if (SendMessageA(TheRoster().tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) == 0) return -1;
  return it.iImage;
}

void SetItem(HTREEITEM item, const TreeNode& node) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = item;
  it.pszText = const_cast<char*>(node.label);
  // The normal and selected images are the same, so selecting an item does not change its picture.
  it.iImage = it.iSelectedImage = node.image;
  SendMessageA(TheRoster().tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

HTREEITEM InsertItem(HTREEITEM parent, const TreeNode& node) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = parent;
  // TVI_LAST keeps children in the order they are inserted, which in ReinsertTree is the table's
  // order.
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = const_cast<char*>(node.label);
  ins.item.iImage = ins.item.iSelectedImage = node.image;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TheRoster().tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

void Expand(HTREEITEM item) {
  if (item != nullptr) SendMessageA(TheRoster().tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

HTREEITEM ParentItem(const TreeNode& node) {
  // A negative parent marks the root node, which goes at the top level.
  if (node.parent < 0) return TVI_ROOT;
  const TreeNode* p = NodeAt(node.parent);
  // Null when the parent index is outside the table or the parent's item is gone, so no node is
  // inserted under a stale handle.
  return p != nullptr ? LiveItem(p->item) : nullptr;
}

void Repaint() {
  State& s = TheRoster();
  // Passing true erases the background as well, so the whole client area is repainted.
  if (s.tree != nullptr) InvalidateRect(s.tree, nullptr, true);
}

// The largest image of the items reached from the root through the
// visible items, devices and the root left out; 0 when none.
int WorstVisibleImage() {
  int worst = 0;
  // Only visible items are walked, so children of a collapsed item do not count. For example,
  // visible images 7, 6, 2 and 4 give 4.
  for (HTREEITEM item = NextItem(nullptr, TVGN_ROOT); item != nullptr; item = NextItem(item, TVGN_NEXTVISIBLE)) {
    const int image = ItemImage(item);
    if (image != kDeviceImage && image != kRootImage) worst = std::max(worst, image);
  }
  return worst;
}

void ExpandAll() {
  State& s = TheRoster();
  for (const auto& node : s.nodes) {
    if (node->parent < 0) continue;
    // Expanding each node's parent opens every item that has a child; a parent reached several
    // times simply stays expanded.
    if (const TreeNode* p = NodeAt(node->parent)) Expand(LiveItem(p->item));
  }
  // kOpBeginWalk makes node 0 the root node, and its item is expanded last.
  if (!s.nodes.empty()) Expand(LiveItem(s.nodes[0]->item));
}

// The end of a pass: the next refresh, and the items inserted again when the
// tree's count no longer matches the nodes.
void EndTreePass() {
  State& s = TheRoster();
  // The refresh timer is set again at the end of every pass, whether or not the view is shown.
  if (s.display != nullptr) SetTimer(s.display, kRefreshTimer, kRefreshMs, nullptr);
  // A count that differs from the table means the view lacks items or holds extra ones. For
  // example, a view created mid-pass has no items for the nodes added before it. Reinserting
  // restores one item per node.
  if (TreeShown() && SendMessageA(s.tree, TVM_GETCOUNT, 0, 0) != static_cast<LRESULT>(s.nodes.size())) {
    ReinsertTree();
  }
}

HWND CreateDeviceTree(HWND tab, HINSTANCE instance) {
  State& s = TheRoster();
  RECT rc{};
  GetClientRect(tab, &rc);
  // The view sits 22 pixels below the top of the tab window's client area and fills the rest of
  // it.
  HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS, 0,
                              22, rc.right, rc.bottom - 22, tab,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kTree)), instance, nullptr);
  if (tree == nullptr) {
    MessageBoxA(nullptr, "TreeView Create Error!", "ERROR", MB_OK);
    return nullptr;
  }
  // Eight 16x16 masked icons, one per kTreeIcons entry, so an image index equals its position in
  // that list.
  s.treeImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 8, 0);
  for (int id : kTreeIcons) {
    HICON icon = static_cast<HICON>(
        LoadImageA(instance, static_cast<uint16_t>(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ImageList_AddIcon(s.treeImages, icon);
    // The image list keeps its own copy of the icon, so the loaded icon is destroyed here.
    if (icon != nullptr) DestroyIcon(icon);
  }
  SendMessageA(tree, TVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(s.treeImages));
  // Handles from an earlier view mean nothing to this one. Once cleared, LiveItem fails for them
  // until the items are inserted again.
  for (const auto& node : s.nodes) node->item = nullptr;
  s.treeProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(tree, GWL_WNDPROC, reinterpret_cast<intptr_t>(&TreeViewSubclassProc)));
  return tree;
}

void ReinsertTree() {
  State& s = TheRoster();
  if (s.tree == nullptr) return;
  // Deleting TVI_ROOT removes every item in the view.
  SendMessageA(s.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  for (const auto& node : s.nodes) {
    node->item = nullptr;
    const HTREEITEM parent = ParentItem(*node);
    // A node whose parent has no item is skipped and keeps a null item. Its own children are then
    // skipped too, because their parent's item is null.
    if (parent == nullptr) continue;
    node->item = InsertItem(parent, *node);
    // Each parent is expanded after each child is inserted under it.
    if (parent != TVI_ROOT) Expand(parent);
  }
  if (!s.nodes.empty()) Expand(s.nodes[0]->item);
}

int OpenTreeItem(HWND tree, bool open) {
  State& s = TheRoster();
  if (tree == nullptr) return 0;
  // The open command works on the caret item, not on the mouse position.
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return 0;
  SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item));
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_IMAGE;
  it.hItem = item;
  if (SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) == 0) return 0;
  // Only printer nodes open; a device or root item returns 0.
  if (it.iImage == kDeviceImage || it.iImage == kRootImage) return 0;
  const TreeNode* node = nullptr;
  // The loop does not stop at the first match, so the last node holding this handle wins.
  for (const auto& n : s.nodes) {
    if (n->item == item) node = n.get();
  }
  // The return value tells whether the item can open, even when `open` is false: it needs a
  // driver, a port and an installed printer.
  if (node == nullptr || node->driver.empty() || node->port.empty() || !node->installed) return 0;
  if (open) {
    // The record lives only until this block ends, when the unique_ptr frees it.
    auto printer = std::make_unique<PrinterRecord>();
    common::CopyBounded(printer->driver, sizeof printer->driver, node->driver);
    common::CopyBounded(printer->printer, sizeof printer->printer, node->printer);
    common::CopyBounded(printer->port, sizeof printer->port, node->port);
    LaunchStatusMonitor(printer.get());
  }
  return 1;
}

LRESULT TreeViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  LRESULT answer = 0;
  // Messages that ViewTabKey handles are answered there and never reach the tree view.
  if (ViewTabKey(window, message, wParam, &answer)) return answer;
  switch (message) {
    case WM_KILLFOCUS: {
      // The selection stays marked while the focus is elsewhere.
      const LRESULT caret = SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0);
      SendMessageA(window, TVM_SELECTITEM, TVGN_DROPHILITE, caret);
      break;
    }
    case WM_KEYDOWN:
      // Enter opens the caret item, and the key still goes on to the tree view.
      if (wParam == VK_RETURN) OpenTreeItem(window, true);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      TVHITTESTINFO hit{};
      // The int16_t casts keep negative coordinates, e.g. 0xFFF6 becomes -10.
      hit.pt.x = static_cast<int16_t>(lParam & 0xFFFF);
      hit.pt.y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      // The hit test goes straight to the original procedure, bypassing this one.
      const LRESULT item = CallWindowProcA(s.treeProc, window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (message == WM_RBUTTONDOWN) {
        // A right click moves the caret to the clicked item, so a following Enter opens that item.
        if (item != 0) SendMessageA(window, TVM_SELECTITEM, TVGN_CARET, item);
      } else if (item != 0 && item == SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0)) {
        OpenTreeItem(window, true);
      }
      // Both messages are swallowed here, so the tree view's own handling of them never runs.
      return 0;
    }
    default: break;
  }
  return CallWindowProcA(s.treeProc, window, message, wParam, lParam);
}

}  // namespace roster
