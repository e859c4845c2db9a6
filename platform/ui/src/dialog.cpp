// Dialogs: building them from templates, the default dialog procedure, the
// controls by id, and the dialog manager's keys.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/src/uistate.h"

namespace platform::ui::detail {

namespace {

// Judged from the control's own style bits: a tab stop that is visible and not disabled.
bool Tabbable(HWND h) {
  const uint32_t style = StyleOf(h);
  return (style & WS_TABSTOP) != 0 && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

// Visible and enabled regardless of WS_TABSTOP. Group moves and focus restoring use it.
bool Usable(HWND h) {
  const uint32_t style = StyleOf(h);
  return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

// A copy of the dialog's zorder list, whose order is the tab and group order. It is empty for a
// window the layer does not know.
std::vector<HWND> Controls(HWND dialog) {
  UiWindow* w = Get(dialog);
  return w != nullptr ? w->zorder : std::vector<HWND>{};
}

// The direct child of `dialog` that holds `control` (or is it).
HWND DirectChild(HWND dialog, HWND control) {
  // Climbs at most 64 parents. It returns null when `control` is not below `dialog` or is the
  // dialog itself.
  HWND h = control;
  for (int depth = 0; h != nullptr && depth < 64; ++depth) {
    HWND parent = GetParent(h);
    if (parent == dialog) return h;
    h = parent;
  }
  return nullptr;
}

bool IsPushButton(HWND h) {
  if (!IsClass(h, WC_BUTTON)) return false;
  const uint32_t type = StyleOf(h) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Swaps only between plain and default push button, keeping the other low 16 style bits. Other
// button types are left alone.
void SetDefaultLook(HWND button, bool on) {
  const uint32_t style = StyleOf(button);
  const uint32_t type = style & BS_TYPEMASK;
  if (on && type == BS_PUSHBUTTON) {
    SendMessageA(button, BM_SETSTYLE, (style & 0xFFFF & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON, 1);
  } else if (!on && type == BS_DEFPUSHBUTTON) {
    SendMessageA(button, BM_SETSTYLE, (style & 0xFFFF & ~BS_TYPEMASK) | BS_PUSHBUTTON, 1);
  }
}

// The default-button look follows a focus move of the dialog manager.
void FocusMoved(HWND dialog, HWND focus) {
  // A focused push button takes the default look; otherwise it goes back to the button with
  // defaultId. With default IDOK, focusing Cancel makes Cancel look default and OK plain; focusing
  // an edit box gives the look back to OK.
  UiWindow* d = Get(dialog);
  if (d == nullptr) return;
  HWND keeper = IsPushButton(focus) ? focus : GetDlgItem(dialog, d->defaultId);
  for (HWND c : Controls(dialog)) {
    if (IsPushButton(c)) SetDefaultLook(c, c == keeper);
  }
}

// Recording dialogFocus lets GiveFocusBack return focus to this control after deactivation.
void DialogSetFocus(HWND dialog, HWND control) {
  if (control == nullptr) return;
  SetFocus(control);
  if (UiWindow* d = Get(dialog)) d->dialogFocus = control;
  FocusMoved(dialog, control);
}

void GiveFocusBack(HWND dialog) {
  // Does nothing while focus is already inside the dialog. Otherwise it uses the remembered
  // control if it is still a usable child, else the first tab stop.
  UiWindow* d = Get(dialog);
  if (d == nullptr) return;
  HWND focus = GetFocus();
  if (focus != nullptr && IsChild(dialog, focus)) return;
  HWND target = d->dialogFocus;
  if (target == nullptr || !IsWindow(target) || !IsChild(dialog, target) || !Usable(target)) {
    target = GetNextDlgTabItem(dialog, nullptr, false);
  }
  if (target != nullptr) SetFocus(target);
}

// Asks the class registry with a null instance whether a control class exists before the dialog
// tries to create it.
bool KnownClass(const std::string& name) {
  WNDCLASSA wc;
  return GetClassInfoA(nullptr, name.c_str(), &wc);
}

}  // namespace

bool IsDialogWindow(HWND hwnd) {
  UiWindow* w = Get(hwnd);
  return w != nullptr && w->dialog;
}

// Behaviour for messages the dialog procedure left unhandled (returned 0).
LRESULT DialogDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UiWindow* w = Get(hwnd);
  if (w == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    // Closing becomes a posted Cancel click, delivered later rather than inside WM_CLOSE. It is
    // ignored while a Cancel control exists but is disabled. Without one, the click is posted with
    // a null control.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (cancel != nullptr && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    // Always reports DC_HASDEFID, with defaultId in the low word, even when no default button was
    // set.
    case DM_GETDEFID: return static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(w->defaultId), DC_HASDEFID));
    case DM_SETDEFID: {
      w->defaultId = static_cast<int>(wParam);
      HWND focus = GetFocus();
      // Recomputes the default look. If focus is outside the dialog, nullptr makes the new default
      // id's button take the look.
      FocusMoved(hwnd, IsChild(hwnd, focus) ? focus : nullptr);
      return 1;
    }
    // Only the handle is stored; this message takes no ownership of the font.
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    // Activation restores focus inside the dialog; deactivation remembers which child had it.
    case WM_ACTIVATE:
      if (LOWORD(wParam) != 0) {
        GiveFocusBack(hwnd);
      } else {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) w->dialogFocus = focus;
      }
      return 0;
    case WM_SETFOCUS: GiveFocusBack(hwnd); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// DefDlgProcA as the class procedure routes every WC_DIALOG window through the stored dialog
// procedure. The background uses the COLOR_BTNFACE + 1 system-colour brush form.
void RegisterDialogClass() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = DefDlgProcA;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = WC_DIALOG;
  RegisterClassA(&wc);
}

}  // namespace platform::ui::detail

namespace platform {

using namespace ui::detail;

LRESULT DefDlgProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UiWindow* w = Get(hwnd);
  // The layer's internal call bypasses the dialog procedure.
  if (message == kLayerCall) return DefWindowProcA(hwnd, message, wParam, lParam);
  if (w != nullptr && w->dialogProc != nullptr) {
    auto proc = w->dialogProc;
    const LRESULT r = proc(hwnd, message, wParam, lParam);
    // A nonzero return means handled. The result is then the window's msgResult, except for
    // WM_INITDIALOG, whose own return value is passed on. It is 0 if the procedure destroyed the
    // window.
    if (r != 0) {
      if (message == WM_INITDIALOG) return r;
      UiWindow* still = Get(hwnd);
      return still != nullptr ? still->msgResult : 0;
    }
    // A procedure that destroyed the window while returning 0 must not reach DialogDefault.
    if (!IsWindow(hwnd)) return 0;
  }
  return DialogDefault(hwnd, message, wParam, lParam);
}

namespace ui {

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC procedure,
                              LPARAM param) {
  // WS_VISIBLE is held back so the dialog appears only after its controls exist and WM_INITDIALOG
  // has run.
  uint32_t style = t.style & ~WS_VISIBLE;
  uint32_t exStyle = t.exStyle;
  if ((t.style & DS_MODALFRAME) != 0) exStyle |= WS_EX_DLGMODALFRAME;
  if ((t.style & DS_CONTROL) != 0) exStyle |= WS_EX_CONTROLPARENT;
  const bool child = (style & WS_CHILD) != 0;
  HMENU menu = nullptr;
  // Only an ordinal menu is loaded, and only for a top-level dialog.
  if (!child && t.menu.isOrdinal) menu = LoadMenuA(instance, t.menu.ordinal);
  RECT r{t.x, t.y, t.x + t.cx, t.y + t.cy};
  // The template rect is taken as the client area; this grows it to the full window rect.
  AdjustWindowRectEx(&r, style, menu != nullptr, exStyle);
  if ((t.style & DS_CENTER) != 0 && !child) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Centering: a 300-pixel-wide window on a 1024-pixel screen gets left = 362.
    OffsetRect(&r, (GetSystemMetrics(SM_CXSCREEN) - w) / 2 - r.left, (GetSystemMetrics(SM_CYSCREEN) - h) / 2 - r.top);
  } else if (!child && parent != nullptr && (t.style & DS_ABSALIGN) == 0) {
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    OffsetRect(&r, o.x, o.y);
  }
  const std::string cls = t.windowClass.empty() || t.windowClass.isOrdinal ? WC_DIALOG : t.windowClass.name;
  HWND dialog = CreateWindowExA(exStyle, cls.c_str(), t.title.c_str(), style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent, child ? nullptr : menu, instance, nullptr);
  if (dialog == nullptr) {
    if (menu != nullptr) DestroyMenu(menu);
    return nullptr;
  }
  UiWindow* d = Get(dialog);
  // dialog and dialogProc are set only after CreateWindowExA, so messages sent during creation
  // reach DialogDefault alone.
  d->dialog = true;
  d->dialogProc = reinterpret_cast<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>(procedure);
  if (t.hasFont) {
    // Point size becomes a negative pixel height at 96 per inch, meaning character height: 8 pt
    // gives -MulDiv(8, 96, 72) = -11. The dialog keeps this font in ownedFont.
    d->ownedFont = CreateFontA(-MulDiv(t.pointSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                               t.faceName.c_str());
    SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(d->ownedFont), 0);
  }
  bool defaultFound = false;
  for (const auto& item : t.items) {
    // An unknown control class either is skipped under DS_NOFAILCREATE or destroys the whole
    // dialog.
    if (!KnownClass(item.className)) {
      QZ_LOG("ui", "dialog control %u: unknown class \"%s\"", item.id, item.className.c_str());
      if ((t.style & DS_NOFAILCREATE) != 0) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    const std::string title = item.title.isOrdinal ? std::string() : item.title.name;
    uint32_t itemStyle = item.style | WS_CHILD;
    uint32_t itemEx = item.exStyle | WS_EX_NOPARENTNOTIFY;
    // The class name is compared without regard to ASCII case.
    if (common::EqualNoCaseAscii(item.className, WC_EDIT) && (itemStyle & WS_BORDER) != 0) {
      // The 3-D look of dialogs: a bordered edit box is sunken instead.
      itemStyle &= ~WS_BORDER;
      itemEx |= WS_EX_CLIENTEDGE;
    }
    HWND control = CreateWindowExA(itemEx, item.className.c_str(), title.c_str(), itemStyle, item.x, item.y, item.cx,
                                   item.cy, dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance,
                                   nullptr);
    if (control == nullptr) {
      if ((t.style & DS_NOFAILCREATE) != 0) continue;
      DestroyWindow(dialog);
      return nullptr;
    }
    // An ordinal title on a static control names an icon resource.
    if (item.title.isOrdinal && IsClass(control, WC_STATIC)) {
      SendMessageA(control, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(instance, item.title.ordinal)), 0);
    }
    if (d->ownedFont != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(d->ownedFont), 0);
    // The first default push button in template order sets defaultId. Any later one keeps its look
    // until FocusMoved runs.
    if (!defaultFound && IsClass(control, WC_BUTTON) && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      d->defaultId = item.id;
      defaultFound = true;
    }
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, false);
  // The first tab stop is passed to WM_INITDIALOG.
  const LRESULT init = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may destroy the dialog during WM_INITDIALOG.
  if (!IsWindow(dialog)) return nullptr;
  // A nonzero return puts focus on the first tab stop; a zero return leaves focus where the
  // procedure put it.
  if (init != 0 && first != nullptr && IsWindow(first)) {
    SetFocus(first);
    d->dialogFocus = first;
    FocusMoved(dialog, first);
  }
  // Shown only when the template asked for WS_VISIBLE.
  if ((t.style & WS_VISIBLE) != 0) ShowWindow(dialog, SW_SHOWNORMAL);
  return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace ui

HWND CreateDialogParamA(HINSTANCE instance, uint16_t templateId, HWND parent, DLGPROC procedure, LPARAM param) {
  auto t = ui::LoadDialogTemplate(instance, templateId);
  if (!t) {
    QZ_LOG("ui", "dialog %u of %s: missing or malformed", templateId,
           ModuleName(instance) != nullptr ? ModuleName(instance) : "?");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ui::CreateDialogFromTemplate(instance, *t, parent, procedure, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param) {
  // The pointer must be the data of a resource in `instance`. Any other memory fails with
  // ERROR_INVALID_PARAMETER.
  HRSRC r = FindResourceByData(instance, dialogTemplate);
  if (r == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = ui::ParseDialogTemplate(common::Bytes(r->data, r->size));
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ui::CreateDialogFromTemplate(instance, *t, parent, procedure, param);
}

HWND GetDlgItem(HWND dialog, int id) {
  // Returns the first child with WS_CHILD and a matching id, in GetChildWindows order.
  for (HWND c : GetChildWindows(dialog)) {
    WindowCoreInfo info;
    if (GetWindowCoreInfo(c, &info) && (info.style & WS_CHILD) != 0 && info.id == id && IsWindow(c)) return c;
  }
  return nullptr;
}

bool SetDlgItemTextA(HWND dialog, int id, const char* text) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr && SetWindowTextA(c, text);
}

UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) {
    // A missing control still leaves an empty string in the caller's buffer.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr ? SendMessageA(c, message, wParam, lParam) : 0;
}

// Returns true whenever the control exists, whatever its class.
bool CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) return false;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return true;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c != nullptr ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Wraps around, with a control nested in a container counted at its direct child. With 4 controls
// and at = 3, forward k = 1 gives index 0; backward from 0 gives ((-1 % 4) + 4) % 4 = 3. If no
// other tab stop exists, `control` itself comes back.
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  const std::vector<HWND> list = Controls(dialog);
  if (list.empty()) return nullptr;
  const int n = static_cast<int>(list.size());
  HWND from = control != nullptr ? DirectChild(dialog, control) : nullptr;
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (list[i] == from) at = i;
  }
  if (at < 0) {
    // From nowhere: the first (or last) tab stop.
    for (int k = 0; k < n; ++k) {
      HWND h = list[previous ? n - 1 - k : k];
      if (Tabbable(h)) return h;
    }
    return nullptr;
  }
  for (int k = 1; k < n; ++k) {
    HWND h = list[((previous ? at - k : at + k) % n + n) % n];
    if (Tabbable(h)) return h;
  }
  return control;
}

// Moves within the group, wrapping at its ends, and skips controls that are hidden or disabled but
// ignores WS_TABSTOP. It returns `control` when it is not in the dialog's list or no other member
// is usable.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
  const std::vector<HWND> list = Controls(dialog);
  HWND from = DirectChild(dialog, control);
  const int n = static_cast<int>(list.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (list[i] == from) at = i;
  }
  if (at < 0) return control;
  // The group: from the nearest WS_GROUP control at or before `at` to the
  // control before the next WS_GROUP one.
  int start = at;
  while (start > 0 && (StyleOf(list[start]) & WS_GROUP) == 0) --start;
  int end = at + 1;
  while (end < n && (StyleOf(list[end]) & WS_GROUP) == 0) ++end;
  const int size = end - start;
  for (int k = 1; k < size; ++k) {
    // With WS_GROUP only on indices 0 and 3 and at = 2, the group is 0..2 (size 3). Forward k = 1
    // gives i = 0 + (3 % 3) = 0, wrapping to the group's first control.
    const int i = start + (((previous ? at - start - k : at - start + k) % size) + size) % size;
    if (Usable(list[i])) return list[i];
  }
  return control;
}

// Takes only messages for the dialog or its descendants. Keys are handled here unless the control
// claims them through WM_GETDLGCODE. Everything else is translated and dispatched here, so true
// means the caller must not dispatch it again.
bool IsDialogMessageA(HWND dialog, MSG* msg) {
  if (dialog == nullptr || msg == nullptr || !IsWindow(dialog)) return false;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
  if (msg->message == WM_KEYDOWN) {
    const LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if ((code & DLGC_WANTMESSAGE) == 0) {
      const int vk = static_cast<int>(msg->wParam);
      const HWND focus = GetFocus();
      switch (vk) {
        case VK_TAB:
          if ((code & DLGC_WANTTAB) != 0) break;
          // Shift held (high bit of the key state) tabs backwards.
          if (HWND next = GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0)) {
            DialogSetFocus(dialog, next);
          }
          return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if ((code & DLGC_WANTARROWS) != 0) break;
          if (focus != nullptr && IsChild(dialog, focus)) {
            // Left and Up move backwards in the group, Right and Down forwards.
            HWND next = GetNextDlgGroupItem(dialog, focus, vk == VK_LEFT || vk == VK_UP);
            if (next != nullptr && next != focus) DialogSetFocus(dialog, next);
          }
          return true;
        case VK_RETURN: {
          int id = IDOK;
          // Enter presses the focused control when its dialog code marks it a push button.
          // Otherwise it presses the default id, falling back to IDOK.
          if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
            id = GetDlgCtrlID(msg->hwnd);
          } else {
            const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
            if (HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID) id = LOWORD(static_cast<uintptr_t>(def));
          }
          HWND button = GetDlgItem(dialog, id);
          // A disabled button swallows the key. A missing one still gets the command sent, with a
          // null control.
          if (button != nullptr && !IsWindowEnabled(button)) return true;
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), BN_CLICKED),
                       reinterpret_cast<LPARAM>(button));
          return true;
        }
        case VK_ESCAPE: {
          // Escape mirrors WM_CLOSE but sends the Cancel click at once instead of posting it.
          HWND button = GetDlgItem(dialog, IDCANCEL);
          if (button != nullptr && !IsWindowEnabled(button)) return true;
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return true;
        }
        default: break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return true;
}

}  // namespace platform
