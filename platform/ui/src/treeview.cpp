// The tree view (SysTreeView32): items under parents, expanded or not, the
// caret selection with TVN_SELCHANGED, the drop highlight, the walks of
// TVM_GETNEXTITEM, hit testing.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/src/commctrlshared.h"

namespace platform::ui::detail {

namespace {

// The pixel step per tree level; it is also the width of the expand button's hit area.
constexpr int kIndent = 19;

// One item: `serial` is its HTREEITEM, `children` are in display order and `state` holds TVIS_
// bits.
struct Node {
  uintptr_t serial = 0;
  Node* parent = nullptr;
  std::vector<Node*> children;
  std::string text;
  int image = 0, selectedImage = 0;
  UINT state = 0;
  LPARAM param = 0;
};

// Handles are serial numbers of the process, never reused.
uintptr_t NextSerial() {
  // One counter serves every tree view and is advanced under LayerLock. It starts at 1, so no item
  // ever gets the null handle.
  static uintptr_t serial = 0;
  std::lock_guard<std::recursive_mutex> guard(LayerLock());
  return ++serial;
}

// Per-window tree state. `nodes` owns every item, while `roots` and each `children` list hold
// non-owning pointers in display order. `caret` and `drop` point into `nodes`; Remove clears them
// when their item goes.
class TreeData : public ControlData {
 public:
  std::map<uintptr_t, std::unique_ptr<Node>> nodes;
  std::vector<Node*> roots;
  Node* caret = nullptr;
  Node* drop = nullptr;
  HIMAGELIST images = nullptr;

  // A handle that is deleted or belongs to another tree view is not in the map and gives nullptr.
  Node* Find(HTREEITEM h) {
    auto it = nodes.find(reinterpret_cast<uintptr_t>(h));
    return it == nodes.end() ? nullptr : it->second.get();
  }
  std::vector<Node*>& SiblingsOf(Node* n) { return n->parent != nullptr ? n->parent->children : roots; }
  static int Depth(const Node* n) {
    int d = 0;
    for (const Node* p = n->parent; p != nullptr; p = p->parent) ++d;
    return d;
  }
  // Every item whose ancestors are all expanded, in pre-order.
  std::vector<Node*> Visible() {
    // Rebuilt on every call, so each lookup of a visible row walks the whole expanded tree.
    std::vector<Node*> out;
    std::function<void(const std::vector<Node*>&)> walk = [&](const std::vector<Node*>& level) {
      for (Node* n : level) {
        out.push_back(n);
        if ((n->state & TVIS_EXPANDED) != 0) walk(n->children);
      }
    };
    walk(roots);
    return out;
  }
  // Writes a header with the item count and the caret and drop texts, then one line per item in
  // pre-order, collapsed children included.
  void Dump(std::vector<std::string>& lines) const override {
    lines.push_back("treeview count=" + std::to_string(nodes.size()) +
                    " caret=" + (caret != nullptr ? Quote(caret->text) : std::string("-")) +
                    " drop=" + (drop != nullptr ? Quote(drop->text) : std::string("-")));
    std::function<void(const std::vector<Node*>&, int)> walk = [&](const std::vector<Node*>& level, int depth) {
      for (const Node* n : level) {
        lines.push_back("  node depth=" + std::to_string(depth) + " image=" + std::to_string(n->image) +
                        " expanded=" + ((n->state & TVIS_EXPANDED) != 0 ? "1" : "0") +
                        " selected=" + (n == caret ? "1" : "0") + " text=" + Quote(n->text));
        walk(n->children, depth + 1);
      }
    };
    walk(roots, 0);
  }
};

TreeData& Data(HWND hwnd) { return DataOf<TreeData>(hwnd); }

HTREEITEM Handle(const Node* n) { return n != nullptr ? reinterpret_cast<HTREEITEM>(n->serial) : nullptr; }

// Rows are the font height, but at least 16, plus 2: a 13-pixel font gives 18 and a 20-pixel font
// gives 22.
int RowHeight(HWND hwnd) { return std::max(FontHeightOf(hwnd), 16) + 2; }

// With TVS_LINESATROOT, roots sit at level 1, which leaves room for their line and button; without
// it they sit at level 0, where Paint draws neither.
int Level(HWND hwnd, const Node* n) { return TreeData::Depth(n) + ((StyleOf(hwnd) & TVS_LINESATROOT) != 0 ? 1 : 0); }

RECT RowRect(HWND hwnd, int row) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int h = RowHeight(hwnd);
  // Rows are counted from the top of the client area, with no scroll offset: row 2 at height 18
  // covers y 36..54.
  return RECT{0, row * h, client.right, (row + 1) * h};
}

// Children are removed first, from a copy of the list, because each nested Remove erases itself
// from its parent's list. The map entry is erased last since that frees the node. A caret cleared
// here sends no TVN_SELCHANGED.
void Remove(TreeData& d, Node* n) {
  for (Node* c : std::vector<Node*>(n->children)) Remove(d, c);
  auto& siblings = d.SiblingsOf(n);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), n), siblings.end());
  if (d.caret == n) d.caret = nullptr;
  if (d.drop == n) d.drop = nullptr;
  d.nodes.erase(n->serial);
}

// Sets hItem in every case, which is null for a null node, and leaves the other fields alone then.
// Otherwise it copies only the fields named in the mask; cChildren is just 0 or 1.
void Fill(TVITEMA* out, const Node* n) {
  out->hItem = Handle(n);
  if (n == nullptr) return;
  if ((out->mask & TVIF_TEXT) != 0) CopyOut(n->text, out->pszText, out->cchTextMax);
  if ((out->mask & TVIF_IMAGE) != 0) out->iImage = n->image;
  if ((out->mask & TVIF_SELECTEDIMAGE) != 0) out->iSelectedImage = n->selectedImage;
  if ((out->mask & TVIF_STATE) != 0) out->state = n->state;
  if ((out->mask & TVIF_PARAM) != 0) out->lParam = n->param;
  if ((out->mask & TVIF_CHILDREN) != 0) out->cChildren = n->children.empty() ? 0 : 1;
}

void Apply(Node* n, const TVITEMA& in) {
  if ((in.mask & TVIF_TEXT) != 0) n->text = in.pszText != nullptr ? in.pszText : "";
  if ((in.mask & TVIF_IMAGE) != 0) n->image = in.iImage;
  if ((in.mask & TVIF_SELECTEDIMAGE) != 0) n->selectedImage = in.iSelectedImage;
  // Only the bits in stateMask change: old state 0110, mask 0011 and new 0001 give 0101.
  if ((in.mask & TVIF_STATE) != 0) n->state = (n->state & ~in.stateMask) | (in.state & in.stateMask);
  if ((in.mask & TVIF_PARAM) != 0) n->param = in.lParam;
}

// Does nothing when n is already the caret. itemOld is filled before the old item loses
// TVIS_SELECTED and itemNew after the new one gains it. The parent is notified last, so TVGN_CARET
// already answers with the new item.
void SelectCaret(HWND hwnd, Node* n, UINT action) {
  TreeData& d = Data(hwnd);
  if (d.caret == n) return;
  NMTREEVIEWA nm{};
  nm.action = action;
  nm.itemOld.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  Fill(&nm.itemOld, d.caret);
  if (d.caret != nullptr) d.caret->state &= ~TVIS_SELECTED;
  d.caret = n;
  if (n != nullptr) n->state |= TVIS_SELECTED;
  Fill(&nm.itemNew, n);
  InvalidateRect(hwnd, nullptr, true);
  NotifyParent(hwnd, TVN_SELCHANGEDA, &nm.hdr);
}

// The low two bits choose the action; a value of 0 changes nothing but still repaints. Collapsing
// does not move the caret, so the caret can end up hidden.
void Expand(HWND hwnd, Node* n, WPARAM how) {
  switch (how & 3) {
    case TVE_COLLAPSE: n->state &= ~TVIS_EXPANDED; break;
    case TVE_EXPAND: n->state |= TVIS_EXPANDED; break;
    case TVE_TOGGLE: n->state ^= TVIS_EXPANDED; break;
    default: break;
  }
  InvalidateRect(hwnd, nullptr, true);
}

// Returns nullptr when n is the last visible item or is not visible itself.
Node* NextVisible(TreeData& d, Node* n) {
  const auto visible = d.Visible();
  auto it = std::find(visible.begin(), visible.end(), n);
  if (it == visible.end() || it + 1 == visible.end()) return nullptr;
  return *(it + 1);
}

Node* PreviousVisible(TreeData& d, Node* n) {
  const auto visible = d.Visible();
  auto it = std::find(visible.begin(), visible.end(), n);
  if (it == visible.end() || it == visible.begin()) return nullptr;
  return *(it - 1);
}

// The row is y divided by the row height, counted over the visible items: y 40 at height 18 gives
// row 2. Negative y is refused first, because integer division would round -5 to row 0. Any x on a
// row hits its item. The button is the column one level left of the item, and onButton is written
// only when an item is returned.
Node* Hit(HWND hwnd, POINT p, bool* onButton) {
  TreeData& d = Data(hwnd);
  if (p.y < 0) return nullptr;
  const auto visible = d.Visible();
  const size_t row = static_cast<size_t>(p.y / RowHeight(hwnd));
  if (row >= visible.size()) return nullptr;
  Node* n = visible[row];
  const int buttonX = (Level(hwnd, n) - 1) * kIndent;
  *onButton = !n->children.empty() && p.x >= buttonX && p.x < buttonX + kIndent;
  return n;
}

// For each visible row it draws, in order: a dotted line, the expand box, the 16-pixel image at
// x+1, and the text at x+20.
void Paint(HWND hwnd, HDC dc) {
  TreeData& d = Data(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSurfaceRect(dc, client, SysPixel(COLOR_WINDOW));
  const uint32_t style = StyleOf(hwnd);
  const TextFace& face = FaceOfDC(dc);
  const int th = face.Metrics().tmHeight;
  const int h = RowHeight(hwnd);
  const bool focused = GetFocus() == hwnd;
  const auto visible = d.Visible();
  for (size_t row = 0; row < visible.size(); ++row) {
    const Node* n = visible[row];
    const int level = Level(hwnd, n);
    const int y = static_cast<int>(row) * h;
    const int x = level * kIndent;
    const int mid = y + h / 2;
    if ((style & TVS_HASLINES) != 0 && level > 0) {
      // Dots on every other pixel across the half indent just left of the item.
      for (int px = x - kIndent / 2; px < x; px += 2) PlotPixel(dc, px, mid, SysPixel(COLOR_3DSHADOW));
    }
    // A 9-by-9 box centred on the row. The horizontal bar is always drawn, and a collapsed item
    // adds the vertical bar, which makes a plus.
    if ((style & TVS_HASBUTTONS) != 0 && !n->children.empty() && level > 0) {
      const int bx = x - kIndent / 2 - 4;
      RECT box{bx, mid - 4, bx + 9, mid + 5};
      FillSurfaceRect(dc, box, SysPixel(COLOR_WINDOW));
      DrawBorderRect(dc, box, SysPixel(COLOR_3DSHADOW));
      FillSurfaceRect(dc, RECT{bx + 2, mid, bx + 7, mid + 1}, SysPixel(COLOR_WINDOWTEXT));
      if ((n->state & TVIS_EXPANDED) == 0)
        FillSurfaceRect(dc, RECT{bx + 4, mid - 2, bx + 5, mid + 3}, SysPixel(COLOR_WINDOWTEXT));
    }
    const bool selected = n == d.caret;
    DrawImage(d.images, selected ? n->selectedImage : n->image, dc, x + 1, y + (h - 16) / 2);
    const int tx = x + 20;
    const int tw = TextWidth(face, n->text);
    // The drop target, and the caret while the tree has focus, get highlight colours; a caret
    // without focus gets a button-face background with normal text.
    const bool marked = n == d.drop || (selected && focused);
    if (marked || selected) {
      FillSurfaceRect(dc, RECT{tx - 1, y + 1, tx + tw + 1, y + h - 1},
                      SysPixel(marked ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    }
    DrawTextAt(dc, tx, y + (h - th) / 2, n->text, GetSysColor(marked ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  }
}

LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_NCCREATE: Data(hwnd); return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { Paint(hwnd, dc); }); return 0;
    // A left press on a button toggles the item without selecting it, and a left press elsewhere
    // on a row selects it. A double click toggles the item anywhere on its row. A right press only
    // takes focus. Every press notifies the parent, even when no item was hit.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      bool onButton = false;
      Node* n = Hit(hwnd, p, &onButton);
      if (n != nullptr && message == WM_LBUTTONDOWN && onButton) {
        Expand(hwnd, n, TVE_TOGGLE);
      } else if (n != nullptr && message == WM_LBUTTONDBLCLK) {
        Expand(hwnd, n, TVE_TOGGLE);
      } else if (n != nullptr && message == WM_LBUTTONDOWN) {
        SelectCaret(hwnd, n, TVC_BYMOUSE);
      }
      NMHDR nm{};
      NotifyParent(hwnd,
                   message == WM_RBUTTONDOWN     ? NM_RCLICK
                   : message == WM_LBUTTONDBLCLK ? NM_DBLCLK
                                                 : NM_CLICK,
                   &nm);
      return 0;
    }
    // With no caret, any key selects the first root. Right expands a collapsed item, or moves to
    // the first child of an expanded one; Left collapses, or moves to the parent. Other keys do
    // nothing.
    case WM_KEYDOWN: {
      TreeData& d = Data(hwnd);
      Node* c = d.caret;
      if (c == nullptr) {
        if (!d.roots.empty()) SelectCaret(hwnd, d.roots.front(), TVC_BYKEYBOARD);
        return 0;
      }
      if (wParam == VK_DOWN) {
        if (Node* n = NextVisible(d, c)) SelectCaret(hwnd, n, TVC_BYKEYBOARD);
      } else if (wParam == VK_UP) {
        if (Node* n = PreviousVisible(d, c)) SelectCaret(hwnd, n, TVC_BYKEYBOARD);
      } else if (wParam == VK_RIGHT && !c->children.empty()) {
        if ((c->state & TVIS_EXPANDED) == 0) {
          Expand(hwnd, c, TVE_EXPAND);
        } else {
          SelectCaret(hwnd, c->children.front(), TVC_BYKEYBOARD);
        }
      } else if (wParam == VK_LEFT) {
        if ((c->state & TVIS_EXPANDED) != 0 && !c->children.empty()) {
          Expand(hwnd, c, TVE_COLLAPSE);
        } else if (c->parent != nullptr) {
          SelectCaret(hwnd, c->parent, TVC_BYKEYBOARD);
        }
      }
      return 0;
    }
    // An unknown parent handle returns 0, and nothing is inserted. TVIS_SELECTED is cleared so
    // that only SelectCaret ever sets it.
    case TVM_INSERTITEMA: {
      const auto* ins = reinterpret_cast<const TVINSERTSTRUCTA*>(lParam);
      TreeData& d = Data(hwnd);
      if (ins == nullptr) return 0;
      Node* parent = nullptr;
      if (ins->hParent != nullptr && ins->hParent != TVI_ROOT) {
        parent = d.Find(ins->hParent);
        if (parent == nullptr) return 0;
      }
      auto node = std::make_unique<Node>();
      node->serial = NextSerial();
      node->parent = parent;
      Apply(node.get(), ins->item);
      node->state &= ~TVIS_SELECTED;
      Node* n = node.get();
      d.nodes[n->serial] = std::move(node);
      auto& level = parent != nullptr ? parent->children : d.roots;
      if (ins->hInsertAfter == TVI_FIRST) {
        level.insert(level.begin(), n);
      } else {
        // TVI_LAST, an unknown handle, and a handle not among these siblings all give an `after`
        // that is not in the list, so the item goes at the end.
        Node* after = ins->hInsertAfter == TVI_LAST ? nullptr : d.Find(ins->hInsertAfter);
        auto at = std::find(level.begin(), level.end(), after);
        level.insert(at == level.end() ? level.end() : at + 1, n);
      }
      InvalidateRect(hwnd, nullptr, true);
      return reinterpret_cast<LRESULT>(Handle(n));
    }
    case TVM_DELETEITEM: {
      TreeData& d = Data(hwnd);
      HTREEITEM h = reinterpret_cast<HTREEITEM>(lParam);
      // A null handle or TVI_ROOT deletes every item; an unknown handle returns 0.
      if (h == nullptr || h == TVI_ROOT) {
        for (Node* n : std::vector<Node*>(d.roots)) Remove(d, n);
      } else {
        Node* n = d.Find(h);
        if (n == nullptr) return 0;
        Remove(d, n);
      }
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case TVM_EXPAND: {
      Node* n = Data(hwnd).Find(reinterpret_cast<HTREEITEM>(lParam));
      if (n == nullptr) return 0;
      Expand(hwnd, n, wParam);
      return 1;
    }
    // Counts every item, collapsed ones included.
    case TVM_GETCOUNT: return static_cast<LRESULT>(Data(hwnd).nodes.size());
    case TVM_SETIMAGELIST: {
      TreeData& d = Data(hwnd);
      HIMAGELIST old = d.images;
      d.images = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(hwnd, nullptr, true);
      // Returns the previous list; the tree view does not destroy either list.
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: {
      TreeData& d = Data(hwnd);
      Node* n = d.Find(reinterpret_cast<HTREEITEM>(lParam));
      switch (wParam) {
        // These codes ignore lParam. With no scrolling, the first visible item is always the first
        // root.
        case TVGN_ROOT: return reinterpret_cast<LRESULT>(Handle(d.roots.empty() ? nullptr : d.roots.front()));
        case TVGN_CARET: return reinterpret_cast<LRESULT>(Handle(d.caret));
        case TVGN_DROPHILITE: return reinterpret_cast<LRESULT>(Handle(d.drop));
        case TVGN_FIRSTVISIBLE: return reinterpret_cast<LRESULT>(Handle(d.roots.empty() ? nullptr : d.roots.front()));
        default: break;
      }
      if (n == nullptr) return 0;
      switch (wParam) {
        case TVGN_PARENT: return reinterpret_cast<LRESULT>(Handle(n->parent));
        case TVGN_CHILD: return reinterpret_cast<LRESULT>(Handle(n->children.empty() ? nullptr : n->children.front()));
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
          auto& level = d.SiblingsOf(n);
          auto it = std::find(level.begin(), level.end(), n);
          if (wParam == TVGN_NEXT)
            return reinterpret_cast<LRESULT>(Handle(it + 1 == level.end() ? nullptr : *(it + 1)));
          return reinterpret_cast<LRESULT>(Handle(it == level.begin() ? nullptr : *(it - 1)));
        }
        case TVGN_NEXTVISIBLE: return reinterpret_cast<LRESULT>(Handle(NextVisible(d, n)));
        case TVGN_PREVIOUSVISIBLE: return reinterpret_cast<LRESULT>(Handle(PreviousVisible(d, n)));
        default: return 0;
      }
    }
    // A null lParam clears the caret (with a notification) or the drop highlight. An unknown
    // non-null handle and any other wParam return 0.
    case TVM_SELECTITEM: {
      TreeData& d = Data(hwnd);
      Node* n = d.Find(reinterpret_cast<HTREEITEM>(lParam));
      if (lParam != 0 && n == nullptr) return 0;
      if (wParam == TVGN_CARET) {
        SelectCaret(hwnd, n, TVC_UNKNOWN);
      } else if (wParam == TVGN_DROPHILITE) {
        if (d.drop != nullptr) d.drop->state &= ~TVIS_DROPHILITED;
        d.drop = n;
        if (n != nullptr) n->state |= TVIS_DROPHILITED;
        InvalidateRect(hwnd, nullptr, true);
      } else {
        return 0;
      }
      return 1;
    }
    case TVM_GETITEMA:
    case TVM_SETITEMA: {
      auto* item = reinterpret_cast<TVITEMA*>(lParam);
      if (item == nullptr) return 0;
      Node* n = Data(hwnd).Find(item->hItem);
      if (n == nullptr) return 0;
      if (message == TVM_GETITEMA) {
        Fill(item, n);
      } else {
        Apply(n, *item);
        InvalidateRect(hwnd, nullptr, true);
      }
      return 1;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      TreeData& d = Data(hwnd);
      HTREEITEM h;
      // The item handle arrives in the first bytes of the RECT, as with Win32's TVM_GETITEMRECT,
      // and the result overwrites it. Items that are hidden or unknown return 0.
      std::memcpy(&h, r, sizeof h);
      Node* n = d.Find(h);
      const auto visible = d.Visible();
      auto it = std::find(visible.begin(), visible.end(), n);
      if (n == nullptr || it == visible.end()) return 0;
      *r = RowRect(hwnd, static_cast<int>(it - visible.begin()));
      // A nonzero wParam narrows the rectangle to the text, starting at level * 19 + 20, the x
      // where Paint draws it.
      if (wParam != 0) {
        const TextFace& face = FaceOf(ControlFont(hwnd));
        r->left = Level(hwnd, n) * kIndent + 20;
        r->right = r->left + TextWidth(face, n->text);
      }
      return 1;
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (info == nullptr) return 0;
      bool onButton = false;
      Node* n = Hit(hwnd, info->pt, &onButton);
      info->hItem = Handle(n);
      // Only TVHT_ONITEM or TVHT_NOWHERE is reported; a hit on the expand button is not told
      // apart.
      info->flags = n != nullptr ? TVHT_ONITEM : TVHT_NOWHERE;
      return reinterpret_cast<LRESULT>(Handle(n));
    }
    default: {
      LRESULT result = 0;
      // Messages not handled above go to ControlBasics first and then to DefWindowProcA.
      if (ControlBasics(hwnd, message, wParam, lParam, &result)) return result;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }
}

}  // namespace

WNDPROC TreeViewProcedure() { return TreeViewProc; }

}  // namespace platform::ui::detail
