/*
 * Encodes and decodes device-host frames and moves them over sequenced-packet Unix sockets. A
 * request and a reply share one little-endian header layout: frame length at 0, kind at 4, flags
 * or a zero reserved word at 6, id at 8, code or status at 12, input length or information at 16,
 * and output or data length at 20. The payload follows the header. Decoded spans point into the
 * received packet, so that packet must outlive the frame. A named endpoint is a hashed file name
 * in a runtime folder: a held ".lock" file whose text gives the name and target, plus a ".sock"
 * listener. BindEndpoint creates them in that order, and ConnectEndpoint follows the same order
 * when it waits for an endpoint still coming up.
 */
#include "platform/src/devframe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/devprotocol.h"
#include "platform/handle.h"
#include "platform/runtime.h"

namespace platform::devframe {

using common::Bytes;
using devhost::kHeaderSize;
using devhost::kMaxFrame;
using devhost::kMaxTransfer;

namespace {

// Stores only the low 16 bits of `v`, little-endian, at offset `at`. Kinds and flags arrive as
// uint16_t, so nothing is lost.
void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  common::StoreLe16(common::FirstMut<2>(b, at), static_cast<uint16_t>(v));
}
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) { common::StoreLe32(common::FirstMut<4>(b, at), v); }

// Keeps the descriptor's other status flags and adds O_NONBLOCK. Returns false when either fcntl
// call fails.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// Fields are read in wire order. The cursor's ok() reports any read past the packet's end.
bool DecodeRequest(Bytes packet, RequestFrame* out) {
  if (packet.size() < kHeaderSize || packet.size() > kMaxFrame) return false;
  common::ByteCursor c(packet);
  uint32_t length = c.U32();
  RequestFrame f;
  f.kind = c.U16();
  f.flags = c.U16();
  f.id = c.U32();
  f.code = c.U32();
  uint32_t inputLength = c.U32();
  f.outputLength = c.U32();
  // Example: a packet of kHeaderSize + 5 bytes must declare that whole size as its length and 5 as
  // its input length. A mismatch in either is refused, so `input` always spans exactly the bytes
  // after the header.
  if (!c.ok() || length != packet.size() || inputLength != packet.size() - kHeaderSize) return false;
  f.input = packet.subspan(kHeaderSize);
  *out = f;
  return true;
}

bool DecodeReply(Bytes packet, ReplyFrame* out) {
  if (packet.size() < kHeaderSize || packet.size() > kMaxFrame) return false;
  common::ByteCursor c(packet);
  uint32_t length = c.U32();
  ReplyFrame f;
  f.kind = c.U16();
  uint16_t reserved = c.U16();
  f.id = c.U32();
  f.status = c.U32();
  f.information = c.U32();
  uint32_t dataLength = c.U32();
  // The reserved word at offset 6 must be zero here, while a request carries flags in the same
  // place.
  if (!c.ok() || reserved != 0 || length != packet.size() || dataLength != packet.size() - kHeaderSize) return false;
  f.data = packet.subspan(kHeaderSize);
  *out = f;
  return true;
}

bool ValidDeviceRequest(const RequestFrame& f) {
  switch (f.kind) {
    case devhost::kCreate: return !f.input.empty() && f.input.size() <= devhost::kMaxNameLength && f.outputLength == 0;
    case devhost::kClose:
    case devhost::kCancel: return f.input.empty() && f.outputLength == 0;
    case devhost::kRead: return f.input.empty() && f.outputLength <= kMaxTransfer;
    case devhost::kWrite: return f.input.size() <= kMaxTransfer && f.outputLength == 0;
    case devhost::kControl: return f.input.size() <= kMaxTransfer && f.outputLength <= kMaxTransfer;
    default: return false;
  }
}

// The length written at offset 0 is the whole buffer, header plus input, which is exactly what
// DecodeRequest checks. All sizes are narrowed to 32 bits.
std::vector<uint8_t> EncodeRequest(uint16_t kind, uint16_t flags, uint32_t id, uint32_t code, Bytes input,
                                   uint32_t outputLength) {
  std::vector<uint8_t> b(kHeaderSize + input.size());
  PutLe32(b, 0, static_cast<uint32_t>(b.size()));
  PutLe16(b, 4, kind);
  PutLe16(b, 6, flags);
  PutLe32(b, 8, id);
  PutLe32(b, 12, code);
  PutLe32(b, 16, static_cast<uint32_t>(input.size()));
  PutLe32(b, 20, outputLength);
  if (!input.empty()) std::memcpy(b.data() + kHeaderSize, input.data(), input.size());
  return b;
}

std::vector<uint8_t> EncodeReply(uint16_t kind, uint32_t id, uint32_t status, uint32_t information, Bytes data) {
  std::vector<uint8_t> b(kHeaderSize + data.size());
  PutLe32(b, 0, static_cast<uint32_t>(b.size()));
  PutLe16(b, 4, kind);
  PutLe16(b, 6, 0);
  PutLe32(b, 8, id);
  PutLe32(b, 12, status);
  PutLe32(b, 16, information);
  PutLe32(b, 20, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(b.data() + kHeaderSize, data.data(), data.size());
  return b;
}

long ReceivePacket(int fd, std::vector<uint8_t>* buffer) {
  buffer->resize(kMaxFrame + 1);
  for (;;) {
    // MSG_TRUNC makes recv return the datagram's full length even when it exceeds the buffer. The
    // one spare byte beyond kMaxFrame lets a return above kMaxFrame reveal a packet that was cut.
    ssize_t n = recv(fd, buffer->data(), buffer->size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    return -2;
  }
}

// The wait is counted on the platform clock from the first attempt. Each EAGAIN polls for room
// with the time that remains: with waitMs 100 and 30 already spent, the poll waits 70. A partial
// send counts as failure, and MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE.
bool SendPacket(int fd, const std::vector<uint8_t>& packet, uint32_t waitMs) {
  const uint32_t start = GetTickCount();
  for (;;) {
    ssize_t n = send(fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n) == packet.size();
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
    uint32_t spent = GetTickCount() - start;
    if (spent >= waitMs) return false;
    int r = PollOnClock(fd, POLLOUT, waitMs - spent);
    if (r <= 0 || (r & (POLLERR | POLLHUP)) != 0) return false;
  }
}

std::string LockText(const std::string& name, const std::string& target) { return name + "\n" + target; }

// Splits at the first line end. The name therefore never holds a line end, while the target may.
bool SplitLockText(const std::string& text, std::string* name, std::string* target) {
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return false;
  *name = text.substr(0, nl);
  *target = text.substr(nl + 1);
  return true;
}

int ConnectEndpoint(const char* sub, const std::string& name) {
  int folder = runtime::FolderFd(sub);
  if (folder < 0) return -1;
  const std::string file = runtime::HashName(name);
  // A device's live socket is connected at once: its host checks the name
  // again in the create that follows, so the lock file need not be read
  // first. Anything else (a control endpoint, a refused connect, a peer of
  // another user) takes the careful way below.
  if (std::strcmp(sub, "dev") == 0) {
    sockaddr_un addr;
    socklen_t len;
    // The socket is made non-blocking at creation, so this path needs no SetNonBlocking call.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && runtime::SocketAddress(folder, file + ".sock", &addr, &len) &&
        connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && runtime::PeerIsSameUser(fd)) {
      return fd;
    }
    if (fd >= 0) close(fd);
  }
  // An owner takes the lock first, then writes its text and binds its
  // socket: while the lock is held the endpoint may still be coming up, so
  // a missing text, socket or listener is waited for, about 200 ms at most.
  for (int tries = 0;; ++tries) {
    // A free lock means no live owner. The loop stops at once with ERROR_FILE_NOT_FOUND.
    if (!runtime::LockHeld(folder, file + ".lock")) break;
    std::string lockedName, target;
    const bool text = SplitLockText(runtime::ReadText(folder, file + ".lock"), &lockedName, &target);
    // A missing text is not treated as a mismatch. The owner may not have written it yet, so the
    // loop goes on to wait.
    if (text && common::FoldAscii(lockedName) != common::FoldAscii(name)) break;  // another name's endpoint
    struct stat st {};
    // The socket is looked at only once the text exists. AT_SYMLINK_NOFOLLOW makes a symlink fail
    // the S_ISSOCK test.
    const bool bound = text && fstatat(folder, (file + ".sock").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (bound && (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())) break;
    if (bound) {
      // This socket is created blocking and made non-blocking only after the peer check, so both
      // paths return the same kind of descriptor.
      int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un addr;
      socklen_t len;
      if (fd < 0 || !runtime::SocketAddress(folder, file + ".sock", &addr, &len)) {
        if (fd >= 0) close(fd);
        break;
      }
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        if (!runtime::PeerIsSameUser(fd) || !SetNonBlocking(fd)) {
          close(fd);
          SetLastError(ERROR_ACCESS_DENIED);
          return -1;
        }
        return fd;
      }
      const int e = errno;
      close(fd);
      if (e != ECONNREFUSED && e != ENOENT) break;  // bound but not yet listening, or just replaced
    }
    // Up to 200 extra rounds with a 1 ms sleep each give the wait of about 200 ms.
    if (tries >= 200) break;
    usleep(1000);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return -1;
}

bool BindEndpoint(const char* sub, const std::string& name, const std::string& lockText, Endpoint* out) {
  int folder = runtime::FolderFd(sub);
  if (folder < 0) return false;
  Endpoint e;
  e.folderFd = folder;
  e.file = runtime::HashName(name);
  e.lockFd = runtime::TakeLock(folder, e.file + ".lock");
  if (e.lockFd < 0) {
    // EWOULDBLOCK from TakeLock means another owner holds the lock now. Any other failure is
    // reported as access denied.
    SetLastError(errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
    return false;
  }
  // Finders read the name and target from the lock file: an endpoint
  // without them could not be found, so it is not made (a full disk).
  if (!runtime::WriteLockText(e.lockFd, lockText)) {
    const int error = errno;
    close(e.lockFd);
    SetLastError(error == ENOSPC || error == EDQUOT ? ERROR_HANDLE_DISK_FULL : ERROR_GEN_FAILURE);
    return false;
  }
  const std::string sock = e.file + ".sock";
  unlinkat(folder, sock.c_str(), 0);  // a dead owner's socket
  e.listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr;
  socklen_t len;
  if (e.listenFd < 0 || !runtime::SocketAddress(folder, sock, &addr, &len) ||
      bind(e.listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(e.listenFd, 16) != 0) {
    // Closes whatever was opened; a listener that never opened is -1 and is skipped. The lock is
    // released, so a later attempt can take it again.
    UnbindEndpoint(&e);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *out = e;
  return true;
}

// The socket is removed while the lock is still held. A finder that then sees the lock free stops,
// rather than reaching this owner's old socket. Each descriptor is set to -1 after closing, so a
// second call does nothing.
void UnbindEndpoint(Endpoint* e) {
  if (e->listenFd >= 0) {
    unlinkat(e->folderFd, (e->file + ".sock").c_str(), 0);
    close(e->listenFd);
    e->listenFd = -1;
  }
  if (e->lockFd >= 0) {
    // The lock file stays: a later owner takes it again; its free lock
    // tells that nobody serves the name now.
    close(e->lockFd);
    e->lockFd = -1;
  }
}

}  // namespace platform::devframe
