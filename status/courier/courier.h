// portcourier: the one program that opens printer ports for status. This
// header holds its process-wide state, its window and messages, and the
// entry points of its start, main loop and window procedure; the request
// handlers fill in as the watches, the status store, the language
// monitor's and the printer list's requests arrive.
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
inline constexpr platform::UINT kMsgSmSlot = platform::WM_USER + 1;   // smtoCOM holds a message
inline constexpr platform::UINT kMsgLmSlot = platform::WM_USER + 2;   // lmtoCOM holds a message
inline constexpr platform::UINT kMsgLstSlot = platform::WM_USER + 3;  // LSTtoCOM holds a message
inline constexpr platform::UINT kMsgEndCheck = platform::WM_USER + 5;  // nothing may be left to do

inline constexpr uintptr_t kTimerEndCheck = 80;    // 1000 ms, one shot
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

// Hostile or broken requests must not grow the program without bound:
// a watch polls no more often than every 100 ms (the period at which every
// reader looks at its slots; the requesters ask for 2000 ms), and at most
// 256 ports are watched at once (a start for one more port is refused with
// CS_PORT_UNUSABLE, as for a port that cannot be watched).
inline constexpr uint32_t kMinPollIntervalMs = 100;
inline constexpr int kMaxWatchedPorts = 256;

// Use flags of a watch entry.
inline constexpr uint16_t kUseInkwatch = 0x1;
inline constexpr uint16_t kUseLanguageMonitor = 0x2;

// One watched port, with its polling thread. The window thread owns the
// list; the polling thread reads the entry during a cycle, holding the
// entry's lock, and the window thread changes what a cycle reads only while
// it holds that lock too (or no thread runs). The use flags, last code and
// running flag are read across threads and so are atomics.
struct PortWatchEntry {
  platform::HGLOBAL memory = nullptr;  // the entry's own block
  std::string port;  // the list key, compared exactly
  PortWatchEntry* next = nullptr;
  std::string printer;
  std::string savedPrinter;
  std::string driver;
  std::string savedDriver;
  std::string lmModel;  // the model the language monitor's results are stored under
  int32_t portChanged = 0;
  std::atomic<uint16_t> useFlags{0};
  int32_t paused = 0;  // window thread only
  std::atomic<int32_t> running{0};
  platform::HANDLE runEvent = nullptr;
  platform::HANDLE exitEvent = nullptr;
  platform::HANDLE doneEvent = nullptr;
  platform::HANDLE wakeEvent = nullptr;
  platform::HANDLE thread = nullptr;
  platform::CRITICAL_SECTION lock{};
  uint32_t interval = 0;
  std::atomic<uint16_t> lastCode{0};
  PortState state;
};

// The slots, in this order: smtoCOM, lmtoCOM, LSTtoCOM.
inline constexpr int kSlotCount = 3;

struct CourierState {
  int mode = kModeInkwatch;
  std::string port;   // mode 1: the port named on the command line
  std::string alias;  // mode 1: the alias it was named by, or empty
  std::array<platform::HANDLE, kSlotCount> slots{platform::INVALID_HANDLE_VALUE, platform::INVALID_HANDLE_VALUE,
                                                 platform::INVALID_HANDLE_VALUE};
  std::array<int, kSlotCount> posted{0, 0, 0};
  PortWatchEntry* watches = nullptr;  // the watch list, in creation order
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

// The watch list (window thread). Create appends a zero-filled entry; a
// failed allocation gives none.
PortWatchEntry* FindWatchEntry(const std::string& port);
PortWatchEntry* FindOrCreateWatchEntry(const std::string& port);
void RemoveWatchEntry(const std::string& port);
bool WatchListEmpty();
// The entries whose polling thread runs.
int RunningWatchCount();
// Stops every watch (as the end of a watch stops it) and empties the list.
void StopAllWatches();

// The polling thread's control, all from the window thread. Start: 0 when
// the thread runs already, else 1 (the thread waits for a resume when the
// language monitor uses the port). Pause waits for the current cycle to end
// and then holds the entry's lock until resume or stop; stop waits for the
// thread's end (every port operation and slot write it makes is bounded).
int StartPortWatch(PortWatchEntry* entry);
void PausePortWatch(PortWatchEntry* entry);
void ResumePortWatch(PortWatchEntry* entry);
void StopPortWatch(PortWatchEntry* entry);
uint32_t PortWatchThread(void* entry);

// Holds an entry's lock for a change the polling thread reads, while its
// thread runs (recursive: a paused entry's lock is held already).
class EntryLock {
 public:
  explicit EntryLock(PortWatchEntry* entry);
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

 private:
  PortWatchEntry* entry_;
};

// The request handlers, called by the window procedure with one message.
void HandleStatusMonitorMessage(platform::HWND window, common::Bytes message);
void HandleStartWatch(platform::HWND window, const qzstatus::SlotMessageView& message);
// 1 when nothing is left (no watch, the printer list down).
int HandleStopWatch(const qzstatus::SlotMessageView& message);
// Whether inkwatch watches any port.
bool InkwatchWatches();
// Ends every watch of inkwatch as its WATCH_STOP would (for an inkwatch
// that went without stopping them); 1 when nothing is left.
int EndInkwatchWatches();
void HandleLanguageMonitorMessage(platform::HWND window, common::Bytes message);
// 0 when the request must wait (it is kept and retried by timer 81).
int HandleRosterMessage(platform::HWND window, common::Bytes message);
// Every listed printer of the port forgets its data: have-data 0, wait
// tick 0, stored code 1025 (the query engine's roster query, the language
// monitor's requests).
void ForgetRosterData(const std::string& port);

// The store's rows for watches.
void ReleaseOldDriver(PortWatchEntry* entry, const std::string& newDriver);
void ReleaseWatchedPort(PortWatchEntry* entry);

// The USB port monitor (status/courier/ports/monitor.h): loaded while the
// window is created, freed at the end.
struct MonitorBinding* LoadPortMonitor();
int UnloadPortMonitor(struct MonitorBinding* binding);

}  // namespace courier
