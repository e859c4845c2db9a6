// Keyboard navigation of the pages: the Tab key follows a fixed cycle
// through the tab control and the page's focusable controls, buttons carry
// the default-button frame while they hold the focus, the control that had
// the focus is remembered, and Alt with the cancel button's letter cancels.
#include <cctype>

#include "platform/styles.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "status/window/display.h"

namespace inkwatch {

using namespace platform;

namespace {

// Returned from the key handlers in place of the previous procedure's result once a key has been
// used. Both the tab control procedure and PageKeyMessage return it.
constexpr LRESULT kHandledKey = 2;
// String id in the parts module. Only the first character of that string is used, as the letter
// that Alt presses on the tab control compare against.
constexpr uint16_t kCancelAccelerator = 184;

// Looks up a control on the page now shown and gives null when no page exists. Enabled, Visible,
// Style and MoveTo all accept null, so the navigation code can ask for any id without checking
// first.
HWND Control(int id) {
  return TheInkwatch().currentPage != nullptr ? GetDlgItem(TheInkwatch().currentPage, id) : nullptr;
}
bool Enabled(HWND w) { return w != nullptr && IsWindowEnabled(w); }
bool Visible(HWND w) { return w != nullptr && IsWindowVisible(w); }

// The last argument of BM_SETSTYLE asks the button to redraw, so the frame appears or disappears
// at once.
void Style(HWND button, bool isDefault) {
  if (button != nullptr) SendMessageA(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
}

// With withDefault the target also gets the default-button frame. Taking the frame off the button
// being left is the caller's job, which is why each button case in Move clears its own style
// before moving on.
void MoveTo(HWND target, bool withDefault = false) {
  if (target == nullptr) return;
  SetFocus(target);
  if (withDefault) Style(target, true);
  UpdateWindow(target);
}

void MoveToTab() {
  if (Frame().tab != nullptr) {
    SetFocus(Frame().tab);
    UpdateWindow(Frame().tab);
  }
}

// GetKeyState sets the high bit, so the SHORT is negative, while the key is held.
bool ShiftDown() { return GetKeyState(VK_SHIFT) < 0; }

// Where Tab (or Shift+Tab) goes from a control; false when the key is not
// this control's.
bool Move(int from, bool back) {
  // On the status tab, Tab moves forward from the tab control to the printer line, then the status
  // line, then the cancel button, then back to the tab control. A disabled next control sends
  // focus to the tab control instead. For example, Tab from the printer line while the status line
  // is disabled goes straight to the tab control.
  switch (from) {
    case ctl::kPrinterLine:
      if (back || !Enabled(Control(ctl::kStatusLine))) {
        MoveToTab();
      } else {
        MoveTo(Control(ctl::kStatusLine));
      }
      return true;
    case ctl::kStatusLine:
      if (back) {
        MoveTo(Control(ctl::kPrinterLine));
      } else if (Enabled(Control(ctl::kCancelButton))) {
        MoveTo(Control(ctl::kCancelButton), true);
      } else {
        MoveToTab();
      }
      return true;
    case ctl::kCancelButton:
      // The cancel button drops its default frame before the focus leaves it, in either direction.
      Style(Control(ctl::kCancelButton), false);
      if (back) {
        MoveTo(Control(ctl::kStatusLine));
      } else {
        MoveToTab();
      }
      return true;
    case ctl::kPrevious:
      Style(Control(ctl::kPrevious), false);
      // Previous and Next are a pair: forward from Previous reaches Next only while Next is
      // enabled, and otherwise returns to the tab control.
      if (!back && Enabled(Control(ctl::kNext))) {
        MoveTo(Control(ctl::kNext), true);
      } else {
        MoveToTab();
      }
      return true;
    case ctl::kNext:
      Style(Control(ctl::kNext), false);
      if (back && Enabled(Control(ctl::kPrevious))) {
        MoveTo(Control(ctl::kPrevious), true);
      } else {
        MoveToTab();
      }
      return true;
    // 1165 has no neighbour on either side, so both Tab and Shift+Tab return to the tab control.
    case 1165: MoveToTab(); return true;
    case 1166:
      if (back) {
        MoveToTab();
      } else {
        MoveTo(Control(1167));
      }
      return true;
    case 1167:
      if (back) {
        MoveTo(Control(1166));
      } else {
        MoveToTab();
      }
      return true;
    // False leaves Tab to the control's previous procedure through PageKeyProc.
    default: return false;
  }
}

// Tab on the tab control, by the tab shown.
void MoveFromTab(bool back) {
  // Entering the page from the tab control: Tab takes the first control of the cycle, and
  // Shift+Tab takes the last one that is enabled.
  switch (SelectedTab()) {
    case 0:
      // On tab 0, Shift+Tab tries the cancel button, then the status line, and takes the printer
      // line without checking it as the last resort.
      if (!back) {
        MoveTo(Control(ctl::kPrinterLine));
      } else if (Enabled(Control(ctl::kCancelButton))) {
        MoveTo(Control(ctl::kCancelButton), true);
      } else if (Enabled(Control(ctl::kStatusLine))) {
        MoveTo(Control(ctl::kStatusLine));
      } else {
        MoveTo(Control(ctl::kPrinterLine));
      }
      break;
    case 1: {
      // Shift+Tab lands on Next without the default frame, while every other entry here gives the
      // frame. With neither button enabled the focus stays on the tab control.
      HWND previous = Control(ctl::kPrevious), next = Control(ctl::kNext);
      if (!back) {
        if (Enabled(previous)) {
          MoveTo(previous, true);
        } else if (Enabled(next)) {
          MoveTo(next, true);
        }
      } else {
        if (Enabled(next)) {
          MoveTo(next);
        } else if (Enabled(previous)) {
          MoveTo(previous, true);
        }
      }
      break;
    }
    case 2:
      // Only layout kind 4 has a cycle on tab 2; other kinds keep the focus on the tab control.
      // The check boxes are chosen by visibility, not by enablement.
      if (TheInkwatch().layoutKind != 4) break;
      if (!back) {
        if (Visible(Control(1165))) {
          MoveTo(Control(1165));
        } else if (Visible(Control(1166))) {
          MoveTo(Control(1166));
        }
      } else {
        if (Visible(Control(1167))) {
          MoveTo(Control(1167));
        } else if (Visible(Control(1165))) {
          MoveTo(Control(1165));
        }
      }
      break;
    default: break;
  }
}

// These ids also receive the arrow keys through WM_GETDLGCODE and handle them in PageKeyMessage.
bool IsCheckBox(int id) { return id == 1165 || id == 1166 || id == 1167; }

}  // namespace

LRESULT StatusTabSubclassProc(HWND tab, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheInkwatch();
  switch (message) {
    // DLGC_WANTTAB stops the dialog manager from moving the focus itself, so Tab arrives here as
    // WM_KEYDOWN.
    case WM_GETDLGCODE: return CallWindowProcA(Frame().previousTabProc, tab, message, wParam, lParam) | DLGC_WANTTAB;
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_TAB)) {
        MoveFromTab(ShiftDown());
        return kHandledKey;
      }
      break;
    case WM_SETFOCUS:
      // Recorded so that FocusRemembered can bring the focus back to the tab control later.
      s.focusWindow = tab;
      // On the detail tab neither button keeps the default frame while the tab control has the
      // focus.
      if (SelectedTab() == 1) {
        Style(Control(ctl::kPrevious), false);
        Style(Control(ctl::kNext), false);
      }
      break;
    case WM_SYSCHAR: {
      // If the string cannot be loaded, letter[0] stays zero and the shortcut never fires.
      // Otherwise the typed character and the letter are compared without regard to case.
      char letter[4] = {0};
      LoadStringA(s.uiparts, kCancelAccelerator, letter, sizeof letter);
      const int typed = std::tolower(static_cast<unsigned char>(wParam & 0xFF));
      if (letter[0] != '\0' && typed == std::tolower(static_cast<unsigned char>(letter[0])) && SelectedTab() == 0 &&
          Enabled(Control(ctl::kCancelButton))) {
        // Posted rather than sent, so the cancel command runs in StatusPageDlgProc's WM_COMMAND
        // after this message has returned.
        PostMessageA(s.currentPage, WM_COMMAND, ctl::kCancelButton, 0);
        return 0;
      }
      break;
    }
    default: break;
  }
  // Every message not handled above goes on to the procedure that SubclassTabControl saved.
  return CallWindowProcA(Frame().previousTabProc, tab, message, wParam, lParam);
}

// Returns true with *result filled when the message belongs to the navigation code. False tells
// PageKeyProc to pass it to the control's previous procedure.
bool PageKeyMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const int id = GetDlgCtrlID(control);
  switch (message) {
    case WM_GETDLGCODE:
      *result = CallWindowProcA(PreviousOf(control), control, message, wParam, lParam) | DLGC_WANTTAB;
      // The check boxes also ask for the arrows, so the dialog manager does not turn them into
      // focus moves.
      if (IsCheckBox(id)) *result |= DLGC_WANTARROWS;
      return true;
    case WM_KEYDOWN: {
      const int key = static_cast<int>(wParam);
      // Tab is used only when Move knows this control's id; otherwise the control's own handling
      // runs.
      if (key == VK_TAB && Move(id, ShiftDown())) {
        *result = kHandledKey;
        return true;
      }
      if (IsCheckBox(id) && (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN)) {
        // The check boxes keep the arrows from the dialog manager; Down
        // from 1166 and Up from 1167 move as Tab and Shift+Tab.
        if (id == 1166 && key == VK_DOWN) Move(id, false);
        if (id == 1167 && key == VK_UP) Move(id, true);
        *result = kHandledKey;
        return true;
      }
      return false;
    }
    case WM_SETFOCUS: TheInkwatch().focusWindow = control; return false;  // the control still takes its focus
    default: return false;
  }
}

// Installed by the page procedures on the focusable controls of both pages.
LRESULT PageKeyProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (PageKeyMessage(control, message, wParam, lParam, &result)) return result;
  return CallWindowProcA(PreviousOf(control), control, message, wParam, lParam);
}

// Must run before the tab control receives messages, because StatusTabSubclassProc forwards
// everything through previousTabProc.
void SubclassTabControl(HWND tab) {
  Frame().previousTabProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(tab, GWL_WNDPROC, reinterpret_cast<intptr_t>(StatusTabSubclassProc)));
}

}  // namespace inkwatch
