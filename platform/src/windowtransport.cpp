// The window core's transport between the processes of a root: each
// process's datagram endpoint run/proc/<pid>.sock, its reader thread, and
// the posts, sends and replies it carries.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/bytes.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "platform/src/windowstate.h"
#include "platform/windowcore.h"

namespace platform::windowcore {

namespace {

// Longest time SendFrame keeps retrying a datagram that the target's endpoint has no room for,
// counted from the first attempt; posts, sends and replies all use it, and running past it ends
// with ERROR_TIMEOUT.
constexpr uint32_t kPostWaitMs = 1000;
// How long SendToProcess waits for the reply. The count starts after SendFrame has returned, so a
// send can take up to 1000 ms to go out plus 5000 ms for its answer.
constexpr uint32_t kSendWaitMs = 5000;

// Frame (little-endian, 48 bytes): u32 kind, u32 sender pid, u64 request
// id, u64 hwnd, u32 message, u32 0, u64 wParam, u64 lParam (a reply carries
// the result in wParam).
constexpr size_t kFrame = 48;
// Decode accepts only kinds 1 to 3, so a zero-filled datagram is never delivered.
enum FrameKind : uint32_t { kPost = 1, kSend = 2, kReply = 3 };

// In-memory form of one frame. Encode writes the fields at byte offsets 0, 4, 8, 16, 24, 32 and
// 40, and bytes 28 to 31 stay zero; Decode does not check those four bytes.
struct Frame {
  uint32_t kind = 0;
  uint32_t sender = 0;
  uint64_t id = 0;
  uint64_t hwnd = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
};

std::array<uint8_t, kFrame> Encode(const Frame& f) {
  std::array<uint8_t, kFrame> b{};
  common::MutableBytes m(b);
  // A 64-bit value goes out as two little-endian words, the low word first: 0x0000000100000002
  // puts 2 in bytes at..at+3 and 1 in at+4..at+7.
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

// Only a datagram of exactly 48 bytes passes. The fields are filled even when the kind check at
// the end fails, so a caller must not use f after a false result.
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

// A post's or a send's frame from this process.
Frame MessageFrame(FrameKind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Frame f;
  f.kind = kind;
  // The sender's pid is where Deliver's reply closure sends the answer. The id stays 0 here;
  // SendToProcess sets it before the frame goes out.
  f.sender = OwnPid();
  // The handle travels as its pointer bits, widened to 64; Deliver turns them back into an HWND.
  f.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  f.message = message;
  f.wParam = static_cast<uint64_t>(wParam);
  f.lParam = static_cast<uint64_t>(lParam);
  return f;
}

bool Address(int folder, uint32_t pid, sockaddr_un* addr, socklen_t* len) {
  // Every process's endpoint is named after its pid inside the proc folder: pid 4312 gives
  // "4312.sock".
  return runtime::SocketAddress(folder, std::to_string(pid) + ".sock", addr, len);
}

// Sends one frame to a process's endpoint, waiting up to 1000 ms for room.
bool SendFrame(uint32_t pid, const Frame& f) {
  int folder = runtime::FolderFd("proc");
  if (folder < 0) return false;
  // No frame is sent unless LockHeld finds "<pid>.lock" held; otherwise the caller sees
  // ERROR_INVALID_WINDOW_HANDLE and the socket file is never touched.
  if (!runtime::LockHeld(folder, std::to_string(pid) + ".lock")) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  sockaddr_un addr;
  socklen_t len;
  // Each frame uses a fresh unbound datagram socket that is closed before returning. A failed
  // socket, address or connect is reported as ERROR_INVALID_WINDOW_HANDLE.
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
    // MSG_DONTWAIT turns a full receive queue into EAGAIN rather than a block, so the wait below
    // stays bounded; MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE.
    if (send(s, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      ok = true;
      break;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      break;
    }
    // The unsigned subtraction still measures across the tick wrap: start 4294967000 and now 200
    // give spent 496, leaving 504 ms for the poll.
    uint32_t spent = GetTickCount() - start;
    if (spent >= kPostWaitMs || PollOnClock(s, POLLOUT, kPostWaitMs - spent) <= 0) {
      SetLastError(ERROR_TIMEOUT);
      break;
    }
  }
  close(s);
  return ok;
}

// Runs on the endpoint's reader thread. A post goes into the local queue, a reply completes the
// matching pending send, and a send is queued to the thread that owns the window.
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
      // Result and done are set under c.lock, which is the lock SendToProcess reads them under.
      // Erasing the entry means a second reply with the same id finds nothing and is dropped.
      it->second->result = static_cast<LRESULT>(f.wParam);
      it->second->done = true;
      q = QueueOf(it->second->waiter);
      c.pending.erase(it);
    }
    // The queue is looked up while the lock is held, but Wake is called after the lock is
    // released; done is already set, so the woken waiter sees it.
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
  // The closure copies the sender's pid and the request id, because it runs later on the window's
  // thread after f is gone. The reply frame's hwnd and message stay 0, and SendFrame's result is
  // ignored.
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
    // The send is queued only when the window is found here and is not being destroyed.
    if (w && !w->destroying) {
      q = QueueOf(w->tid);
      q->sent.push_back(sent);
    }
  }
  if (q) {
    Wake(q);
  } else {
    // With no window to run the send, the answer 0 goes back at once, so the sender does not sit
    // out its 5000 ms.
    sent->reply(0);
  }
}

// Reads datagrams until recvmsg fails with anything other than EINTR; the detached thread then
// ends.
void EndpointLoop(int s) {
  // The buffer is one byte larger than a frame, so a longer datagram arrives as 49 bytes and is
  // refused by Decode.
  std::array<uint8_t, kFrame + 1> buf{};
  for (;;) {
    // The control buffer is rebuilt on every pass and sized for one ucred. SO_PASSCRED, set in
    // EnsureEndpoint, makes the kernel attach the sender's credentials to each datagram.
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
    bool same = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        // Only a sender whose uid equals this process's effective uid is accepted; a datagram
        // without a credentials message leaves same false and is dropped.
        same = cred.uid == geteuid();
      }
    }
    Frame f;
    // Datagrams from another user and malformed frames are skipped silently, and the loop goes on
    // reading.
    if (!same || !Decode(common::Bytes(buf.data(), static_cast<size_t>(n)), &f)) continue;
    Deliver(f);
  }
}

}  // namespace

// Binds this process's endpoint (once per root) and starts its reader
// thread.
bool EnsureEndpoint() {
  // The endpoint is kept per root: a call under the same root returns at once, and a different
  // root binds a new one.
  Core& c = TheCore();
  const std::string root = RootDirectory();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.endpoint >= 0 && c.endpointRoot == root) return true;
  }
  int folder = runtime::FolderFd("proc");
  if (folder < 0) return false;
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  int on = 1;
  std::string file = std::to_string(OwnPid()) + ".sock";
  // Removes a stale "<pid>.sock" before binding, because bind on a Unix socket path that already
  // exists fails.
  unlinkat(folder, file.c_str(), 0);
  // SO_PASSCRED has to be set before any datagram arrives, because EndpointLoop drops frames that
  // carry no credentials.
  if (s < 0 || !Address(folder, OwnPid(), &addr, &len) || setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    if (s >= 0) close(s);
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // Checked again under the lock: if another thread stored an endpoint for this root in the
    // meantime, that endpoint is kept and this socket is closed.
    if (c.endpoint >= 0 && c.endpointRoot == root) {
      close(s);
      return true;
    }
    c.endpoint = s;
    c.endpointRoot = root;
  }
  // The reader thread is detached and owns socket s from here on.
  std::thread(EndpointLoop, s).detach();
  return true;
}

// A post needs no endpoint of its own, since nothing comes back. The result and last error are
// SendFrame's.
bool PostToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendFrame(PidOf(hwnd), MessageFrame(kPost, hwnd, message, wParam, lParam));
}

LRESULT SendToProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The reply arrives at this process's own endpoint, so the send cannot go out without one.
  if (!EnsureEndpoint()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  Core& c = TheCore();
  const uint32_t tid = GetCurrentThreadId();
  auto s = std::make_shared<Sent>();
  s->waiter = tid;
  Frame f = MessageFrame(kSend, hwnd, message, wParam, lParam);
  std::shared_ptr<Queue> own;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    // The id is taken and registered in pending before the frame is sent, so a reply that arrives
    // straight away still finds its entry.
    f.id = c.nextRequest++;
    c.pending[f.id] = s;
    own = QueueOf(tid);
  }
  // If the frame cannot go out, the entry is removed and 0 is returned with SendFrame's last
  // error.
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
    // Whenever HandleSent(own) returns true, the loop starts over without waiting, so done is
    // checked again after each one.
    if (HandleSent(own)) continue;
    uint32_t spent = GetTickCount() - start;
    if (spent >= kSendWaitMs) break;
    // Sleeps for the time that is left; Deliver's Wake on this thread's queue ends the wait early.
    WaitQueue(own, kSendWaitMs - spent);
  }
  std::lock_guard<std::mutex> guard(c.lock);
  // A reply that arrived after the deadline but before this lock still counts. Otherwise the entry
  // is erased, so a later reply is dropped in Deliver.
  if (s->done) return s->result;
  c.pending.erase(f.id);
  SetLastError(ERROR_TIMEOUT);
  return 0;
}

}  // namespace platform::windowcore
