// The standard controls drawn by the layer: STATIC, BUTTON and EDIT; and
// the registration of every class of the layer.
#include "platform/ui/controls.h"

#include <algorithm>
#include <string>

#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/src/drawingobjects.h"
#include "platform/ui/src/uistate.h"
#include "platform/ui/textwrap.h"

namespace platform::ui::detail {

// Window procedure that RegisterStandardClasses registers for WC_TABCONTROLA.
LRESULT TabControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Called by RegisterStandardClasses after its own four classes have been registered.
void RegisterCommonClasses();

namespace {

// The window's control data, created as T on first use. The static_cast needs every earlier
// creation for this window to have been a T. The window must be one Get knows about, because the
// result is used without a null check.
template <typename T>
T& Data(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T&>(*w->control);
}

// Sends WM_COMMAND with the control id in the low word and `code` in the high word. The id is cut
// to 16 bits. A window without a parent sends nothing.
void Notify(HWND hwnd, uint16_t code) {
  HWND parent = GetParent(hwnd);
  if (parent != nullptr) {
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

// Messages every layer control answers the same way.
bool Common(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Every procedure here calls this first, so their own switches never see the messages handled
  // here. A false return lets the caller go on with its own handling.
  switch (message) {
    case WM_SETTEXT:
      *result = DefWindowProcA(hwnd, message, wParam, lParam);
      // The default handler stores the text; the invalidation makes the control repaint with it.
      InvalidateRect(hwnd, nullptr, true);
      return true;
    case WM_SETFONT:
    case WM_GETFONT:
    case WM_ENABLE: return ControlBasics(hwnd, message, wParam, lParam, result);
    default: return false;
  }
}

// ---- STATIC ----

class StaticData : public ControlData {
 public:
  // Set by STM_SETICON or STM_SETIMAGE and drawn by PaintStatic when the style is SS_ICON or
  // SS_BITMAP.
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  // Writes only the icon, and only when the handle resolves to an Icon object. A null module name
  // is written as an empty quoted text.
  void Dump(std::vector<std::string>& lines) const override {
    if (icon != nullptr) {
      auto* i = As<Icon>(icon, Kind::Icon);
      if (i != nullptr) {
        const char* m = ModuleName(i->module);
        lines.push_back("icon module=" + Quote(m != nullptr ? m : "") + " id=" + std::to_string(i->id));
      }
    }
  }
};

// Lines of a wrapped text, drawn in `area` with the alignment.
void DrawWrapped(HDC dc, const RECT& area, const std::string& text, int align, bool enabled, bool wrap) {
  // Line spacing is the face height, with no extra leading.
  const TextFace& face = FaceOfDC(dc);
  const int th = face.Metrics().tmHeight;
  std::vector<TextLine> lines;
  if (wrap) {
    lines = WrapText(face, text, area.right - area.left);
  } else {
    // Without wrapping, one line runs up to the first '\r', or over the whole text when there is
    // none, since npos is capped by the size.
    lines.push_back(TextLine{0, std::min(text.find('\r'), text.size())});
  }
  int y = area.top;
  for (const TextLine& line : lines) {
    std::string s = text.substr(line.start, line.length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const int width = TextWidth(face, s);
    int x = area.left;
    if (align == 1) x = area.left + (area.right - area.left - width) / 2;
    if (align == 2) x = area.right - width;
    DrawLabel(dc, x, y, s, enabled, false);
    y += th;
  }
}

void PaintStatic(HWND hwnd, HDC dc) {
  const uint32_t style = StyleOf(hwnd);
  const uint32_t type = style & SS_TYPEMASK;
  RECT r;
  GetClientRect(hwnd, &r);
  const bool enabled = IsWindowEnabled(hwnd);
  StaticData& data = Data<StaticData>(hwnd);
  switch (type) {
    // Rectangle, frame and etched types draw only their shapes and skip the button-face fill
    // below.
    case SS_BLACKRECT: FillSurfaceRect(dc, r, SysPixel(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillSurfaceRect(dc, r, SysPixel(COLOR_3DSHADOW)); return;
    case SS_WHITERECT: FillSurfaceRect(dc, r, SysPixel(COLOR_3DHIGHLIGHT)); return;
    case SS_BLACKFRAME: DrawBorderRect(dc, r, SysPixel(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: DrawBorderRect(dc, r, SysPixel(COLOR_3DSHADOW)); return;
    case SS_WHITEFRAME: DrawBorderRect(dc, r, SysPixel(COLOR_3DHIGHLIGHT)); return;
    case SS_ETCHEDHORZ:
      // An etched line is a shadow line with a highlight line right next to it, which gives a
      // sunken groove.
      FillSurfaceRect(dc, RECT{r.left, r.top, r.right, r.top + 1}, SysPixel(COLOR_3DSHADOW));
      FillSurfaceRect(dc, RECT{r.left, r.top + 1, r.right, r.top + 2}, SysPixel(COLOR_3DHIGHLIGHT));
      return;
    case SS_ETCHEDVERT:
      FillSurfaceRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, SysPixel(COLOR_3DSHADOW));
      FillSurfaceRect(dc, RECT{r.left + 1, r.top, r.left + 2, r.bottom}, SysPixel(COLOR_3DHIGHLIGHT));
      return;
    case SS_ETCHEDFRAME: {
      DrawBorderRect(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, SysPixel(COLOR_3DSHADOW));
      DrawBorderRect(dc, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, SysPixel(COLOR_3DHIGHLIGHT));
      return;
    }
    default: break;
  }
  FillSurfaceRect(dc, r, SysPixel(COLOR_BTNFACE));
  if (type == SS_ICON) {
    // The icon is drawn at the top-left corner without scaling. STM_SETICON resizes the control to
    // the icon's size.
    if (data.icon != nullptr) DrawIcon(dc, 0, 0, data.icon);
    return;
  }
  if (type == SS_BITMAP) {
    if (data.bitmap != nullptr) {
      // The bitmap is selected into a memory DC and copied at its own size. The DC's previous
      // object is put back before the DC is deleted.
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, data.bitmap);
      BITMAP bm{};
      GetObjectA(data.bitmap, sizeof bm, &bm);
      BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    }
    return;
  }
  const std::string text = TextOf(hwnd);
  const bool prefix = (style & SS_NOPREFIX) == 0;
  const bool textType = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
                        type == SS_LEFTNOWORDWRAP;
  if (textType && (style & SS_ENDELLIPSIS) != 0) {
    // One line, cut with "..." at the right edge; without the style a text
    // is cut where the control ends (or wrapped), with no mark.
    std::string line;
    for (size_t i = 0; i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) {
      // With prefixes on, a '&' is dropped and the next character is kept whatever it is, so
      // "&Save" shows "Save" and "&&" shows one '&'. A '&' at the very end stays.
      if (prefix && text[i] == '&' && i + 1 < text.size()) ++i;
      line.push_back(text[i]);
    }
    const TextFace& face = FaceOfDC(dc);
    const std::string shown = EndEllipsis(face, line, r.right - r.left);
    const int width = TextWidth(face, shown);
    const int x = type == SS_CENTER ? (r.right - r.left - width) / 2 : type == SS_RIGHT ? r.right - width : 0;
    DrawLabel(dc, x, 0, shown, enabled, false);
  } else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
    DrawLabel(dc, 0, 0, text, enabled, prefix);
  } else {
    // Wrapped lines lose their prefixes ("&&" stays one '&').
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
      if (prefix && text[i] == '&' && i + 1 < text.size()) ++i;
      shown.push_back(text[i]);
    }
    // Every other type is wrapped to the client width; alignment comes from SS_CENTER or SS_RIGHT
    // and is left otherwise.
    DrawWrapped(dc, r, shown, type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0, enabled, true);
  }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Common(hwnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_NCCREATE:
      // SS_SUNKEN becomes the static-edge extended style before the frame exists. Returning 1 lets
      // creation go on.
      if ((StyleOf(hwnd) & SS_SUNKEN) != 0) SetExStyle(hwnd, ExStyleOf(hwnd) | WS_EX_STATICEDGE);
      return 1;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the control is transparent to hit tests, so clicks go to the window
      // beneath it and STN_CLICKED cannot be sent.
      if ((StyleOf(hwnd) & SS_NOTIFY) == 0) return HTTRANSPARENT;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if ((StyleOf(hwnd) & SS_NOTIFY) != 0) Notify(hwnd, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    // The background is erased by PaintStatic itself, so there is nothing to erase here.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { PaintStatic(hwnd, dc); }); return 0;
    case STM_SETICON: {
      StaticData& d = Data<StaticData>(hwnd);
      HICON old = d.icon;
      d.icon = reinterpret_cast<HICON>(wParam);
      ui::IconPixels px;
      // The control takes the size of the icon's colour image. When the pixels cannot be read, the
      // size stays as it was.
      if (d.icon != nullptr && ui::GetIconPixels(d.icon, &px)) {
        SetWindowPos(hwnd, nullptr, 0, 0, px.colour->width(), px.colour->height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(hwnd, nullptr, true);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(Data<StaticData>(hwnd).icon);
    case STM_SETIMAGE: {
      StaticData& d = Data<StaticData>(hwnd);
      LRESULT old = 0;
      // Unlike STM_SETICON, this message does not resize the control. An image type other than
      // icon or bitmap changes nothing and returns 0, but still repaints.
      if (wParam == IMAGE_ICON) {
        old = reinterpret_cast<LRESULT>(d.icon);
        d.icon = reinterpret_cast<HICON>(lParam);
      } else if (wParam == IMAGE_BITMAP) {
        old = reinterpret_cast<LRESULT>(d.bitmap);
        d.bitmap = reinterpret_cast<HBITMAP>(lParam);
      }
      InvalidateRect(hwnd, nullptr, true);
      return old;
    }
    case STM_GETIMAGE:
      // Any wParam other than IMAGE_ICON returns the bitmap.
      return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(Data<StaticData>(hwnd).icon)
                                  : reinterpret_cast<LRESULT>(Data<StaticData>(hwnd).bitmap);
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---- BUTTON ----

class ButtonData : public ControlData {
 public:
  // A BST_* value changed by Click and BM_SETCHECK.
  UINT check = BST_UNCHECKED;
  // Shown pressed while the mouse button or space bar holds the button down.
  bool pushed = false;
  // Set from the style at WM_NCCREATE and again on BM_SETSTYLE.
  bool checkable = false;
  // Returns -1 for buttons that are not check boxes, whatever their stored check value.
  int Checked() const override { return checkable ? static_cast<int>(check) : -1; }
  void Dump(std::vector<std::string>& lines) const override {
    if (pushed) lines.push_back("button pushed=1");
  }
};

uint32_t ButtonType(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }
bool IsCheck(uint32_t type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

void Click(HWND hwnd) {
  ButtonData& d = Data<ButtonData>(hwnd);
  const uint32_t type = ButtonType(hwnd);
  if (type == BS_AUTOCHECKBOX) {
    // An auto check box toggles between unchecked and checked.
    d.check = d.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    InvalidateRect(hwnd, nullptr, true);
  } else if (type == BS_AUTO3STATE) {
    // An auto three-state box cycles unchecked, checked, indeterminate, then back to unchecked (0,
    // 1, 2, 0).
    d.check = (d.check + 1) % 3;
    InvalidateRect(hwnd, nullptr, true);
  }
  // BN_CLICKED goes out for every type. Plain check boxes and three-state boxes keep their check
  // and leave it to the parent.
  Notify(hwnd, BN_CLICKED);
}

void PaintPush(HWND hwnd, HDC dc, const ButtonData& d) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillSurfaceRect(dc, r, SysPixel(COLOR_BTNFACE));
  const bool isDefault = ButtonType(hwnd) == BS_DEFPUSHBUTTON;
  // A default push button gets an extra dark outline, and everything else is drawn one pixel
  // further in.
  if (isDefault) {
    DrawBorderRect(dc, r, SysPixel(COLOR_3DDKSHADOW));
    InflateRect(&r, -1, -1);
  }
  if (d.pushed) {
    DrawBorderRect(dc, r, SysPixel(COLOR_3DSHADOW));
  } else {
    Edge(dc, r, true);
  }
  const std::string text = TextOf(hwnd);
  const int tw = PrefixTextWidth(dc, text), th = LineHeight(dc);
  const int shift = d.pushed ? 1 : 0;
  // The label is centred. For example, 75 pixels of space and text 30 wide gives left + 22 by
  // integer division. A pressed button moves it one pixel down and right.
  const int x = r.left + (r.right - r.left - tw) / 2 + shift;
  const int y = r.top + (r.bottom - r.top - th) / 2 + shift;
  DrawLabel(dc, x, y, text, IsWindowEnabled(hwnd), true);
  if (GetFocus() == hwnd) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRectangle(dc, f);
  }
}

void PaintCheck(HWND hwnd, HDC dc, const ButtonData& d) {
  RECT r;
  GetClientRect(hwnd, &r);
  FillSurfaceRect(dc, r, SysPixel(COLOR_BTNFACE));
  const bool enabled = IsWindowEnabled(hwnd);
  // A 13-pixel box, centred vertically. For example, a client height of 20 gives boxTop = 3.
  const int boxTop = (r.bottom - 13) / 2;
  RECT box{0, boxTop, 13, boxTop + 13};
  Edge(dc, box, false);
  // The 9x9 inside of the box shows button face while pressed or disabled, and window colour
  // otherwise.
  FillSurfaceRect(dc, RECT{2, boxTop + 2, 11, boxTop + 11},
                  SysPixel(d.pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW));
  if (d.check == BST_CHECKED) DrawCheckGlyph(dc, 3, boxTop + 3, SysPixel(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  // The indeterminate state uses the same check glyph, always in grey text colour.
  if (d.check == BST_INDETERMINATE) DrawCheckGlyph(dc, 3, boxTop + 3, SysPixel(COLOR_GRAYTEXT));
  const std::string text = TextOf(hwnd);
  const int th = LineHeight(dc);
  const int x = 17, y = (r.bottom - th) / 2;
  DrawLabel(dc, x, y, text, enabled, true);
  // The focus rectangle goes around the label only, and only when there is text.
  if (GetFocus() == hwnd && !text.empty()) {
    DrawFocusRectangle(dc, RECT{x - 1, y - 1, x + PrefixTextWidth(dc, text) + 1, y + th + 1});
  }
}

void PaintGroup(HWND hwnd, HDC dc) {
  RECT r;
  GetClientRect(hwnd, &r);
  const int th = LineHeight(dc);
  // The frame starts halfway down the caption, so the caption sits on its top line.
  const int top = th / 2;
  DrawBorderRect(dc, RECT{r.left, top, r.right - 1, r.bottom - 1}, SysPixel(COLOR_3DSHADOW));
  DrawBorderRect(dc, RECT{r.left + 1, top + 1, r.right, r.bottom}, SysPixel(COLOR_3DHIGHLIGHT));
  const std::string text = TextOf(hwnd);
  if (!text.empty()) {
    const int tw = PrefixTextWidth(dc, text);
    // Clears the frame line behind the caption, from x = 6 to 2 pixels past the text.
    FillSurfaceRect(dc, RECT{6, 0, 8 + tw + 2, th}, SysPixel(COLOR_BTNFACE));
    DrawLabel(dc, 8, 0, text, IsWindowEnabled(hwnd), true);
  }
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Common(hwnd, message, wParam, lParam, &result)) return result;
  // The button type is read from the style once per message.
  const uint32_t type = ButtonType(hwnd);
  switch (message) {
    case WM_NCCREATE: Data<ButtonData>(hwnd).checkable = IsCheck(type); return 1;
    case WM_NCHITTEST:
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      PaintControl(hwnd, [hwnd, type](HDC dc) {
        const ButtonData& d = Data<ButtonData>(hwnd);
        if (type == BS_GROUPBOX) {
          PaintGroup(hwnd, dc);
        } else if (IsCheck(type)) {
          PaintCheck(hwnd, dc, d);
        } else {
          PaintPush(hwnd, dc, d);
        }
      });
      return 0;
    case WM_LBUTTONDOWN:
    // A double click acts as a second press. The class has CS_DBLCLKS, so fast clicks arrive as
    // this message.
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      // Capture keeps mouse moves and the release coming here even after the pointer leaves the
      // button.
      SetCapture(hwnd);
      Data<ButtonData>(hwnd).pushed = true;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd) {
        RECT r;
        GetClientRect(hwnd, &r);
        const bool inside = PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        ButtonData& d = Data<ButtonData>(hwnd);
        // Moving out of the button shows it released and moving back in shows it pressed. Repaints
        // happen only when that changes.
        if (d.pushed != inside) {
          d.pushed = inside;
          InvalidateRect(hwnd, nullptr, true);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != hwnd) return 0;
      ReleaseCapture();
      ButtonData& d = Data<ButtonData>(hwnd);
      const bool was = d.pushed;
      d.pushed = false;
      InvalidateRect(hwnd, nullptr, true);
      RECT r;
      GetClientRect(hwnd, &r);
      // The button clicks only if it was shown pressed and the release is inside it. Dragging out
      // before releasing cancels the click.
      if (was && PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) Click(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && type != BS_GROUPBOX) {
        Data<ButtonData>(hwnd).pushed = true;
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    case WM_KEYUP:
      // Only a space press that this button saw, which set pushed, becomes a click on release.
      if (wParam == VK_SPACE && Data<ButtonData>(hwnd).pushed) {
        Data<ButtonData>(hwnd).pushed = false;
        InvalidateRect(hwnd, nullptr, true);
        Click(hwnd);
      }
      return 0;
    case WM_SETFOCUS: InvalidateRect(hwnd, nullptr, true); return 0;
    case WM_KILLFOCUS: {
      ButtonData& d = Data<ButtonData>(hwnd);
      // Losing focus cancels any press in progress, by mouse or by key, without a click.
      d.pushed = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case BM_CLICK: Click(hwnd); return 0;
    case BM_GETCHECK: return static_cast<LRESULT>(Data<ButtonData>(hwnd).check);
    case BM_SETCHECK: {
      ButtonData& d = Data<ButtonData>(hwnd);
      // Values above BST_INDETERMINATE count as checked; for example, 5 stores BST_CHECKED. The
      // value is stored even for buttons that are not check boxes.
      const UINT check = static_cast<UINT>(wParam) > BST_INDETERMINATE ? BST_CHECKED : static_cast<UINT>(wParam);
      if (d.check != check) {
        d.check = check;
        InvalidateRect(hwnd, nullptr, true);
      }
      return 0;
    }
    case BM_GETSTATE: {
      const ButtonData& d = Data<ButtonData>(hwnd);
      // Combines the check value with the pushed and focus bits.
      return static_cast<LRESULT>(d.check | (d.pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0));
    }
    case BM_SETSTATE:
      Data<ButtonData>(hwnd).pushed = wParam != 0;
      InvalidateRect(hwnd, nullptr, true);
      return 0;
    case BM_SETSTYLE:
      // Only the low 16 bits of the style are replaced, and the window style bits above stay. The
      // button may change between a check box and a push button, so checkable is worked out again.
      SetStyle(hwnd, (StyleOf(hwnd) & 0xFFFF0000u) | (static_cast<uint32_t>(wParam) & 0xFFFF));
      Data<ButtonData>(hwnd).checkable = IsCheck(ButtonType(hwnd));
      if (lParam != 0) InvalidateRect(hwnd, nullptr, true);
      return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// ---- EDIT ----

class EditData : public ControlData {
 public:
  // Stored by EM_SETSEL and returned by EM_GETSEL; painting does not use them.
  uint32_t selStart = 0, selEnd = 0;
  int lines = 1;  // as last laid out
  void Dump(std::vector<std::string>& out) const override { out.push_back("edit lines=" + std::to_string(lines)); }
};

constexpr int kEditMargin = 2;

// A single-line edit is one line over the whole text; PaintEdit cuts it at '\r'. A multiline edit
// wraps to the client width less both margins, never below 0, and records the line count as it
// goes.
std::vector<TextLine> EditLines(HWND hwnd) {
  const std::string text = TextOf(hwnd);
  if ((StyleOf(hwnd) & ES_MULTILINE) == 0) return {TextLine{0, text.size()}};
  RECT r;
  GetClientRect(hwnd, &r);
  auto lines = WrapText(FaceOf(ControlFont(hwnd)), text, std::max(0, static_cast<int>(r.right) - 2 * kEditMargin));
  Data<EditData>(hwnd).lines = static_cast<int>(lines.size());
  return lines;
}

void PaintEdit(HWND hwnd, HDC dc) {
  const uint32_t style = StyleOf(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  FillSurfaceRect(dc, r, SysPixel((style & ES_READONLY) != 0 || !enabled ? COLOR_BTNFACE : COLOR_WINDOW));
  const std::string text = TextOf(hwnd);
  const TextFace& face = FaceOfDC(dc);
  const int th = face.Metrics().tmHeight;
  const int align = (style & ES_CENTER) != 0 ? 1 : (style & ES_RIGHT) != 0 ? 2 : 0;
  const COLORREF colour = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  const std::vector<TextLine> lines = EditLines(hwnd);
  // Single-line text is centred vertically, and multiline text starts at the top.
  int y = (style & ES_MULTILINE) != 0 ? 0 : (r.bottom - th) / 2;
  for (const TextLine& line : lines) {
    std::string s = text.substr(line.start, line.length);
    if ((style & ES_MULTILINE) == 0) {
      const size_t cut = s.find('\r');
      if (cut != std::string::npos) s.resize(cut);
    }
    const int width = TextWidth(face, s);
    int x = kEditMargin;
    // Centring uses the whole client width without the margin; right alignment keeps the margin.
    if (align == 1) x = (r.right - width) / 2;
    if (align == 2) x = r.right - kEditMargin - width;
    DrawTextAt(dc, x, y, s, colour);
    y += th;
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Common(hwnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintControl(hwnd, [hwnd](HDC dc) { PaintEdit(hwnd, dc); }); return 0;
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    // Wrapped lines depend on the width, so any resize repaints.
    case WM_SIZE: InvalidateRect(hwnd, nullptr, true); return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(EditLines(hwnd).size());
    case EM_LINEINDEX: {
      const auto lines = EditLines(hwnd);
      const intptr_t n = static_cast<intptr_t>(wParam);
      if (n == -1) return 0;  // the caret stays on the first line
      // Any other negative index, or one past the last line, gives -1.
      if (n < 0 || static_cast<size_t>(n) >= lines.size()) return -1;
      return static_cast<LRESULT>(lines[static_cast<size_t>(n)].start);
    }
    case EM_LINELENGTH: {
      const auto lines = EditLines(hwnd);
      const size_t at = static_cast<size_t>(wParam);
      for (const TextLine& line : lines) {
        // wParam is a character position, and the first line whose range contains it wins. The end
        // is inclusive, so a position on the boundary between two lines counts for the earlier
        // one. A position on no line gives 0.
        if (at >= line.start && at <= line.start + line.length) return static_cast<LRESULT>(line.length);
      }
      return 0;
    }
    case EM_SETSEL: {
      EditData& d = Data<EditData>(hwnd);
      d.selStart = static_cast<uint32_t>(wParam);
      d.selEnd = static_cast<uint32_t>(lParam);
      return 0;
    }
    case EM_GETSEL: {
      const EditData& d = Data<EditData>(hwnd);
      // Each position is cut to 16 bits before being packed, start in the low word and end in the
      // high word.
      return static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(d.selStart), static_cast<uint16_t>(d.selEnd)));
    }
    case EM_SETREADONLY:
      SetStyle(hwnd, wParam != 0 ? StyleOf(hwnd) | ES_READONLY : StyleOf(hwnd) & ~ES_READONLY);
      InvalidateRect(hwnd, nullptr, true);
      return 1;
    case WM_CHAR: return 0;  // read only: typing changes nothing
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

void Register(const char* name, WNDPROC proc, int brush, UINT style) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  // Every class gets the arrow cursor from LoadCursorA.
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A brush number n is stored as the handle value n + 1, and -1 means no background brush. Every
  // class below passes -1.
  wc.hbrBackground = brush < 0 ? nullptr : reinterpret_cast<HBRUSH>(static_cast<intptr_t>(brush + 1));
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

}  // namespace

void RegisterStandardClasses() {
  // STATIC has no CS_DBLCLKS, so it never gets double-click messages.
  Register(WC_STATIC, StaticProc, -1, 0);
  Register(WC_BUTTON, ButtonProc, -1, CS_DBLCLKS);
  Register(WC_EDIT, EditProc, -1, CS_DBLCLKS);
  Register(WC_TABCONTROLA, TabControlProc, -1, CS_DBLCLKS);
  RegisterCommonClasses();
}

}  // namespace platform::ui::detail

namespace platform {
// Does nothing: the control classes are registered by RegisterStandardClasses.
void InitCommonControls() {}
}  // namespace platform
