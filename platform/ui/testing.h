// Looking into and driving the windows of this process: what tests, the
// control socket and people use.
//
// Callers rely on:
// - Input goes through the queue of the thread that owns the window under
//   the point (mouse) or the foreground window (keys; the calling thread's
//   when there is none), as a user's would: that thread takes it with
//   GetMessage or PeekMessage (after posted messages, before paints), so a
//   test pumps its queue after injecting. Points are screen coordinates.
// - Keys takes names separated by blanks, each optionally after modifiers
//   joined by '+' ("shift+Tab", "alt+c"): Tab, Return (Enter), Escape (Esc),
//   space, BackSpace, Delete, Left, Right, Up, Down, Home, End, Prior
//   (PageUp), Next (PageDown), F1 to F12, a letter or a digit; modifiers
//   shift, ctrl, alt. Each key goes down and up, the modifiers around it.
//   An unknown name injects nothing and gives false.
// - ClickControl clicks the centre of the shown control with the id under
//   the window (any depth); false when there is none.
// - ChooseMenuCommand chooses an item of the window's menu bar (see
//   platform/ui/menu.h for the messages); false when it has no such item
//   or the item is grey. QueuePopupChoice queues the answer of the next
//   TrackPopupMenu without a desktop.
// - FrameCommand posts WM_SYSCOMMAND (SC_MINIMIZE, SC_RESTORE, SC_CLOSE),
//   as the frame's buttons do.
// - AnswerHeldBox answers the innermost box that waits for an answer; an
//   answer the box has no button for ends it with 0.
// - The scene dump is text, one line per item (docs/ui.md has its
//   format). Pictures are PNG files of a top-level window's surface (with
//   its classic frame) or of the screen.
// - PumpMessages handles what the calling thread's queue holds now
//   (offering each message to the given dialogs first, as a program's loop
//   does) until nothing is ready; a quit message stops it and is posted
//   again. It returns the number of messages handled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/surface.h"
#include "platform/ui/window.h"

namespace platform::ui::testing {

void MouseMove(POINT screen);
void MouseButton(POINT screen, bool right, bool down);
void Click(POINT screen);
void DoubleClick(POINT screen);
void RightClick(POINT screen);
bool ClickControl(HWND window, int id);
void KeyDown(int virtualKey);
void KeyUp(int virtualKey);
bool Keys(const std::string& keys);
bool ChooseMenuCommand(HWND window, UINT id);
void QueuePopupChoice(UINT id);
bool FrameCommand(HWND window, WPARAM command);
// The tray icon with the id (0: the first) gets a double click or a right
// click; false when there is none.
bool TrayDoubleClick(UINT id = 0);
bool TrayRightClick(UINT id = 0);
bool AnswerHeldBox(int answer);
bool AnswerHeldBox(const std::string& answer);  // "ok", "cancel", "yes", "no"

std::string SceneDump();
// The surface of a top-level window (null for none); owner thread only.
const Surface* WindowSurface(HWND window);
bool WriteWindowPng(HWND window, const std::string& path, std::string* error);
bool WriteScreenPng(const std::string& path, std::string* error);

int PumpMessages(const std::vector<HWND>& dialogs = {});

}  // namespace platform::ui::testing
