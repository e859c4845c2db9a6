// Message boxes and help calls, one mechanism for every program.
//
// Callers rely on:
// - MessageBoxA (owner or none; MB_OK, MB_OKCANCEL, MB_YESNO; the hand,
//   question, exclamation and asterisk icons; MB_DEFBUTTON2) answers IDOK,
//   IDCANCEL, IDYES or IDNO, from the first of:
//   1. the script QZ_MSGBOX_SCRIPT names: the Nth box of the process takes
//      its Nth line (blank lines and lines starting with '#' do not
//      count): "yes", "no", "ok" or "cancel", optionally followed by
//      "after MS" (the box stays up that many milliseconds of the platform
//      clock, then takes the answer); or "hold" (up until the test API or
//      `qzroot ui PID msgbox ANSWER` answers it). A script that has run
//      out, a line that is none of these, and an answer the box has no
//      button for give 0 (the box was not shown), never a guess;
//   2. on a desktop, the user, in a real dialog;
//   3. without one, the terminal, when standard input is one (the box is
//      written to standard error and a line read: y, yes, n, no, o, ok, c
//      or cancel, the first letters enough; end of input gives 0);
//   4. otherwise 0.
//   Other button sets give 0.
// - While a box is up its owner's top-level window is disabled and a
//   nested loop keeps dispatching sent and posted messages, paints and
//   timers; the box is a layer dialog (in pictures and the scene dump).
//   A quit message ends the box with 0 and is posted again.
// - Every box goes to the debugger log (platform/log.h) as one line when it
//   is answered: owner, caption, text, buttons, icon and answer.
// - WinHelpA shows nothing (there is no help viewer); it writes the call to
//   the debugger log and the scene dump, and answers TRUE.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

namespace platform {

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_FINDER = 0x000B;

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
bool WinHelpA(HWND window, const char* helpFile, UINT command, uintptr_t data);

namespace hooks {
// Reads QZ_MSGBOX_SCRIPT again at the next box, from its first line.
void ReloadMessageBoxScript();
}  // namespace hooks

}  // namespace platform
