// The list view (SysListView32): columns, items with a text per column, an
// image and a state; four views; the report view's header with column
// dragging; selection by mouse and keys with NM_CLICK, NM_RCLICK, NM_DBLCLK.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/src/commctrlshared.h"
#include "platform/ui/textwrap.h"

namespace platform::ui::detail {

namespace {

// A header press within 3 pixels of a column's right edge starts a width drag.
constexpr int kDragSlop = 3;
constexpr int kIconCell = 75;

// Widths are clamped to 0 or more on every write.
struct Column {
  std::string text;
  int width = 0;
  int fmt = LVCFMT_LEFT;
};

// `texts[c]` is the text of column c, with texts[0] the item's label; it may be shorter than the
// column count, and missing cells read as empty.
struct Item {
  std::vector<std::string> texts;
  int image = 0;
  UINT state = 0;
  LPARAM param = 0;
};

// `dragColumn` is -1 when no column is being dragged; the start x and width are taken at the press
// and each move sets the width from them. `view` is re-read from the style by Data on each access.
class ListData : public ControlData {
 public:
  std::vector<Column> columns;
  std::vector<Item> items;
  HIMAGELIST normal = nullptr, small = nullptr;
  int dragColumn = -1;
  int dragStartX = 0, dragStartWidth = 0;
  uint32_t view = LVS_ICON;
  void Dump(std::vector<std::string>& lines) const override {
    std::string line = "listview view=" + std::to_string(view) + " columns=";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) line += ',';
      line += Quote(columns[i].text);
      line += ':';
      line += std::to_string(columns[i].width);
    }
    line += " items=" + std::to_string(items.size()) + " images=" + ImageListName(small) + "," + ImageListName(normal);
    lines.push_back(line);
    // Each item row lists at least as many cells as there are columns, and at least one, padding
    // with empty quoted texts.
    const size_t cells = std::max<size_t>(columns.size(), 1);
    for (size_t i = 0; i < items.size(); ++i) {
      std::string row = "  item " + std::to_string(i) + " image=" + std::to_string(items[i].image) +
                        " state=" + std::to_string(items[i].state);
      for (size_t c = 0; c < std::max(cells, items[i].texts.size()); ++c) {
        row += ' ';
        row += Quote(c < items[i].texts.size() ? items[i].texts[c] : std::string());
      }
      lines.push_back(row);
    }
  }
};

// Re-reading the view each time makes a style change take effect on the next message.
ListData& Data(HWND hwnd) {
  ListData& d = DataOf<ListData>(hwnd);
  d.view = StyleOf(hwnd) & LVS_TYPEMASK;
  return d;
}

// Rows are at least 17 pixels, room for a 16-pixel image; the header is the font height plus 6.
int RowHeight(HWND hwnd) { return std::max(FontHeightOf(hwnd), 16) + 1; }
int HeaderHeight(HWND hwnd) { return FontHeightOf(hwnd) + 6; }

std::string Cell(const Item& item, size_t column) {
  return column < item.texts.size() ? item.texts[column] : std::string();
}

// Every item gets the same width: a 16-pixel image, 2 pixels gap, the widest label and 8 pixels; a
// widest label of 50 gives 76.
int ItemWidth(HWND hwnd, const ListData& d) {
  const TextFace& face = FaceOf(ControlFont(hwnd));
  int widest = 0;
  for (const Item& it : d.items) widest = std::max(widest, TextWidth(face, Cell(it, 0)));
  return 16 + 2 + widest + 8;
}

// The rectangle of item `i` in client coordinates, by the view:
// - report: under the header, one row each, as wide as the columns;
// - small icons: rows left to right, each item as wide as the widest;
// - list: columns top to bottom, as many rows as fit;
// - icons: cells of 75 pixels wide, the image above the text.
RECT ItemRect(HWND hwnd, const ListData& d, int i) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int rowH = RowHeight(hwnd);
  switch (d.view) {
    case LVS_REPORT: {
      int width = 0;
      // The row spans the sum of the column widths, not the client width.
      for (const Column& c : d.columns) width += c.width;
      const int y = HeaderHeight(hwnd) + i * rowH;
      return RECT{0, y, width, y + rowH};
    }
    case LVS_SMALLICON: {
      const int w = ItemWidth(hwnd, d);
      // With a 200-pixel client and items 76 wide, 2 fit per row, so item 3 sits at x 76 on the
      // second row.
      const int perRow = std::max(1, static_cast<int>(client.right) / w);
      const int x = (i % perRow) * w, y = (i / perRow) * rowH;
      return RECT{x, y, x + w, y + rowH};
    }
    case LVS_LIST: {
      const int w = ItemWidth(hwnd, d);
      const int perColumn = std::max(1, static_cast<int>(client.bottom) / rowH);
      const int x = (i / perColumn) * w, y = (i % perColumn) * rowH;
      return RECT{x, y, x + w, y + rowH};
    }
    default: {
      // An icon cell holds the 16-pixel image, 4 pixels gap, a line of text and 6 pixels.
      const int cellH = 16 + 4 + FontHeightOf(hwnd) + 6;
      const int perRow = std::max(1, static_cast<int>(client.right) / kIconCell);
      const int x = (i % perRow) * kIconCell, y = (i / perRow) * cellH;
      return RECT{x, y, x + kIconCell, y + cellH};
    }
  }
}

// Checks items in index order and returns the first whose rectangle holds the point, or -1.
int HitItem(HWND hwnd, const ListData& d, POINT p) {
  for (size_t i = 0; i < d.items.size(); ++i) {
    RECT r = ItemRect(hwnd, d, static_cast<int>(i));
    if (PtInRect(&r, p)) return static_cast<int>(i);
  }
  return -1;
}

// The column whose right edge is within the slop of x in the header, or -1.
int HeaderEdge(const ListData& d, int x) {
  // Edges are running sums of the widths and the lowest index wins, so with widths 100 and 0 a
  // press at x 100 drags column 0.
  int right = 0;
  for (size_t c = 0; c < d.columns.size(); ++c) {
    right += d.columns[c].width;
    if (std::abs(x - right) <= kDragSlop) return static_cast<int>(c);
  }
  return -1;
}

// Index -1 applies the change to all items without the one-at-a-time rule; an index past the end
// does nothing. Clearing a bit on one item leaves the others alone.
void SetState(ListData& d, int index, UINT state, UINT mask) {
  auto apply = [&](Item& it) { it.state = (it.state & ~mask) | (state & mask); };
  if (index < 0) {
    for (Item& it : d.items) apply(it);
    return;
  }
  if (static_cast<size_t>(index) >= d.items.size()) return;
  // One item selected and one focused at a time.
  for (size_t i = 0; i < d.items.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    if ((mask & state & LVIS_SELECTED) != 0) d.items[i].state &= ~LVIS_SELECTED;
    if ((mask & state & LVIS_FOCUSED) != 0) d.items[i].state &= ~LVIS_FOCUSED;
  }
  apply(d.items[index]);
}

// -1 clears every selection but keeps the focus; any other index selects and focuses that item
// alone.
void Select(HWND hwnd, int index) {
  ListData& d = Data(hwnd);
  if (index < 0) {
    SetState(d, -1, 0, LVIS_SELECTED);
  } else {
    SetState(d, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  InvalidateRect(hwnd, nullptr, true);
}

// `iItem` is -1 when the point is on no item.
void NotifyItem(HWND hwnd, UINT code, int item, POINT p) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.ptAction = p;
  NotifyParent(hwnd, code, &nm.hdr);
}

// Paints the background, then items by view, then in report view the header over the top. Selected
// labels use highlight colours with focus and the button face without.
void Paint(HWND hwnd, HDC dc) {
  ListData& d = Data(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSurfaceRect(dc, client, SysPixel(COLOR_WINDOW));
  const TextFace& face = FaceOfDC(dc);
  const int th = face.Metrics().tmHeight;
  const bool focused = GetFocus() == hwnd;
  auto label = [&](const RECT& area, int x, const std::string& text, bool selected) {
    const int width = TextWidth(face, text);
    const int y = area.top + (area.bottom - area.top - th) / 2;
    if (selected) {
      FillSurfaceRect(dc, RECT{x - 1, area.top, x + width + 1, area.bottom},
                      SysPixel(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    }
    DrawTextAt(dc, x, y, text, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  };
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Item& it = d.items[i];
    const RECT r = ItemRect(hwnd, d, static_cast<int>(i));
    const bool selected = (it.state & LVIS_SELECTED) != 0;
    if (d.view == LVS_ICON) {
      DrawImage(d.normal, it.image, dc, r.left + (kIconCell - 16) / 2, r.top + 2);
      const std::string text = Cell(it, 0);
      // The label is centred in the cell with its width capped at 73 pixels.
      const int width = std::min(TextWidth(face, text), kIconCell - 2);
      label(RECT{r.left, r.top + 20, r.right, r.top + 20 + th + 2}, r.left + (kIconCell - width) / 2, text, selected);
      continue;
    }
    DrawImage(d.small, it.image, dc, r.left + 2, r.top + (r.bottom - r.top - 16) / 2);
    if (d.view != LVS_REPORT) {
      label(r, r.left + 20, Cell(it, 0), selected);
      continue;
    }
    int x = 0;
    for (size_t c = 0; c < d.columns.size(); ++c) {
      const int w = d.columns[c].width;
      // The first column leaves 20 pixels for the small image, the others 4.
      const int start = c == 0 ? x + 20 : x + 4;
      // A text the column cuts ends in "...", as the real control draws it.
      const std::string text = EndEllipsis(face, Cell(it, c), x + w - 2 - start);
      // Empty cells are skipped, except a selected first column, whose highlight still shows.
      if (!text.empty() || (c == 0 && selected)) label(r, start, text, selected && c == 0);
      x += w;
    }
  }
  if (d.view == LVS_REPORT) {
    const int h = HeaderHeight(hwnd);
    FillSurfaceRect(dc, RECT{0, 0, client.right, h}, SysPixel(COLOR_BTNFACE));
    int x = 0;
    for (const Column& c : d.columns) {
      RECT cell{x, 0, x + c.width, h};
      if (c.width > 0) {
        Edge(dc, cell, true);
        std::string text = c.text;
        while (!text.empty() && x + 4 + TextWidth(face, text) > x + c.width - 4) text.pop_back();
        DrawTextAt(dc, x + 4, (h - th) / 2, text, GetSysColor(COLOR_BTNTEXT));
      }
      x += c.width;
    }
    // The space right of the last column is drawn as an empty raised cell.
    if (x < client.right) Edge(dc, RECT{x, 0, client.right, h}, true);
  }
}

// Always takes focus. In the header only a left press does anything, and only at a column edge,
// where it starts a drag with capture. Elsewhere the hit item is selected, or all selection
// cleared when nothing is hit, before the parent is notified.
void Press(HWND hwnd, POINT p, UINT code) {
  ListData& d = Data(hwnd);
  SetFocus(hwnd);
  if (d.view == LVS_REPORT && p.y < HeaderHeight(hwnd)) {
    if (code != NM_CLICK) return;
    const int edge = HeaderEdge(d, p.x);
    if (edge >= 0) {
      d.dragColumn = edge;
      d.dragStartX = p.x;
      d.dragStartWidth = d.columns[edge].width;
      SetCapture(hwnd);
    }
    return;
  }
  const int hit = HitItem(hwnd, d, p);
  Select(hwnd, hit);
  NotifyItem(hwnd, code, hit, p);
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    // Creates the data before creation goes on; returning 1 lets it continue.
    case WM_NCCREATE: Data(hwnd); return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { Paint(hwnd, dc); }); return 0;
    case WM_LBUTTONDOWN: Press(hwnd, p, NM_CLICK); return 0;
    case WM_RBUTTONDOWN: Press(hwnd, p, NM_RCLICK); return 0;
    // A double-click only notifies; the first press of the pair has already selected the item.
    // Double-clicks on the header are ignored.
    case WM_LBUTTONDBLCLK: {
      ListData& d = Data(hwnd);
      if (d.view == LVS_REPORT && p.y < HeaderHeight(hwnd)) return 0;
      NotifyItem(hwnd, NM_DBLCLK, HitItem(hwnd, d, p), p);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ListData& d = Data(hwnd);
      // The width follows the mouse while dragging; starting at width 100 and x 100, moving to x
      // 60 gives 60, and anything past the column's left side gives 0.
      if (d.dragColumn >= 0 && GetCapture() == hwnd) {
        d.columns[d.dragColumn].width = std::max(0, d.dragStartWidth + p.x - d.dragStartX);
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      ListData& d = Data(hwnd);
      // A release with no drag in progress does nothing.
      if (d.dragColumn < 0) return 0;
      const int column = d.dragColumn;
      d.columns[column].width = std::max(0, d.dragStartWidth + p.x - d.dragStartX);
      d.dragColumn = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, true);
      // The width is set before the notification, so the parent reads it.
      HDITEMA item{};
      item.mask = HDI_WIDTH;
      item.cxy = d.columns[column].width;
      NMHEADERA nm{};
      nm.iItem = column;
      nm.pitem = &item;
      NotifyParent(hwnd, HDN_ENDTRACKA, &nm.hdr);
      return 0;
    }
    case WM_KEYDOWN: {
      ListData& d = Data(hwnd);
      // The last focused item is the current one; with none, Down selects item 0 and Up does
      // nothing.
      int current = -1;
      for (size_t i = 0; i < d.items.size(); ++i) {
        if ((d.items[i].state & LVIS_FOCUSED) != 0) current = static_cast<int>(i);
      }
      if (wParam == VK_DOWN && current + 1 < static_cast<int>(d.items.size())) Select(hwnd, current + 1);
      if (wParam == VK_UP && current > 0) Select(hwnd, current - 1);
      return 0;
    }
    case LVM_SETIMAGELIST: {
      ListData& d = Data(hwnd);
      // Any value other than LVSIL_SMALL sets the normal list. The previous list is returned, not
      // destroyed.
      HIMAGELIST& slot = wParam == LVSIL_SMALL ? d.small : d.normal;
      HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(lParam);
      InvalidateRect(hwnd, nullptr, true);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL ? Data(hwnd).small : Data(hwnd).normal);
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(Data(hwnd).items.size());
    case LVM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      ListData& d = Data(hwnd);
      // Only sub-item 0 can be inserted. The position is clamped into 0..count, so inserting at 10
      // into 3 items puts the item at 3, the index returned.
      if (item == nullptr || item->iSubItem != 0) return -1;
      const size_t at = std::min(static_cast<size_t>(std::max(item->iItem, 0)), d.items.size());
      Item it;
      it.texts.push_back((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr ? item->pszText : "");
      if ((item->mask & LVIF_IMAGE) != 0) it.image = item->iImage;
      if ((item->mask & LVIF_PARAM) != 0) it.param = item->lParam;
      d.items.insert(d.items.begin() + static_cast<std::ptrdiff_t>(at), it);
      // The state is applied after insertion so the one-selected rule uses the new index.
      if ((item->mask & LVIF_STATE) != 0) SetState(d, static_cast<int>(at), item->state, item->stateMask);
      InvalidateRect(hwnd, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMA:
    case LVM_GETITEMA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      ListData& d = Data(hwnd);
      if (item == nullptr || item->iItem < 0 || static_cast<size_t>(item->iItem) >= d.items.size() ||
          item->iSubItem < 0) {
        return 0;
      }
      Item& it = d.items[item->iItem];
      const size_t sub = static_cast<size_t>(item->iSubItem);
      if (message == LVM_SETITEMA) {
        if ((item->mask & LVIF_TEXT) != 0) {
          // Setting a text past the stored cells grows the item's text list; the image can be set
          // only through sub-item 0.
          if (it.texts.size() <= sub) it.texts.resize(sub + 1);
          it.texts[sub] = item->pszText != nullptr ? item->pszText : "";
        }
        if ((item->mask & LVIF_IMAGE) != 0 && sub == 0) it.image = item->iImage;
        if ((item->mask & LVIF_PARAM) != 0) it.param = item->lParam;
        if ((item->mask & LVIF_STATE) != 0) SetState(d, item->iItem, item->state, item->stateMask);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
      }
      // Text is copied out truncated to the caller's buffer, and a missing cell gives an empty
      // string.
      if ((item->mask & LVIF_TEXT) != 0) CopyOut(Cell(it, sub), item->pszText, item->cchTextMax);
      if ((item->mask & LVIF_IMAGE) != 0) item->iImage = it.image;
      if ((item->mask & LVIF_PARAM) != 0) item->lParam = it.param;
      if ((item->mask & LVIF_STATE) != 0) item->state = it.state & item->stateMask;
      return 1;
    }
    case LVM_SETITEMTEXTA:
    case LVM_GETITEMTEXTA: {
      auto* item = reinterpret_cast<LVITEMA*>(lParam);
      ListData& d = Data(hwnd);
      // The item index comes from wParam, not from the structure; the get form returns the number
      // of characters copied.
      const size_t index = static_cast<size_t>(wParam);
      if (item == nullptr || index >= d.items.size() || item->iSubItem < 0) return 0;
      Item& it = d.items[index];
      const size_t sub = static_cast<size_t>(item->iSubItem);
      if (message == LVM_GETITEMTEXTA) return CopyOut(Cell(it, sub), item->pszText, item->cchTextMax);
      if (it.texts.size() <= sub) it.texts.resize(sub + 1);
      it.texts[sub] = item->pszText != nullptr ? item->pszText : "";
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
      if (item == nullptr) return 0;
      // The cast through intptr_t turns a wParam of -1 into -1, which SetState applies to every
      // item.
      SetState(Data(hwnd), static_cast<int>(static_cast<intptr_t>(wParam)), item->state, item->stateMask);
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case LVM_GETITEMSTATE: {
      ListData& d = Data(hwnd);
      if (wParam >= d.items.size()) return 0;
      // lParam is the mask of state bits returned.
      return static_cast<LRESULT>(d.items[wParam].state & static_cast<UINT>(lParam));
    }
    case LVM_GETNEXTITEM: {
      ListData& d = Data(hwnd);
      // Searches forward from start+1, so -1 starts at item 0. Only the selected and focused flags
      // count, and with neither any next item matches.
      const int start = static_cast<int>(static_cast<intptr_t>(wParam));
      const UINT flags = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
      for (int i = std::max(start + 1, 0); i < static_cast<int>(d.items.size()); ++i) {
        if ((d.items[i].state & flags) == flags) return i;
      }
      return -1;
    }
    case LVM_GETSELECTEDCOUNT: {
      int n = 0;
      for (const Item& it : Data(hwnd).items) n += (it.state & LVIS_SELECTED) != 0 ? 1 : 0;
      return n;
    }
    case LVM_DELETEITEM: {
      ListData& d = Data(hwnd);
      if (wParam >= d.items.size()) return 0;
      // Later items move down one index.
      d.items.erase(d.items.begin() + static_cast<std::ptrdiff_t>(wParam));
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case LVM_DELETEALLITEMS:
      Data(hwnd).items.clear();
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE: InvalidateRect(hwnd, nullptr, true); return 1;
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (info == nullptr) return -1;
      // Only whole items are hit; the sub-item is always 0.
      const int hit = HitItem(hwnd, Data(hwnd), info->pt);
      info->iItem = hit;
      info->iSubItem = 0;
      info->flags = hit >= 0 ? LVHT_ONITEM : LVHT_NOWHERE;
      return hit;
    }
    case LVM_INSERTCOLUMNA: {
      const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
      ListData& d = Data(hwnd);
      if (c == nullptr) return -1;
      // The position is clamped to the end; a column without a width starts at 0 and is not drawn.
      const size_t at = std::min(static_cast<size_t>(wParam), d.columns.size());
      Column col;
      if ((c->mask & LVCF_TEXT) != 0 && c->pszText != nullptr) col.text = c->pszText;
      if ((c->mask & LVCF_WIDTH) != 0) col.width = std::max(0, c->cx);
      if ((c->mask & LVCF_FMT) != 0) col.fmt = c->fmt;
      d.columns.insert(d.columns.begin() + static_cast<std::ptrdiff_t>(at), col);
      InvalidateRect(hwnd, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETCOLUMNA:
    case LVM_GETCOLUMNA: {
      auto* c = reinterpret_cast<LVCOLUMNA*>(lParam);
      ListData& d = Data(hwnd);
      if (c == nullptr || wParam >= d.columns.size()) return 0;
      Column& col = d.columns[wParam];
      // Setting changes only the text and width; the format is kept from insertion.
      if (message == LVM_SETCOLUMNA) {
        if ((c->mask & LVCF_TEXT) != 0) col.text = c->pszText != nullptr ? c->pszText : "";
        if ((c->mask & LVCF_WIDTH) != 0) col.width = std::max(0, c->cx);
        InvalidateRect(hwnd, nullptr, true);
        return 1;
      }
      if ((c->mask & LVCF_TEXT) != 0) CopyOut(col.text, c->pszText, c->cchTextMax);
      if ((c->mask & LVCF_WIDTH) != 0) c->cx = col.width;
      if ((c->mask & LVCF_FMT) != 0) c->fmt = col.fmt;
      return 1;
    }
    case LVM_DELETECOLUMN: {
      ListData& d = Data(hwnd);
      if (wParam >= d.columns.size()) return 0;
      d.columns.erase(d.columns.begin() + static_cast<std::ptrdiff_t>(wParam));
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case LVM_GETCOLUMNWIDTH: {
      ListData& d = Data(hwnd);
      // An unknown column reads as width 0.
      return wParam < d.columns.size() ? d.columns[wParam].width : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
      ListData& d = Data(hwnd);
      if (wParam >= d.columns.size()) return 0;
      // The low word is taken as signed, so negative widths clamp to 0.
      d.columns[wParam].width = std::max(
          0, static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)))));
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    default: {
      LRESULT result = 0;
      // Remaining messages go to the shared control handling first, then to the default procedure.
      if (ControlBasics(hwnd, message, wParam, lParam, &result)) return result;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }
}

}  // namespace

WNDPROC ListViewProcedure() { return ListViewProc; }

}  // namespace platform::ui::detail
