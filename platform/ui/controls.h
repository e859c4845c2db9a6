// The controls the layer draws itself, in a classic look: STATIC, BUTTON,
// EDIT and the tab control (SysTabControl32); WM_NOTIFY's header.
//
// Callers rely on:
// - STATIC: text (SS_LEFT, SS_CENTER, SS_RIGHT wrap words as the
//   multi-line EDIT does; SS_LEFTNOWORDWRAP and SS_SIMPLE keep one line;
//   '&' marks a mnemonic unless SS_NOPREFIX; a text wider than the control
//   is cut at its edge, unless SS_ENDELLIPSIS: then its first line alone,
//   ending in "..." where cut, ui::EndEllipsis), icons (SS_ICON, STM_SETICON;
//   the control takes the icon's size), bitmaps (SS_BITMAP, STM_SETIMAGE),
//   rectangles, frames and etched lines; mouse clicks pass through to the
//   window below unless SS_NOTIFY (then STN_CLICKED). SS_SUNKEN adds
//   WS_EX_STATICEDGE.
// - BUTTON: push buttons (BS_DEFPUSHBUTTON draws the default frame, read
//   from the style at every paint), check boxes (BS_CHECKBOX,
//   BS_AUTOCHECKBOX toggling on a click), group boxes (transparent to the
//   mouse). A click (mouse down and up inside, Space down and up, BM_CLICK)
//   sends WM_COMMAND BN_CLICKED to the parent; mouse down and Space focus
//   the button. BM_GETCHECK, BM_SETCHECK, BM_GETSTATE, BM_SETSTATE,
//   BM_SETSTYLE.
// - EDIT: read only (typing changes nothing); a margin of 2 pixels left and
//   right; one line vertically centred, or with ES_MULTILINE lines broken
//   by ui::WrapText at the client width less the margins, one font height
//   apart from the top. EM_GETLINECOUNT is the number of those lines and
//   EM_LINEINDEX(n) the first character of line n (-1 past the end; -1 as
//   n is the caret's line, the first). ES_READONLY and disabled boxes are
//   drawn on COLOR_BTNFACE, others on COLOR_WINDOW. WM_GETDLGCODE answers
//   DLGC_WANTCHARS, DLGC_HASSETSEL and DLGC_WANTARROWS, so Tab and Enter
//   stay the dialog's. A mouse click focuses it.
// - SysTabControl32: with h the font's tmHeight, the tab row is h + 6
//   pixels high starting 2 pixels down; a tab is its text's width + 12
//   wide, the first 2 pixels in; the selected one stands 2 pixels out on
//   every side but the bottom. The body's frame starts under the row, and
//   TCM_ADJUSTRECT FALSE turns a window rectangle into the display area
//   {left + 4, top + h + 12, right - 4, bottom - 4}; TRUE does the inverse.
//   The first tab inserted is selected; TCM_DELETEITEM of the selected tab
//   leaves none selected (-1), of one before it keeps the same tab
//   selected. TCM_SETCURSEL sends no notification; a click on another tab
//   or the Left and Right arrow keys send TCN_SELCHANGING (a non-zero
//   answer keeps the selection) and then TCN_SELCHANGE to the parent. A
//   click focuses the control. WM_SETFONT changes the row height. WM_NOTIFY
//   and WM_COMMAND from its children (pages, views) go on to its parent.
// - InitCommonControls registers nothing more (every class of the layer is
//   registered when the program starts); it is there for the programs.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace platform {

inline constexpr const char* WC_STATIC = "STATIC";
inline constexpr const char* WC_BUTTON = "BUTTON";
inline constexpr const char* WC_EDIT = "EDIT";
inline constexpr const char* WC_TABCONTROLA = "SysTabControl32";

struct NMHDR {
  HWND hwndFrom;
  uintptr_t idFrom;
  UINT code;
};

// Buttons.
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
inline constexpr UINT BST_PUSHED = 4;
inline constexpr UINT BST_FOCUS = 8;
inline constexpr uint32_t BS_TYPEMASK = 0x0F;

// Statics.
inline constexpr uint16_t STN_CLICKED = 0;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr uint32_t SS_TYPEMASK = 0x1F;

// Edit boxes.
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
inline constexpr UINT EM_SETREADONLY = 0x00CF;

// Tab control.
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr UINT TCM_GETITEMA = TCM_FIRST + 5;
inline constexpr UINT TCM_SETITEMA = TCM_FIRST + 6;
inline constexpr UINT TCM_INSERTITEMA = TCM_FIRST + 7;
inline constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
inline constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
inline constexpr UINT TCM_HITTEST = TCM_FIRST + 13;
inline constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_IMAGE = 0x0002;
inline constexpr UINT TCIF_PARAM = 0x0008;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);
inline constexpr UINT TCHT_NOWHERE = 1;
inline constexpr UINT TCHT_ONITEM = 6;

struct TCITEMA {
  UINT mask;
  uint32_t dwState;
  uint32_t dwStateMask;
  char* pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

struct TCHITTESTINFO {
  POINT pt;
  UINT flags;
};

void InitCommonControls();

}  // namespace platform
