/*
 * Emulates mailslots with Unix datagram sockets in the user's runtime "slot" folder, each slot
 * named by a hash of its name. CreateMailslotA reserves the name with a lock file, writes the name
 * into it and binds a socket that receives sender credentials. Writers, reached through
 * CreateFileA, check that the socket belongs to this user and that the lock is held with the same
 * name, then connect. Reads skip datagrams from other users and wait on the handle's timeout;
 * writes retry a full queue for a bounded time. Fault counters let tests fail the nth create, open
 * or write.
 */
#include "platform/mailslot.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/src/internal.h"

namespace platform {

namespace {

// Written in capitals; sizeof counts the terminator, so sizeof kPrefix - 1 is its 13 characters.
constexpr char kPrefix[] = "\\\\.\\MAILSLOT\\";
// Bounds a whole WriteFile call while the reader's queue stays full, not each retry.
constexpr uint32_t kWriteWaitMs = 1000;

// A value n > 0 makes the nth following call fail; 0 leaves calls alone.
std::atomic<long> g_failCreate{0};
std::atomic<long> g_failOpen{0};
std::atomic<long> g_failWrite{0};

// Counts down a fault hook; true when this call is the one that fails.
bool Fault(std::atomic<long>& counter) {
  long v = counter.load();
  while (v > 0) {
    if (counter.compare_exchange_weak(v, v - 1)) return v == 1;
  }
  return false;
}

// Peeks at the next datagram: its size and sender. Returns -1 when none
// waits, else the size; `foreign` tells a datagram of another user id.
ssize_t PeekNext(int fd, bool* foreign) {
  // With MSG_TRUNC the one-byte buffer still yields the datagram's full length, and MSG_PEEK
  // leaves it queued. The credentials come from SO_PASSCRED on the reader's socket.
  char byte;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &msg, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (n < 0) return -1;
  *foreign = true;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred;
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      *foreign = cred.uid != geteuid();
    }
  }
  return n;
}

// A datagram socket discards what does not fit, so a one-byte receive drops the whole datagram.
void DropNext(int fd) {
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_TRUNC);
  (void)n;
}

// The size of the next datagram from this user, dropping foreign ones;
// -1 when none waits.
ssize_t NextOwnMessage(int fd) {
  // Drops foreign datagrams one at a time and peeks again, until one of this user's arrives or the
  // queue is empty.
  for (;;) {
    bool foreign = false;
    ssize_t n = PeekNext(fd, &foreign);
    if (n < 0) return -1;
    if (!foreign) return n;
    DropNext(fd);
  }
}

// `lock` is the held lock-file descriptor that reserves the name. The destructor unlinks the
// socket before releasing the lock, so writers stop finding it. `maxSize` is only reported back.
class SlotReader : public KernelObject {
 public:
  int socket = -1;
  int lock = -1;
  int folder = -1;
  std::string file;
  std::mutex readLock;
  std::atomic<uint32_t> timeout{0};
  uint32_t maxSize = 0;

  ~SlotReader() override {
    if (socket >= 0) {
      unlinkat(folder, (file + ".sock").c_str(), 0);
      close(socket);
    }
    if (lock >= 0) close(lock);  // releases the name
  }

  bool Read(void* buffer, uint32_t toRead, uint32_t* read) override {
    // Keeps readers in order, so the datagram peeked below is the one received.
    std::lock_guard<std::mutex> guard(readLock);
    uint32_t wait = timeout.load();
    for (;;) {
      ssize_t size = NextOwnMessage(socket);
      if (size >= 0) break;
      uint32_t start = GetTickCount();
      int r = PollOnClock(socket, POLLIN, wait);
      if (r <= 0) {
        SetLastError(r == 0 ? ERROR_SEM_TIMEOUT : ERROR_GEN_FAILURE);
        return false;
      }
      // The remaining wait shrinks by the time spent. With 500 ms and a wake after 200 ms by a
      // foreign datagram, the next poll gets 300. MAILSLOT_WAIT_FOREVER passes through unchanged.
      if (wait != MAILSLOT_WAIT_FOREVER) {
        uint32_t spent = GetTickCount() - start;
        wait = spent >= wait ? 0 : wait - spent;
      }
    }
    ssize_t n = recv(socket, buffer, toRead, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    // MSG_TRUNC makes n the datagram's full size, so the count is clamped. With 100 bytes and
    // toRead 40, *read is 40, the other 60 are lost, and the call still succeeds.
    if (read != nullptr) *read = static_cast<uint32_t>(static_cast<size_t>(n) < toRead ? n : toRead);
    return true;
  }
};

class SlotWriter : public KernelObject {
 public:
  int socket = -1;
  ~SlotWriter() override {
    if (socket >= 0) close(socket);
  }

  bool Write(const void* buffer, uint32_t toWrite, uint32_t* written) override {
    if (Fault(g_failWrite)) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    uint32_t start = GetTickCount();
    for (;;) {
      // Non-blocking send, so a full queue turns into the timed poll below. MSG_NOSIGNAL keeps a
      // gone reader from raising SIGPIPE.
      ssize_t n = send(socket, buffer, toWrite, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        if (written != nullptr) *written = static_cast<uint32_t>(n);
        return true;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // An oversized datagram is a bad parameter; any other failure, such as a refused
        // connection after the reader closed, reads as a missing slot.
        SetLastError(errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
        return false;
      }
      // Counted from the call's start; unsigned subtraction stays right across a tick wrap.
      uint32_t spent = GetTickCount() - start;
      if (spent >= kWriteWaitMs) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return false;
      }
      int r = PollOnClock(socket, POLLOUT, kWriteWaitMs - spent);
      if (r < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
      }
      if (r == 0) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return false;
      }
    }
  }
};

}  // namespace

bool IsMailslotName(const char* name) {
  if (name == nullptr) return false;
  size_t len = std::strlen(name);
  // Refuses a name that is only the prefix, or one longer than kMaxSlotNameLength.
  if (len > kMaxSlotNameLength || len <= sizeof kPrefix - 1) return false;
  std::string folded = common::FoldAscii(name);
  return folded.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
}

HANDLE CreateMailslotA(const char* name, uint32_t maxMessageSize, uint32_t readTimeout, void*) {
  if (!IsMailslotName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (Fault(g_failCreate)) {
    SetLastError(ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  int folder = runtime::FolderFd("slot");
  if (folder < 0) return INVALID_HANDLE_VALUE;
  auto slot = std::make_shared<SlotReader>();
  slot->folder = folder;
  slot->file = runtime::HashName(name);
  slot->timeout = readTimeout;
  slot->maxSize = maxMessageSize;
  // EWOULDBLOCK means a live reader holds the name. On every failure return below, the slot's
  // destructor closes what was opened, freeing the name again.
  slot->lock = runtime::TakeLock(folder, slot->file + ".lock");
  if (slot->lock < 0) {
    SetLastError(errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // The name in the lock file is what writers check: a slot without it
  // could never be opened, so it is not made (a full disk).
  if (!runtime::WriteLockText(slot->lock, name)) {
    SetLastError(errno == ENOSPC || errno == EDQUOT ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
    return INVALID_HANDLE_VALUE;
  }
  std::string sock = slot->file + ".sock";
  // Holding the lock means no live reader owns a socket of this name.
  unlinkat(folder, sock.c_str(), 0);  // a dead reader's socket
  slot->socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  int on = 1;
  if (slot->socket < 0 || !runtime::SocketAddress(folder, sock, &addr, &len) ||
      setsockopt(slot->socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(slot->socket, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return RegisterHandle(slot);
}

bool GetMailslotInfo(HANDLE handle, uint32_t* maxMessageSize, uint32_t* nextSize, uint32_t* messageCount,
                     uint32_t* readTimeout) {
  // Peeking also drops foreign datagrams. messageCount is at most 1, because only the next
  // datagram is looked at.
  auto slot = LookupHandleAs<SlotReader>(handle);
  if (!slot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ssize_t size;
  {
    std::lock_guard<std::mutex> guard(slot->readLock);
    size = NextOwnMessage(slot->socket);
  }
  if (maxMessageSize != nullptr) *maxMessageSize = slot->maxSize;
  if (nextSize != nullptr) *nextSize = size < 0 ? MAILSLOT_NO_MESSAGE : static_cast<uint32_t>(size);
  if (messageCount != nullptr) *messageCount = size < 0 ? 0 : 1;
  if (readTimeout != nullptr) *readTimeout = slot->timeout.load();
  return true;
}

namespace internal {
int MailslotDescriptor(HANDLE handle) {
  auto slot = LookupHandleAs<SlotReader>(handle);
  return slot ? slot->socket : -1;
}
bool WaitingSlotMessage(HANDLE handle) {
  uint32_t next = MAILSLOT_NO_MESSAGE;
  return GetMailslotInfo(handle, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE;
}
}  // namespace internal

bool SetMailslotInfo(HANDLE handle, uint32_t readTimeout) {
  auto slot = LookupHandleAs<SlotReader>(handle);
  if (!slot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  slot->timeout = readTimeout;
  return true;
}

std::vector<std::string> ListMailslots() {
  std::vector<std::string> names;
  int folder = runtime::FolderFd("slot");
  if (folder < 0) return names;
  // A duplicate descriptor, so closedir leaves the cached folder descriptor open.
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) return names;
  rewinddir(dir);  // the duplicate shares the folder descriptor's offset
  std::vector<std::string> files;
  while (dirent* e = readdir(dir)) files.push_back(e->d_name);
  closedir(dir);
  for (const auto& f : files) {
    // Keeps entries of 16 characters plus ".lock" whose lock is still held, so the files of dead
    // readers are skipped. Reports each slot's name as written in its lock file.
    if (f.size() != 21 || f.compare(16, 5, ".lock") != 0) continue;
    if (runtime::LockHeld(folder, f)) names.push_back(runtime::ReadText(folder, f));
  }
  return names;
}

namespace internal {
HANDLE OpenMailslotForWrite(const char* name, uint32_t, uint32_t, uint32_t) {
  if (!IsMailslotName(name) || Fault(g_failOpen)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int folder = runtime::FolderFd("slot");
  if (folder < 0) return INVALID_HANDLE_VALUE;
  std::string file = runtime::HashName(name);
  std::string sock = file + ".sock";
  // The folder is the user's own (mode 0700); the socket must be too.
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW means a link is refused rather than followed.
  if (fstatat(folder, sock.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The lock and the name behind it are read once per socket a reader
  // bound (a new reader binds a new one): a writer that sends many records
  // to one slot does not read them again for each. A reader gone since
  // leaves a socket that refuses the connect below.
  static auto* checked = KeptForProcessLife(new std::pair<std::mutex, std::map<std::string, std::pair<dev_t, ino_t>>>);
  // The cache holds the socket's device and inode. A new reader binds a new inode, which forces
  // the lock check again.
  const std::string key = std::to_string(folder) + "/" + sock;
  bool known;
  {
    std::lock_guard<std::mutex> guard(checked->first);
    auto it = checked->second.find(key);
    known = it != checked->second.end() && it->second == std::make_pair(st.st_dev, st.st_ino);
  }
  if (!known) {
    // The stored name must match ignoring ASCII case, so a slot whose different name hashes to the
    // same file is not opened.
    if (!runtime::LockHeld(folder, file + ".lock") ||
        common::FoldAscii(runtime::ReadText(folder, file + ".lock").c_str()) != common::FoldAscii(name)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> guard(checked->first);
    checked->second[key] = {st.st_dev, st.st_ino};
  }
  auto writer = std::make_shared<SlotWriter>();
  writer->socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  if (writer->socket < 0 || !runtime::SocketAddress(folder, sock, &addr, &len) ||
      connect(writer->socket, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return RegisterHandle(writer);
}
}  // namespace internal

namespace hooks {
// Test hooks that set the fault counters Fault counts down.
void FailMailslotCreateAt(long n) { g_failCreate = n; }
void FailMailslotOpenAt(long n) { g_failOpen = n; }
void FailMailslotWriteAt(long n) { g_failWrite = n; }
}  // namespace hooks

}  // namespace platform
