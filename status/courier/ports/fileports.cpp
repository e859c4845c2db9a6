// Parallel and infrared COM ports: opened as files, through the port calls
// table.
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "status/courier/ports/attempts.h"
#include "status/courier/ports/portcalls.h"
#include "status/courier/ports/ports.h"

namespace courier {

namespace {

using namespace platform;

// Parallel writes get a 200 ms total write time-out per write call. With 40 wait steps of 100 ms,
// AttemptWrites waits up to 4 s between attempts, so a write from attempt 0 makes at most three
// writes and two such waits.
constexpr uint32_t kParallelWriteConstantMs = 200;
constexpr uint32_t kParallelReadConstantMs = 300;
constexpr int kParallelWaitSteps = 40;
constexpr uint32_t kDeviceIdControl = 17;

// Infrared timing: 3 s before the open, 1.5 s after the port is set up and 0.7 s before each read,
// so an infrared open takes at least 4.5 s.
constexpr uint32_t kInfraredSettleMs = 3000;
constexpr uint32_t kInfraredAfterMs = 1500;
constexpr uint32_t kInfraredReadDelayMs = 700;
constexpr uint32_t kInfraredQueue = 4096;
// The COMMTIMEOUTS fields in order: read interval 0, read multiplier 0, read constant 1000 ms,
// write multiplier 0, write constant 1000 ms.
constexpr COMMTIMEOUTS kInfraredTimeouts{0, 0, 1000, 0, 1000};

HANDLE FileOf(PortHandle h) { return static_cast<HANDLE>(h); }

HANDLE OpenAsFile(const char* port) {
  return CurrentPortCalls().createFile(port, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The printer name is unused. *handle is "none" on every failure, and FileClose does nothing for
// "none", so a caller may close either way.
int FileOpen(const char* port, PortHandle* handle, const char*) {
  *handle = kNoPort;
  if (port == nullptr) return 0;
  HANDLE h = OpenAsFile(port);
  // Either value from createFile counts as a failed open.
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    QZ_LOG("courier", "open %s failed: %u", port, GetLastError());
    return 0;
  }
  *handle = h;
  return 1;
}

int FileClose(PortHandle handle) {
  if (handle != kNoPort) CurrentPortCalls().closeHandle(FileOf(handle));
  return 1;
}

// One write through the table. *written is whatever the call reported, also when it failed, and
// AttemptWrites counts those bytes.
bool WriteOnce(HANDLE h, const uint8_t* bytes, uint32_t length, uint32_t* written) {
  return CurrentPortCalls().writeFile(h, bytes, length, written, nullptr);
}

int ParallelWrite(PortHandle handle, const uint8_t* bytes, uint32_t length, uint32_t* written, int firstAttempt,
                  const AbortFlag* abort) {
  if (written != nullptr) *written = 0;
  HANDLE h = FileOf(handle);
  PortCalls& calls = CurrentPortCalls();
  COMMTIMEOUTS saved{};
  // Only the write constant of the handle's time-outs changes. A handle whose time-outs cannot be
  // read or set writes nothing and gives 0. The saved time-outs are put back once, after all
  // attempts.
  if (!calls.getCommTimeouts(h, &saved)) return 0;
  COMMTIMEOUTS t = saved;
  t.WriteTotalTimeoutConstant = kParallelWriteConstantMs;
  if (!calls.setCommTimeouts(h, &t)) return 0;
  int result = AttemptWrites([h](const uint8_t* b, uint32_t n, uint32_t* w) { return WriteOnce(h, b, n, w); }, bytes,
                             length, written, firstAttempt, abort, kParallelWaitSteps);
  if (!calls.setCommTimeouts(h, &saved)) return 0;
  return result;
}

int ParallelRead(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut, uint32_t) {
  if (bytesOut != nullptr) *bytesOut = 0;
  HANDLE h = FileOf(handle);
  PortCalls& calls = CurrentPortCalls();
  // The read's own time-out, restored after it; a handle whose time-outs
  // cannot be read keeps them.
  COMMTIMEOUTS saved{};
  bool keep = calls.getCommTimeouts(h, &saved);
  if (keep) {
    COMMTIMEOUTS t = saved;
    t.ReadTotalTimeoutConstant = kParallelReadConstantMs;
    calls.setCommTimeouts(h, &t);
  }
  // The buffer is zeroed first, so the bytes past what the read returns are 0.
  std::memset(buffer, 0, size);
  uint32_t n = 0;
  bool ok = calls.readFile(h, buffer, size, &n, nullptr);
  if (keep) calls.setCommTimeouts(h, &saved);
  if (!ok) return 0;
  // The reported count is clamped to the buffer size. The count given back is the one after
  // StripReplyBlocks, so it can be below n.
  uint32_t got = StripReplyBlocks(buffer, std::min(n, size));
  if (bytesOut != nullptr) *bytesOut = got;
  return 1;
}

int ParallelDeviceId(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  uint32_t n = 0;
  if (!CurrentPortCalls().deviceIoControl(FileOf(handle), kDeviceIdControl, nullptr, 0, buffer, size, &n, nullptr)) {
    return 0;
  }
  // The count is clamped to size, then DropDeviceIdLengthWord removes the length word that comes
  // before the ID text and gives the count that remains.
  n = DropDeviceIdLengthWord(buffer, std::min(n, size));
  if (bytesOut != nullptr) *bytesOut = n;
  return 1;
}

int InfraredOpen(const char* port, PortHandle* handle, const char*) {
  *handle = kNoPort;
  if (port == nullptr) return 0;
  PortCalls& calls = CurrentPortCalls();
  calls.sleep(kInfraredSettleMs);
  HANDLE h = OpenAsFile(port);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    QZ_LOG("courier", "open %s failed: %u", port, GetLastError());
    return 0;
  }
  // The results of these setup calls go unchecked: 4096-byte queues, pending I/O purged and
  // cleared, 9600 baud 8N1 with no flow control, RTS and then DTR raised. Only the time-out set
  // decides the open.
  calls.setupComm(h, kInfraredQueue, kInfraredQueue);
  calls.purgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  calls.getCommState(h, &dcb);
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = false;
  dcb.fOutxDsrFlow = false;
  dcb.fOutX = false;
  dcb.fInX = false;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.XonLim = 100;
  dcb.XoffLim = 100;
  dcb.XonChar = static_cast<char>(0xFF);
  dcb.XoffChar = static_cast<char>(0xFE);
  calls.setCommState(h, &dcb);
  calls.escapeCommFunction(h, SETDTR);
  COMMTIMEOUTS t = kInfraredTimeouts;
  bool timeouts = calls.setCommTimeouts(h, &t);
  calls.sleep(kInfraredAfterMs);
  if (!timeouts) {
    // The open's result is whether the time-outs could be set; a port
    // reported as not opened must not stay open.
    calls.closeHandle(h);
    return 0;
  }
  *handle = h;
  return 1;
}

int InfraredWrite(PortHandle handle, const uint8_t* bytes, uint32_t length, uint32_t* written, int, const AbortFlag*) {
  HANDLE h = FileOf(handle);
  uint32_t total = 0;
  // At most two writes, with no wait and no abort check; the second goes on after the bytes the
  // first reported. Example: for 100 bytes, when the first write reports 60, the second is asked
  // for the remaining 40.
  for (int write = 0; write < 2 && total < length; ++write) {
    // What a failed write sent counts too.
    uint32_t n = 0;
    WriteOnce(h, bytes + total, length - total, &n);
    total += std::min(n, length - total);
  }
  if (written != nullptr) *written = total;
  return total == length ? 1 : 0;
}

int InfraredRead(PortHandle handle, uint8_t* buffer, uint32_t size, uint32_t* bytesOut, uint32_t) {
  if (bytesOut != nullptr) *bytesOut = 0;
  std::memset(buffer, 0, size);
  CurrentPortCalls().sleep(kInfraredReadDelayMs);
  uint32_t n = 0;
  if (!CurrentPortCalls().readFile(FileOf(handle), buffer, size, &n, nullptr)) return 0;
  uint32_t got = StripReplyBlocks(buffer, std::min(n, size));
  if (bytesOut != nullptr) *bytesOut = got;
  return 1;
}

// Infrared ports have no device-ID read (the query skips it).
int NoDeviceId(PortHandle, uint8_t*, uint32_t, uint32_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  return 0;
}

}  // namespace

// The order must match the PortCalls fields, from createFile to sleep.
PortCalls PlatformPortCalls() {
  return PortCalls{CreateFileA,     CloseHandle,        ReadFile,  WriteFile, DeviceIoControl,
                   GetCommTimeouts, SetCommTimeouts,    SetupComm, PurgeComm, GetCommState,
                   SetCommState,    EscapeCommFunction, Sleep};
}

PortCalls& CurrentPortCalls() {
  // The table is built once, on first use. Every port operation reads its calls through this
  // reference when it runs, so an entry a test replaces takes effect on the next call.
  static PortCalls calls = PlatformPortCalls();
  return calls;
}

const PortOps& ParallelPortOps() {
  // The entries are in PortOps order: open, write, read, close, readDeviceId. Parallel ports share
  // FileOpen and FileClose with infrared ports.
  static const PortOps ops{FileOpen, ParallelWrite, ParallelRead, FileClose, ParallelDeviceId};
  return ops;
}

const PortOps& InfraredPortOps() {
  static const PortOps ops{InfraredOpen, InfraredWrite, InfraredRead, FileClose, NoDeviceId};
  return ops;
}

}  // namespace courier
