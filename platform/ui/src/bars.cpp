// The toolbar (ToolbarWindow32) with its tooltips (tooltips_class32), and
// the status bar (msctls_statusbar32); the registration of the common
// controls' classes.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/ui/src/commctrlshared.h"

namespace platform::ui::detail {

// Window procedures of the list and tree views; only RegisterCommonClasses below uses them.
WNDPROC ListViewProcedure();
WNDPROC TreeViewProcedure();

namespace {

// Fixed bar heights that PlaceBar gives the toolbar and status bar, and the width of a toolbar
// separator slot.
constexpr int kToolbarHeight = 28;
constexpr int kStatusHeight = 20;
constexpr int kSeparator = 8;
// Timer ids set on the toolbar window itself; WM_TIMER tells the three apart by these values.
constexpr uintptr_t kInitialTimer = 0x7C01;
constexpr uintptr_t kTrackTimer = 0x7C02;
constexpr uintptr_t kAutoPopTimer = 0x7C03;
// How often the pointer is polled, while it rests on a button, to notice that it has left.
constexpr UINT kTrackMs = 100;

// ---- tooltips ----

class TipData : public ControlData {
 public:
  // Milliseconds before a tip shows and how long it stays up; TTM_SETDELAYTIME changes them.
  UINT initial = 500;
  UINT autopop = 5000;
  // Filled by NotifyTip from the parent's answer to TTN_NEEDTEXTA just before the tip is shown.
  std::string text;
  bool shown = false;
  void Dump(std::vector<std::string>& lines) const override {
    lines.push_back("tooltip initial=" + std::to_string(initial) + " autopop=" + std::to_string(autopop) +
                    " shown=" + (shown ? "1" : "0") + " text=" + Quote(text));
  }
};

LRESULT TipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Returning 1 lets the creation go on.
    case WM_NCCREATE: DataOf<TipData>(hwnd); return 1;
    case TTM_SETDELAYTIME: {
      TipData& d = DataOf<TipData>(hwnd);
      // The low word is read as signed and a negative delay becomes 0. For example, an lParam of
      // 0xFFFF gives -1 and so 0, while 300 gives 300.
      const UINT ms = static_cast<UINT>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))) < 0
                                            ? 0
                                            : LOWORD(static_cast<uintptr_t>(lParam)));
      if (wParam == TTDT_AUTOPOP) d.autopop = ms;
      if (wParam == TTDT_INITIAL) d.initial = ms;
      // TTDT_AUTOMATIC sets both delays from one value: 300 gives initial 300 and autopop 3000.
      if (wParam == TTDT_AUTOMATIC) {
        d.initial = ms;
        d.autopop = ms * 10;
      }
      return 0;
    }
    // Hit tests pass through the tip to whatever window lies beneath it.
    case WM_NCHITTEST: return HTTRANSPARENT;
    // Nothing is erased here because WM_PAINT fills the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      PaintControl(hwnd, [hwnd](HDC dc) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillSurfaceRect(dc, r, SysPixel(COLOR_INFOBK));
        DrawTextAt(dc, 3, 2, DataOf<TipData>(hwnd).text, GetSysColor(COLOR_INFOTEXT));
      });
      return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---- toolbar ----

struct Button {
  // Index of the button's image in the strip; the image starts at image * imageW.
  int image = 0;
  int id = 0;
  uint8_t state = TBSTATE_ENABLED;
  uint8_t style = TBSTYLE_BUTTON;
  // Only stored and returned by TB_GETBUTTON; nothing draws it.
  intptr_t string = 0;
};

class ToolbarData : public ControlData {
 public:
  std::vector<Button> buttons;
  // Loaded by CreateToolbarEx and owned by the toolbar; WM_DESTROY deletes it.
  HBITMAP strip = nullptr;
  // Defaults that CreateToolbarEx overrides when it is given sizes.
  int imageW = 16, imageH = 15;
  int buttonW = 23, buttonH = 22;
  // Created at WM_CREATE only for TBSTYLE_TOOLTIPS and destroyed with the toolbar.
  HWND tips = nullptr;
  // These three are indices into buttons, with -1 for none; TB_DELETEBUTTON resets all of them
  // because indices shift.
  int hot = -1;      // the button under the pointer
  int pressed = -1;  // held by the mouse
  int tipFor = -1;   // the button whose tip is up
  void Dump(std::vector<std::string>& lines) const override {
    lines.push_back("toolbar buttons=" + std::to_string(buttons.size()));
    for (const Button& b : buttons) {
      if ((b.style & TBSTYLE_SEP) != 0) {
        lines.push_back("  separator");
        continue;
      }
      lines.push_back("  button id=" + std::to_string(b.id) + " image=" + std::to_string(b.image) +
                      " enabled=" + ((b.state & TBSTATE_ENABLED) != 0 ? "1" : "0") +
                      " checked=" + ((b.state & TBSTATE_CHECKED) != 0 ? "1" : "0") +
                      ((b.style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP ? " group" : ""));
    }
  }
};

ToolbarData& Bar(HWND hwnd) { return DataOf<ToolbarData>(hwnd); }

// Lays the buttons out in one row from x 0, separators kSeparator wide; rect i belongs to
// buttons[i]. The top is 4, leaving room for the two-line divider, or 2 with CCS_NODIVIDER. With a
// button, a separator and a button at width 23, the rects span 0-23, 23-31 and 31-54.
std::vector<RECT> ButtonRects(HWND hwnd) {
  const ToolbarData& d = Bar(hwnd);
  std::vector<RECT> out;
  int x = 0;
  const int top = (StyleOf(hwnd) & CCS_NODIVIDER) != 0 ? 2 : 4;
  for (const Button& b : d.buttons) {
    const int w = (b.style & TBSTYLE_SEP) != 0 ? kSeparator : d.buttonW;
    out.push_back(RECT{x, top, x + w, top + d.buttonH});
    x += w;
  }
  return out;
}

// Separators are never hit; gives -1 over a separator or empty space.
int ButtonAt(HWND hwnd, POINT p) {
  const ToolbarData& d = Bar(hwnd);
  const auto rects = ButtonRects(hwnd);
  for (size_t i = 0; i < rects.size(); ++i) {
    if ((d.buttons[i].style & TBSTYLE_SEP) == 0 && PtInRect(&rects[i], p)) return static_cast<int>(i);
  }
  return -1;
}

// The first non-separator button with the command id wins; the answer is -1 when no button has it.
int IndexOf(HWND hwnd, int id) {
  const ToolbarData& d = Bar(hwnd);
  for (size_t i = 0; i < d.buttons.size(); ++i) {
    if ((d.buttons[i].style & TBSTYLE_SEP) == 0 && d.buttons[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// The run of check-group buttons around `index`.
void GroupOf(const ToolbarData& d, int index, int* first, int* last) {
  // Grows outward while the neighbours are check-group buttons; `index` itself is not tested. With
  // buttons 2 to 4 in a group, index 3 gives first 2 and last 4.
  auto inGroup = [&](int i) {
    return i >= 0 && static_cast<size_t>(i) < d.buttons.size() &&
           (d.buttons[i].style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
  };
  *first = *last = index;
  while (inGroup(*first - 1)) --*first;
  while (inGroup(*last + 1)) ++*last;
}

// Checking a group button first unchecks its whole run, so at most one in the run stays checked;
// unchecking leaves the others alone.
void Check(HWND hwnd, int index, bool on) {
  ToolbarData& d = Bar(hwnd);
  Button& b = d.buttons[index];
  if ((b.style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP && on) {
    int first, last;
    GroupOf(d, index, &first, &last);
    for (int i = first; i <= last; ++i) d.buttons[i].state &= static_cast<uint8_t>(~TBSTATE_CHECKED);
  }
  if (on) {
    b.state |= TBSTATE_CHECKED;
  } else {
    b.state &= static_cast<uint8_t>(~TBSTATE_CHECKED);
  }
  InvalidateRect(hwnd, nullptr, true);
}

// The notification is sent synchronously, so the parent's handler may fill the stack structure.
// hwndFrom is the tips window and idFrom the button's command id.
void NotifyTip(HWND toolbar, UINT code, int id) {
  ToolbarData& d = Bar(toolbar);
  HWND parent = GetParent(toolbar);
  if (parent == nullptr) return;
  NMTTDISPINFOA nm{};
  nm.hdr.hwndFrom = d.tips;
  nm.hdr.idFrom = static_cast<uintptr_t>(id);
  nm.hdr.code = code;
  SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  // A text pointer from the parent wins, read through TextOrResource with hinst; otherwise the
  // inline szText is used, which stays empty if the parent ignores the notification.
  if (code == TTN_NEEDTEXTA && d.tips != nullptr && IsWindow(d.tips)) {
    DataOf<TipData>(d.tips).text = nm.lpszText != nullptr ? TextOrResource(nm.lpszText, nm.hinst) : nm.szText;
  }
}

void PopTip(HWND toolbar) {
  ToolbarData& d = Bar(toolbar);
  // The auto-pop timer is killed even when no tip is up.
  KillTimer(toolbar, kAutoPopTimer);
  if (d.tipFor < 0) return;
  const int id = d.buttons[static_cast<size_t>(d.tipFor) < d.buttons.size() ? d.tipFor : 0].id;
  // Cleared before the notification, so a PopTip reached again from the parent's handler returns
  // at once.
  d.tipFor = -1;
  if (d.tips != nullptr && IsWindow(d.tips)) {
    DataOf<TipData>(d.tips).shown = false;
    ShowWindow(d.tips, SW_HIDE);
  }
  NotifyTip(toolbar, TTN_POP, id);
}

// The text is asked for before the tip is measured, because the tip's size comes from it: text
// width + 8 by line height + 6. The tip is placed 20 pixels below the pointer, topmost and not
// activated, and TTN_SHOW follows.
void ShowTip(HWND toolbar) {
  ToolbarData& d = Bar(toolbar);
  if (d.hot < 0 || d.tips == nullptr || !IsWindow(d.tips)) return;
  d.tipFor = d.hot;
  const int id = d.buttons[d.hot].id;
  NotifyTip(toolbar, TTN_NEEDTEXTA, id);
  TipData& t = DataOf<TipData>(d.tips);
  const TextFace& face = FaceOf(ControlFont(d.tips));
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  SetWindowPos(d.tips, HWND_TOPMOST, cursor.x, cursor.y + 20, TextWidth(face, t.text) + 8, face.Metrics().tmHeight + 6,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  t.shown = true;
  InvalidateRect(d.tips, nullptr, true);
  NotifyTip(toolbar, TTN_SHOW, id);
  // The tip hides itself after autopop milliseconds unless the pointer moves to another button
  // first.
  SetTimer(toolbar, kAutoPopTimer, t.autopop, nullptr);
}

// Only a change of hot button acts. A visible tip is popped, and the initial delay restarts for
// the new button. While the pointer is on a button, the track timer polls for its leaving; with
// index -1, polling stops.
void Hover(HWND toolbar, int index) {
  ToolbarData& d = Bar(toolbar);
  if (index == d.hot) return;
  if (d.tipFor >= 0) PopTip(toolbar);
  d.hot = index;
  KillTimer(toolbar, kInitialTimer);
  if (index >= 0 && d.tips != nullptr) {
    SetTimer(toolbar, kInitialTimer, DataOf<TipData>(d.tips).initial, nullptr);
    SetTimer(toolbar, kTrackTimer, kTrackMs, nullptr);
  } else {
    KillTimer(toolbar, kTrackTimer);
  }
}

void PaintToolbar(HWND hwnd, HDC dc) {
  ToolbarData& d = Bar(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSurfaceRect(dc, client, SysPixel(COLOR_BTNFACE));
  // Unless CCS_NODIVIDER is set, a two-pixel etched line runs across the top, the space
  // ButtonRects leaves above the buttons.
  if ((StyleOf(hwnd) & CCS_NODIVIDER) == 0) {
    FillSurfaceRect(dc, RECT{0, 0, client.right, 1}, SysPixel(COLOR_3DSHADOW));
    FillSurfaceRect(dc, RECT{0, 1, client.right, 2}, SysPixel(COLOR_3DHIGHLIGHT));
  }
  const auto rects = ButtonRects(hwnd);
  HDC memory = d.strip != nullptr ? CreateCompatibleDC(dc) : nullptr;
  HGDIOBJ old = memory != nullptr ? SelectObject(memory, d.strip) : nullptr;
  for (size_t i = 0; i < d.buttons.size(); ++i) {
    const Button& b = d.buttons[i];
    RECT r = rects[i];
    if ((b.style & TBSTYLE_SEP) != 0) {
      // The etched line sits in the middle of the slot: with kSeparator 8, the shadow is at left +
      // 3 and the highlight at left + 4.
      const int x = r.left + kSeparator / 2 - 1;
      FillSurfaceRect(dc, RECT{x, r.top, x + 1, r.bottom}, SysPixel(COLOR_3DSHADOW));
      FillSurfaceRect(dc, RECT{x + 1, r.top, x + 2, r.bottom}, SysPixel(COLOR_3DHIGHLIGHT));
      continue;
    }
    // A button looks pushed in when checked, when in the pressed state, or while the mouse holds
    // it; the image then shifts by one pixel.
    const bool down = (b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) != 0 || static_cast<int>(i) == d.pressed;
    Edge(dc, r, !down);
    const int shift = down ? 1 : 0;
    // Centres the image in the button: 23 - 16 gives 7, halved to 3 pixels.
    const int x = r.left + (d.buttonW - d.imageW) / 2 + shift, y = r.top + (d.buttonH - d.imageH) / 2 + shift;
    if (memory != nullptr) {
      if ((b.state & TBSTATE_ENABLED) != 0) {
        // The source x is the image's slot in the strip; image 2 at width 16 starts at 32.
        BitBlt(dc, x, y, d.imageW, d.imageH, memory, b.image * d.imageW, 0, SRCCOPY);
      } else {
        // Disabled: the image's dark pixels in grey, with a light shadow.
        const Surface* s = BitmapSurface(d.strip);
        for (int row = 0; s != nullptr && row < d.imageH && row < s->height(); ++row) {
          for (int col = 0; col < d.imageW; ++col) {
            const int sx = b.image * d.imageW + col;
            if (sx >= s->width()) break;
            const uint32_t px = s->at(sx, row);
            // Sums the three 8-bit channels; a sum below 384 (an average under 128) counts as
            // dark. The highlight is plotted one pixel down-right first and the shadow over it.
            const int luma = static_cast<int>(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF));
            if (luma < 3 * 128) {
              PlotPixel(dc, x + col + 1, y + row + 1, SysPixel(COLOR_3DHIGHLIGHT));
              PlotPixel(dc, x + col, y + row, SysPixel(COLOR_3DSHADOW));
            }
          }
        }
      }
    }
  }
  if (memory != nullptr) {
    // The previous object is put back before the DC is deleted, so the strip does not stay
    // selected in it.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
}

// Stretches the bar across the parent's client width, at the top or the bottom. Under a parent
// whose client is 300 high, a 20-high bar goes to y 280. Without a parent, or with CCS_NORESIZE,
// the bar is left where it is.
void PlaceBar(HWND hwnd, int height, bool bottom) {
  HWND parent = GetParent(hwnd);
  RECT c;
  if (parent == nullptr || !GetClientRect(parent, &c)) return;
  if ((StyleOf(hwnd) & CCS_NORESIZE) != 0) return;
  MoveWindow(hwnd, 0, bottom ? c.bottom - height : 0, c.right, height, true);
}

// `at` is clamped to the end, and the buttons go in at at + i, so the block keeps its order. At 10
// with 3 buttons on a 5-button bar, they become buttons 5 to 7.
void AddButtons(HWND hwnd, size_t at, const TBBUTTON* buttons, size_t count) {
  ToolbarData& d = Bar(hwnd);
  at = std::min(at, d.buttons.size());
  for (size_t i = 0; i < count; ++i) {
    Button b;
    b.image = buttons[i].iBitmap;
    b.id = buttons[i].idCommand;
    b.state = buttons[i].fsState;
    b.style = buttons[i].fsStyle;
    b.string = buttons[i].iString;
    d.buttons.insert(d.buttons.begin() + static_cast<std::ptrdiff_t>(at + i), b);
  }
  InvalidateRect(hwnd, nullptr, true);
}

LRESULT ToolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Decoded for every message but used only by the mouse messages.
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_NCCREATE: Bar(hwnd); return 1;
    case WM_CREATE:
      if ((StyleOf(hwnd) & TBSTYLE_TOOLTIPS) != 0) {
        // The tip is created as a popup whose parent is the toolbar's top-level window.
        Bar(hwnd).tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, TopLevelOf(hwnd),
                                         nullptr, nullptr, nullptr);
      }
      return 0;
    case WM_DESTROY:
      if (Bar(hwnd).tips != nullptr && IsWindow(Bar(hwnd).tips)) DestroyWindow(Bar(hwnd).tips);
      if (Bar(hwnd).strip != nullptr) DeleteObject(Bar(hwnd).strip);
      Bar(hwnd).strip = nullptr;
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { PaintToolbar(hwnd, dc); }); return 0;
    case WM_SIZE:  // the parent's size, passed on: follow it
    case TB_AUTOSIZE: PlaceBar(hwnd, kToolbarHeight, false); return 0;
    case WM_MOUSEMOVE: {
      ToolbarData& d = Bar(hwnd);
      Hover(hwnd, ButtonAt(hwnd, p));
      // While the mouse holds a button, the bar is repainted on each move.
      if (d.pressed >= 0 && GetCapture() == hwnd) InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      ToolbarData& d = Bar(hwnd);
      const int i = ButtonAt(hwnd, p);
      if (d.tipFor >= 0) PopTip(hwnd);
      // Presses on empty space, separators or disabled buttons do nothing after popping the tip.
      // Otherwise the capture brings the button-up here even when it happens off the bar.
      if (i < 0 || (d.buttons[i].state & TBSTATE_ENABLED) == 0) return 0;
      d.pressed = i;
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_LBUTTONUP: {
      ToolbarData& d = Bar(hwnd);
      const int held = d.pressed;
      d.pressed = -1;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, true);
      // A click counts only when it is released over the same button it was pressed on.
      if (held < 0 || ButtonAt(hwnd, p) != held) return 0;
      Button& b = d.buttons[held];
      if ((b.style & TBSTYLE_CHECK) != 0) {
        const bool group = (b.style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
        // A group button always becomes checked, like a radio button; a plain check button
        // toggles.
        Check(hwnd, held, group ? true : (b.state & TBSTATE_CHECKED) == 0);
      }
      HWND parent = GetParent(hwnd);
      if (parent != nullptr) {
        // Sent after the check state has changed, so the parent sees the new state. The low word
        // is the command id, the high word BN_CLICKED, and lParam the toolbar.
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(b.id), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    }
    case WM_TIMER: {
      ToolbarData& d = Bar(hwnd);
      if (wParam == kInitialTimer) {
        KillTimer(hwnd, kInitialTimer);
        ShowTip(hwnd);
      } else if (wParam == kAutoPopTimer) {
        KillTimer(hwnd, kAutoPopTimer);
        PopTip(hwnd);
      } else if (wParam == kTrackTimer) {
        // The pointer's rest ends when it leaves the button, wherever it went.
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        ScreenToClient(hwnd, &cursor);
        // When the pointer leaves the hot button, Hover pops the tip or moves it to the new
        // button.
        if (ButtonAt(hwnd, cursor) != d.hot) Hover(hwnd, ButtonAt(hwnd, cursor));
      }
      return 0;
    }
    case TB_BUTTONSTRUCTSIZE: return 0;
    // wParam is the count of TBBUTTON entries, appended at the end. The answer is 1 only when an
    // array is given.
    case TB_ADDBUTTONSA:
      if (lParam != 0) AddButtons(hwnd, Bar(hwnd).buttons.size(), reinterpret_cast<const TBBUTTON*>(lParam), wParam);
      return lParam != 0;
    case TB_INSERTBUTTONA:
      // wParam is the insert index, clamped to the end; one button goes in.
      if (lParam != 0) AddButtons(hwnd, wParam, reinterpret_cast<const TBBUTTON*>(lParam), 1);
      return lParam != 0;
    case TB_DELETEBUTTON: {
      ToolbarData& d = Bar(hwnd);
      // Deletes by index, not by command id.
      if (wParam >= d.buttons.size()) return 0;
      d.buttons.erase(d.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
      d.hot = d.pressed = d.tipFor = -1;
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(Bar(hwnd).buttons.size());
    case TB_GETBUTTON: {
      ToolbarData& d = Bar(hwnd);
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (out == nullptr || wParam >= d.buttons.size()) return 0;
      // Fields with no Button counterpart stay zero from the reset below.
      const Button& b = d.buttons[wParam];
      *out = TBBUTTON{};
      out->iBitmap = b.image;
      out->idCommand = b.id;
      out->fsState = b.state;
      out->fsStyle = b.style;
      out->iString = b.string;
      return 1;
    }
    case TB_COMMANDTOINDEX: return IndexOf(hwnd, static_cast<int>(wParam));
    case TB_ENABLEBUTTON:
    case TB_CHECKBUTTON:
    case TB_PRESSBUTTON: {
      // These three find the button by command id; a non-zero low word of lParam sets the state.
      // TB_CHECKBUTTON goes through Check, so the group rule holds.
      const int i = IndexOf(hwnd, static_cast<int>(wParam));
      if (i < 0) return 0;
      Button& b = Bar(hwnd).buttons[i];
      const bool on = LOWORD(static_cast<uintptr_t>(lParam)) != 0;
      if (message == TB_CHECKBUTTON) {
        Check(hwnd, i, on);
        return 1;
      }
      const uint8_t bit = message == TB_ENABLEBUTTON ? TBSTATE_ENABLED : TBSTATE_PRESSED;
      b.state = on ? static_cast<uint8_t>(b.state | bit) : static_cast<uint8_t>(b.state & ~bit);
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED: {
      const int i = IndexOf(hwnd, static_cast<int>(wParam));
      if (i < 0) return 0;
      const uint8_t bit = message == TB_ISBUTTONENABLED ? TBSTATE_ENABLED : TBSTATE_CHECKED;
      return (Bar(hwnd).buttons[i].state & bit) != 0 ? 1 : 0;
    }
    case TB_GETSTATE: {
      const int i = IndexOf(hwnd, static_cast<int>(wParam));
      // -1 for an unknown id; otherwise the state byte.
      return i < 0 ? -1 : Bar(hwnd).buttons[i].state;
    }
    case TB_SETSTATE: {
      const int i = IndexOf(hwnd, static_cast<int>(wParam));
      if (i < 0) return 0;
      // Replaces the whole state byte without applying the check-group rule.
      Bar(hwnd).buttons[i].state = static_cast<uint8_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(Bar(hwnd).tips);
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---- status bar ----

class StatusData : public ControlData {
 public:
  // In simple mode one cell shows simpleText across the bar.
  bool simple = false;
  std::string simpleText;
  // Right edges of the parts, with -1 for "to the bar's right end"; texts and flags are always
  // kept the same length as parts.
  std::vector<int> parts{-1};
  std::vector<std::string> texts{std::string()};
  std::vector<UINT> flags{0};
  UINT simpleFlags = 0;
  void Dump(std::vector<std::string>& lines) const override {
    std::string line = std::string("statusbar simple=") + (simple ? "1" : "0") + " text=" + Quote(simpleText);
    for (const auto& t : texts) {
      line += ' ';
      line += Quote(t);
    }
    lines.push_back(line);
  }
};

StatusData& Status(HWND hwnd) { return DataOf<StatusData>(hwnd); }

void PaintStatus(HWND hwnd, HDC dc) {
  StatusData& d = Status(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillSurfaceRect(dc, client, SysPixel(COLOR_BTNFACE));
  const int th = LineHeight(dc);
  auto cell = [&](RECT r, const std::string& text, UINT flags) {
    // Each cell gets a sunken edge unless SBT_NOBORDERS is set, and the text is centred vertically
    // by the DC's line height.
    if ((flags & SBT_NOBORDERS) == 0) Edge(dc, r, false, true);
    DrawTextAt(dc, r.left + 3, r.top + (r.bottom - r.top - th) / 2, text, GetSysColor(COLOR_BTNTEXT));
  };
  const bool grip = (StyleOf(hwnd) & SBARS_SIZEGRIP) != 0;
  // A size grip reserves 14 pixels at the right.
  const int right = client.right - (grip ? 14 : 0);
  if (d.simple) {
    cell(RECT{2, 2, right, client.bottom}, d.simpleText, d.simpleFlags);
  } else {
    int left = 2;
    for (size_t i = 0; i < d.parts.size(); ++i) {
      // Edges are clamped to the usable width. With parts {100, 200, -1} on a bar 300 wide with a
      // grip, right is 286 and the cells span 2-100, 102-200 and 202-286.
      const int edge = d.parts[i] < 0 ? right : std::min(d.parts[i], right);
      cell(RECT{left, 2, edge, client.bottom}, d.texts[i], d.flags[i]);
      left = edge + 2;
    }
  }
  if (grip) {
    // Three diagonal pairs of highlight and shadow pixels, each 4 shorter than the last: 11, 7 and
    // 3 pixels long.
    for (int k = 0; k < 3; ++k) {
      const int o = 4 * k;
      for (int i = 0; i < 11 - o; ++i) {
        PlotPixel(dc, client.right - 2 - i, client.bottom - 12 + o + i, SysPixel(COLOR_3DHIGHLIGHT));
        PlotPixel(dc, client.right - 1 - i, client.bottom - 12 + o + i, SysPixel(COLOR_3DSHADOW));
      }
    }
  }
}

LRESULT StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: Status(hwnd); return 1;
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The creation text becomes part 0's text.
      if (cs != nullptr && cs->lpszName != nullptr) Status(hwnd).texts[0] = cs->lpszName;
      PlaceBar(hwnd, kStatusHeight, true);
      return 0;
    }
    case WM_SETTEXT:
      // WM_SETTEXT also sets part 0, and is then passed to DefWindowProcA.
      Status(hwnd).texts[0] = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      InvalidateRect(hwnd, nullptr, true);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_SIZE: PlaceBar(hwnd, kStatusHeight, true); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { PaintStatus(hwnd, dc); }); return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case SB_SIMPLE:
      Status(hwnd).simple = wParam != 0;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case SB_ISSIMPLE: return Status(hwnd).simple ? 1 : 0;
    case SB_SETPARTS: {
      StatusData& d = Status(hwnd);
      const auto* edges = reinterpret_cast<const int*>(lParam);
      // The count must be 1 to 255. Existing texts and flags survive for the parts that remain;
      // new parts start empty.
      if (edges == nullptr || wParam == 0 || wParam > 255) return 0;
      d.parts.assign(edges, edges + wParam);
      d.texts.resize(wParam);
      d.flags.resize(wParam);
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case SB_SETTEXTA: {
      StatusData& d = Status(hwnd);
      // The low byte picks the part and the high byte carries the drawing flags. wParam 0x0101
      // sets part 1 with flags 0x0100.
      const size_t part = wParam & 0xFF;
      const std::string text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      if (part == SB_SIMPLEID) {
        d.simpleText = text;
        d.simpleFlags = static_cast<UINT>(wParam & 0xFF00);
      } else if (part < d.texts.size()) {
        d.texts[part] = text;
        d.flags[part] = static_cast<UINT>(wParam & 0xFF00);
      } else {
        return 0;
      }
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    }
    case SB_GETTEXTA:
    case SB_GETTEXTLENGTHA: {
      StatusData& d = Status(hwnd);
      const size_t part = wParam & 0xFF;
      // An unknown part answers the simple text.
      const std::string& text = part == SB_SIMPLEID     ? d.simpleText
                                : part < d.texts.size() ? d.texts[part]
                                                        : d.simpleText;
      if (message == SB_GETTEXTA) CopyOut(text, reinterpret_cast<char*>(lParam), 1 << 16);
      // The length goes in the low word, truncated to 16 bits; the high word, where flags could
      // go, is always 0.
      return static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(text.size()), 0));
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void Register(const char* name, WNDPROC proc, int brush, UINT style) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A non-negative brush is a system colour index plus one; every call below passes -1, so no
  // class gets a background brush.
  wc.hbrBackground = brush < 0 ? nullptr : reinterpret_cast<HBRUSH>(static_cast<intptr_t>(brush + 1));
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

// The list view, tree view and toolbar get CS_DBLCLKS so double clicks reach them; the toolbar
// treats a double click as a press.
void RegisterCommonClasses() {
  Register(WC_LISTVIEWA, ListViewProcedure(), -1, CS_DBLCLKS);
  Register(WC_TREEVIEWA, TreeViewProcedure(), -1, CS_DBLCLKS);
  Register(TOOLBARCLASSNAMEA, ToolbarProc, -1, CS_DBLCLKS);
  Register(TOOLTIPS_CLASSA, TipProc, -1, 0);
  Register(STATUSCLASSNAMEA, StatusProc, -1, 0);
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

// The unnamed parameters are ignored. The window is created before the sizes are set, so WM_CREATE
// sees the default sizes. A button size of 0 means image size + 7: 16 by 15 gives 23 by 22. The
// strip comes from bitmapInstance, which is also the window's instance.
HWND CreateToolbarEx(HWND parent, uint32_t style, UINT id, int, HINSTANCE bitmapInstance, UINT bitmapId,
                     const TBBUTTON* buttons, int count, int buttonWidth, int buttonHeight, int bitmapWidth,
                     int bitmapHeight, UINT) {
  HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", style | WS_CHILD, 0, 0, 0, kToolbarHeight, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), bitmapInstance, nullptr);
  if (bar == nullptr) return nullptr;
  ToolbarData& d = Bar(bar);
  if (bitmapWidth > 0) d.imageW = bitmapWidth;
  if (bitmapHeight > 0) d.imageH = bitmapHeight;
  d.buttonW = buttonWidth > 0 ? buttonWidth : d.imageW + 7;
  d.buttonH = buttonHeight > 0 ? buttonHeight : d.imageH + 7;
  d.strip = LoadBitmapA(bitmapInstance, static_cast<uint16_t>(bitmapId));
  if (buttons != nullptr && count > 0) AddButtons(bar, 0, buttons, static_cast<size_t>(count));
  PlaceBar(bar, kToolbarHeight, false);
  return bar;
}

// The text becomes part 0 through WM_CREATE, which also puts the bar at the bottom of the parent.
HWND CreateStatusWindowA(uint32_t style, const char* text, HWND parent, UINT id) {
  return CreateWindowExA(0, STATUSCLASSNAMEA, text, style | WS_CHILD, 0, 0, 0, kStatusHeight, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

}  // namespace platform
