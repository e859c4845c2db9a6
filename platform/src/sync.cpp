/*
 * Provides Windows-style threads, events, waits, critical sections and interlocked operations over
 * pthreads and GCC atomics. Threads and events are KernelObjects in the handle table, and their
 * state changes under the process-wide WaitLock. A wait on events only sleeps on a per-thread
 * condition that each event lists, so SetEvent can wake just its own waiters. Any other wait
 * sleeps on the shared WaitCondition. WaitForMultipleObjects tests the objects in order through
 * TryAcquire, which for an auto-reset event also consumes the signal.
 */
#include "platform/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <vector>

#include "platform/clock.h"

namespace platform {

namespace {

// A finished thread stays signalled, because TryAcquire reports done without changing it, so every
// waiter sees it. self forms a cycle that keeps the object alive until ThreadMain takes it over.
class ThreadObject : public KernelObject {
 public:
  ThreadStart start = nullptr;
  void* parameter = nullptr;
  bool done = false;  // under the wait lock
  uint32_t tid = 0;   // under the wait lock, set when the thread starts
  uint32_t exitCode = STILL_ACTIVE;
  std::shared_ptr<ThreadObject> self;  // keeps the object while the thread runs

  bool Waitable() const override { return true; }
  bool TryAcquire(uint32_t) override { return done; }
};

// Moving self out under the lock makes this thread the owner, so the object is released when the
// thread ends. Publishing tid wakes a CreateThread that is waiting for the id. exitCode and done
// are set together under the lock, so GetExitCodeThread never sees one without the other.
void* ThreadMain(void* arg) {
  auto* raw = static_cast<ThreadObject*>(arg);
  std::shared_ptr<ThreadObject> self;
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    self = std::move(raw->self);
    self->tid = GetCurrentThreadId();
  }
  WaitCondition().notify_all();
  uint32_t code = self->start(self->parameter);
  {
    std::lock_guard<std::mutex> guard(WaitLock());
    self->exitCode = code;
    self->done = true;
  }
  WaitCondition().notify_all();
  return nullptr;
}

class EventObject : public KernelObject {
 public:
  bool manual = false;
  bool set = false;  // under the wait lock
  // Under the wait lock: the threads waiting on this event and on events
  // only, each on its own condition; and how many waits that include other
  // objects (on the shared condition) include this event.
  std::vector<std::condition_variable*> waiters;
  int sharedWaiters = 0;

  bool Waitable() const override { return true; }
  // An auto-reset event is cleared by the one wait that takes it; a manual one stays set until
  // ResetEvent.
  bool TryAcquire(uint32_t) override {
    if (!set) return false;
    if (!manual) set = false;
    return true;
  }
};

}  // namespace

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }
uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

HANDLE CreateThread(void*, uint32_t stackSize, ThreadStart start, void* parameter, uint32_t flags, uint32_t* threadId) {
  if (start == nullptr || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  thread->start = start;
  thread->parameter = parameter;
  thread->self = thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Requests below 256 KiB, including 0, get 256 KiB.
  size_t stack = stackSize < 256u * 1024u ? 256u * 1024u : stackSize;
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  int rc = pthread_create(&id, &attr, ThreadMain, thread.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // With no thread to take self, dropping it here breaks the cycle and frees the object.
    thread->self.reset();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) {
    // The id is the new thread's kernel id, known once it runs.
    std::unique_lock<std::mutex> lock(WaitLock());
    WaitCondition().wait(lock, [&] { return thread->tid != 0; });
    *threadId = thread->tid;
  }
  return RegisterHandle(thread);
}

bool GetExitCodeThread(HANDLE handle, uint32_t* code) {
  auto thread = LookupHandleAs<ThreadObject>(handle);
  // A null code pointer is also reported as an invalid handle.
  if (!thread || code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> guard(WaitLock());
  *code = thread->done ? thread->exitCode : STILL_ACTIVE;
  return true;
}

HANDLE CreateEventA(void*, bool manualReset, bool initialState, const char* name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto event = std::make_shared<EventObject>();
  event->manual = manualReset;
  event->set = initialState;
  return RegisterHandle(event);
}

bool SetEvent(HANDLE handle) {
  auto event = LookupHandleAs<EventObject>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  bool shared;
  {
    // Only this event's own waiters wake: with one polling thread per port,
    // waking every waiting thread of the process at each event would cost
    // in proportion to the threads.
    std::lock_guard<std::mutex> guard(WaitLock());
    event->set = true;
    for (std::condition_variable* cv : event->waiters) cv->notify_one();
    shared = event->sharedWaiters > 0;
  }
  if (shared) WaitCondition().notify_all();
  return true;
}

bool ResetEvent(HANDLE handle) {
  auto event = LookupHandleAs<EventObject>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> guard(WaitLock());
  event->set = false;
  return true;
}

// Accepts 1 to 64 handles and wait-any only. The first ready object in handle order wins: with two
// auto-reset events both set, the result is WAIT_OBJECT_0 and only the first is cleared. objects
// keeps the events alive while their lists hold this thread's condition. which stays WAIT_TIMEOUT
// when nothing becomes ready.
uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds) {
  if (count == 0 || count > 64 || handles == nullptr || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  std::vector<EventObject*> events;
  bool polling = false;
  for (uint32_t i = 0; i < count; ++i) {
    auto object = LookupHandle(handles[i]);
    if (!object || !object->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    polling = polling || object->NeedsPolling();
    if (auto* event = dynamic_cast<EventObject*>(object.get())) events.push_back(event);
    objects.push_back(std::move(object));
  }
  const uint32_t tid = GetCurrentThreadId();
  uint32_t which = WAIT_TIMEOUT;
  std::unique_lock<std::mutex> lock(WaitLock());
  auto ready = [&]() {
    for (uint32_t i = 0; i < count; ++i) {
      if (objects[i]->TryAcquire(tid)) {
        which = WAIT_OBJECT_0 + i;
        return true;
      }
    }
    return false;
  };
  if (events.size() == count) {
    // Events only: this thread's own condition, woken by their SetEvent.
    thread_local std::condition_variable own;
    for (EventObject* e : events) e->waiters.push_back(&own);
    WaitOnClock(lock, own, milliseconds, ready, 0);
    // The condition is removed from every event before returning, so a later SetEvent never
    // notifies a wait that has ended.
    for (EventObject* e : events) e->waiters.erase(std::find(e->waiters.begin(), e->waiters.end(), &own));
  } else {
    // Counting this wait in sharedWaiters makes SetEvent notify the shared condition as well. The
    // 10 replaces 0 when any object needs polling.
    for (EventObject* e : events) ++e->sharedWaiters;
    WaitOnClock(lock, WaitCondition(), milliseconds, ready, polling ? 10 : 0);
    for (EventObject* e : events) --e->sharedWaiters;
  }
  return which;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds) {
  return WaitForMultipleObjects(1, &handle, false, milliseconds);
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  section->owner = 0;
  section->depth = 0;
  section->initialised = 1;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutex_lock(&section->mutex);
  __atomic_store_n(&section->owner, GetCurrentThreadId(), __ATOMIC_RELAXED);
  ++section->depth;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  // A leave from a thread that is not the owner, or one without a matching enter, returns without
  // unlocking.
  if (__atomic_load_n(&section->owner, __ATOMIC_RELAXED) != GetCurrentThreadId() || section->depth <= 0) {
    return;
  }
  if (--section->depth == 0) __atomic_store_n(&section->owner, 0u, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  if (section->initialised == 0) return;
  pthread_mutex_destroy(&section->mutex);
  section->initialised = 0;
}

int32_t InterlockedExchange(volatile int32_t* target, int32_t value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// The builtin writes the current value into comparand when the two differ, so the old value is
// returned either way. With *target 5, comparand 5 and exchange 9, target becomes 9 and 5 is
// returned; with *target 7 it stays 7 and 7 is returned.
int32_t InterlockedCompareExchange(volatile int32_t* target, int32_t exchange, int32_t comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// Increment and decrement return the new value.
int32_t InterlockedIncrement(volatile int32_t* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
int32_t InterlockedDecrement(volatile int32_t* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

}  // namespace platform
