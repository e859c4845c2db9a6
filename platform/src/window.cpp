/*
 * Provides windows, window classes, message queues and timers from one core per process, guarded
 * by a single mutex. Messages between threads go through per-thread queues; messages between
 * processes go through a datagram endpoint per process. A post or send to a local window enters
 * its owner thread's Queue and wakes that thread through an eventfd. Fetch,
 * MsgWaitForMultipleObjects and the send waits all run HandleSent first, so a thread blocked in
 * its own send still answers sends made to it. A handle carries its process id, and top-level
 * windows publish a locked record file that other processes list.
 */
#include "common/text.h"
#include "platform/window.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/bytes.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "platform/sync.h"
#include "platform/src/internal.h"

namespace platform {

WindowExtension::~WindowExtension() = default;

namespace {

// The most time SendFrame waits for room in the receiver's socket.
constexpr uint32_t kPostWaitMs = 1000;
// The most time SendToProcess waits for a reply after its frame has gone out.
constexpr uint32_t kSendWaitMs = 5000;


// A registered class. The name is held in `name`, and the copied WNDCLASSA has its string pointers
// cleared, since those point into the caller's memory.
struct ClassRecord {
  WNDCLASSA wc{};
  std::string name;
  ATOM atom = 0;
};

// One window. It is shared through shared_ptr so that callers that dropped the core lock can still
// read it, while its mutable fields are changed under the core lock. `tid` is the owner thread,
// whose queue receives the window's messages.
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
  // Kept with null name and class pointers; CreateWindowExA fills them in only on the copy it
  // passes to the procedure and hooks.
  CREATESTRUCTA create{};
  bool topLevel = false;
  // Set once, when Destroy begins. From then on posts, sends and listings treat the window as
  // gone, though it stays in the core's map until Destroy finishes.
  bool destroying = false;
  // The record file's descriptor. It holds an exclusive flock for as long as the window is listed,
  // which tells other processes its owner is alive.
  int recordFd = -1;
};

// `due` is an absolute tick count and is always compared through a signed difference, so the
// 32-bit wrap of GetTickCount does not matter.
struct Timer {
  HWND hwnd;
  uintptr_t id;
  uint32_t elapse;
  uint32_t due;
  TIMERPROC proc;
};

// One synchronous send. `result` and `done` are written under the core lock. Afterwards either the
// waiter thread in this process is woken, or `reply` is called for a sender in another process.
struct Sent {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  uint32_t waiter = 0;                   // thread to wake when done
  std::function<void(LRESULT)> reply;  // for a send from another process
};

// One queue per thread. QueueOf creates it on first use, and this file never removes one from the
// core.
struct Queue {
  uint32_t tid = 0;
  int wake = -1;  // eventfd
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  // The quit request is a flag, not a queued message. Fetch reports it only after the matching
  // posted messages.
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
};

// Every field here, and every mutable Window and Queue field, is read and written under `lock`.
struct Core {
  std::mutex lock;
  std::vector<ClassRecord> classes;
  // Atoms are handed out in increasing order from this starting value and are not reused after
  // unregistering.
  ATOM nextAtom = 0xC000;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::vector<HWND> order;  // creation order of this process's windows
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
  // Incremented once per created window, and combined with the process id into the window's
  // handle.
  uint32_t serial = 0;
  const UiLayerHooks* ui = nullptr;
  // Cross-process sends waiting for their reply, by request id.
  std::unordered_map<uint64_t, std::shared_ptr<Sent>> pending;
  uint64_t nextRequest = 1;
  // The bound datagram socket; -1 until EnsureEndpoint succeeds.
  int endpoint = -1;
  std::string endpointRoot;  // the root the endpoint is bound in
};

Core& TheCore() {
  static Core* core = new Core;  // outlives the threads that may still use it at exit
  return *core;
}

uint32_t OwnPid() { return GetCurrentProcessId(); }

// Recovers the process id that MakeHwnd put into the handle. On 64-bit, pid 0x1234 with serial 5
// gives 0x0000123400000005, and the upper 32 bits give back 0x1234.
uint32_t PidOf(HWND hwnd) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if constexpr (sizeof(uintptr_t) == 8) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  } else {
    return static_cast<uint32_t>(v >> 12);
  }
}

// On 32-bit builds only the serial's low 12 bits are kept, with the process id shifted above them.
HWND MakeHwnd(uint32_t serial) {
  if constexpr (sizeof(uintptr_t) == 8) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((static_cast<uint64_t>(OwnPid()) << 32) | serial));
  } else {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((OwnPid() << 12) | (serial & 0xFFF)));
  }
}

// Under the core lock.
std::shared_ptr<Window> FindLocal(HWND hwnd) {
  Core& c = TheCore();
  auto it = c.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == c.windows.end() ? nullptr : it->second;
}

// The returned shared_ptr keeps the Window alive after the lock is released, even if Destroy
// erases it from the map.
std::shared_ptr<Window> LocalWindow(HWND hwnd) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return FindLocal(hwnd);
}

// Under the core lock.
std::shared_ptr<Queue> QueueOf(uint32_t tid) {
  Core& c = TheCore();
  auto& q = c.queues[tid];
  if (!q) {
    q = std::make_shared<Queue>();
    q->tid = tid;
    q->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  return q;
}

// Adds 1 to the eventfd counter, so a later poll on the queue's descriptor returns at once.
void Wake(const std::shared_ptr<Queue>& q) {
  uint64_t one = 1;
  ssize_t n = write(q->wake, &one, sizeof one);
  (void)n;
}

// The descriptor is nonblocking, so the loop ends once the counter has been read back to zero.
void Drain(const std::shared_ptr<Queue>& q) {
  uint64_t v;
  while (read(q->wake, &v, sizeof v) > 0) {
  }
}

// ---- records of top-level windows ----

std::string RecordFile(HWND hwnd) { return FormatHwnd(hwnd) + ".win"; }

// The record holds the class name, process id, thread id and title, one per line. The title comes
// last, so RemoteWindows keeps any newlines inside it. The text goes into a fresh temporary file
// that is locked and then renamed over the record, so a reader never sees a partial record or an
// unlocked one.
void WriteRecord(Window& w) {
  int folder = runtime::FolderFd("win");
  if (folder < 0) return;
  std::string text = w.cls.name + "\n" + std::to_string(OwnPid()) + "\n" + std::to_string(w.tid) + "\n" + w.title;
  static std::atomic<uint32_t> tmpSerial{0};
  // Until its lock is taken the temporary file looks like one a dead owner
  // left, and another process's listing may remove it; the rename then finds
  // no file and the record is written again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The per-process serial and the handle make each temporary name unique, and O_EXCL refuses a
    // name that already exists.
    std::string tmp = FormatHwnd(w.hwnd) + ".tmp" + std::to_string(++tmpSerial);
    int fd = openat(folder, tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    // The lock is taken before the rename, so the record never appears under its final name
    // unlocked.
    flock(fd, LOCK_EX);
    if (renameat(folder, tmp.c_str(), folder, RecordFile(w.hwnd).c_str()) == 0) {
      // When the title changes, the descriptor of the replaced record is closed only now, after
      // the new one is in place.
      if (w.recordFd >= 0) close(w.recordFd);
      w.recordFd = fd;
      return;
    }
    // ENOENT means a lister removed the temporary file, so the loop tries again. Any other rename
    // failure ends it.
    const bool removed = errno == ENOENT;
    unlinkat(folder, tmp.c_str(), 0);
    close(fd);
    if (!removed) return;
  }
}

// Unlinks before closing, so the name is gone before the lock that marked it alive is released.
void RemoveRecord(Window& w) {
  if (w.recordFd < 0) return;
  int folder = runtime::FolderFd("win");
  if (folder >= 0) unlinkat(folder, RecordFile(w.hwnd).c_str(), 0);
  close(w.recordFd);
  w.recordFd = -1;
}

// The live top-level windows of other processes, from their records; dead
// owners' records are removed.
std::vector<WindowInfo> RemoteWindows() {
  std::vector<WindowInfo> out;
  int folder = runtime::FolderFd("win");
  if (folder < 0) return out;
  // The listing uses a duplicate, so closedir does not close the runtime's folder descriptor.
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) return out;
  rewinddir(dir);  // the duplicate shares the folder descriptor's offset
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.push_back(e->d_name);
  closedir(dir);
  // Handles are formatted as 16 fixed-width lowercase hex digits, so this sort lists the records
  // in handle order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // Anything shorter than five characters cannot be a handle followed by ".win".
    if (name.size() < 5) continue;
    bool record = name.compare(name.size() - 4, 4, ".win") == 0;
    bool tmp = name.find(".tmp") != std::string::npos;
    if (!record && !tmp) continue;
    int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // The owner holds LOCK_EX, so a refused shared lock with EWOULDBLOCK means the owner is still
    // running.
    bool alive = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!alive) {
      // A record whose lock is free belongs to a dead owner (or a temporary
      // file an owner died writing).
      if (!tmp || flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(folder, name.c_str(), 0);
      close(fd);
      continue;
    }
    // A locked temporary file belongs to a live writer in the middle of a rename; it is not a
    // record.
    if (tmp) {
      close(fd);
      continue;
    }
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    size_t a = text.find('\n');
    size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    size_t c = b == std::string::npos ? b : text.find('\n', b + 1);
    // A record with fewer than three newlines is skipped.
    if (c == std::string::npos) continue;
    WindowInfo info;
    // The handle comes from the file's name, not from its contents.
    if (!ParseHwnd(name.substr(0, name.size() - 4), &info.hwnd)) continue;
    info.className = text.substr(0, a);
    info.processId = static_cast<uint32_t>(std::strtoul(text.c_str() + a + 1, nullptr, 10));
    info.threadId = static_cast<uint32_t>(std::strtoul(text.c_str() + b + 1, nullptr, 10));
    info.title = text.substr(c + 1);
    // This process's own windows come from the core, so its records are not counted twice.
    if (info.processId == OwnPid()) continue;
    out.push_back(info);
  }
  return out;
}

// ---- the process endpoint: posts and sends between processes ----

// Frame (little-endian, 48 bytes): u32 kind, u32 sender pid, u64 request
// id, u64 hwnd, u32 message, u32 0, u64 wParam, u64 lParam (a reply carries
// the result in wParam).
constexpr size_t kFrame = 48;
// Decode accepts only these three kinds.
enum FrameKind : uint32_t { kPost = 1, kSend = 2, kReply = 3 };

// The in-memory form of a frame. Encode and Decode move it to and from the 48-byte wire layout.
struct Frame {
  uint32_t kind = 0;
  uint32_t sender = 0;
  uint64_t id = 0;
  uint64_t hwnd = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
};

// Bytes 28 to 31 are not written and stay zero from the zeroed array. Each 64-bit field is stored
// as two little-endian halves, low half first.
std::array<uint8_t, kFrame> Encode(const Frame& f) {
  std::array<uint8_t, kFrame> b{};
  common::MutableBytes m(b);
  auto put64 = [&](size_t at, uint64_t v) {
    common::StoreLe32(common::FirstMut<4>(m, at), static_cast<uint32_t>(v));
    common::StoreLe32(common::FirstMut<4>(m, at + 4), static_cast<uint32_t>(v >> 32));
  };
  common::StoreLe32(common::FirstMut<4>(m, 0), f.kind);
  common::StoreLe32(common::FirstMut<4>(m, 4), f.sender);
  put64(8, f.id);
  put64(16, f.hwnd);
  common::StoreLe32(common::FirstMut<4>(m, 24), f.message);
  put64(32, f.wParam);
  put64(40, f.lParam);
  return b;
}

// Rejects any datagram that is not exactly 48 bytes and any kind outside 1 to 3; no other field is
// checked.
bool Decode(common::Bytes b, Frame* f) {
  if (b.size() != kFrame) return false;
  auto get64 = [&](size_t at) {
    return static_cast<uint64_t>(common::LoadLe32(common::First<4>(b, at))) |
           (static_cast<uint64_t>(common::LoadLe32(common::First<4>(b, at + 4))) << 32);
  };
  f->kind = common::LoadLe32(common::First<4>(b, 0));
  f->sender = common::LoadLe32(common::First<4>(b, 4));
  f->id = get64(8);
  f->hwnd = get64(16);
  f->message = common::LoadLe32(common::First<4>(b, 24));
  f->wParam = get64(32);
  f->lParam = get64(40);
  return f->kind >= kPost && f->kind <= kReply;
}

// A process's endpoint is the socket named "<pid>.sock" in the given folder.
bool Address(int folder, uint32_t pid, sockaddr_un* addr, socklen_t* len) {
  return runtime::SocketAddress(folder, std::to_string(pid) + ".sock", addr, len);
}

// Sends one frame to a process's endpoint, waiting up to 1000 ms for room.
bool SendFrame(uint32_t pid, const Frame& f) {
  int folder = runtime::FolderFd("proc");
  if (folder < 0) return false;
  // Unless that process's lock file is held, the process is treated as gone and nothing is sent.
  if (!runtime::LockHeld(folder, std::to_string(pid) + ".lock")) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  sockaddr_un addr;
  socklen_t len;
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0 || !Address(folder, pid, &addr, &len) || connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (s >= 0) close(s);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto bytes = Encode(f);
  const uint32_t start = GetTickCount();
  bool ok = false;
  for (;;) {
    // MSG_DONTWAIT makes a full receive queue fail with EAGAIN instead of blocking, and
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (send(s, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      ok = true;
      break;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      break;
    }
    // Unsigned subtraction handles the tick wrap. If 300 ms have gone by, the poll waits at most
    // 700 ms more.
    uint32_t spent = GetTickCount() - start;
    if (spent >= kPostWaitMs || PollOnClock(s, POLLOUT, kPostWaitMs - spent) <= 0) {
      SetLastError(ERROR_TIMEOUT);
      break;
    }
  }
  close(s);
  return ok;
}

void Deliver(const Frame& f);

// Runs on the detached reader thread until recvmsg fails with something other than EINTR. The
// buffer is one byte longer than a frame, so an oversized datagram arrives as 49 bytes and Decode
// rejects it.
void EndpointLoop(int s) {
  std::array<uint8_t, kFrame + 1> buf{};
  for (;;) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(s, &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // SO_PASSCRED on the bound socket makes the kernel attach the sender's credentials. A frame
    // without them, or from another effective user id, is dropped.
    bool same = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        same = cred.uid == geteuid();
      }
    }
    Frame f;
    if (!same || !Decode(common::Bytes(buf.data(), static_cast<size_t>(n)), &f)) continue;
    Deliver(f);
  }
}

// Binds this process's endpoint (once per root) and starts its reader
// thread.
bool EnsureEndpoint() {
  Core& c = TheCore();
  const std::string root = RootDirectory();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // Fast path: the endpoint already exists for the current root.
    if (c.endpoint >= 0 && c.endpointRoot == root) return true;
  }
  int folder = runtime::FolderFd("proc");
  if (folder < 0) return false;
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  int on = 1;
  std::string file = std::to_string(OwnPid()) + ".sock";
  // Removes any leftover socket file with this process's name, since bind fails on an existing
  // path.
  unlinkat(folder, file.c_str(), 0);
  if (s < 0 || !Address(folder, OwnPid(), &addr, &len) ||
      setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (s >= 0) close(s);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // Another thread bound an endpoint for this root meanwhile; that one is kept and this socket
    // is closed.
    if (c.endpoint >= 0 && c.endpointRoot == root) {
      close(s);
      return true;
    }
    c.endpoint = s;
    c.endpointRoot = root;
  }
  std::thread(EndpointLoop, s).detach();
  return true;
}

// Queues a posted message for a local window or thread.
bool PostLocal(HWND hwnd, uint32_t tid, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    if (hwnd != nullptr) {
      auto w = FindLocal(hwnd);
      // A window being destroyed no longer accepts posts.
      if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      // A window's message goes to its owner thread's queue, whatever `tid` the caller passed.
      tid = w->tid;
    }
    q = QueueOf(tid);
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}});
  }
  // Woken after the lock is released, so the woken thread does not block on it straight away.
  Wake(q);
  return true;
}

// Runs on the endpoint thread. A post is queued as a local post, a reply completes a pending send,
// and a send is handed to the window's thread.
void Deliver(const Frame& f) {
  Core& c = TheCore();
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(f.hwnd));
  if (f.kind == kPost) {
    PostLocal(hwnd, 0, f.message, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam));
    return;
  }
  if (f.kind == kReply) {
    std::shared_ptr<Queue> q;
    {
      std::lock_guard<std::mutex> guard(c.lock);
      auto it = c.pending.find(f.id);
      if (it == c.pending.end()) return;  // the sender gave up
      it->second->result = static_cast<LRESULT>(f.wParam);
      it->second->done = true;
      // Waking the waiter's queue lets its SendToProcess loop see `done`.
      q = QueueOf(it->second->waiter);
      c.pending.erase(it);
    }
    Wake(q);
    return;
  }
  // A send: handled by the window's thread, answered from there.
  auto sent = std::make_shared<Sent>();
  sent->hwnd = hwnd;
  sent->message = f.message;
  sent->wParam = static_cast<WPARAM>(f.wParam);
  sent->lParam = static_cast<LPARAM>(f.lParam);
  const uint32_t sender = f.sender;
  const uint64_t id = f.id;
  // Runs on whichever thread handled the send and answers by frame. A failed reply is not retried.
  sent->reply = [sender, id](LRESULT result) {
    Frame r;
    r.kind = kReply;
    r.sender = OwnPid();
    r.id = id;
    r.wParam = static_cast<uint64_t>(result);
    SendFrame(sender, r);
  };
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    auto w = FindLocal(hwnd);
    if (w && !w->destroying) {
      q = QueueOf(w->tid);
      q->sent.push_back(sent);
    }
  }
  if (q) {
    Wake(q);
  } else {
    // An unknown or dying window is answered with 0 at once, so the sender does not wait out its
    // full timeout.
    sent->reply(0);
  }
}

// ---- calling procedures ----

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = LocalWindow(hwnd);
  if (!w || w->proc == nullptr) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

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
    // The procedure runs without the lock, so it may itself send, post or create windows.
    LRESULT result = CallProc(s->hwnd, s->message, s->wParam, s->lParam);
    // A send from another process is answered by frame; a send from this process stores its result
    // and wakes the waiting thread.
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

// Waits on the thread's queue (and the layer's descriptor) for at most `ms`.
void WaitQueue(const std::shared_ptr<Queue>& q, uint32_t ms) {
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
  // Drains the eventfd only when it is readable, so the next wait blocks again, and tells the UI
  // layer when its descriptor is ready.
  if (PollManyOnClock(fds, count, ms) > 0) {
    if ((fds[0].revents & POLLIN) != 0) Drain(q);
    if (count == 2 && (fds[1].revents & POLLIN) != 0 && ui->descriptorReady != nullptr) ui->descriptorReady(q->tid);
  }
}

// A null filter matches any window, and a range of 0 to 0 matches every message. Otherwise the
// range includes both ends. With a filter set, thread messages (null window) never match.
bool Matches(HWND msgWindow, UINT message, HWND filter, UINT first, UINT last) {
  if (filter != nullptr && msgWindow != filter) return false;
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// The next message for the calling thread, by the order of the header.
// Returns 1 with a message, 0 with the quit message, -1 with none (when not
// waiting).
int Fetch(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  const uint32_t tid = GetCurrentThreadId();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    q = QueueOf(tid);
  }
  for (;;) {
    // Sends are handled on every pass, before anything is taken from the queue.
    HandleSent(q);
    uint32_t timeout = INFINITE;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        // The first matching posted message wins, in the order it was posted.
        if (!Matches(it->hwnd, it->message, filter, first, last)) continue;
        *out = *it;
        // Peeking leaves the message in place.
        if (remove) q->posted.erase(it);
        return 1;
      }
      if (q->quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {0, 0}};
        // The quit flag is cleared only when removed, and it shows only once no matching posted
        // message remains.
        if (remove) q->quit = false;
        return 0;
      }
    }
    const UiLayerHooks* ui = TheCore().ui;
    // The UI layer may supply a paint message when nothing was posted.
    if (ui != nullptr && ui->nextPaint != nullptr && ui->nextPaint(tid, filter, first, last, remove, out)) return 1;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      const uint32_t now = GetTickCount();
      Timer* due = nullptr;
      for (auto& t : q->timers) {
        if (!Matches(t.hwnd, WM_TIMER, filter, first, last)) continue;
        // The signed difference handles the wrap: with due = 5 and now = 0xFFFFFFFB, left is 10.
        int32_t left = static_cast<int32_t>(t.due - now);
        if (left <= 0) {
          // Among the timers that are due, the one with the earliest due time fires.
          if (due == nullptr || static_cast<int32_t>(t.due - due->due) < 0) due = &t;
        } else if (static_cast<uint32_t>(left) < timeout) {
          timeout = static_cast<uint32_t>(left);
        }
      }
      if (due != nullptr) {
        *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), now, {0, 0}};
        // The timer is rescheduled from now, not from its old due time, so a late timer does not
        // fire repeatedly to catch up. A peek leaves it due.
        if (remove) due->due = now + due->elapse;
        return 1;
      }
    }
    if (!wait) return -1;
    // Waits until woken or until the nearest timer is due; INFINITE when there are no timers.
    WaitQueue(q, timeout);
  }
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
    // The owner thread picks this up in HandleSent, through Fetch or its own waits.
    target->sent.push_back(s);
  }
  Wake(target);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      if (s->done) return s->result;
      // Returns 0 if the window was destroyed before answering.
      if (!FindLocal(w->hwnd)) return 0;  // destroyed meanwhile
    }
    // Answers sends made to this thread, so two threads sending to each other both proceed.
    if (HandleSent(own)) continue;
    // Destroy does not wake waiters, so the wait is capped at 100 ms and the loop notices a
    // destroyed window.
    WaitQueue(own, 100);
  }
}

// The reply comes back to this process's own endpoint, so one must exist first. The request is
// listed in `pending` before the frame goes out, so even a very fast reply finds it.
LRESULT SendToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!EnsureEndpoint()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  Core& c = TheCore();
  const uint32_t tid = GetCurrentThreadId();
  auto s = std::make_shared<Sent>();
  s->waiter = tid;
  Frame f;
  f.kind = kSend;
  f.sender = OwnPid();
  f.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  f.message = message;
  f.wParam = static_cast<uint64_t>(wParam);
  f.lParam = static_cast<uint64_t>(lParam);
  std::shared_ptr<Queue> own;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    f.id = c.nextRequest++;
    c.pending[f.id] = s;
    own = QueueOf(tid);
  }
  // SendFrame has already set the error.
  if (!SendFrame(PidOf(hwnd), f)) {
    std::lock_guard<std::mutex> guard(c.lock);
    c.pending.erase(f.id);
    return 0;
  }
  const uint32_t start = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(c.lock);
      if (s->done) return s->result;
    }
    if (HandleSent(own)) continue;
    uint32_t spent = GetTickCount() - start;
    // The 5000 ms are counted from after the frame was sent.
    if (spent >= kSendWaitMs) break;
    WaitQueue(own, kSendWaitMs - spent);
  }
  std::lock_guard<std::mutex> guard(c.lock);
  // A reply that arrived after the last check still counts. Once erased, a later reply finds no
  // entry and is dropped in Deliver.
  if (s->done) return s->result;
  c.pending.erase(f.id);
  SetLastError(ERROR_TIMEOUT);
  return 0;
}

// Destroys a window and its children (on the owner thread).
void Destroy(const std::shared_ptr<Window>& w) {
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    // A second call returns at once, for example when the procedure calls DestroyWindow while
    // handling WM_DESTROY.
    if (w->destroying) return;
    w->destroying = true;
  }
  // Not visible to FindWindow from here on.
  RemoveRecord(*w);
  // WM_DESTROY goes to the parent before its children are destroyed, and WM_NCDESTROY after them.
  if (w->proc != nullptr) w->proc(w->hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    // A copy, because each child's Destroy removes itself from this vector.
    children = w->children;
  }
  for (HWND child : children) {
    auto cw = LocalWindow(child);
    if (cw) Destroy(cw);
  }
  if (w->proc != nullptr) w->proc(w->hwnd, WM_NCDESTROY, 0, 0);
  const UiLayerHooks* ui = TheCore().ui;
  if (ui != nullptr && ui->windowDestroyed != nullptr) ui->windowDestroyed(w->hwnd);
  std::unique_ptr<WindowExtension> extension;
  {
    Core& c = TheCore();
    std::lock_guard<std::mutex> guard(c.lock);
    c.windows.erase(reinterpret_cast<uintptr_t>(w->hwnd));
    c.order.erase(std::remove(c.order.begin(), c.order.end(), w->hwnd), c.order.end());
    if (auto parent = FindLocal(w->parent)) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), w->hwnd), siblings.end());
    }
    auto q = QueueOf(w->tid);
    auto& timers = q->timers;
    // The window's timers and posted messages leave its owner queue. Sends already queued stay,
    // and CallProc later answers them with 0.
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == w->hwnd; }),
                 timers.end());
    auto& posted = q->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }),
                 posted.end());
    // Moved out so that the extension's destructor runs after the lock is released, when this
    // function returns.
    extension = std::move(w->extension);
  }
}

// Reads or writes a window word: the named indexes, or extra bytes.
bool WindowWord(HWND hwnd, int index, size_t width, intptr_t* value, bool write) {
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> guard(TheCore().lock);
  intptr_t old = 0;
  if (index >= 0) {
    // The extra bytes must cover the whole width. With 8 extra bytes and width 4, index 4 works
    // and index 5 fails.
    if (static_cast<size_t>(index) + width > w->extra.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // The value is assembled little-endian. At width 4 it is sign-extended, so bytes FF FF FF FF
    // read as -1.
    for (size_t i = 0; i < width; ++i) old |= static_cast<intptr_t>(w->extra[index + i]) << (8 * i);
    if (width == 4) old = static_cast<int32_t>(old);
    if (write) {
      // Only the low `width` bytes of the new value are stored.
      for (size_t i = 0; i < width; ++i) w->extra[index + i] = static_cast<uint8_t>(static_cast<uintptr_t>(*value) >> (8 * i));
    }
    *value = old;
    return true;
  }
  // Negative indexes name the window's own fields. Style values are returned sign-extended from 32
  // bits.
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<intptr_t>(w->proc);
      if (write) w->proc = reinterpret_cast<WNDPROC>(*value);
      break;
    case GWL_HINSTANCE:
      old = reinterpret_cast<intptr_t>(w->instance);
      if (write) w->instance = reinterpret_cast<HINSTANCE>(*value);
      break;
    case GWL_ID:
      old = w->id;
      if (write) w->id = static_cast<int>(*value);
      break;
    case GWL_STYLE:
      old = static_cast<int32_t>(w->style);
      if (write) w->style = static_cast<uint32_t>(*value);
      break;
    case GWL_EXSTYLE:
      old = static_cast<int32_t>(w->exStyle);
      if (write) w->exStyle = static_cast<uint32_t>(*value);
      break;
    case GWL_USERDATA:
      old = w->userData;
      if (write) w->userData = *value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  *value = old;
  return true;
}

}  // namespace

// ---- classes ----

ATOM RegisterClassA(const WNDCLASSA* wc) {
  // Rejects a null class name or procedure and a negative extra-byte count.
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const auto& r : c.classes) {
    // Class names are unique regardless of ASCII case.
    if (common::EqualNoCaseAscii(r.name, wc->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  ClassRecord r;
  r.wc = *wc;
  r.name = wc->lpszClassName;
  // GetClassInfoA therefore returns null name pointers.
  r.wc.lpszClassName = nullptr;
  r.wc.lpszMenuName = nullptr;
  r.atom = c.nextAtom++;
  c.classes.push_back(r);
  return r.atom;
}

// The instance is ignored. Windows that already exist keep their own copy of the class.
bool UnregisterClassA(const char* className, HINSTANCE) {
  if (className == nullptr) return false;
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto it = c.classes.begin(); it != c.classes.end(); ++it) {
    if (common::EqualNoCaseAscii(it->name, className)) {
      c.classes.erase(it);
      return true;
    }
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return false;
}

// The instance is ignored. The copy returned has null name pointers.
bool GetClassInfoA(HINSTANCE, const char* className, WNDCLASSA* out) {
  if (className == nullptr || out == nullptr) return false;
  Core& c = TheCore();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const auto& r : c.classes) {
    if (common::EqualNoCaseAscii(r.name, className)) {
      *out = r.wc;
      return true;
    }
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return false;
}

// ---- windows ----

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (className == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Core& c = TheCore();
  auto w = std::make_shared<Window>();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    const ClassRecord* found = nullptr;
    for (const auto& r : c.classes) {
      if (common::EqualNoCaseAscii(r.name, className)) found = &r;
    }
    if (found == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A parent must be a window of this process.
    if (parent != nullptr && !FindLocal(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->cls = *found;
    w->proc = found->wc.lpfnWndProc;
    w->extra.assign(static_cast<size_t>(found->wc.cbWndExtra), 0);
    w->hwnd = MakeHwnd(++c.serial);
    w->parent = parent;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = instance;
    w->title = title != nullptr ? title : "";
    w->tid = GetCurrentThreadId();
    w->topLevel = parent == nullptr && (style & WS_CHILD) == 0;
    // For a child window, the menu argument carries its control id.
    w->id = (style & WS_CHILD) != 0 ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
    w->create = CREATESTRUCTA{param, instance, menu, parent, height, width, y, x, static_cast<int32_t>(style),
                              nullptr, nullptr, exStyle};
    c.windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
    c.order.push_back(w->hwnd);
    if (auto p = FindLocal(parent)) p->children.push_back(w->hwnd);
    // Makes sure the owner thread has a queue before anything is posted to it.
    QueueOf(w->tid);
  }
  if (w->topLevel && !EnsureEndpoint()) {
    // Without the runtime folder no other process could reach it; the
    // window still works inside this process.
    QZ_LOG("window", "no endpoint for %s", FormatHwnd(w->hwnd).c_str());
  }
  const UiLayerHooks* ui = c.ui;
  CREATESTRUCTA cs = w->create;
  cs.lpszName = title;
  cs.lpszClass = className;
  if (ui != nullptr && ui->windowCreated != nullptr) ui->windowCreated(w->hwnd, &cs);
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 fails the creation; the window is then
  // destroyed with its usual messages.
  if (w->proc(w->hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
      w->proc(w->hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    Destroy(w);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // The window's own procedure may have destroyed it while handling creation.
    if (!FindLocal(w->hwnd) || w->destroying) return nullptr;  // destroyed by its own WM_CREATE
  }
  // The record is written only now, so other processes never see a window whose creation failed.
  if (w->topLevel) WriteRecord(*w);
  if (ui != nullptr && ui->windowReady != nullptr) ui->windowReady(w->hwnd);
  QZ_LOG("window", "created %s class \"%s\" title \"%s\"", FormatHwnd(w->hwnd).c_str(), w->cls.name.c_str(),
         w->title.c_str());
  return w->hwnd;
}

// Only the owner thread may destroy a window.
bool DestroyWindow(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Destroy(w);
  return true;
}

namespace {
bool StoreWindowText(HWND hwnd, const char* text);
}  // namespace

// The UI layer's default handling, when present and claiming the message, takes precedence over
// the defaults below.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const UiLayerHooks* ui = TheCore().ui;
  LRESULT result = 0;
  if (ui != nullptr && ui->defWindowProc != nullptr && ui->defWindowProc(hwnd, message, wParam, lParam, &result)) {
    return result;
  }
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      return 1;
    case WM_SETTEXT:
      return StoreWindowText(hwnd, reinterpret_cast<const char*>(lParam)) ? 1 : 0;
    case WM_GETTEXT:
      return GetWindowTextA(hwnd, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthA(hwnd);
    default:
      return 0;
  }
}

// A null procedure gives 0.
LRESULT CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure != nullptr ? procedure(hwnd, message, wParam, lParam) : 0;
}

// ---- messages ----

// One window core per process, as on Windows: a library that carries its
// own copy of this layer (statcore, loaded by inkwatch) reaches the
// program's windows through the program's core. Programs export this entry
// (qz_platform's link option); a copy that finds the program's entry
// forwards the calls a library makes on windows to it.
struct ForwardedWindowCalls {
  LRESULT (*send)(HWND, UINT, WPARAM, LPARAM);
  bool (*post)(HWND, UINT, WPARAM, LPARAM);
  bool (*isWindow)(HWND);
  uint32_t (*threadProcessId)(HWND, uint32_t*);
};

}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::ForwardedWindowCalls* qz_platform_window_calls();

namespace platform {

namespace {
LRESULT OwnSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool OwnPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool OwnIsWindow(HWND hwnd);
uint32_t OwnGetWindowThreadProcessId(HWND hwnd, uint32_t* processId);

// This copy's own table. The exported entry returns it, and ProgramCore compares against it.
const ForwardedWindowCalls kOwnCalls = {&OwnSendMessage, &OwnPostMessage, &OwnIsWindow,
                                        &OwnGetWindowThreadProcessId};

// The program's core when this copy is a library's, else null.
const ForwardedWindowCalls* ProgramCore() {
  static const ForwardedWindowCalls* const core = []() -> const ForwardedWindowCalls* {
    using Entry = const ForwardedWindowCalls* (*)();
    // RTLD_DEFAULT finds the first definition in the global scope, which is the program's when the
    // program exports it.
    auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "qz_platform_window_calls"));
    // Finding its own entry, or none, means this copy is the program's and handles the calls
    // itself. The answer is computed once.
    if (entry == nullptr || entry == &qz_platform_window_calls) return nullptr;
    const ForwardedWindowCalls* calls = entry();
    return calls != &kOwnCalls ? calls : nullptr;
  }();
  return core;
}
}  // namespace

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->send(hwnd, message, wParam, lParam);
  return OwnSendMessage(hwnd, message, wParam, lParam);
}
bool PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->post(hwnd, message, wParam, lParam);
  return OwnPostMessage(hwnd, message, wParam, lParam);
}
bool IsWindow(HWND hwnd) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->isWindow(hwnd);
  return OwnIsWindow(hwnd);
}
uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  if (const ForwardedWindowCalls* core = ProgramCore()) return core->threadProcessId(hwnd, processId);
  return OwnGetWindowThreadProcessId(hwnd, processId);
}

namespace {
// A broadcast sends to every listed top-level window, including other processes', and returns 0. A
// window owned by the calling thread gets a direct call. A handle of this process that is not in
// the map is invalid.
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

bool OwnPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return PostLocal(nullptr, GetCurrentThreadId(), message, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    bool all = true;
    // The post comes before `&& all`, so every window is tried even after one fails.
    for (const auto& info : ListTopLevelWindows()) all = PostMessageA(info.hwnd, message, wParam, lParam) && all;
    return all;
  }
  // A handle carrying this process's id never goes through the endpoint.
  if (PidOf(hwnd) == OwnPid()) return PostLocal(hwnd, 0, message, wParam, lParam);
  Frame f;
  f.kind = kPost;
  f.sender = OwnPid();
  f.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  f.message = message;
  f.wParam = static_cast<uint64_t>(wParam);
  f.lParam = static_cast<uint64_t>(lParam);
  return SendFrame(PidOf(hwnd), f);
}

}  // namespace

// Only a thread that already has a queue can receive thread messages.
bool PostThreadMessageA(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    if (TheCore().queues.find(threadId) == TheCore().queues.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
  }
  return PostLocal(nullptr, threadId, message, wParam, lParam);
}

// Repeated calls keep the last exit code. The flag is reported once, when removed.
void PostQuitMessage(int exitCode) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    q = QueueOf(GetCurrentThreadId());
    q->quit = true;
    q->quitCode = exitCode;
  }
  Wake(q);
}

// Returns -1 for a null MSG or a filter window not in this process, 0 for WM_QUIT, and 1
// otherwise.
int GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr || (window != nullptr && !LocalWindow(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  return Fetch(msg, window, first, last, true, true) == 0 || msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlag) {
  if (msg == nullptr) return false;
  // False only when nothing is waiting; a WM_QUIT also returns true.
  return Fetch(msg, window, first, last, (removeFlag & PM_REMOVE) != 0, false) >= 0;
}

// Waits on up to 16 mailslot handles and the thread's queue. It returns the index of a slot with a
// message, WAIT_OBJECT_0 + count for queue input, or WAIT_TIMEOUT. Wait-all is refused, and the
// last argument is ignored.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds,
                                   uint32_t) {
  constexpr uint32_t kMostHandles = 16;
  if (waitAll || count > kMostHandles || (count != 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Room for the handles, the queue's eventfd and the UI layer's descriptor.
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
      if (internal::WaitingSlotMessage(handles[i])) return WAIT_OBJECT_0 + i;
    }
    // The queue: what Fetch would give, and the time to the next timer.
    uint32_t timerMs = INFINITE;
    {
      std::lock_guard<std::mutex> guard(TheCore().lock);
      // Any posted message counts, whatever its window, and so does a send that arrived after
      // HandleSent.
      if (!q->posted.empty() || q->quit || !q->sent.empty()) return WAIT_OBJECT_0 + count;
      const uint32_t now = GetTickCount();
      for (const auto& t : q->timers) {
        const int32_t left = static_cast<int32_t>(t.due - now);
        // A timer that is due counts as queue input, and the others bound the wait.
        if (left <= 0) return WAIT_OBJECT_0 + count;
        timerMs = std::min(timerMs, static_cast<uint32_t>(left));
      }
    }
    const UiLayerHooks* ui = TheCore().ui;
    MSG paint;
    // Only peeks, so the paint stays for the next Fetch.
    if (ui != nullptr && ui->nextPaint != nullptr && ui->nextPaint(tid, nullptr, 0, 0, false, &paint)) {
      return WAIT_OBJECT_0 + count;
    }
    uint32_t waitMs = timerMs;
    if (milliseconds != INFINITE) {
      const uint32_t spent = GetTickCount() - start;
      if (spent >= milliseconds) return WAIT_TIMEOUT;
      waitMs = std::min(waitMs, milliseconds - spent);
    }
    int n = static_cast<int>(count);
    fds[n++] = {q->wake, POLLIN, 0};
    int uiFd = ui != nullptr && ui->waitDescriptor != nullptr ? ui->waitDescriptor(tid) : -1;
    if (uiFd >= 0) fds[n++] = {uiFd, POLLIN, 0};
    if (PollManyOnClock(fds, n, waitMs) > 0) {
      // The queue's eventfd sits right after the handles.
      if ((fds[count].revents & POLLIN) != 0) Drain(q);
      if (uiFd >= 0 && (fds[count + 1].revents & POLLIN) != 0 && ui->descriptorReady != nullptr) {
        ui->descriptorReady(tid);
      }
    }
  }
}

// Only messages in the key range are offered to the UI layer, and only the layer can translate
// them.
bool TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  const UiLayerHooks* ui = TheCore().ui;
  return ui != nullptr && ui->translateMessage != nullptr && ui->translateMessage(msg);
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  // Fetch puts a timer's callback into lParam. Such a timer goes to the callback with the current
  // tick count, not to the window procedure.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (msg->hwnd == nullptr) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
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
      // Read and incremented under the core lock.
      static uintptr_t nextId = 0x7000;
      id = ++nextId;
    }
    q = QueueOf(tid);
    const uint32_t due = GetTickCount() + elapse;
    bool found = false;
    for (auto& t : q->timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        t.due = due;  // a running timer starts again
        t.proc = procedure;
        found = true;
      }
    }
    if (!found) q->timers.push_back(Timer{hwnd, id, elapse, due, procedure});
  }
  Wake(q);
  return id == 0 ? 1 : id;
}

// Searches every thread's queue and removes the first timer matching both window and id.
bool KillTimer(HWND hwnd, uintptr_t id) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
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

// ---- finding and describing windows ----

std::vector<WindowInfo> ListTopLevelWindows() {
  std::vector<WindowInfo> out;
  {
    Core& c = TheCore();
    std::lock_guard<std::mutex> guard(c.lock);
    for (HWND h : c.order) {
      auto w = FindLocal(h);
      if (w && w->topLevel && !w->destroying) out.push_back(WindowInfo{h, w->cls.name, w->title, OwnPid(), w->tid});
    }
  }
  for (auto& info : RemoteWindows()) out.push_back(std::move(info));
  return out;
}

// A null class or title matches anything, and both compare without regard to ASCII case. The first
// match wins, so this process's windows are found before others'.
HWND FindWindowA(const char* className, const char* title) {
  for (const auto& info : ListTopLevelWindows()) {
    if (className != nullptr && !common::EqualNoCaseAscii(info.className, className)) continue;
    if (title != nullptr && !common::EqualNoCaseAscii(info.title, title)) continue;
    return info.hwnd;
  }
  return nullptr;
}

namespace {
// Another process's window is known only through its record, so only its top-level windows are
// reported.
bool OwnIsWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == HWND_BROADCAST) return false;
  if (PidOf(hwnd) == OwnPid()) {
    auto w = LocalWindow(hwnd);
    return w && !w->destroying;
  }
  for (const auto& info : RemoteWindows()) {
    if (info.hwnd == hwnd) return true;
  }
  return false;
}
}  // namespace

// Only windows of this process; any other handle gives null.
HWND GetParent(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  return w ? w->parent : nullptr;
}

namespace {
// Returns 0, leaving `processId` untouched, for an unknown window.
uint32_t OwnGetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
  if (auto w = LocalWindow(hwnd)) {
    if (processId != nullptr) *processId = OwnPid();
    return w->tid;
  }
  for (const auto& info : RemoteWindows()) {
    if (info.hwnd == hwnd) {
      if (processId != nullptr) *processId = info.processId;
      return info.threadId;
    }
  }
  return 0;
}
}  // namespace

// The Long forms use 4 bytes, the LongPtr forms the pointer width, and the Word forms 2 bytes.
// Every form returns 0 on failure.
int32_t GetWindowLongA(HWND hwnd, int index) {
  intptr_t v = 0;
  return WindowWord(hwnd, index, 4, &v, false) ? static_cast<int32_t>(v) : 0;
}
int32_t SetWindowLongA(HWND hwnd, int index, int32_t value) {
  intptr_t v = value;
  return WindowWord(hwnd, index, 4, &v, true) ? static_cast<int32_t>(v) : 0;
}
intptr_t GetWindowLongPtrA(HWND hwnd, int index) {
  intptr_t v = 0;
  return WindowWord(hwnd, index, sizeof(intptr_t), &v, false) ? v : 0;
}
intptr_t SetWindowLongPtrA(HWND hwnd, int index, intptr_t value) {
  intptr_t v = value;
  return WindowWord(hwnd, index, sizeof(intptr_t), &v, true) ? v : 0;
}
// Words exist only in the extra bytes, so negative indexes give 0.
uint16_t GetWindowWord(HWND hwnd, int index) {
  intptr_t v = 0;
  return index >= 0 && WindowWord(hwnd, index, 2, &v, false) ? static_cast<uint16_t>(v) : 0;
}
uint16_t SetWindowWord(HWND hwnd, int index, uint16_t value) {
  intptr_t v = value;
  return index >= 0 && WindowWord(hwnd, index, 2, &v, true) ? static_cast<uint16_t>(v) : 0;
}

// The title is cut to fit `size` with its NUL, and the number of characters copied is returned.
// With size 4 and title "hello", the buffer holds "hel" and 3 is returned. Another process's
// window is read from its record.
int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string title;
  if (auto w = LocalWindow(hwnd)) {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    title = w->title;
  } else {
    bool found = false;
    for (const auto& info : RemoteWindows()) {
      if (info.hwnd == hwnd) {
        title = info.title;
        found = true;
      }
    }
    if (!found) {
      buffer[0] = '\0';
      return 0;
    }
  }
  size_t n = title.size() < static_cast<size_t>(size - 1) ? title.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, title.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// Only windows of this process; any other handle gives 0.
int GetWindowTextLengthA(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) return 0;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return static_cast<int>(w->title.size());
}

bool SetWindowTextA(HWND hwnd, const char* text) {
  if (!LocalWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Goes through WM_SETTEXT, so the procedure can handle the text. DefWindowProcA stores it.
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

namespace {
bool StoreWindowText(HWND hwnd, const char* text) {
  auto w = LocalWindow(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    w->title = text != nullptr ? text : "";
  }
  // The record is rewritten only once it exists, so a title set while the window is being created
  // does not publish it early.
  if (w->topLevel && w->recordFd >= 0) WriteRecord(*w);
  return true;
}
}  // namespace

// Always 16 lowercase hex digits, so record names have a fixed width and sort in handle order.
std::string FormatHwnd(HWND hwnd) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
  return text;
}

// Accepts an optional "0x" prefix and 1 to 16 hex digits in either case.
bool ParseHwnd(const std::string& text, HWND* hwnd) {
  std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 16) return false;
  uint64_t v = 0;
  for (char ch : digits) {
    int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
  return true;
}

// ---- the user-interface layer's seam ----

WindowExtension* GetWindowExtension(HWND hwnd) {
  auto w = LocalWindow(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return w->extension.get();
}

// The replaced extension is destroyed after the lock is released, when this function returns.
void SetWindowExtension(HWND hwnd, std::unique_ptr<WindowExtension> extension) {
  auto w = LocalWindow(hwnd);
  if (!w) return;
  std::unique_ptr<WindowExtension> old;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    old = std::move(w->extension);
    w->extension = std::move(extension);
  }
}

// Only windows of this process. The saved CREATESTRUCTA has null name and class pointers.
bool GetWindowCoreInfo(HWND hwnd, WindowCoreInfo* info) {
  auto w = LocalWindow(hwnd);
  if (!w || info == nullptr) return false;
  std::lock_guard<std::mutex> guard(TheCore().lock);
  info->parent = w->parent;
  info->className = w->cls.name;
  info->style = w->style;
  info->exStyle = w->exStyle;
  info->id = w->id;
  info->instance = w->instance;
  info->threadId = w->tid;
  info->windowClass = w->cls.wc;
  info->create = w->create;
  return true;
}

// Returns a copy, in creation order, so the caller may destroy children while iterating.
std::vector<HWND> GetChildWindows(HWND parent) {
  auto w = LocalWindow(parent);
  if (!w) return {};
  std::lock_guard<std::mutex> guard(TheCore().lock);
  return w->children;
}

// The hook table is kept by pointer, not copied, so it must stay valid while the core uses it.
void InstallUiLayer(const UiLayerHooks* hooks) {
  std::lock_guard<std::mutex> guard(TheCore().lock);
  TheCore().ui = hooks;
}

// Only wakes a thread that already has a queue; it never creates one.
void WakeThreadQueue(uint32_t threadId) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> guard(TheCore().lock);
    auto it = TheCore().queues.find(threadId);
    if (it == TheCore().queues.end()) return;
    q = it->second;
  }
  Wake(q);
}

}  // namespace platform

// The exported entry. A library's copy finds it through ProgramCore and forwards its window calls
// to the table returned here.
extern "C" __attribute__((visibility("default"))) const platform::ForwardedWindowCalls* qz_platform_window_calls() {
  return &platform::kOwnCalls;
}
