// Windows on screen: geometry, visibility, enabling, focus, painting, the
// frame metrics, cursors and the keyboard state. The user-interface layer's
// part of every window of the window and message core (platform/windowcore.h):
// one record per HWND, the layer's fields hung on it.
//
// Callers rely on:
// - A window with WS_CHILD lies in its parent's client area (its rectangle
//   in the parent's client coordinates); any other window is top-level (its
//   rectangle in screen coordinates) and owns one 32-bit surface of its
//   whole window rectangle, into which it and its children paint. A
//   top-level window's parent argument is its owner.
// - Fixed frame metrics: a captioned style (WS_CAPTION) has a frame of 3
//   pixels on every side and a caption of 19 (SM_CYCAPTION); WS_DLGFRAME or
//   WS_THICKFRAME alone, or WS_EX_DLGMODALFRAME, a frame of 3; WS_BORDER
//   alone 1; WS_EX_CLIENTEDGE adds 2 and WS_EX_STATICEDGE 1; a top-level
//   window with a menu has a menu bar of 19 (SM_CYMENU) under the caption.
//   AdjustWindowRect, the client rectangle, hit testing and the frame drawn
//   in pictures use these numbers.
// - Children are in z-order, the first created on top (as a dialog's
//   controls are); SetWindowPos with HWND_TOP raises one. Top-level windows
//   keep a topmost band above the others.
// - A window is shown when it and every ancestor have WS_VISIBLE (however
//   it was set: ShowWindow, SetWindowPos or SetWindowLong) and its
//   top-level window is not iconic; only shown windows paint and take the
//   mouse. A disabled window (WS_DISABLED) takes no mouse or key input;
//   disabling the window with the focus (or an ancestor of it) takes the
//   focus away.
// - Painting: InvalidateRect adds to a window's invalid rectangle (one
//   rectangle, the union) and, unless the window has WS_CLIPCHILDREN, to
//   the children it covers. WM_PAINT comes from GetMessage and PeekMessage
//   for a shown window with an invalid rectangle when no sent, posted or
//   quit message waits, before due timers; parents before children, and
//   siblings from the bottom of the z-order up. BeginPaint validates,
//   sends WM_ERASEBKGND first when an erase was asked (the default
//   procedure fills the client area with the class brush, which may be a
//   system colour index + 1) and gives a context clipped to the invalid
//   rectangle. UpdateWindow paints the window and its children at once.
//   The default procedure's WM_PAINT is BeginPaint and EndPaint.
// - Contexts of GetDC and BeginPaint draw into the top-level window's
//   surface with the client origin, clipped to the visible part of the
//   client area; with WS_CLIPCHILDREN the shown children's rectangles, and
//   with WS_CLIPSIBLINGS the rectangles of shown siblings above, are left
//   as they were (they are restored when the context is released).
// - Geometry changes send WM_WINDOWPOSCHANGED, whose default handling
//   sends WM_SIZE when the size changed; a new window gets WM_SIZE after
//   WM_CREATE. Minimising keeps the restored rectangle (sending WM_SIZE
//   SIZE_MINIMIZED); a restore of an iconic window asks WM_QUERYOPEN first
//   and stays iconic when it answers 0.
// - The default procedure adds: WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE,
//   SC_MINIMIZE and SC_RESTORE minimise and restore; WM_ERASEBKGND and
//   WM_PAINT as above; WM_NCHITTEST by the frame metrics; WM_SETCURSOR asks
//   the parent first, then sets the class cursor in the client area;
//   WM_QUERYOPEN answers 1; WM_WINDOWPOSCHANGED sends WM_SIZE.
// - Screen: 1024 x 768 without a display (QZ_UI_SCREEN=WxH changes it);
//   SM_CXFULLSCREEN and SM_CYFULLSCREEN are the work area less the caption
//   height (the work area is the screen without a display).
// - Calls on a destroyed window do nothing and return 0. A call from a
//   thread other than the window's owner is carried out on the owner's
//   thread, as a sent message.
// - MulDiv rounds the exact quotient to the nearest integer, halves away
//   from zero; a zero divisor or a result beyond 32 bits gives -1.
#pragma once

#include <cstdint>

#include "platform/rect.h"
#include "platform/styles.h"
#include "platform/ui/gdi.h"
#include "platform/windowcore.h"

namespace platform {

inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_QUERYOPEN = 0x0013;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MOUSELAST = 0x0209;

// WM_GETDLGCODE's answers: what a control takes from the dialog manager.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;

// SetWindowPos.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

// System metrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

// Hit-test codes.
inline constexpr int HTERROR = -2;
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTSYSMENU = 3;
inline constexpr int HTMENU = 5;
inline constexpr int HTMINBUTTON = 8;
inline constexpr int HTBORDER = 18;
inline constexpr int HTCLOSE = 20;

// WM_SYSCOMMAND.
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Mouse-message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F10 = 0x79;

// Class words.
inline constexpr int GCL_HBRBACKGROUND = -10;
inline constexpr int GCL_HCURSOR = -12;
inline constexpr int GCL_HICON = -14;

inline constexpr uint16_t IDC_ARROW = 32512;

struct PAINTSTRUCT {
  HDC hdc;
  int32_t fErase;  // non-zero: the background still needs erasing
  RECT rcPaint;
  int32_t fRestore;
  int32_t fIncUpdate;
  uint8_t rgbReserved[32];
};

// Words of message parameters.
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr uint32_t MAKELONG(uint16_t low, uint16_t high) {
  return static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
}
constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) { return MAKELONG(low, high); }
constexpr LPARAM MAKELPARAM(uint16_t low, uint16_t high) {
  return static_cast<LPARAM>(static_cast<int32_t>(MAKELONG(low, high)));
}
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(v))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(v))); }

// ---- windows ----
bool ShowWindow(HWND window, int command);  // whether it was visible before
bool IsWindowVisible(HWND window);          // it and its ancestors have WS_VISIBLE
bool IsIconic(HWND window);
bool EnableWindow(HWND window, bool enable);  // whether it was disabled before
bool IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);  // the window that had the focus
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool MoveWindow(HWND window, int x, int y, int width, int height, bool repaint);
bool GetWindowRect(HWND window, RECT* rect);  // screen coordinates
bool GetClientRect(HWND window, RECT* rect);  // (0, 0) to the client size
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
// Points from one window's client coordinates to another's (null: the
// screen); returns the shift as MAKELONG(dx, dy).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu);
bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t exStyle);
int GetSystemMetrics(int index);
int MulDiv(int number, int numerator, int denominator);
int GetDlgCtrlID(HWND window);
bool IsChild(HWND parent, HWND window);
// The shown, enabled... window under a screen point (children included).
HWND WindowFromPoint(POINT point);

uint32_t GetClassLongA(HWND window, int index);
uint32_t SetClassLongA(HWND window, int index, int32_t value);
uintptr_t GetClassLongPtrA(HWND window, int index);
uintptr_t SetClassLongPtrA(HWND window, int index, intptr_t value);

// The arrow is the one cursor (a null instance and IDC_ARROW); others are
// null.
HCURSOR LoadCursorA(HINSTANCE instance, uint16_t id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
bool GetCursorPos(POINT* point);
// High bit (the value is negative) while down, low bit toggled by each
// press; as of the last key or mouse message the thread took.
int16_t GetKeyState(int virtualKey);

// ---- painting ----
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool GetUpdateRect(HWND window, RECT* rect, bool erase);
bool UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
bool EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

}  // namespace platform
