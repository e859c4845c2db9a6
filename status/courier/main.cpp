#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/ui/icon.h"
#include "platform/winmain.h"
#include "status/courier/courier.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/sibling.h"
#include "status/courier/store.h"
#include "status/courier/watches.h"
#include "status/shared/codes.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace courier {

using namespace platform;

CourierState& TheCourier() {
  static CourierState state;
  return state;
}

namespace {
const char* const kSlotNames[kSlotCount] = {qzstatus::kSmToCom, qzstatus::kLmToCom, qzstatus::kLstToCom};

// The answer of a start that cannot serve: 770 to the language monitor's
// slot in mode 1, else 769 to the starter's reply slot (another portcourier
// serves it).
void AnswerCannotServe(int mode, const std::string& replyName) {
  if (mode == kModeLanguageMonitor) {
    qzstatus::SendLmCommand(qzstatus::ready::kSlotCannotRun, replyName, qzstatus::kComToLmTail);
  } else {
    qzstatus::SendSlotCode(qzstatus::ready::kSlotReady, nullptr, nullptr, mode);
  }
}

// A start that cannot serve for want of its files, said on standard error.
void SayStartFailure(const char* what, uint32_t error) {
  std::fprintf(stderr, "portcourier: %s cannot be made (%s, error %u): it ends\n", what,
               error == ERROR_HANDLE_DISK_FULL ? "no space left in the root" : "the root's files cannot be written",
               error);
}
}  // namespace

int OpenCourierSlots(int mode, const std::string& replyName) {
  CourierState& s = TheCourier();
  for (int i = 0; i < kSlotCount; ++i) {
    s.slots[i] = qzstatus::CreateStatusSlot(kSlotNames[i]);
    if (s.slots[i] == INVALID_HANDLE_VALUE) {
      const uint32_t error = GetLastError();
      QZ_LOG("courier", "cannot create %s (%u)", kSlotNames[i], error);
      // Another reader of the slot is the race of two starts (or a slot
      // held); anything else (a full disk) is said.
      if (error != ERROR_ALREADY_EXISTS) SayStartFailure("its slot", error);
      CloseCourierSlots();
      return 0;
    }
  }
  if (mode == kModeLanguageMonitor) {
    qzstatus::SendLmCommand(qzstatus::ready::kSlotReady, replyName, qzstatus::kComToLmTail);
  } else {
    qzstatus::SendSlotCode(qzstatus::ready::kSlotReady, nullptr, nullptr, mode);
  }
  return 1;
}

void CloseCourierSlots() {
  for (auto& h : TheCourier().slots) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
}

namespace {
// Sleeps until the window's queue or one of the open slots holds something;
// a wait the platform refuses falls back on looking again in 100 ms.
void WaitForInput() {
  CourierState& s = TheCourier();
  HANDLE slots[kSlotCount];
  uint32_t count = 0;
  for (HANDLE h : s.slots) {
    if (h != INVALID_HANDLE_VALUE) slots[count++] = h;
  }
  if (MsgWaitForMultipleObjects(count, slots, false, INFINITE, QS_ALLINPUT) == WAIT_FAILED) Sleep(100);
}
}  // namespace

int RunMainLoop() {
  CourierState& s = TheCourier();
  for (;;) {
    bool handled = false;
    MSG msg;
    // 1. One waiting window message.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, nullptr, 0, 0) == 0) return static_cast<int>(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      handled = true;
    }
    // The window destroyed from outside while ports are watched or the
    // printer list is up: no slot message could be handled any more, so
    // the program stops its watches and ends instead of looping blind.
    if (!IsWindow(s.window) && (!WatchListEmpty() || s.rosterUp)) {
      QZ_LOG("courier", "window gone with watches or the list %s: ending", s.rosterUp ? "up" : "down");
      StopAllWatches();
      s.rosterUp = false;
      return 0;
    }
    // 2. Announce each slot that holds a message, once until handled.
    for (int i = 0; i < kSlotCount; ++i) {
      if (s.slots[i] == INVALID_HANDLE_VALUE || s.posted[i] != 0) continue;
      uint32_t next = MAILSLOT_NO_MESSAGE;
      if (GetMailslotInfo(s.slots[i], nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE &&
          PostMessageA(s.window, kMsgSmSlot + static_cast<UINT>(i), 0, 0)) {
        s.posted[i] = 1;
      }
    }
    // 3. Nothing to do: wait until a message comes to the queue (a due
    // timer included) or to a slot not yet announced.
    if (!handled && s.posted[0] == 0 && s.posted[1] == 0 && s.posted[2] == 0) WaitForInput();
  }
}

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int) {
  CourierState& s = TheCourier();
  // 1. The command line.
  if (ParseCourierCommandLine(commandLine, &s.mode, &s.port, &s.alias) == 0) return 0;
  const std::string replyName = !s.alias.empty() ? s.alias : s.port;
  QZ_LOG("courier", "start mode %d port \"%s\" alias \"%s\"", s.mode, s.port.c_str(), s.alias.c_str());
  // 2. Another portcourier serves: answer for it and end.
  if (FindWindowA(kWindowClass, kWindowTitle) != nullptr) {
    QZ_LOG("courier", "another instance runs");
    AnswerCannotServe(s.mode, replyName);
    return 0;
  }
  // 3. The hidden window; the port monitor loads while it is created.
  WNDCLASSA wc{};
  wc.lpfnWndProc = CourierWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, kIconId);
  // The arrow: the cursor a class without one gets (no window is shown).
  wc.hCursor = nullptr;
  wc.lpszClassName = kWindowClass;
  if (RegisterClassA(&wc) == 0) return 0;
  s.window = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (s.window == nullptr) {
    // Its record could not be written (a full disk): no requester could
    // find it, so it does not serve.
    SayStartFailure("its window", GetLastError());
    UnloadPortMonitor(s.monitor);
    s.monitor = nullptr;
    return 0;
  }
  // 4. The slots. Failure (another start won the race, or a slot is held):
  // answer as in step 2, leave no window behind and end.
  StopAllWatches();
  if (OpenCourierSlots(s.mode, replyName) == 0) {
    AnswerCannotServe(s.mode, replyName);
    DestroyWindow(s.window);
    UnloadPortMonitor(s.monitor);
    s.monitor = nullptr;
    return 0;
  }
  // 5. Mode 1: the port's entry, used by the language monitor.
  if (s.mode == kModeLanguageMonitor) {
    if (PortWatchEntry* e = FindOrCreateWatchEntry(s.port)) {
      e->useFlags |= kUseLanguageMonitor;
      if (!s.alias.empty()) {
        e->state.alias = s.alias;
        e->state.aliasFlag = 1;
      }
    }
  }
  // 6. The store's flags and the sibling family.
  s.posted = {0, 0, 0};
  ResetStatusFlags(1);
  s.coexistence = DetectSiblingDriver();
  // The starter's first request is looked for (timer 83).
  if (s.mode != kModeLanguageMonitor) {
    s.starterMissed = 0;
    s.starterCheck = SetTimer(s.window, kTimerStarterCheck, kRequesterCheckMs, nullptr) != 0;
  }
  // 7. The main loop; 8. the end.
  int code = RunMainLoop();
  CloseCourierSlots();
  UnloadPortMonitor(s.monitor);
  s.monitor = nullptr;
  QZ_LOG("courier", "end with %d", code);
  return code;
}

}  // namespace courier
