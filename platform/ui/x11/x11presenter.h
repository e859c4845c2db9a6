// The desktop presenter's class and what it keeps for the X windows,
// popup menu and tray icons it shows (internal to platform/ui/x11). Its
// members are defined by concern: x11presenter.cpp (the X connection and
// the X windows of the layer's top-level windows), pixels.cpp (pixels to
// the screen), events.cpp (X events to the layer's input), popup.cpp
// (popup menus) and traydock.cpp (tray icons); screencapture.cpp reads the
// screen on a connection of its own.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/src/presenter.h"

namespace platform::ui::detail {

// What the X windows of the layer's windows and the popup menu listen to.
constexpr long kEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         KeyReleaseMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;

// A top-level window of the layer and its X window.
struct XWin {
  HWND hwnd = nullptr;
  ::Window xw = 0;
  uint32_t tid = 0;
  bool managed = true;  // has a caption: the window manager's
  RECT content{};       // the part shown, in the layer window's coordinates
  POINT origin{};       // where the content's top-left is on the screen
  bool mapped = false;
  bool iconic = false;  // iconic as the layer wants it
  bool wantFocus = false;
  RECT expose{};  // to push again (surface coordinates)
};

// A tray icon as an XEmbed window.
struct XTray {
  UINT id = 0;
  HWND owner = nullptr;
  ::Window xw = 0;
  bool docked = false;
  HICON icon = nullptr;
  std::string tip;
  uint32_t lastPress = 0;
  bool pressed = false;
};

// The popup menu up, if any.
struct Popup {
  bool active = false;
  ::Window xw = 0;
  HMENU menu = nullptr;
  Surface surface;
  int highlight = -1;
  UINT chosen = 0;
  bool done = false;
  POINT at{};
  bool ignoreFirstRelease = false;
  uint32_t thread = 0;  // the thread whose modal loop runs the menu
};

class X11Presenter : public Presenter {
 public:
  // x11presenter.cpp: the X connection and the X windows of the layer's top-level windows.
  explicit X11Presenter(Display* d);
  const char* Name() const override { return "x11"; }
  bool Desktop() const override { return true; }
  void Shown(HWND hwnd, bool shown) override;
  void Iconic(HWND hwnd, bool iconic) override;
  void Destroyed(HWND hwnd) override;
  void Moved(HWND hwnd) override;
  void Title(HWND hwnd) override;
  void Icon(HWND hwnd) override;
  void Topmost(HWND hwnd) override;
  void Foreground(HWND hwnd) override;
  bool ScreenSize(int* width, int* height) override;
  bool WorkArea(RECT* area) override;
  void DumpState(std::vector<std::string>& lines) override;

  // pixels.cpp: pixels to the screen.
  void Present(uint32_t tid) override;

  // events.cpp: X events to the layer's input.
  int WaitDescriptor(uint32_t tid) override;
  void DescriptorReady(uint32_t) override;
  void Poll(uint32_t) override;
  bool CursorPos(POINT* point) override;

  // popup.cpp: popup menus.
  UINT TrackPopup(HMENU menu, UINT flags, POINT at, HWND owner) override;
  void ChoosePopup(UINT id) override;

  // traydock.cpp: tray icons.
  bool TrayClick(UINT id, bool) override;
  void TrayChanged() override;

 private:
  // x11presenter.cpp
  XWin* Find(HWND hwnd);
  bool WindowManager();
  void Layout(XWin& w);
  void SizeHints(XWin& w, int width, int height);
  XWin& Ensure(HWND hwnd);
  void Map(XWin& w);
  void Focus(XWin& w);
  void SetTitle(XWin& w);
  void SetIcon(XWin& w);
  void SetStateProperty(XWin& w);

  // pixels.cpp
  void Put(const Surface& s, ::Window xw, const RECT& part, const RECT& content);
  static unsigned long Scale(uint32_t channel, unsigned long mask);

  // events.cpp
  POINT ScreenPoint(const XWin& w, int x, int y);
  static int VirtualKey(KeySym k);
  void WindowEvent(XWin& w, const XEvent& e);
  bool WmIconic(::Window xw);
  void Drain();

  // popup.cpp
  void Wake();
  void EndPopupLoop();
  void PopupEvent(const XEvent& e);

  // traydock.cpp
  void Dock(XTray& t);
  void DrawTrayIcon(XTray& t);
  void ShowTip(XTray& t, int x, int y);
  void HideTip();
  void TrayEvent(XTray& t, const XEvent& e);

  Display* dpy_;
  int screen_ = 0;
  ::Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  GC gc_ = nullptr;
  std::recursive_mutex lock_;
  std::map<HWND, XWin> wins_;
  std::map<::Window, HWND> byX_;
  std::vector<XTray> trays_;
  std::vector<std::pair<HWND, POINT>> moves_;
  HWND pendingActivate_ = nullptr;
  Popup popup_;
  ::Window tip_ = 0;
  std::string tipText_;
  Atom wmProtocols_, wmDelete_, wmState_, wmChangeState_, netWmName_, netWmIcon_, netWmState_, netWmStateAbove_,
      netActive_, netWorkArea_, netSupportingCheck_, netWmType_, netWmTypeDialog_, netWmTypeNormal_, netWmPid_, utf8_,
      manager_, trayOpcode_, xembedInfo_, traySelection_;
};

}  // namespace platform::ui::detail
