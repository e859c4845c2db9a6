/*
 * Shows and hides the status window and sends language-monitor notices by port. ShowStatusWindow
 * makes the window topmost first, picks the show state from the reason, and drops topmost again
 * unless AlwaysTop is 1. HideStatusWindow also destroys the about box and the cancel dialog. It
 * re-enables and refocuses the window and notifies the current port when the cancel dialog was
 * open.
 */
#include "status/window/frame.h"

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

void SendLmNotice(uint16_t code, const char* port) {
  if (port == nullptr) return;
  MonitoredPort* r = FindMonitoredPort(port);
  // The record's portKey is used when it is non-empty; an unmonitored port or an empty key falls
  // back to the given name.
  const char* key = r != nullptr && r->portKey[0] != '\0' ? r->portKey : port;
  qzstatus::SendLmCommand(code, key, qzstatus::kSmToLmTail);
}

void ShowStatusWindow(int reason) {
  State& s = TheInkwatch();
  HWND w = s.statusWindow;
  if (w == nullptr) return;
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  auto showNormal = [&] {
    ShowWindow(w, SW_SHOWNORMAL);
    if (s.currentPage != nullptr) ShowWindow(s.currentPage, SW_SHOWNORMAL);
  };
  if (reason == 8) {
    showNormal();
  } else if (s.options.printing == 1 && (reason == 1 || reason == 2)) {
    // Reasons 1 and 2 only restore a hidden or minimised window, and only while the Printing
    // option is 1.
    if (!IsWindowVisible(w) || IsIconic(w)) showNormal();
  } else if (reason == 4) {
    if (s.requestMode == 0) HideStatusWindow(w);
  } else if (!IsWindowVisible(w)) {
    ShowWindow(w, SW_MINIMIZE);
    if (s.currentPage != nullptr) ShowWindow(s.currentPage, SW_MINIMIZE);
  }
  if (s.options.alwaysTop != 1) SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void HideStatusWindow(HWND window) {
  State& s = TheInkwatch();
  ShowWindow(window, SW_HIDE);
  if (s.aboutBox != nullptr) {
    DestroyWindow(s.aboutBox);
    s.aboutBox = nullptr;
  }
  if (s.cancelDialog != nullptr) {
    DestroyWindow(s.cancelDialog);
    s.cancelDialog = nullptr;
    EnableWindow(window, true);
    SetFocus(window);
    if (s.current != nullptr) SendLmNotice(qzstatus::lmnotice::kCancelDismissed, s.current->port);
  }
}

}  // namespace inkwatch
