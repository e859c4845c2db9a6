// The window core's state and the seams between its sources (not for
// callers outside this layer): classes and windows (windowcore.cpp), their
// records on disk (windowrecords.cpp), the transport between processes
// (windowtransport.cpp), calling procedures (windowprocs.cpp), queues and
// timers (windowqueues.cpp), and the forwarding of a library copy's calls
// to the program's core (windowforward.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "platform/windowcore.h"

namespace platform::windowcore {

struct ClassRecord {
  WNDCLASSA wc{};
  std::string name;
  ATOM atom = 0;
};

struct Window {
  HWND hwnd = nullptr;
  ClassRecord cls;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  HINSTANCE instance = nullptr;
  std::string title;
  std::vector<uint8_t> extra;
  intptr_t userData = 0;
  uint32_t tid = 0;
  std::vector<HWND> children;
  std::unique_ptr<WindowExtension> extension;
  CREATESTRUCTA create{};
  bool topLevel = false;
  bool destroying = false;
  int recordFd = -1;
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  uint32_t elapse;
  uint32_t due;
  TIMERPROC proc;
};

struct Sent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  uint32_t waiter = 0;                 // thread to wake when done
  std::function<void(LRESULT)> reply;  // for a send from another process
};

struct Queue {
  uint32_t tid = 0;
  int wake = -1;  // eventfd
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
};

struct Core {
  std::mutex lock;
  std::vector<ClassRecord> classes;
  ATOM nextAtom = 0xC000;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::vector<HWND> order;  // creation order of this process's windows
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
  uint32_t serial = 0;
  const UiLayerHooks* ui = nullptr;
  // Cross-process sends waiting for their reply, by request id.
  std::unordered_map<uint64_t, std::shared_ptr<Sent>> pending;
  uint64_t nextRequest = 1;
  int endpoint = -1;
  std::string endpointRoot;  // the root the endpoint is bound in
};

// The process's one core (never freed: threads may still use it at exit).
Core& TheCore();

inline uint32_t OwnPid() { return GetCurrentProcessId(); }

// The process an HWND names.
inline uint32_t PidOf(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if constexpr (sizeof(uintptr_t) == 8) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  } else {
    return static_cast<uint32_t>(v >> 12);
  }
}

// A window of this process, or null: FindLocal under the core lock,
// LocalWindow taking it.
std::shared_ptr<Window> FindLocal(HWND hwnd);
std::shared_ptr<Window> LocalWindow(HWND hwnd);

// The Own* calls answer for this copy of the layer; windowforward.cpp sends
// a library copy's calls to the program's core instead.

// ---- records of top-level windows (windowrecords.cpp) ----

// Writes the window's record whole and puts it in place (true; also true
// without a runtime folder, when the window lives in this process alone);
// false with the last error set (ERROR_HANDLE_DISK_FULL for a full disk)
// when it cannot be, and then an earlier record stays as it was.
bool WriteRecord(Window& w);
void RemoveRecord(Window& w);
// The live top-level windows of other processes, from their records; dead
// owners' records are removed.
std::vector<WindowInfo> RemoteWindows();
bool OwnIsWindow(HWND hwnd);
uint32_t OwnGetWindowThreadProcessId(HWND hwnd, uint32_t* processId);

// ---- the process endpoint (windowtransport.cpp) ----

// Binds this process's endpoint (once per root) and starts its reader
// thread.
bool EnsureEndpoint();
// A post to another process's window: one frame, waiting up to 1000 ms for
// room.
bool PostToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A send to another process's window: waits up to 5000 ms for the reply,
// handling messages sent to the calling thread meanwhile.
LRESULT SendToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- calling procedures (windowprocs.cpp) ----

// Handles every message sent to the calling thread by another thread or
// process. Returns true when it handled any.
bool HandleSent(const std::shared_ptr<Queue>& q);
LRESULT OwnSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- queues and timers (windowqueues.cpp) ----

// Under the core lock.
std::shared_ptr<Queue> QueueOf(uint32_t tid);
void Wake(const std::shared_ptr<Queue>& q);
// Waits on the thread's queue (and the layer's descriptor) for at most `ms`.
void WaitQueue(const std::shared_ptr<Queue>& q, uint32_t ms);
// Queues a posted message for a local window or thread.
bool PostLocal(HWND hwnd, uint32_t tid, UINT message, WPARAM wParam, LPARAM lParam);
bool OwnPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::windowcore
