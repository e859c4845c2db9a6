// The device face: handles to devices served by host processes over their
// sockets (platform/devprotocol.h for the protocol).
#include "platform/device.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/devprotocol.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "platform/src/devframe.h"
#include "platform/src/internal.h"

namespace platform {

namespace {

using common::Bytes;

// No wait of the face exceeds DeviceObject::kLongestWaitMs: a read, write or
// device control ends by it, and so do the open and the close.
// After a cancel at the deadline, how long the face waits for the host's
// answer to it before it gives the request up (a late answer is dropped).
constexpr uint32_t kCancelGraceMs = 1000;
// How long a request may wait for room on the socket.
constexpr uint32_t kSendWaitMs = 5000;

// The last NT status of the calling thread, returned by hooks::LastDeviceStatus.
thread_local uint32_t t_lastStatus = 0;

std::mutex g_openerLock;
LocalDeviceOpener& Opener() {
  // The opener is never deleted, and OpenDevice copies it under g_openerLock before calling it.
  static auto* opener = internal::KeptForProcessLife(new LocalDeviceOpener);
  return *opener;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  // prefix must be upper-case ASCII. A text shorter than prefix fails at its NUL, so reads stop
  // there.
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (common::UpperAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A handle to a device of a host process: one connection.
class SocketDevice : public DeviceObject {
 public:
  explicit SocketDevice(int fd) : fd_(fd) {}
  ~SocketDevice() override { close(fd_); }

  // Set by OpenDevice from the create answer's information flags.
  bool serial = false;

  struct Answer {
    bool done = false;
    uint32_t status = 0;
    uint32_t information = 0;
    std::vector<uint8_t> data;
  };
  // kTimedOut comes only from a request with no cancel at its deadline. kGivenUp means the
  // cancel's grace also ran out.
  enum class Outcome { kAnswered, kTimedOut, kGivenUp, kBroken };

  // Sends one request and waits up to `waitMs` for its answer; at the
  // deadline, with `cancelAtDeadline`, cancels it at the host and waits a
  // short grace for the cancelled answer.
  Outcome Transact(uint16_t kind, uint16_t flags, uint32_t code, Bytes input, uint32_t outputLength, uint32_t waitMs,
                   bool cancelAtDeadline, Answer* answer, bool* cancelled) {
    *cancelled = false;
    auto slot = std::make_shared<Answer>();
    uint32_t id;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (broken_) return Outcome::kBroken;
      // The id is registered before sending, so an answer that comes at once is not dropped by
      // Deliver.
      id = NextId();
      pending_[id] = slot;
    }
    if (!Send(devframe::EncodeRequest(kind, flags, id, code, input, outputLength))) {
      Forget(id);
      return Outcome::kBroken;
    }
    Outcome o = Await(slot, waitMs);
    if (o == Outcome::kTimedOut && cancelAtDeadline) {
      *cancelled = true;
      // The cancel frame takes its own new id and names its target in code, where the host looks
      // for it. Its answer is the target's own.
      if (Send(devframe::EncodeRequest(devhost::kCancel, 0, NextIdLocked(), id, {}, 0))) {
        o = Await(slot, kCancelGraceMs);
      } else {
        o = Outcome::kBroken;
      }
      if (o == Outcome::kTimedOut) o = Outcome::kGivenUp;
    }
    // Once the slot is forgotten, a late answer finds no entry and Deliver drops it.
    Forget(id);
    if (o == Outcome::kAnswered) *answer = std::move(*slot);
    return o;
  }

  bool Read(void* buffer, uint32_t toRead, uint32_t* read) override {
    toRead = std::min(toRead, devhost::kMaxTransfer);
    const uint32_t wait = ReadDeadline(toRead);
    Answer a;
    bool cancelled = false;
    Outcome o = Transact(devhost::kRead, 0, 0, {}, toRead, wait, true, &a, &cancelled);
    if (o == Outcome::kBroken) return Broken();
    // A read given up at its deadline still succeeds, with the cancelled status recorded.
    if (o == Outcome::kGivenUp) {
      internal::SetLastDeviceStatus(STATUS_CANCELLED);
      return true;
    }
    internal::SetLastDeviceStatus(a.status);
    // A read the face cancelled at its deadline ends with success and what
    // came, whatever status the driver gave the cancelled request (a USB
    // driver may pass its bus's own cancel status up).
    if (NtSuccess(a.status) || cancelled) {
      // For example, a read of 64 given 100 bytes copies 64.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(a.data.size(), toRead));
      if (n != 0) std::memcpy(buffer, a.data.data(), n);
      if (read != nullptr) *read = n;
      return true;
    }
    SetLastError(ErrorFromStatus(a.status));
    return false;
  }

  bool Write(const void* buffer, uint32_t toWrite, uint32_t* written) override {
    // Each piece is one request, waiting only for what is left of the whole write's deadline.
    return WriteInPieces(buffer, toWrite, written, [this](const uint8_t* bytes, uint32_t piece, uint32_t waitMs) {
      WritePiece r;
      Answer a;
      Outcome o = Transact(devhost::kWrite, 0, 0, Bytes(bytes, piece), 0, waitMs, true, &a, &r.cancelled);
      if (o == Outcome::kBroken) {
        r.broken = true;
        Broken();
      }
      r.givenUp = o == Outcome::kGivenUp;
      r.status = a.status;
      r.information = a.information;
      return r;
    });
  }

  bool Control(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
               uint32_t* returned) override {
    if (!ControlArgumentsValid(input, inputSize, output, outputSize, returned)) return false;
    Answer a;
    bool cancelled = false;
    Outcome o = Transact(devhost::kControl, 0, code, Bytes(static_cast<const uint8_t*>(input), inputSize), outputSize,
                         kLongestWaitMs, true, &a, &cancelled);
    if (o == Outcome::kBroken) return Broken();
    // A cancelled control that still got a status other than cancelled falls through and reports
    // that status and its data.
    if (o == Outcome::kGivenUp || (cancelled && a.status == STATUS_CANCELLED)) {
      internal::SetLastDeviceStatus(STATUS_CANCELLED);
      SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    internal::SetLastDeviceStatus(a.status);
    size_t n = std::min<size_t>(a.data.size(), outputSize);
    if (n != 0 && output != nullptr) std::memcpy(output, a.data.data(), n);
    // The size code's count is the ID's size itself; every other count
    // stops at the buffer.
    if (returned != nullptr) {
      *returned = code == kDeviceIdSizeControl ? a.information : std::min(a.information, outputSize);
    }
    if (NtSuccess(a.status)) return true;
    SetLastError(ErrorFromStatus(a.status));
    return false;
  }

  bool SerialLine() const override { return serial; }

  void LastHandleClosed() override {
    Answer a;
    bool cancelled = false;
    // The close is never cancelled at the deadline. Whatever comes of it, the handle is marked
    // broken and the socket shut down, so every waiter in Await finds broken_ or a hang-up.
    Transact(devhost::kClose, 0, 0, {}, 0, kLongestWaitMs, false, &a, &cancelled);
    std::lock_guard<std::mutex> guard(lock_);
    broken_ = true;
    shutdown(fd_, SHUT_RDWR);
  }

 private:
  uint32_t NextId() {
    // Must be called with lock_ held. Id 0 is skipped on wrap, so after 0xFFFFFFFF comes 1.
    if (++nextId_ == 0) ++nextId_;
    return nextId_;
  }
  uint32_t NextIdLocked() {
    std::lock_guard<std::mutex> guard(lock_);
    return NextId();
  }
  void Forget(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.erase(id);
  }
  bool Broken() {
    internal::SetLastDeviceStatus(STATUS_DEVICE_NOT_CONNECTED);
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }

  bool Send(const std::vector<uint8_t>& frame) {
    // sendLock_ keeps frames from several threads whole on the socket. A failure marks the handle
    // broken and wakes the waiters.
    std::lock_guard<std::mutex> guard(sendLock_);
    if (devframe::SendPacket(fd_, frame, kSendWaitMs)) return true;
    std::lock_guard<std::mutex> state(lock_);
    broken_ = true;
    cv_.notify_all();
    return false;
  }

  // Waits for the answer in `slot`. One waiter at a time reads the socket
  // and hands each answer to its request; the others wait until their
  // answer is there or the reader leaves.
  Outcome Await(const std::shared_ptr<Answer>& slot, uint32_t waitMs) {
    // The lock is dropped around the poll and the receive, so other threads can send, register and
    // forget meanwhile. Every notify lets waiters check their slot or take over the reading.
    std::unique_lock<std::mutex> l(lock_);
    const uint32_t start = GetTickCount();
    for (;;) {
      if (slot->done) return Outcome::kAnswered;
      if (broken_) return Outcome::kBroken;
      uint32_t spent = GetTickCount() - start;
      if (spent >= waitMs) return Outcome::kTimedOut;
      uint32_t left = waitMs - spent;
      if (reading_) {
        WaitOnClock(l, cv_, left, [&] { return slot->done || broken_ || !reading_; });
        continue;
      }
      reading_ = true;
      l.unlock();
      bool dead = false;
      long n = -1;
      int r = PollOnClock(fd_, POLLIN, left);
      if (r < 0) {
        dead = true;
      } else if (r > 0) {
        n = devframe::ReceivePacket(fd_, &Packet());
        // End of stream or a socket error breaks the handle. -1 without a hang-up means no full
        // packet yet.
        if (n == 0 || n == -2 || (n == -1 && (r & (POLLHUP | POLLERR)) != 0)) dead = true;
      }
      l.lock();
      reading_ = false;
      if (dead) {
        broken_ = true;
      } else if (n > 0) {
        Deliver(static_cast<size_t>(n));
      }
      cv_.notify_all();
    }
  }

  // With the lock held: hands one received packet to its request.
  void Deliver(size_t size) {
    devframe::ReplyFrame f;
    // A malformed answer breaks the whole handle, because no later frame can be trusted to line
    // up.
    if (size > devhost::kMaxFrame || !devframe::DecodeReply(Bytes(Packet().data(), size), &f)) {
      QZ_LOG("device", "malformed answer from the host: handle ends");
      broken_ = true;
      return;
    }
    auto it = pending_.find(f.id);
    // No entry means the request was forgotten, for example after a deadline, so its answer is
    // dropped.
    if (it == pending_.end()) return;  // an answer given up on
    Answer& a = *it->second;
    a.status = f.status;
    a.information = f.information;
    a.data.assign(f.data.begin(), f.data.end());
    a.done = true;
  }

  // fd_ is owned and closed in the destructor. Send takes sendLock_ before lock_, and no path
  // takes them the other way round.
  int fd_;
  std::mutex sendLock_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool reading_ = false;
  bool broken_ = false;
  uint32_t nextId_ = 0;
  std::unordered_map<uint32_t, std::shared_ptr<Answer>> pending_;

  // The receive buffer of the thread reading a socket (a frame is decoded
  // by the thread that received it): one per thread, not one per open.
  static std::vector<uint8_t>& Packet() {
    // The reading thread decodes its packet in Deliver right after receiving it, under lock_, so a
    // per-thread buffer is enough.
    thread_local std::vector<uint8_t> packet;
    return packet;
  }
};

std::shared_ptr<DeviceObject> DeviceFromHandle(HANDLE handle) {
  auto device = LookupHandleAs<DeviceObject>(handle);
  if (!device) SetLastError(ERROR_INVALID_HANDLE);
  return device;
}

// A line control call of a serial line, as device control.
bool LineControl(HANDLE handle, uint32_t code, Bytes input, void* output, uint32_t outputSize) {
  auto device = DeviceFromHandle(handle);
  if (!device) return false;
  // Only handles opened as serial lines take line calls. The returned count is discarded.
  if (!device->SerialLine()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  uint32_t returned = 0;
  return device->Control(code, input.data(), static_cast<uint32_t>(input.size()), output, outputSize, &returned);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  // Stores each word little-endian. For example, {1, 2} gives 01 00 00 00 02 00 00 00.
  std::vector<uint8_t> b(words.size() * 4);
  size_t at = 0;
  for (uint32_t w : words) {
    common::StoreLe32(common::FirstMut<4>(b, at), w);
    at += 4;
  }
  return b;
}

// The names served in the root with their targets.
std::vector<std::pair<std::string, std::string>> ServedNames() {
  std::vector<std::pair<std::string, std::string>> names;
  // Lists the device lock files held by a live host, with the name and target each records, sorted
  // by file name.
  int folder = runtime::FolderFd("dev");
  if (folder < 0) return names;
  // The fd is duplicated so closedir does not close the runtime's folder fd.
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) return names;
  // The copy shares the folder descriptor's offset: start from the top.
  rewinddir(dir);
  std::vector<std::string> files;
  while (dirent* e = readdir(dir)) files.push_back(e->d_name);
  closedir(dir);
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // Only 21-character names ending in ".lock" at offset 16 count, and only while a host holds
    // the lock.
    if (f.size() != 21 || f.compare(16, 5, ".lock") != 0 || !runtime::LockHeld(folder, f)) continue;
    std::string name, target;
    if (devframe::SplitLockText(runtime::ReadText(folder, f), &name, &target)) names.emplace_back(name, target);
  }
  return names;
}

}  // namespace

uint32_t ErrorFromStatus(uint32_t status) {
  switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_DEVICE_BUSY: return ERROR_BUSY;
    case STATUS_DEVICE_DATA_ERROR: return ERROR_CRC;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_NO_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_PIPE_BUSY: return ERROR_PIPE_BUSY;
    case STATUS_CANCELLED: return ERROR_OPERATION_ABORTED;
    case STATUS_DEVICE_NOT_CONNECTED: return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    // Any status not listed becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

namespace {
uint32_t Capped(uint64_t ms, uint32_t longest) {
  // Zero means no total timeout, so the longest wait applies. For example, multiplier 10 with 100
  // bytes and constant 50 gives 1050 ms.
  if (ms == 0 || ms > longest) return longest;
  return static_cast<uint32_t>(ms);
}
}  // namespace

uint32_t DeviceObject::ReadDeadline(uint32_t bytes) const {
  COMMTIMEOUTS t = Timeouts();
  return Capped(static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * bytes + t.ReadTotalTimeoutConstant,
                kLongestWaitMs);
}

uint32_t DeviceObject::WriteDeadline(uint32_t bytes) const {
  COMMTIMEOUTS t = Timeouts();
  return Capped(static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * bytes + t.WriteTotalTimeoutConstant,
                kLongestWaitMs);
}

bool DeviceObject::WriteInPieces(const void* buffer, uint32_t toWrite, uint32_t* written,
                                 const std::function<WritePiece(const uint8_t*, uint32_t, uint32_t)>& send) {
  // One deadline covers the whole write. Pieces are at most kMaxTransfer bytes, each given what is
  // left of it.
  const uint32_t wait = WriteDeadline(toWrite);
  const uint32_t start = GetTickCount();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  internal::SetLastDeviceStatus(STATUS_SUCCESS);
  // A zero-length write still sends one empty piece, and the check at the bottom ends the loop
  // after it.
  while (total < toWrite || toWrite == 0) {
    const uint32_t spent = GetTickCount() - start;
    // A deadline passed before all pieces ends the write with success and the count written so
    // far.
    if (spent >= wait) break;
    const uint32_t piece = std::min(toWrite - total, devhost::kMaxTransfer);
    WritePiece r = send(bytes + total, piece, wait - spent);
    if (r.broken) {
      if (written != nullptr) *written = total;
      return false;
    }
    if (r.givenUp) {
      internal::SetLastDeviceStatus(STATUS_CANCELLED);
      break;
    }
    internal::SetLastDeviceStatus(r.status);
    // A piece the face cancelled at its deadline ends the write with success
    // and what was taken, whatever status the cancelled request got.
    if (!NtSuccess(r.status) && !r.cancelled) {
      if (written != nullptr) *written = total;
      SetLastError(ErrorFromStatus(r.status));
      return false;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(r.information, piece));
    total += n;
    // A short piece means the device took no more, so the write ends there.
    if (n < piece || r.cancelled || toWrite == 0) break;
  }
  if (written != nullptr) *written = total;
  return true;
}

bool DeviceObject::ControlArgumentsValid(const void* input, uint32_t inputSize, const void* output, uint32_t outputSize,
                                         uint32_t* returned) {
  // returned is zeroed first, so a failure leaves it at 0.
  if (returned != nullptr) *returned = 0;
  if (inputSize > devhost::kMaxTransfer || outputSize > devhost::kMaxTransfer || (input == nullptr && inputSize != 0) ||
      (output == nullptr && outputSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

COMMTIMEOUTS DeviceObject::Timeouts() const {
  // A copy is taken under the lock because another thread may set the timeouts.
  std::lock_guard<std::mutex> guard(timeoutLock_);
  return timeouts_;
}

void DeviceObject::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  std::lock_guard<std::mutex> guard(timeoutLock_);
  timeouts_ = timeouts;
}

void SetLocalDeviceOpener(LocalDeviceOpener opener) {
  std::lock_guard<std::mutex> guard(g_openerLock);
  Opener() = std::move(opener);
}

bool DeviceNameFromPath(const char* path, std::string* name) {
  if (path == nullptr) return false;
  // Takes either "\\.\NAME", where NAME is non-empty, within kMaxNameLength, has no slash and does
  // not start with MAILSLOT, or COM or LPT followed by 1 to 3 digits and an optional colon. For
  // example, "com12:" gives "com12", while "COM" and "COM1234" are refused.
  if (StartsWithNoCase(path, "\\\\.\\")) {
    const char* rest = path + 4;
    size_t len = std::strlen(rest);
    if (len == 0 || len > devhost::kMaxNameLength || std::strpbrk(rest, "\\/") != nullptr ||
        StartsWithNoCase(rest, "MAILSLOT")) {
      return false;
    }
    *name = rest;
    return true;
  }
  if (!StartsWithNoCase(path, "LPT") && !StartsWithNoCase(path, "COM")) return false;
  size_t digits = 0;
  while (path[3 + digits] >= '0' && path[3 + digits] <= '9') ++digits;
  const char* end = path + 3 + digits;
  if (digits == 0 || digits > 3 || !(*end == '\0' || (end[0] == ':' && end[1] == '\0'))) return false;
  *name = std::string(path, 3 + digits);
  return true;
}

bool DeviceIoControl(HANDLE handle, uint32_t code, const void* input, uint32_t inputSize, void* output,
                     uint32_t outputSize, uint32_t* returned, void* overlapped) {
  if (returned != nullptr) *returned = 0;
  auto device = DeviceFromHandle(handle);
  if (!device) return false;
  // Only synchronous calls are served.
  if (overlapped != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return device->Control(code, input, inputSize, output, outputSize, returned);
}

bool GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  auto device = DeviceFromHandle(handle);
  if (!device) return false;
  if (timeouts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *timeouts = device->Timeouts();
  return true;
}

bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* t) {
  auto device = DeviceFromHandle(handle);
  if (!device) return false;
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A serial line passes the timeouts to its host first, and the local copy changes only if the
  // host accepts them. Other handles just keep them locally.
  if (device->SerialLine()) {
    auto words = Words({t->ReadIntervalTimeout, t->ReadTotalTimeoutMultiplier, t->ReadTotalTimeoutConstant,
                        t->WriteTotalTimeoutMultiplier, t->WriteTotalTimeoutConstant});
    uint32_t returned = 0;
    if (!device->Control(devhost::kCommTimeouts, words.data(), static_cast<uint32_t>(words.size()), nullptr, 0,
                         &returned)) {
      return false;
    }
  }
  device->SetTimeouts(*t);
  return true;
}

bool SetupComm(HANDLE handle, uint32_t inQueue, uint32_t outQueue) {
  return LineControl(handle, devhost::kCommSetup, Words({inQueue, outQueue}), nullptr, 0);
}

bool PurgeComm(HANDLE handle, uint32_t flags) {
  return LineControl(handle, devhost::kCommPurge, Words({flags}), nullptr, 0);
}

bool GetCommState(HANDLE handle, DCB* dcb) {
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  uint8_t wire[devhost::kDcbWireSize] = {};
  if (!LineControl(handle, devhost::kCommGetState, {}, wire, sizeof wire)) return false;
  DCB got{};
  if (!devhost::DecodeDcb(Bytes(wire, sizeof wire), &got)) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  // The length is set to the local structure's size, whatever the wire held.
  got.DCBlength = sizeof(DCB);
  *dcb = got;
  return true;
}

bool SetCommState(HANDLE handle, const DCB* dcb) {
  if (dcb == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return LineControl(handle, devhost::kCommSetState, devhost::EncodeDcb(*dcb), nullptr, 0);
}

bool EscapeCommFunction(HANDLE handle, uint32_t function) {
  // Only the codes from SETRTS to CLRDTR inclusive are passed on.
  if (function < SETRTS || function > CLRDTR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return LineControl(handle, devhost::kCommEscape, Words({function}), nullptr, 0);
}

uint32_t QueryDosDeviceA(const char* name, char* targetPath, uint32_t max) {
  std::string text;
  auto served = ServedNames();
  if (name == nullptr) {
    // A null name yields every served name, each ending in NUL, with one more NUL at the end. For
    // example, COM1 and COM2 give "COM1\0COM2\0\0", 11 bytes.
    for (const auto& entry : served) text += entry.first + '\0';
    text += '\0';
  } else {
    const std::string folded = common::FoldAscii(name);
    for (const auto& entry : served) {
      if (common::FoldAscii(entry.first) == folded) {
        // A matched name yields its target followed by two NULs. The match ignores case.
        text = entry.second + '\0' + '\0';
        break;
      }
    }
    if (text.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  }
  // The returned count includes the NULs. A buffer too small gets nothing, and 0 is returned.
  if (targetPath == nullptr || text.size() > max) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(targetPath, text.data(), text.size());
  return static_cast<uint32_t>(text.size());
}

namespace hooks {
uint32_t LastDeviceStatus() { return t_lastStatus; }
}  // namespace hooks

namespace internal {

void SetLastDeviceStatus(uint32_t status) { t_lastStatus = status; }

HANDLE OpenDevice(const std::string& name, uint32_t access, uint32_t share) {
  LocalDeviceOpener opener;
  {
    std::lock_guard<std::mutex> guard(g_openerLock);
    opener = Opener();
  }
  // The local opener is tried first. A null result with served set means it owns the name but
  // refused, so no host is asked.
  if (opener) {
    bool served = false;
    auto local = opener(name, access, &served);
    if (local) return RegisterHandle(local);
    if (served) return INVALID_HANDLE_VALUE;
  }
  int fd = devframe::ConnectEndpoint("dev", name);
  if (fd < 0) {
    SetLastDeviceStatus(STATUS_OBJECT_NAME_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto device = std::make_shared<SocketDevice>(fd);
  SocketDevice::Answer a;
  bool cancelled = false;
  // The create carries the name as input, the access in code and the share mode in flags, and is
  // not cancelled at its deadline.
  auto outcome = device->Transact(devhost::kCreate, static_cast<uint16_t>(share), access,
                                  Bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size()), 0,
                                  DeviceObject::kLongestWaitMs, false, &a, &cancelled);
  if (outcome != SocketDevice::Outcome::kAnswered) {
    SetLastDeviceStatus(STATUS_DEVICE_NOT_CONNECTED);
    SetLastError(outcome == SocketDevice::Outcome::kTimedOut ? ERROR_SEM_TIMEOUT : ERROR_DEVICE_NOT_CONNECTED);
    return INVALID_HANDLE_VALUE;
  }
  SetLastDeviceStatus(a.status);
  if (!NtSuccess(a.status)) {
    QZ_LOG("device", "open of %s refused: 0x%08x", name.c_str(), a.status);
    SetLastError(ErrorFromStatus(a.status));
    return INVALID_HANDLE_VALUE;  // the host ends the connection; the destructor closes ours
  }
  // The host marks a serial line in the create answer's information, and this decides whether line
  // calls are allowed.
  device->serial = (a.information & devhost::kCreateSerialLine) != 0;
  return RegisterHandle(device);
}

}  // namespace internal

}  // namespace platform
