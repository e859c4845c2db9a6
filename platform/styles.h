// Window, dialog and control styles. One list serves the constants and the
// resource compiler's names for them (QZ_STYLE_NAMES).
#pragma once

#include <cstdint>

// Each entry is X(name, value), and one list feeds every expansion, so adding a style here gives
// it both a constant and a name. Equal values are allowed: WS_GROUP and WS_MINIMIZEBOX are both
// 0x00020000, and WS_TABSTOP, WS_MAXIMIZEBOX and WS_EX_CONTROLPARENT are all 0x00010000. Likewise
// the DS_, BS_, SS_ and ES_ values reuse the same low bits (0x0040 is DS_SETFONT, BS_ICON and
// ES_AUTOVSCROLL). A value therefore means something only in the style word of the window class
// that reads it.
#define QZ_STYLE_NAMES(X)              \
  X(WS_OVERLAPPED, 0x00000000u)        \
  X(WS_POPUP, 0x80000000u)             \
  X(WS_CHILD, 0x40000000u)             \
  X(WS_MINIMIZE, 0x20000000u)          \
  X(WS_VISIBLE, 0x10000000u)           \
  X(WS_DISABLED, 0x08000000u)          \
  X(WS_CLIPSIBLINGS, 0x04000000u)      \
  X(WS_CLIPCHILDREN, 0x02000000u)      \
  X(WS_MAXIMIZE, 0x01000000u)          \
  X(WS_CAPTION, 0x00C00000u)           \
  X(WS_BORDER, 0x00800000u)            \
  X(WS_DLGFRAME, 0x00400000u)          \
  X(WS_VSCROLL, 0x00200000u)           \
  X(WS_HSCROLL, 0x00100000u)           \
  X(WS_SYSMENU, 0x00080000u)           \
  X(WS_THICKFRAME, 0x00040000u)        \
  X(WS_GROUP, 0x00020000u)             \
  X(WS_TABSTOP, 0x00010000u)           \
  X(WS_MINIMIZEBOX, 0x00020000u)       \
  X(WS_MAXIMIZEBOX, 0x00010000u)       \
  X(WS_OVERLAPPEDWINDOW, 0x00CF0000u)  \
  X(WS_POPUPWINDOW, 0x80880000u)       \
  X(WS_EX_DLGMODALFRAME, 0x00000001u)  \
  X(WS_EX_NOPARENTNOTIFY, 0x00000004u) \
  X(WS_EX_TOPMOST, 0x00000008u)        \
  X(WS_EX_TRANSPARENT, 0x00000020u)    \
  X(WS_EX_TOOLWINDOW, 0x00000080u)     \
  X(WS_EX_WINDOWEDGE, 0x00000100u)     \
  X(WS_EX_CLIENTEDGE, 0x00000200u)     \
  X(WS_EX_CONTROLPARENT, 0x00010000u)  \
  X(WS_EX_STATICEDGE, 0x00020000u)     \
  X(WS_EX_APPWINDOW, 0x00040000u)      \
  X(DS_ABSALIGN, 0x0001u)              \
  X(DS_SYSMODAL, 0x0002u)              \
  X(DS_3DLOOK, 0x0004u)                \
  X(DS_FIXEDSYS, 0x0008u)              \
  X(DS_NOFAILCREATE, 0x0010u)          \
  X(DS_LOCALEDIT, 0x0020u)             \
  X(DS_SETFONT, 0x0040u)               \
  X(DS_MODALFRAME, 0x0080u)            \
  X(DS_NOIDLEMSG, 0x0100u)             \
  X(DS_SETFOREGROUND, 0x0200u)         \
  X(DS_CONTROL, 0x0400u)               \
  X(DS_CENTER, 0x0800u)                \
  X(DS_CENTERMOUSE, 0x1000u)           \
  X(DS_CONTEXTHELP, 0x2000u)           \
  X(BS_PUSHBUTTON, 0x0000u)            \
  X(BS_DEFPUSHBUTTON, 0x0001u)         \
  X(BS_CHECKBOX, 0x0002u)              \
  X(BS_AUTOCHECKBOX, 0x0003u)          \
  X(BS_RADIOBUTTON, 0x0004u)           \
  X(BS_3STATE, 0x0005u)                \
  X(BS_AUTO3STATE, 0x0006u)            \
  X(BS_GROUPBOX, 0x0007u)              \
  X(BS_AUTORADIOBUTTON, 0x0009u)       \
  X(BS_OWNERDRAW, 0x000Bu)             \
  X(BS_LEFTTEXT, 0x0020u)              \
  X(BS_ICON, 0x0040u)                  \
  X(BS_BITMAP, 0x0080u)                \
  X(BS_LEFT, 0x0100u)                  \
  X(BS_RIGHT, 0x0200u)                 \
  X(BS_CENTER, 0x0300u)                \
  X(BS_TOP, 0x0400u)                   \
  X(BS_BOTTOM, 0x0800u)                \
  X(BS_VCENTER, 0x0C00u)               \
  X(BS_MULTILINE, 0x2000u)             \
  X(BS_FLAT, 0x8000u)                  \
  X(SS_LEFT, 0x0000u)                  \
  X(SS_CENTER, 0x0001u)                \
  X(SS_RIGHT, 0x0002u)                 \
  X(SS_ICON, 0x0003u)                  \
  X(SS_BLACKRECT, 0x0004u)             \
  X(SS_GRAYRECT, 0x0005u)              \
  X(SS_WHITERECT, 0x0006u)             \
  X(SS_BLACKFRAME, 0x0007u)            \
  X(SS_GRAYFRAME, 0x0008u)             \
  X(SS_WHITEFRAME, 0x0009u)            \
  X(SS_SIMPLE, 0x000Bu)                \
  X(SS_LEFTNOWORDWRAP, 0x000Cu)        \
  X(SS_OWNERDRAW, 0x000Du)             \
  X(SS_BITMAP, 0x000Eu)                \
  X(SS_ETCHEDHORZ, 0x0010u)            \
  X(SS_ETCHEDVERT, 0x0011u)            \
  X(SS_ETCHEDFRAME, 0x0012u)           \
  X(SS_NOPREFIX, 0x0080u)              \
  X(SS_NOTIFY, 0x0100u)                \
  X(SS_CENTERIMAGE, 0x0200u)           \
  X(SS_SUNKEN, 0x1000u)                \
  X(SS_ENDELLIPSIS, 0x4000u)           \
  X(ES_LEFT, 0x0000u)                  \
  X(ES_CENTER, 0x0001u)                \
  X(ES_RIGHT, 0x0002u)                 \
  X(ES_MULTILINE, 0x0004u)             \
  X(ES_UPPERCASE, 0x0008u)             \
  X(ES_LOWERCASE, 0x0010u)             \
  X(ES_PASSWORD, 0x0020u)              \
  X(ES_AUTOVSCROLL, 0x0040u)           \
  X(ES_AUTOHSCROLL, 0x0080u)           \
  X(ES_NOHIDESEL, 0x0100u)             \
  X(ES_OEMCONVERT, 0x0400u)            \
  X(ES_READONLY, 0x0800u)              \
  X(ES_WANTRETURN, 0x1000u)            \
  X(ES_NUMBER, 0x2000u)

namespace platform {

// Turns each list entry into an inline constexpr uint32_t in namespace platform, so every
// translation unit that includes the header shares one definition. The helper macro is undefined
// right after use, so its name does not leak to includers.
#define QZ_STYLE_CONSTANT(name, value) inline constexpr uint32_t name = value;
// Expands the whole list here, once, inside namespace platform.
QZ_STYLE_NAMES(QZ_STYLE_CONSTANT)
#undef QZ_STYLE_CONSTANT

static_assert(WS_OVERLAPPEDWINDOW ==
              (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
// The combined styles are checked against their parts at compile time, so a change to one part
// without the other fails the build. The window above is 0x00C00000 | 0x00080000 | 0x00040000 |
// 0x00020000 | 0x00010000 = 0x00CF0000, and this one is 0x80000000 | 0x00800000 | 0x00080000 =
// 0x80880000. WS_CAPTION is itself WS_BORDER | WS_DLGFRAME.
static_assert(WS_POPUPWINDOW == (WS_POPUP | WS_BORDER | WS_SYSMENU));

}  // namespace platform
