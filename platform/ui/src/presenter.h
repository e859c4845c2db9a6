// The seam between the layer's model of windows and what shows it: the
// presenter, one for the process (ThePresenter), chosen at the first use.
// "none" (no desktop: the model and its surfaces are all there is) takes
// every member's default below; the desktop presenter (x11/x11presenter.h)
// shows each shown top-level window as a window of the desktop and feeds
// the desktop's input back into the layer. Internal to platform/ui.
//
// Presenters rely on:
// - No call comes with LayerLock() held, so a presenter may take it (the
//   layer's readers, such as TrayIcons, do) under a lock of its own.
// - A call naming a window comes on that window's owner thread (the one
//   thread that touches its UiWindow), between Created and Destroyed.
//   Shown, Iconic, Moved, Title, Icon, Topmost and Foreground name
//   top-level windows only; Created and Destroyed name every window.
// - A call naming a thread (`tid`) comes on that thread while it looks or
//   waits for messages; several threads may be handed the same descriptor.
// - The other members come on any thread.
// - A presenter feeds the model from outside only: input by QueueInput,
//   posted messages and WakeThreadQueue (which it may do under a lock of
//   its own), anything else by OnOwnerThread, with no lock of its own held
//   then (nor while it dispatches messages, as TrackPopup does).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rect.h"
#include "platform/ui/surface.h"
#include "platform/windowcore.h"

namespace platform::ui::detail {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The presenter's name, for the log and the scene dump ("none", "x11").
  virtual const char* Name() const = 0;
  // The window's UiWindow is hung on its record; nothing of it is shown
  // yet.
  virtual void Created(HWND) {}
  // The last call naming the window: the presenter lets go of all it holds
  // for it.
  virtual void Destroyed(HWND) {}
  // The window is to be seen (visible and not iconic) or not.
  virtual void Shown(HWND, bool /*shown*/) {}
  // The window was minimised (true) or restored (false); true again when
  // WM_QUERYOPEN refused a restore the desktop may already have made.
  virtual void Iconic(HWND, bool /*iconic*/) {}
  // The window's rectangle changed (moved, sized or both).
  virtual void Moved(HWND) {}
  // The window's text (its caption) changed.
  virtual void Title(HWND) {}
  // The window's class icon changed.
  virtual void Icon(HWND) {}
  // The window's place in the top-level z-order or its WS_EX_TOPMOST
  // changed.
  virtual void Topmost(HWND) {}
  // The window became the foreground window (activated, or a message box
  // brought up).
  virtual void Foreground(HWND) {}
  // The dirty rectangles of the thread's windows are to reach the screen
  // (asked whenever the thread has nothing left to paint). UiWindow::dirty
  // of each top-level window of the thread is the presenter's to clear as
  // it shows it.
  virtual void Present(uint32_t /*tid*/) {}
  // A descriptor the thread's message wait watches besides its queue, -1
  // for none (asked before each wait that no message box's descriptor
  // takes). Input already read and waiting is the presenter's to signal by
  // WakeThreadQueue(tid).
  virtual int WaitDescriptor(uint32_t /*tid*/) { return -1; }
  // Handles the events already read from the desktop, if any (asked each
  // time the thread looks for input).
  virtual void Poll(uint32_t /*tid*/) {}
  // The descriptor WaitDescriptor gave is readable.
  virtual void DescriptorReady(uint32_t /*tid*/) {}
  // True when a person sees the windows and may answer them (a message box
  // then waits for the user instead of answering at once).
  virtual bool Desktop() const { return false; }
  // The pointer's place on the screen, when the presenter knows it (false:
  // the layer's own).
  virtual bool CursorPos(POINT* /*point*/) { return false; }
  // A popup menu shown and tracked until the user chooses (the id) or
  // leaves it (0); without a desktop, 0 at once. Comes on the thread of
  // TrackPopupMenu (or of the menu bar's window), whose messages go on
  // being dispatched while it tracks.
  virtual UINT TrackPopup(HMENU /*menu*/, UINT /*flags*/, POINT /*at*/, HWND /*owner*/) { return 0; }
  // Chooses `id` in the popup menu up on the desktop, if one is (from the
  // control socket's thread; TrackPopup then returns `id`).
  virtual void ChoosePopup(UINT /*id*/) {}
  // The screen's size and work area when the presenter knows them (false:
  // QZ_UI_SCREEN's, else the default).
  virtual bool ScreenSize(int* /*width*/, int* /*height*/) { return false; }
  virtual bool WorkArea(RECT* /*area*/) { return false; }
  // What the presenter adds to the scene dump and the screen picture.
  virtual void DumpState(std::vector<std::string>& /*lines*/) {}
  virtual void DrawOnScreen(Surface& /*screen*/) {}
  // The tray icons changed (platform/ui/src/tray.h has them); comes on the
  // thread of Shell_NotifyIconA, after the change.
  virtual void TrayChanged() {}
  // A click on a docked tray icon, where the desktop has one. True when the
  // presenter delivered it; false leaves it to the layer, which posts the
  // owner's messages.
  virtual bool TrayClick(UINT /*id*/, bool /*right*/) { return false; }
};

// The process's presenter, chosen at the first call and kept for the
// process's life: "none" when QZ_UI is "none"; else the desktop's when
// QZ_UI is "x11" or DISPLAY names a display, and it opens; else "none".
Presenter& ThePresenter();

// The desktop presenter (x11/x11presenter.h) when the display opens; null
// otherwise.
std::unique_ptr<Presenter> MakeDesktopPresenter();

}  // namespace platform::ui::detail
