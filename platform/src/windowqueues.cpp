// The window core's thread queues and timers: posted messages, the quit
// message, the order in which GetMessageA and PeekMessageA deliver, the
// waits on a queue, and timers.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/src/internal.h"
#include "platform/src/windowstate.h"
#include "platform/windowcore.h"

namespace platform {

namespace windowcore {

// Under the core lock.
std::shared_ptr<Queue> QueueOf(uint32_t tid) {
  // Runs under the core lock because it may insert into the shared map: the first call for any
  // thread id makes that thread's queue, even for a thread that has never pumped. The eventfd is
  // non-blocking so that Drain's read loop ends once the counter is empty.
  Core& c = TheCore();
  auto& q = c.queues[tid];
  if (!q) {
    q = std::make_shared<Queue>();
    q->tid = tid;
    q->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  return q;
}

// Adds one to the queue's eventfd counter so the owner's poll returns. Wake is called after the
// core lock is released, so the woken thread can take the lock at once.
void Wake(const std::shared_ptr<Queue>& q) {
  uint64_t one = 1;
  ssize_t n = write(q->wake, &one, sizeof one);
  (void)n;
}

namespace {
// One read of an eventfd returns and clears the whole counter, so this normally reads once and
// stops when the next read fails on the non-blocking descriptor.
void Drain(const std::shared_ptr<Queue>& q) {
  uint64_t v;
  while (read(q->wake, &v, sizeof v) > 0) {
  }
}
}  // namespace

// Waits on the thread's queue (and the layer's descriptor) for at most `ms`.
void WaitQueue(const std::shared_ptr<Queue>& q, uint32_t ms) {
  // The UI layer may give each thread a second descriptor. When that descriptor is readable,
  // descriptorReady runs here on the waiting thread.
  const UiLayerHooks* ui = TheCore().ui;
  pollfd fds[2] = {{q->wake, POLLIN, 0}, {-1, POLLIN, 0}};
  int count = 1;
  if (ui != nullptr && ui->waitDescriptor != nullptr) {
    int fd = ui->waitDescriptor(q->tid);
    if (fd >= 0) {
      fds[1].fd = fd;
      count = 2;
    }
  }
  // Returns after one wake or when the time runs out. Every caller loops and checks its state
  // again, so an early or spurious return only costs one more pass.
  if (PollManyOnClock(fds, count, ms) > 0) {
    if ((fds[0].revents & POLLIN) != 0) Drain(q);
    if (count == 2 && (fds[1].revents & POLLIN) != 0 && ui->descriptorReady != nullptr) ui->descriptorReady(q->tid);
  }
}

// Queues a posted message for a local window or thread.
bool PostLocal(HWND hwnd, uint32_t tid, UINT message, WPARAM wParam, LPARAM lParam) {
  // A window, when given, overrides tid: the message goes to the queue of the window's owner
  // thread. A window already being destroyed takes no posts.
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    if (hwnd != nullptr) {
      auto w = FindLocal(hwnd);
      if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      tid = w->tid;
    }
    q = QueueOf(tid);
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}});
  }
  Wake(q);
  return true;
}

bool OwnPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window posts a thread message to the caller's own queue.
  if (hwnd == nullptr) return PostLocal(nullptr, GetCurrentThreadId(), message, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    bool all = true;
    // Going through PostMessageA sends each broadcast through the forwarding layer. Because `&&
    // all` puts the post first, every window is still tried after a failure; for example, three
    // windows with the second failing gives three posts and false.
    for (const auto& info : ListTopLevelWindows()) all = PostMessageA(info.hwnd, message, wParam, lParam) && all;
    return all;
  }
  if (PidOf(hwnd) == OwnPid()) return PostLocal(hwnd, 0, message, wParam, lParam);
  return PostToProcess(hwnd, message, wParam, lParam);
}

namespace {

bool Matches(HWND msgWindow, UINT message, HWND filter, UINT first, UINT last) {
  if (filter != nullptr && msgWindow != filter) return false;
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// The next message for the calling thread, by the order of the header.
// Returns 1 with a message, 0 with the quit message, -1 with none (when not
// waiting).
int Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  // Sent messages are handled, not returned. After them the order is: matching posted messages in
  // FIFO order, then the quit message, then a paint from the UI layer, then the due timer whose
  // due time is earliest.
  const uint32_t tid = GetCurrentThreadId();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    q = QueueOf(tid);
  }
  for (;;) {
    HandleSent(q);
    uint32_t timeout = INFINITE;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!Matches(it->hwnd, it->message, filter, first, last)) continue;
        *out = *it;
        // The erase invalidates `it`, but the function returns at once.
        if (remove) q->posted.erase(it);
        return 1;
      }
      if (q->quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {0, 0}};
        // A peek that does not remove leaves the quit flag set.
        if (remove) q->quit = false;
        return 0;
      }
    }
    const UiLayerHooks* ui = TheCore().ui;
    if (ui != nullptr && ui->nextPaint != nullptr && ui->nextPaint(tid, filter, first, last, remove, out)) return 1;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      const uint32_t now = GetTickCount();
      Timer* due = nullptr;
      for (auto& t : q->timers) {
        if (!Matches(t.hwnd, WM_TIMER, filter, first, last)) continue;
        // The signed difference stays right when the tick count wraps. For example, due 5 and now
        // 0xFFFFFFF0 give left = 21, a timer still to come.
        int32_t left = static_cast<int32_t>(t.due - now);
        if (left <= 0) {
          if (due == nullptr || static_cast<int32_t>(t.due - due->due) < 0) due = &t;
        } else if (static_cast<uint32_t>(left) < timeout) {
          timeout = static_cast<uint32_t>(left);
        }
      }
      if (due != nullptr) {
        *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), now, {0, 0}};
        // Rescheduling from now rather than from the old due time means ticks missed while busy
        // come as one message, not a burst. Without removal the timer stays due.
        if (remove) due->due = now + due->elapse;
        return 1;
      }
    }
    // With no pending timer the timeout stays INFINITE, and only a Wake or the UI descriptor ends
    // the wait.
    if (!wait) return -1;
    WaitQueue(q, timeout);
  }
}

}  // namespace

}  // namespace windowcore

using namespace windowcore;

bool PostThreadMessageA(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    // Only a thread that already has a queue, made by QueueOf through any earlier call for it, can
    // take a thread message.
    if (TheCore().queues.find(threadId) == TheCore().queues.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  return PostLocal(nullptr, threadId, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    q = QueueOf(GetCurrentThreadId());
    // Quit is a flag, not a queued message: a second call overwrites the code. Fetch gives it only
    // once no posted message matches.
    q->quit = true;
    q->quitCode = exitCode;
  }
  Wake(q);
}

int GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
  // A window filter must name a window of this process.
  if (msg == nullptr || (window != nullptr && !LocalWindow(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // Fetch with waiting never returns -1, so GetMessageA returns 0 for quit and 1 otherwise.
  return Fetch(msg, window, first, last, true, true) == 0 || msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlag) {
  if (msg == nullptr) return false;
  // True for the quit message too, because Fetch's 0 counts here.
  return Fetch(msg, window, first, last, (removeFlag & PM_REMOVE) != 0, false) >= 0;
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds,
                                   uint32_t) {
  constexpr uint32_t kMostHandles = 16;
  // Only mailslot handles are accepted. The array holds them plus the queue's eventfd and an
  // optional UI descriptor. The wake-mask argument is ignored.
  if (waitAll || count > kMostHandles || (count != 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  pollfd fds[kMostHandles + 2];
  for (uint32_t i = 0; i < count; ++i) {
    fds[i] = {internal::MailslotDescriptor(handles[i]), POLLIN, 0};
    if (fds[i].fd < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  const uint32_t tid = GetCurrentThreadId();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    q = QueueOf(tid);
  }
  const uint32_t start = GetTickCount();
  for (;;) {
    HandleSent(q);
    for (uint32_t i = 0; i < count; ++i) {
      // Handles are checked in order, so the lowest index with a waiting message wins; with count
      // 2, queue input returns WAIT_OBJECT_0 + 2.
      if (internal::WaitingSlotMessage(handles[i])) return WAIT_OBJECT_0 + i;
    }
    // The queue: what Fetch would give, and the time to the next timer.
    uint32_t timerMs = INFINITE;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      // The sent check catches a send that arrived after HandleSent above.
      if (!q->posted.empty() || q->quit || !q->sent.empty()) return WAIT_OBJECT_0 + count;
      const uint32_t now = GetTickCount();
      for (const auto& t : q->timers) {
        const int32_t left = static_cast<int32_t>(t.due - now);
        // Timers are not filtered here: any due timer counts as queue input.
        if (left <= 0) return WAIT_OBJECT_0 + count;
        timerMs = std::min(timerMs, static_cast<uint32_t>(left));
      }
    }
    const UiLayerHooks* ui = TheCore().ui;
    MSG paint;
    if (ui != nullptr && ui->nextPaint != nullptr && ui->nextPaint(tid, nullptr, 0, 0, false, &paint)) {
      return WAIT_OBJECT_0 + count;
    }
    uint32_t waitMs = timerMs;
    if (milliseconds != INFINITE) {
      const uint32_t spent = GetTickCount() - start;
      if (spent >= milliseconds) return WAIT_TIMEOUT;
      // The remaining time is recomputed on each pass. For example, 500 ms with 120 spent waits at
      // most 380 ms, or less if a timer falls due sooner.
      waitMs = std::min(waitMs, milliseconds - spent);
    }
    int n = static_cast<int>(count);
    fds[n++] = {q->wake, POLLIN, 0};
    int uiFd = ui != nullptr && ui->waitDescriptor != nullptr ? ui->waitDescriptor(tid) : -1;
    if (uiFd >= 0) fds[n++] = {uiFd, POLLIN, 0};
    if (PollManyOnClock(fds, n, waitMs) > 0) {
      // fds[count] is the queue's eventfd and fds[count + 1] is the UI descriptor.
      if ((fds[count].revents & POLLIN) != 0) Drain(q);
      if (uiFd >= 0 && (fds[count + 1].revents & POLLIN) != 0 && ui->descriptorReady != nullptr) {
        ui->descriptorReady(tid);
      }
    }
  }
}

bool TranslateMessage(const MSG* msg) {
  // Only keyboard messages are passed to the UI layer's hook; without the hook this returns false.
  if (msg == nullptr || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  const UiLayerHooks* ui = TheCore().ui;
  return ui != nullptr && ui->translateMessage != nullptr && ui->translateMessage(msg);
}

// ---- timers ----

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapse, TIMERPROC procedure) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    uint32_t tid = GetCurrentThreadId();
    if (hwnd != nullptr) {
      auto w = FindLocal(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      tid = w->tid;
    } else if (id == 0) {
      // Thread timers with id 0 get ids from 0x7001 upward. The counter is static and is changed
      // only under the core lock.
      static uintptr_t nextId = 0x7000;
      id = ++nextId;
    }
    q = QueueOf(tid);
    const uint32_t due = GetTickCount() + elapse;
    bool found = false;
    for (auto& t : q->timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        // A window timer goes to its window's thread, a thread timer to the caller. Setting an
        // existing (window, id) pair replaces its interval and procedure.
        t.due = due;  // a running timer starts again
        t.proc = procedure;
        found = true;
      }
    }
    if (!found) q->timers.push_back(Timer{hwnd, id, elapse, due, procedure});
  }
  // The wake lets a waiting thread recompute its timeout for the new timer.
  Wake(q);
  // A window timer set with id 0 returns 1, so the caller still gets a nonzero result.
  return id == 0 ? 1 : id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
  // Searches every thread's queue and removes the first match. No wake is needed: a waiter that
  // wakes at the old due time finds nothing and waits again.
  for (auto& entry : TheCore().queues) {
    auto& timers = entry.second->timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->hwnd == hwnd && it->id == id) {
        timers.erase(it);
        return true;
      }
    }
  }
  return false;
}

void WakeThreadQueue(uint32_t threadId) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    auto it = TheCore().queues.find(threadId);
    // Unlike QueueOf, this never creates a queue; a thread without one is left alone.
    if (it == TheCore().queues.end()) return;
    q = it->second;
  }
  Wake(q);
}

}  // namespace platform
