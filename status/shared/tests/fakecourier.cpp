/*
 * Runs one test program that behaves according to the file name it was started under.
 * RunFakeProgram stores the base name of argv[0] and the caller's CourierSetup in file-level
 * globals, then hands control to the platform WinMain runner. Its FakeMain either logs the start
 * and returns 0, or, under PORTCOURIER.EXE, runs Courier. Courier opens a window with a fixed
 * class and title, creates the inbox slot and may send a first code. It then polls window messages
 * and the slot until a quit arrives, the reader refuses a record or the lifetime runs out.
 * Environment variables read at run time alter each of these steps.
 */
#include "status/shared/tests/fakecourier.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/windowcore.h"
#include "platform/winmain.h"
#include "status/shared/codes.h"
#include "status/shared/slots.h"
#include "status/shared/tests/fakelog.h"

namespace qzfake {

using namespace platform;

// Lines go to the file FAKE_LOG names. AppendLogTo silently does nothing when the variable is
// unset or the file cannot be opened.
void AppendLog(const std::string& line) { AppendLogTo("FAKE_LOG", line); }

namespace {

// Courier passes this class and title to FindWindowA, so a second courier started while one runs
// finds the first one's window.
constexpr const char* kCourierClass = "Tolvar QZ Status Monitor US Class";
constexpr const char* kCourierTitle = "Tolvar QZ Status COM US";

// RunFakeProgram sets this before calling RunWinMain, and FakeMain dereferences it. It points at
// the caller's setup, which must outlive the run.
const CourierSetup* g_setup = nullptr;
std::string g_name;  // the file name it was started under

// Only WM_DESTROY is handled. It posts WM_QUIT, which Courier's loop turns into closing the slot
// and returning 0; every other message gets the default handling.
LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// When FAKE_FIRST_CODE is unset this gives the ready code. A set value goes through atoi and is
// cut to 16 bits, so a non-number gives 0.
uint16_t FirstCode() {
  const char* first = std::getenv("FAKE_FIRST_CODE");
  return first != nullptr ? static_cast<uint16_t>(std::atoi(first)) : qzstatus::ready::kSlotReady;
}

int Courier(const CourierSetup& setup, char* tail) {
  AppendLog(std::string("start ") + (tail != nullptr ? tail : ""));
  // Returns before any window or slot exists, so a requester looking for either finds neither.
  if (std::getenv("FAKE_NO_WINDOW") != nullptr) return 1;  // a courier whose window never comes up
  if (setup.secondHandsOver && FindWindowA(kCourierClass, kCourierTitle) != nullptr) {
    AppendLog("another serves");
    qzstatus::SendSlotCode(qzstatus::ready::kSlotReady, nullptr, nullptr, setup.rosterFlag);
    return 0;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kCourierClass;
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, kCourierTitle, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  HANDLE slot = qzstatus::CreateStatusSlot(setup.inbox);
  // Both are created before this check, so either failure ends the courier with 1 before any code
  // is sent.
  if (window == nullptr || slot == INVALID_HANDLE_VALUE) return 1;
  if (std::getenv("FAKE_SILENT") == nullptr) qzstatus::SendSlotCode(FirstCode(), nullptr, nullptr, setup.rosterFlag);
  const char* life = std::getenv("FAKE_LIFETIME");
  // FAKE_LIFETIME is read with atol in milliseconds. A non-number gives 0, which ends the loop on
  // its first idle pass.
  const uint32_t lifetime = life != nullptr ? static_cast<uint32_t>(std::atol(life)) : setup.defaultLifetime;
  const bool endAfterRecord = std::getenv("FAKE_END_AFTER_RECORD") != nullptr;
  const uint32_t start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        CloseHandle(slot);
        return 0;
      }
      DispatchMessageA(&msg);
    }
    std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
    uint32_t length = 0;
    // A result of 1 means one record was read. The loop then skips the sleep, so records already
    // queued are handled back to back.
    if (qzstatus::ReadSlotMessage(buffer, slot, &length) == 1) {
      if (setup.onRecord && !setup.onRecord(std::span<const uint8_t>(buffer.data(), length))) break;
      if (endAfterRecord) break;
      continue;
    }
    // The subtraction is unsigned, so the elapsed time stays right across one wrap of the tick
    // count.
    if (GetTickCount() - start >= lifetime) break;
    Sleep(20);
  }
  CloseHandle(slot);
  DestroyWindow(window);
  return 0;
}

int FakeMain(HINSTANCE, HINSTANCE, char* tail, int) {
  // The comparison is exact, so the name must be in upper case.
  if (g_name == "PORTCOURIER.EXE") return Courier(*g_setup, tail);
  AppendLog("start " + g_name + " " + (tail != nullptr ? tail : ""));
  return 0;
}

}  // namespace

int RunFakeProgram(int argc, char** argv, const CourierSetup& setup) {
  const char* slash = std::strrchr(argv[0], '/');
  g_name = slash != nullptr ? slash + 1 : argv[0];
  g_setup = &setup;
  return platform::RunWinMain(argc, argv, FakeMain, "FAKE.EXE", nullptr, 0);
}

}  // namespace qzfake
