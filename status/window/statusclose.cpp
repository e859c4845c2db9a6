// The status window's close: a user's close, which ends the program or
// hides the window while watched ports remain, and the close after a job,
// with the job-end handshake that leads to it and the watch restarted.
#include <cstring>

#include "status/window/display.h"
#include "status/window/frame.h"
#include "status/window/statuswindow.h"

namespace inkwatch {

using namespace platform;

namespace {

// The watch of a port restarted after a job or a close.
void RestartWatch(MonitoredPort* r) {
  State& s = TheInkwatch();
  r->watched = 1;
  const bool elsewhere = s.current == nullptr || std::strcmp(r->remembered.port, s.current->port) != 0;
  s.displayHold = elsewhere ? 1 : 0;
  Request request = r->remembered;
  StartPortMonitoring(&request, 0);
  s.displayHold = 0;
  SetJobControlsState(s.current != nullptr ? s.current->watched : 0);
  if (MonitoredPort* again = FindMonitoredPort(request.port)) again->jobEndHalves = {0, 0};
}

}  // namespace

void OnJobEndA(HWND window, const QzsNamesPair* pair) {
  State& s = TheInkwatch();
  MonitoredPort* r = pair != nullptr ? FindMonitoredPort(pair->port) : nullptr;
  if (r == nullptr) return;
  r->jobEndHalves[1] = 1;
  if (r->requested == 0) return;
  if (s.closePending != 0) {
    r->watched = 1;
    s.autoClose = 1;
    PostMessageA(window, WM_CLOSE, 0, 0);
  } else if (r->jobEndHalves[0] != 0 || r->watched != 0) {
    CallJobEnd(r->port);
    RestartWatch(r);
  }
}

void OnJobEndB(HWND window, const char* port) {
  State& s = TheInkwatch();
  MonitoredPort* r = FindMonitoredPort(port);
  if (r == nullptr) return;
  r->jobEndHalves[0] = 1;
  if (r->requested == 0 || r->jobEndHalves[1] == 0) return;
  r->watched = 1;
  s.autoClose = 0;
  s.closeRecord = r;
  s.closeRecordFlag = 1;
  CallJobEnd(r->port);
  SetTimer(window, kTimerClose, kCloseMs, nullptr);
}

void OnClose(HWND window) {
  State& s = TheInkwatch();
  MonitoredPort* r = nullptr;
  if (s.closeRecordFlag != 0) {
    r = s.closeRecord;
    s.closeRecordFlag = 0;
  } else {
    r = s.current;
  }
  if (r == nullptr) return;
  if (s.autoClose == 0) {
    // A user's close: the watched ports close; the window stays hidden while
    // ports that are only reported remain.
    KillTimer(window, kTimerBlink);
    if (CloseAllPorts() == 1) {
      CloseStatusWindow();
      return;
    }
    SetTimer(window, kTimerBlink, kBlinkMs, nullptr);
    if (s.dialogsSuppressed == 0) HideStatusWindow(window);
    s.closePending = 1;
    if (s.current != nullptr) CallComCloseCheck(s.current->port);
    return;
  }
  // A close after a job (timer 2 or the job end while closing).
  KillTimer(window, kTimerClose);
  KillTimer(window, kTimerBlink);
  s.autoClose = 0;
  if (r->requested == 0) {
    UpdatePrinterMenu(0, r);
    UnlinkPort(r->port);
    CloseStatusWindow();
    return;
  }
  if (s.closePending != 0) {
    s.closePending = 0;
    if (CloseAllPorts() == 1) {
      CloseStatusWindow();
      return;
    }
    SetTimer(window, kTimerBlink, kBlinkMs, nullptr);
    HideStatusWindow(window);
    s.closePending = 1;
    return;
  }
  if (s.versionMismatch != 0 || (r->jobEndHalves[0] != 0 && r->jobEndHalves[1] != 0)) RestartWatch(r);
  SetTimer(window, kTimerBlink, kBlinkMs, nullptr);
}

}  // namespace inkwatch
