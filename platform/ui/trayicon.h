// The notification-area (tray) icon.
//
// Callers rely on:
// - Shell_NotifyIconA keeps one icon per (window, id): NIM_ADD (false when
//   it exists), NIM_MODIFY and NIM_DELETE (false when it does not), with
//   the fields uFlags names: NIF_MESSAGE (the callback message), NIF_ICON,
//   NIF_TIP (at most 63 characters, cut there). The icons are state in every
//   mode: in the scene dump and the screen picture; on a desktop an
//   XEmbed tray icon when a tray host runs (docked again when one appears
//   later), nothing visible otherwise, and the program works on.
// - The owner gets the callback message (wParam the icon's id, lParam the
//   mouse message) for the mouse on the icon, as Windows gives them: a
//   double click is WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK (515),
//   WM_LBUTTONUP; a right click WM_RBUTTONDOWN (516), WM_RBUTTONUP. The
//   cursor position (GetCursorPos) is then on the icon.
#pragma once

#include <cstdint>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace platform {

inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x0001;
inline constexpr UINT NIF_ICON = 0x0002;
inline constexpr UINT NIF_TIP = 0x0004;

struct NOTIFYICONDATAA {
  uint32_t cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  char szTip[64];
};

bool Shell_NotifyIconA(uint32_t message, const NOTIFYICONDATAA* data);

}  // namespace platform
