// The tab control (SysTabControl32): a row of tabs over a raised body;
// selection by click and arrow keys with TCN_SELCHANGING and TCN_SELCHANGE,
// TCM_ADJUSTRECT between the window and the display area.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// The top of the tab row in client coordinates; the row is RowHeight tall from here.
constexpr int kRowTop = 2;
constexpr int kTabPadding = 6;  // each side of a tab's text

struct TabItem {
  std::string text;
  int image = -1;
  LPARAM param = 0;
};

// Holds the tabs in display order, with `current` as the selected index or -1 for none.
class TabData : public ControlData {
 public:
  std::vector<TabItem> items;
  int current = -1;
  void Dump(std::vector<std::string>& lines) const override {
    std::string line = "tabs count=" + std::to_string(items.size()) + " current=" + std::to_string(current);
    for (const TabItem& t : items) {
      line += ' ';
      line += Quote(t.text);
    }
    lines.push_back(line);
  }
};

// Creates the control data on first touch (WM_NCCREATE does this), so every later call finds it;
// the cast relies on this window's control data being a TabData.
TabData& Data(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (!w->control) w->control = std::make_unique<TabData>();
  return static_cast<TabData&>(*w->control);
}

int FontHeight(HWND hwnd) { return FaceOf(ControlFont(hwnd)).Metrics().tmHeight; }
int RowHeight(HWND hwnd) { return FontHeight(hwnd) + 6; }

// The tab rectangles (unselected size), client coordinates.
std::vector<RECT> Layout(HWND hwnd) {
  // Tabs sit side by side from x=2, each as wide as its text plus kTabPadding on both sides. A
  // text 30 wide gives 42, so the first tab spans 2..44 and the next starts at 44.
  const TabData& d = Data(hwnd);
  const TextFace& face = FaceOf(ControlFont(hwnd));
  std::vector<RECT> out;
  int x = 2;
  const int bottom = kRowTop + RowHeight(hwnd);
  for (const TabItem& t : d.items) {
    const int w = TextWidth(face, t.text) + 2 * kTabPadding;
    out.push_back(RECT{x, kRowTop, x + w, bottom});
    x += w;
  }
  return out;
}

// The selected tab grows 2 pixels left, up and right but not down; Paint adds 1 to the bottom to
// cover the body's edge.
RECT Raised(RECT r) {
  r.left -= 2;
  r.top -= 2;
  r.right += 2;
  return r;
}

// Tests the selected tab first with its raised rectangle, because that rectangle overlaps its
// neighbours by 2 pixels. Returns -1 when no tab is hit.
int HitTab(HWND hwnd, POINT p) {
  const std::vector<RECT> tabs = Layout(hwnd);
  const int current = Data(hwnd).current;
  if (current >= 0 && static_cast<size_t>(current) < tabs.size()) {
    RECT r = Raised(tabs[current]);
    if (PtInRect(&r, p)) return current;
  }
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (PtInRect(&tabs[i], p)) return static_cast<int>(i);
  }
  return -1;
}

// Ignores an out-of-range index or the current one. A nonzero reply to TCN_SELCHANGING vetoes the
// change. IsWindow guards against the parent destroying the control meanwhile, and the data is
// fetched again after the send. Without a parent the change happens with no notifications.
void ChangeSelection(HWND hwnd, int index) {
  TabData& d = Data(hwnd);
  if (index < 0 || static_cast<size_t>(index) >= d.items.size() || index == d.current) return;
  HWND parent = GetParent(hwnd);
  NMHDR nm{hwnd, static_cast<uintptr_t>(GetDlgCtrlID(hwnd)), TCN_SELCHANGING};
  if (parent != nullptr && SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0) return;
  if (!IsWindow(hwnd)) return;
  Data(hwnd).current = index;
  InvalidateRect(hwnd, nullptr, true);
  nm.code = TCN_SELCHANGE;
  if (parent != nullptr) SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Fills the face and draws a light left and top edge with a cut corner, plus shadow and dark right
// edges. The bottom stays open so the tab meets the body.
void DrawTab(HDC dc, const RECT& r, const std::string& text, int textLeft, int textTop, bool enabled) {
  const uint32_t light = SysPixel(COLOR_3DHIGHLIGHT), shadow = SysPixel(COLOR_3DSHADOW),
                 dark = SysPixel(COLOR_3DDKSHADOW);
  FillSurfaceRect(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom}, SysPixel(COLOR_BTNFACE));
  FillSurfaceRect(dc, RECT{r.left, r.top + 2, r.left + 1, r.bottom}, light);
  PlotPixel(dc, r.left + 1, r.top + 1, light);
  FillSurfaceRect(dc, RECT{r.left + 2, r.top, r.right - 2, r.top + 1}, light);
  FillSurfaceRect(dc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom}, shadow);
  FillSurfaceRect(dc, RECT{r.right - 1, r.top + 2, r.right, r.bottom}, dark);
  DrawLabel(dc, textLeft, textTop, text, enabled, false);
}

// Draws unselected tabs first and the selected one last, so its raised shape covers its
// neighbours. It then blanks two rows of the body's top edge beneath it so tab and body look
// joined. The selected text is drawn 1 pixel higher, and the focus rectangle appears only on the
// selected tab while the control has focus.
void Paint(HWND hwnd, HDC dc) {
  RECT client;
  GetClientRect(hwnd, &client);
  FillSurfaceRect(dc, client, SysPixel(COLOR_BTNFACE));
  const TabData& d = Data(hwnd);
  const std::vector<RECT> tabs = Layout(hwnd);
  const int row = RowHeight(hwnd);
  const int th = FontHeight(hwnd);
  RECT body{0, kRowTop + row, client.right, client.bottom};
  Edge(dc, body, true);
  const bool enabled = IsWindowEnabled(hwnd);
  for (size_t i = 0; i < tabs.size(); ++i) {
    if (static_cast<int>(i) == d.current) continue;
    DrawTab(dc, tabs[i], d.items[i].text, tabs[i].left + kTabPadding, tabs[i].top + (row - th) / 2, enabled);
  }
  if (d.current >= 0 && static_cast<size_t>(d.current) < tabs.size()) {
    RECT r = Raised(tabs[d.current]);
    r.bottom += 1;  // over the body's top edge
    DrawTab(dc, r, d.items[d.current].text, tabs[d.current].left + kTabPadding,
            tabs[d.current].top + (row - th) / 2 - 1, enabled);
    FillSurfaceRect(dc, RECT{r.left + 1, body.top, r.right - 2, body.top + 2}, SysPixel(COLOR_BTNFACE));
    if (GetFocus() == hwnd) {
      RECT f{tabs[d.current].left + 3, tabs[d.current].top + 1, tabs[d.current].right - 3, tabs[d.current].bottom - 1};
      DrawFocusRectangle(dc, f);
    }
  }
}

}  // namespace

LRESULT TabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: Data(hwnd); return 1;
    // Asks for arrows and characters, so dialog navigation leaves those keys to the control.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NOTIFY:
    case WM_COMMAND: {
      // What the pages and views inside it report goes on to its parent.
      HWND parent = GetParent(hwnd);
      return parent != nullptr ? SendMessageA(parent, message, wParam, lParam) : 0;
    }
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { Paint(hwnd, dc); }); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      const int hit = HitTab(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (hit >= 0) ChangeSelection(hwnd, hit);
      return 0;
    }
    // Left stops at tab 0. Right passes current+1, which ChangeSelection drops past the last tab;
    // with no selection (-1), Right picks tab 0.
    case WM_KEYDOWN: {
      const int current = Data(hwnd).current;
      if (wParam == VK_LEFT && current > 0) ChangeSelection(hwnd, current - 1);
      if (wParam == VK_RIGHT) ChangeSelection(hwnd, current + 1);
      return 0;
    }
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(Data(hwnd).items.size());
    case TCM_GETCURSEL: return Data(hwnd).current;
    // Sets the selection without any notification. Returns the old index, or -1 for an
    // out-of-range index.
    case TCM_SETCURSEL: {
      TabData& d = Data(hwnd);
      const intptr_t index = static_cast<intptr_t>(wParam);
      if (index < 0 || static_cast<size_t>(index) >= d.items.size()) return -1;
      const int old = d.current;
      d.current = static_cast<int>(index);
      if (old != d.current) InvalidateRect(hwnd, nullptr, true);
      return old;
    }
    // An index past the end appends. The first item inserted becomes selected. Inserting at or
    // before the selection shifts `current` so the same tab stays selected. Returns the index
    // actually used.
    case TCM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
      if (item == nullptr) return -1;
      TabData& d = Data(hwnd);
      size_t at = std::min(static_cast<size_t>(wParam), d.items.size());
      TabItem t;
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr) t.text = item->pszText;
      if ((item->mask & TCIF_IMAGE) != 0) t.image = item->iImage;
      if ((item->mask & TCIF_PARAM) != 0) t.param = item->lParam;
      d.items.insert(d.items.begin() + static_cast<std::ptrdiff_t>(at), t);
      if (d.items.size() == 1) {
        d.current = 0;
      } else if (d.current >= 0 && static_cast<int>(at) <= d.current) {
        ++d.current;
      }
      InvalidateRect(hwnd, nullptr, true);
      return static_cast<LRESULT>(at);
    }
    case TCM_SETITEMA:
    case TCM_GETITEMA: {
      auto* item = reinterpret_cast<TCITEMA*>(lParam);
      TabData& d = Data(hwnd);
      if (item == nullptr || wParam >= d.items.size()) return 0;
      TabItem& t = d.items[wParam];
      if (message == TCM_SETITEMA) {
        if ((item->mask & TCIF_TEXT) != 0) t.text = item->pszText != nullptr ? item->pszText : "";
        if ((item->mask & TCIF_IMAGE) != 0) t.image = item->iImage;
        if ((item->mask & TCIF_PARAM) != 0) t.param = item->lParam;
        InvalidateRect(hwnd, nullptr, true);
        return 1;
      }
      // Copies at most cchTextMax-1 bytes and terminates them; cchTextMax 4 with "Settings" gives
      // "Set".
      if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
        const size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::memcpy(item->pszText, t.text.data(), n);
        item->pszText[n] = '\0';
      }
      if ((item->mask & TCIF_IMAGE) != 0) item->iImage = t.image;
      if ((item->mask & TCIF_PARAM) != 0) item->lParam = t.param;
      return 1;
    }
    // Deleting the selected tab leaves no selection; deleting one before it shifts `current` down
    // by one.
    case TCM_DELETEITEM: {
      TabData& d = Data(hwnd);
      if (wParam >= d.items.size()) return 0;
      const int index = static_cast<int>(wParam);
      d.items.erase(d.items.begin() + index);
      if (index == d.current) {
        d.current = -1;
      } else if (index < d.current) {
        --d.current;
      }
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case TCM_DELETEALLITEMS: {
      TabData& d = Data(hwnd);
      d.items.clear();
      d.current = -1;
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    // Gives the tab's unselected rectangle, not the raised one.
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      const auto tabs = Layout(hwnd);
      if (r == nullptr || wParam >= tabs.size()) return 0;
      *r = tabs[wParam];
      return 1;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
      if (info == nullptr) return -1;
      const int hit = HitTab(hwnd, info->pt);
      info->flags = hit >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
      return hit;
    }
    // Nonzero wParam turns a display rectangle into the window rectangle; zero turns a window
    // rectangle into the display area. With a font 13 high the row is 19 and top is 2+19+4=25, so
    // window 0,0,200,150 gives display 4,25,196,146.
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      const int top = kRowTop + RowHeight(hwnd) + 4;
      if (wParam != 0) {
        r->left -= 4;
        r->top -= top;
        r->right += 4;
        r->bottom += 4;
      } else {
        r->left += 4;
        r->top += top;
        r->right -= 4;
        r->bottom -= 4;
      }
      return 0;
    }
    // Any other message goes to ControlBasics first, then to DefWindowProcA.
    default: {
      LRESULT result = 0;
      if (ControlBasics(hwnd, message, wParam, lParam, &result)) return result;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
  }
}

}  // namespace platform::ui::detail
