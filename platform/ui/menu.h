// Menus: menu bars and popups built from RT_MENU templates or by calls,
// their items' check, grey and check-mark bitmap state, the menu bar drawn
// under a window's caption, and popup menus.
//
// Callers rely on:
// - Menu handles are never reused within a process; a call with a dead
//   handle does nothing and returns 0 (or -1 where its answer is a state).
//   Menus are process-wide objects; their state may be changed from any
//   thread.
// - MF_BYCOMMAND finds the first item with the id, searching popups
//   depth first; MF_BYPOSITION counts from 0. InsertMenuA at position -1
//   (by position) or with an id that no item has appends.
// - CheckMenuItem and EnableMenuItem answer the previous state (MF_CHECKED
//   or MF_UNCHECKED; MF_ENABLED, MF_GRAYED or MF_DISABLED), -1 for no such
//   item. GetMenuState answers the item's flags; for a popup, its item count
//   in bits 8 to 15.
// - DeleteMenu destroys a removed popup; DestroyMenu destroys a menu and
//   its popups. A window's menu bar is destroyed with the window.
// - SetMenu gives a top-level window its menu bar (the client area shrinks
//   by the bar, WM_SIZE follows); the bar shows the menu as it is at
//   SetMenu and DrawMenuBar.
// - Choosing an item (by mouse or the test API) sends WM_MENUSELECT
//   (MAKEWPARAM(id, flags | MF_HILITE), the menu; a popup is named by its
//   position) for each level, then WM_MENUSELECT (0xFFFF in the high word,
//   null menu) as the menu closes; an enabled item then gives the owner
//   WM_COMMAND (its id, 0) as a posted message, a grey or disabled one
//   nothing.
// - TrackPopupMenu: without a desktop the choice queued by the test API
//   (platform/ui/testing.h) is taken, else none; with TPM_RETURNCMD it
//   answers the chosen id (0 for none) and posts nothing, otherwise it
//   answers non-zero when an item was chosen.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menutemplate.h"
#include "platform/ui/window.h"

namespace platform {

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreateMenu();
HMENU CreatePopupMenu();
HMENU LoadMenuA(HINSTANCE instance, uint16_t id);
bool DestroyMenu(HMENU menu);
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
bool InsertMenuA(HMENU menu, UINT position, UINT flags, uintptr_t idOrPopup, const char* text);
bool AppendMenuA(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text);
bool DeleteMenu(HMENU menu, UINT position, UINT flags);
bool RemoveMenu(HMENU menu, UINT position, UINT flags);
uint32_t CheckMenuItem(HMENU menu, UINT id, UINT flags);
int EnableMenuItem(HMENU menu, UINT id, UINT flags);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringA(HMENU menu, UINT id, char* buffer, int size, UINT flags);
bool SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
bool DrawMenuBar(HWND window);
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

}  // namespace platform
