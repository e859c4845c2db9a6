// portcourier: the one program that opens printer ports for status. This
// header holds its process-wide state, its window and messages, the entry
// points of its start, main loop and window procedure, and the handlers of
// the language monitor's and the printer list's slots. The watch list is
// status/courier/watches.h, the printer list's entries
// status/courier/rosterlist.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "platform/handle.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "status/courier/portstate.h"
#include "status/shared/records.h"

namespace courier {

inline constexpr char kWindowClass[] = "Tolvar QZ Status Monitor US Class";
inline constexpr char kWindowTitle[] = "Tolvar QZ Status COM US";
inline constexpr uint16_t kIconId = 101;

// The private window messages (this program's own numbers).
inline constexpr platform::UINT kMsgSmSlot = platform::WM_USER + 1;    // smtoCOM holds a message
inline constexpr platform::UINT kMsgLmSlot = platform::WM_USER + 2;    // lmtoCOM holds a message
inline constexpr platform::UINT kMsgLstSlot = platform::WM_USER + 3;   // LSTtoCOM holds a message
inline constexpr platform::UINT kMsgEndCheck = platform::WM_USER + 5;  // nothing may be left to do

inline constexpr uintptr_t kTimerEndCheck = 80;     // 1000 ms, one shot
inline constexpr uintptr_t kTimerRosterRetry = 81;  // 1500 ms, one shot
inline constexpr uint32_t kEndCheckMs = 1000;
inline constexpr uint32_t kRosterRetryMs = 1500;

// inkwatch's end without its stops (a killed inkwatch sends none): while
// inkwatch watches a port, timer 82 looks every 2000 ms (the requesters'
// poll interval) whether inkwatch's reply slot COMtosm has a reader.
// inkwatch holds that slot from its start to its end, so a slot without a
// reader at 5 looks in a row (at least four poll periods, time for a new
// inkwatch to come up) ends every watch of inkwatch as its WATCH_STOP
// would; the language monitor's use of a port goes on.
inline constexpr uintptr_t kTimerRequesterCheck = 82;  // 2000 ms, repeating while inkwatch watches
inline constexpr uint32_t kRequesterCheckMs = 2000;
inline constexpr int kRequesterMissedChecks = 5;

// A start that nobody ever asks (its starter gone before its first
// request, or unable to write it): in modes 0 and 2, from the start until
// a watch or the printer list gives the program something to do, timer 83
// looks every 2000 ms whether the starter's reply slot (COMtosm, COMtoLST)
// has a reader. 5 looks in a row without one send 1029, and the program
// ends as an idle one does, a second later unless a request came.
inline constexpr uintptr_t kTimerStarterCheck = 83;  // 2000 ms, repeating until the first use

enum StartMode : int { kModeInkwatch = 0, kModeLanguageMonitor = 1, kModeRoster = 2 };

enum CoexistenceMode : int { kCoexistNone = 0, kCoexistNewerDriver = 1, kCoexistSharedModel = 2 };

// A watched port (status/courier/watches.h).
struct PortWatchEntry;

// The slots, in this order: smtoCOM, lmtoCOM, LSTtoCOM.
inline constexpr int kSlotCount = 3;

struct CourierState {
  int mode = kModeInkwatch;
  std::string port;   // mode 1: the port named on the command line
  std::string alias;  // mode 1: the alias it was named by, or empty
  std::array<platform::HANDLE, kSlotCount> slots{platform::INVALID_HANDLE_VALUE, platform::INVALID_HANDLE_VALUE,
                                                 platform::INVALID_HANDLE_VALUE};
  std::array<int, kSlotCount> posted{0, 0, 0};
  PortWatchEntry* watches = nullptr;          // the watch list, in creation order
  struct RosterQueryEntry* roster = nullptr;  // the listed printers, in creation order
  bool rosterUp = false;
  std::array<uint8_t, qzstatus::kMaxSlotMessage> keptRosterRequest{};
  int coexistence = kCoexistNone;
  struct MonitorBinding* monitor = nullptr;
  platform::HWND window = nullptr;
  bool requesterCheck = false;  // timer 82 runs
  int requesterMissed = 0;      // looks in a row that found COMtosm without a reader
  bool starterCheck = false;    // timer 83 runs
  int starterMissed = 0;        // looks in a row that found the starter's reply slot without a reader
};

// The one state of the process (owned by the window thread).
CourierState& TheCourier();

// 1 with the start mode (and in mode 1 the port and alias), 0 to reject.
int ParseCourierCommandLine(const char* line, int* mode, std::string* port, std::string* alias);

// Creates the three slots; on success sends SLOT_READY (769) to the
// requester of the start mode (to `replyName`'s COMtolm in mode 1).
int OpenCourierSlots(int mode, const std::string& replyName);
void CloseCourierSlots();

int WinMain(platform::HINSTANCE instance, platform::HINSTANCE previous, char* commandLine, int show);
platform::LRESULT CourierWndProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
// Runs until the window's message loop ends; the quit code.
int RunMainLoop();

// The request handlers of the language monitor's and the printer list's
// slots, called by the window procedure with one message (inkwatch's:
// status/courier/watches.h).
void HandleLanguageMonitorMessage(platform::HWND window, common::Bytes message);
// 0 when the request must wait (it is kept and retried by timer 81).
int HandleRosterMessage(platform::HWND window, common::Bytes message);

// The USB port monitor (status/courier/ports/monitor.h): loaded while the
// window is created, freed at the end.
struct MonitorBinding* LoadPortMonitor();
int UnloadPortMonitor(struct MonitorBinding* binding);

}  // namespace courier
