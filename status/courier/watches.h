// The watch list: one PortWatchEntry per port that inkwatch watches or
// the language monitor uses, each with its polling thread, and inkwatch's
// requests (smtoCOM). The printer list's requests read it (a watch of the
// same port answers for a listed printer, a query of their own pauses it);
// the watches see the printer list only through its entries
// (status/courier/rosterlist.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "platform/handle.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "status/courier/portstate.h"
#include "status/shared/records.h"

namespace courier {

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
  std::string port;                    // the list key, compared exactly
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

// inkwatch's requests, called by the window procedure with one message.
void HandleStatusMonitorMessage(platform::HWND window, common::Bytes message);
void HandleStartWatch(platform::HWND window, const qzstatus::SlotMessageView& message);
// 1 when nothing is left (no watch, the printer list down).
int HandleStopWatch(const qzstatus::SlotMessageView& message);
// Whether inkwatch watches any port.
bool InkwatchWatches();
// Ends every watch of inkwatch as its WATCH_STOP would (for an inkwatch
// that went without stopping them); 1 when nothing is left.
int EndInkwatchWatches();

// The store's rows for watches.
void ReleaseOldDriver(PortWatchEntry* entry, const std::string& newDriver);
void ReleaseWatchedPort(PortWatchEntry* entry);

}  // namespace courier
