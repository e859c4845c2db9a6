#include <array>

#include "platform/clock.h"
#include "platform/log.h"
#include "status/courier/courier.h"
#include "status/courier/store.h"
#include "status/courier/watches.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace courier {

using namespace platform;

namespace {
// Reads one message of slot `index` into a zeroed buffer; its bytes, or
// empty when none waits.
common::Bytes ReadSlot(int index, std::array<uint8_t, qzstatus::kMaxSlotMessage>* buffer) {
  buffer->fill(0);
  uint32_t length = 0;
  if (qzstatus::ReadSlotMessage(*buffer, TheCourier().slots[index], &length) != 1) return {};
  return common::Bytes(buffer->data(), length);
}

bool NothingLeft() { return WatchListEmpty() && !TheCourier().rosterUp; }

// Timer 82 runs while inkwatch watches a port (it starts with the first
// watch and stops with the last).
void FollowRequester(HWND window) {
  CourierState& s = TheCourier();
  const bool watches = InkwatchWatches();
  if (watches && !s.requesterCheck) {
    SetTimer(window, kTimerRequesterCheck, kRequesterCheckMs, nullptr);
    s.requesterCheck = true;
    s.requesterMissed = 0;
  } else if (!watches && s.requesterCheck) {
    KillTimer(window, kTimerRequesterCheck);
    s.requesterCheck = false;
    s.requesterMissed = 0;
  }
}

// Whether a slot has a live reader: it opens for writing (nothing is
// written).
bool SlotHasReader(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// One look of timer 82: inkwatch's watches end after kRequesterMissedChecks
// looks in a row found COMtosm without a reader.
void CheckRequester(HWND window) {
  CourierState& s = TheCourier();
  FollowRequester(window);
  if (!s.requesterCheck) return;
  if (SlotHasReader(qzstatus::kComToSm)) {
    if (s.requesterMissed != 0) {
      QZ_LOG("courier", "tick %u: COMtosm has a reader again after %d looks without one", GetTickCount(),
             s.requesterMissed);
    }
    s.requesterMissed = 0;
    return;
  }
  ++s.requesterMissed;
  QZ_LOG("courier", "tick %u: COMtosm has no reader (look %d of %d)", GetTickCount(), s.requesterMissed,
         kRequesterMissedChecks);
  if (s.requesterMissed < kRequesterMissedChecks) return;
  QZ_LOG("courier", "tick %u: COMtosm has had no reader for %d looks: inkwatch's watches end", GetTickCount(),
         s.requesterMissed);
  const int nothingLeft = EndInkwatchWatches();
  FollowRequester(window);
  if (nothingLeft != 0) SendMessageA(window, kMsgEndCheck, 0, 0);
}

// One look of timer 83: a start whose starter never asked anything and
// whose reply slot has had no reader for kRequesterMissedChecks looks ends
// as an idle one does. A watch or the printer list stops the looks: the
// usual ends hold from then on.
void CheckStarter(HWND window) {
  CourierState& s = TheCourier();
  if (!s.starterCheck) return;
  if (!NothingLeft()) {
    KillTimer(window, kTimerStarterCheck);
    s.starterCheck = false;
    return;
  }
  const char* reply = s.mode == kModeRoster ? qzstatus::kComToLst : qzstatus::kComToSm;
  if (SlotHasReader(reply)) {
    s.starterMissed = 0;
    return;
  }
  ++s.starterMissed;
  QZ_LOG("courier", "tick %u: nothing asked and %s has no reader (look %d of %d)", GetTickCount(), reply,
         s.starterMissed, kRequesterMissedChecks);
  if (s.starterMissed < kRequesterMissedChecks) return;
  KillTimer(window, kTimerStarterCheck);
  s.starterCheck = false;
  SendMessageA(window, kMsgEndCheck, 0, 0);
}
}  // namespace

LRESULT CourierWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CourierState& s = TheCourier();
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer;
  switch (message) {
    case WM_CREATE: s.monitor = LoadPortMonitor(); return 0;
    case kMsgSmSlot: {
      s.posted[0] = 0;
      common::Bytes m = ReadSlot(0, &buffer);
      if (!m.empty()) HandleStatusMonitorMessage(window, m);
      FollowRequester(window);
      return 0;
    }
    case kMsgLmSlot: {
      KillTimer(window, kTimerEndCheck);
      s.posted[1] = 0;
      common::Bytes m = ReadSlot(1, &buffer);
      if (!m.empty()) HandleLanguageMonitorMessage(window, m);
      return 0;
    }
    case kMsgLstSlot: {
      KillTimer(window, kTimerRosterRetry);
      s.posted[2] = 0;
      common::Bytes m = ReadSlot(2, &buffer);
      if (!m.empty() && HandleRosterMessage(window, m) == 0) {
        // The request must wait: keep it (whole, 1024 bytes) for timer 81.
        // (The tick is logged before the timer starts, as the retry's is,
        // so the log never shows less than the timer's period between them.)
        s.keptRosterRequest = buffer;
        QZ_LOG("courier", "tick %u: the roster request waits", GetTickCount());
        SetTimer(window, kTimerRosterRetry, kRosterRetryMs, nullptr);
      }
      return 0;
    }
    case kMsgEndCheck: SetTimer(window, kTimerEndCheck, kEndCheckMs, nullptr); return 0;
    case WM_TIMER:
      if (wParam == kTimerEndCheck) {
        KillTimer(window, kTimerEndCheck);
        if (NothingLeft()) {
          QZ_LOG("courier", "nothing left: closing");
          DestroyWindow(window);
        }
      } else if (wParam == kTimerRosterRetry) {
        KillTimer(window, kTimerRosterRetry);
        QZ_LOG("courier", "tick %u: the kept roster request again", GetTickCount());
        if (HandleRosterMessage(window, s.keptRosterRequest) == 0) {
          SetTimer(window, kTimerRosterRetry, kRosterRetryMs, nullptr);
        }
      } else if (wParam == kTimerRequesterCheck) {
        CheckRequester(window);
      } else if (wParam == kTimerStarterCheck) {
        CheckStarter(window);
      }
      return 0;
    case WM_DESTROY:
      if (NothingLeft()) PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION: ResetStatusFlags(0); return 1;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace courier
