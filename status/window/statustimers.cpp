// The status window's timers: portcourier's retry after a watch request
// went unanswered, the printer picture's blink, and the close after a job.
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "status/shared/codes.h"
#include "status/window/display.h"
#include "status/window/statuswindow.h"

namespace inkwatch {

using namespace platform;

// A one-shot retry: the timer is killed at the end whatever happens. Only when StartCourier
// returns 1 does it wait for the courier and resend the start request for the current record's
// remembered request. The request is sent only if BuildWatchRequest produced a non-empty block.
void OnCourierTimer(HWND window) {
  State& s = TheInkwatch();
  if (qzstatus::StartCourier(&s.link) == 1) {
    qzstatus::WaitCourierReady(&s.link);
    if (s.current != nullptr) {
      std::vector<uint8_t> block;
      const Request& r = s.current->remembered;
      if (BuildWatchRequest(r, &block) > 0) {
        SendWatch(qzstatus::watch::kStart, r, block);
      }
    }
  }
  KillTimer(window, kTimerCourier);
}

// Only the listed values of word 1 of recordA flip blinkPhase; any other value leaves the phase as
// it is. The printer picture is repainted only when the first tab is selected and a page exists.
void OnBlinkTimer() {
  MonitoredPort* r = TheInkwatch().current;
  if (r == nullptr) return;
  switch (RecordWord(r->recordA, 1)) {
    case 4:
    case 7:
    case 8:
    case 9:
    case 56:
    case 71:
    case 350:
    case 351:
      r->blinkPhase = r->blinkPhase != 0 ? 0 : 1;
      if (SelectedTab() == 0 && TheInkwatch().currentPage != nullptr) {
        if (HWND picture = GetDlgItem(TheInkwatch().currentPage, ctl::kPrinterPicture)) {
          InvalidateRect(picture, nullptr, true);
          UpdateWindow(picture);
        }
      }
      break;
    default: break;
  }
}

// The about box goes first. SC_CLOSE goes through DefWindowProc to WM_CLOSE. Because the message
// is posted, autoClose is already 1 when OnClose runs, so it takes the after-job path, which kills
// this timer.
void OnCloseTimer(HWND window) {
  DestroyAboutBox(window);
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  TheInkwatch().autoClose = 1;
}

}  // namespace inkwatch
