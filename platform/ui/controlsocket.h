// The control socket: a way into a running program's windows from outside,
// for tests, scripts and people (`qzroot ui`).
//
// Callers rely on:
// - A process with a top-level window listens on run/proc/<pid>.ui, a
//   stream socket under the runtime folder's rule (bound through the
//   folder's descriptor; a peer of another user id is closed at once); it
//   lives as long as the process (its lock is the process's).
// - One command per connection, one line of at most 4096 bytes; the answer
//   is text and the connection closes: "ok" (or the dump itself), or a line
//   "error WHAT". An over-long line or an unknown command gets an error and
//   changes nothing. Commands (the test API of platform/ui/testing.h):
//     dump                 the scene dump
//     snap FILE [HWND]     a PNG of the screen picture (or of one window) at
//                          the absolute path FILE
//     key KEYS             keys to the foreground window ("shift+Tab")
//     click ID             a click on the shown control with the id
//     command ID           the menu command of a window's menu bar
//     tab N                a click on tab N of the shown tab control
//     tray dblclick|rclick the tray icon gets a double or a right click
//     popup ID             the next (or the open) popup menu chooses ID
//     msgbox ANSWER        the box that waits for an answer takes it
//     close                the frame's close of the foreground window
//   Input commands answer once the program has taken the input (at most
//   2 s of the platform clock).
// - SendUiCommand connects to a process of the root, sends one command and
//   gives its answer; false with a message when it cannot.
#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

bool SendUiCommand(uint32_t pid, const std::string& command, std::string* answer, std::string* error);
// Runs one command as the socket would (for the socket's own thread and
// tests); the answer text.
std::string RunUiCommand(const std::string& line);
// Starts listening (once per system root); the layer calls it at the first
// top-level window.
void StartControlSocket();

// A PNG of the desktop's whole screen (the X display's root window); false
// with a message without a display.
bool CaptureDisplay(const std::string& path, std::string* error);

namespace hooks {
// Replaces the peer check of the control socket (null: the same user id).
void SetControlPeerCheck(bool (*check)(int socket));
}  // namespace hooks

}  // namespace platform::ui
