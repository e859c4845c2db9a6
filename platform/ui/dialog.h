// Dialogs: modeless dialogs built from templates (platform/ui/dialogtemplate.h,
// pixel coordinates), the default dialog procedure, control access by id,
// and the dialog manager's keyboard handling.
//
// Callers rely on:
// - CreateDialogParamA finds RT_DIALOG `id` in `instance`;
//   CreateDialogIndirectParamA takes the address of a template that a
//   module's resources hold (what LockResource gave; any other address
//   fails). A malformed template, an unknown control class or a control
//   that cannot be created (without DS_NOFAILCREATE) fails the dialog:
//   null, nothing left behind.
// - The template's x and y place the client area relative to the owner's
//   client area (a popup; the screen without an owner or with
//   DS_ABSALIGN; centred on the screen with DS_CENTER) or the parent's
//   (WS_CHILD); cx and cy are the client size. DS_SETFONT gives the font
//   (height -MulDiv(points, 96, 72)), sent to the dialog and every control
//   with WM_SETFONT. An ordinal control title is an icon's id (STM_SETICON).
//   An EDIT control with WS_BORDER is made with WS_EX_CLIENTEDGE in its
//   place (the sunken look of dialogs).
// - Order: the window, WM_SETFONT, the controls in template order (the
//   first on top of the z-order), WM_INITDIALOG (wParam the first enabled,
//   shown WS_TABSTOP control; a TRUE answer gives it the focus), then, with
//   WS_VISIBLE in the template, SW_SHOWNORMAL.
// - DefDlgProcA calls the dialog procedure first: a non-zero answer is
//   final (the result is DWL_MSGRESULT, or the answer itself for
//   WM_INITDIALOG). Otherwise: WM_CLOSE posts WM_COMMAND IDCANCEL (unless
//   that button is disabled); DM_GETDEFID and DM_SETDEFID; WM_SETFONT and
//   WM_GETFONT; activation and WM_SETFOCUS give the focus back to the
//   control that had it (or the first tab stop); the rest is
//   DefWindowProcA's. The background is COLOR_BTNFACE.
// - IsDialogMessageA takes the messages of the dialog and its controls
//   (false for any other window's): for WM_KEYDOWN it first asks the
//   focused control WM_GETDLGCODE (lParam the message); unless the control
//   wants the key (DLGC_WANTTAB, DLGC_WANTARROWS, DLGC_WANTMESSAGE):
//   Tab and Shift+Tab move the focus to the next and previous enabled,
//   shown WS_TABSTOP control (wrapping); the arrow keys move it within the
//   WS_GROUP group; Enter sends WM_COMMAND with the focused push button's
//   id, else the default id (DM_GETDEFID), when that button is enabled;
//   Esc sends IDCANCEL. Any other message it translates and dispatches.
//   Space is the focused button's own (pushed on key down, clicked on key
//   up). When the dialog manager moves the focus onto a push button, that
//   button takes BS_DEFPUSHBUTTON from the others; onto another control,
//   the default id's button takes it back.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/ui/window.h"

namespace platform {

using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DLGWINDOWEXTRA = 30;

inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr uint16_t DC_HASDEFID = 0x534B;

// The dialog class.
inline constexpr const char* WC_DIALOG = "#32770";

HWND CreateDialogParamA(HINSTANCE instance, uint16_t templateId, HWND parent, DLGPROC procedure, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM param);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
bool SetDlgItemTextA(HWND dialog, int id, const char* text);
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
bool CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
bool IsDialogMessageA(HWND dialog, MSG* msg);

}  // namespace platform

namespace platform::ui {
struct DialogTemplate;
// A dialog from a parsed template (the message boxes build theirs in code).
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND parent, DLGPROC procedure,
                              LPARAM param);
}  // namespace platform::ui
