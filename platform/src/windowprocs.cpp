// Calling window procedures: at once on the owner thread, sent from
// another thread (the sender waits, handling what is sent to it), or to
// another process's window; and dispatching what a queue gave.
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/src/windowstate.h"
#include "platform/windowcore.h"

namespace platform {

namespace windowcore {

namespace {

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = LocalWindow(hwnd);
  if (!w || w->proc == nullptr) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

// Sends to another thread of this process and waits, handling messages sent
// to the calling thread meanwhile.
LRESULT SendToThread(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  const uint32_t tid = GetCurrentThreadId();
  auto s = std::make_shared<Sent>();
  s->hwnd = w->hwnd;
  s->message = message;
  s->wParam = wParam;
  s->lParam = lParam;
  s->waiter = tid;
  std::shared_ptr<Queue> own, target;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    own = QueueOf(tid);
    target = QueueOf(w->tid);
    target->sent.push_back(s);
  }
  Wake(target);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      if (s->done) return s->result;
      if (!FindLocal(w->hwnd)) return 0;  // destroyed meanwhile
    }
    if (HandleSent(own)) continue;
    WaitQueue(own, 100);
  }
}

}  // namespace

// Handles every message sent to the calling thread by another thread or
// process. Returns true when it handled any.
bool HandleSent(const std::shared_ptr<Queue>& q) {
  bool any = false;
  for (;;) {
    std::shared_ptr<Sent> s;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      if (q->sent.empty()) break;
      s = q->sent.front();
      q->sent.pop_front();
    }
    any = true;
    LRESULT result = CallProc(s->hwnd, s->message, s->wParam, s->lParam);
    if (s->reply) {
      s->reply(result);
      continue;
    }
    std::shared_ptr<Queue> waiter;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      s->result = result;
      s->done = true;
      waiter = QueueOf(s->waiter);
    }
    Wake(waiter);
  }
  return any;
}

LRESULT OwnSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (const auto& info : ListTopLevelWindows()) SendMessageA(info.hwnd, message, wParam, lParam);
    return 0;
  }
  auto w = LocalWindow(hwnd);
  if (w) {
    if (w->tid == GetCurrentThreadId()) return w->proc != nullptr ? w->proc(hwnd, message, wParam, lParam) : 0;
    return SendToThread(w, message, wParam, lParam);
  }
  if (hwnd == nullptr || PidOf(hwnd) == OwnPid()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendToProcess(hwnd, message, wParam, lParam);
}

}  // namespace windowcore

using namespace windowcore;

LRESULT CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure != nullptr ? procedure(hwnd, message, wParam, lParam) : 0;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace platform
