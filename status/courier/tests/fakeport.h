// Scripted port operations for the query engine's tests: each operation
// takes its next result from a script and logs itself with the tick it ran
// at ("open 1000", "devid 1000", "write 1000 first=0", "read 1700",
// "close 2400").
#pragma once

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "status/courier/query.h"

namespace coursetest {

struct FakeRead {
  bool ok = true;
  std::string bytes;  // may be empty: a read of 0 bytes
};

struct FakePort {
  // Results in order; when a list runs out its default answers.
  std::deque<bool> opens;          // default: true
  std::deque<FakeRead> deviceIds;  // default: the ID below
  std::string deviceId = "MFG:X;MDL:ABC;CMD:QZRaster3,BSCC;STA:0;";
  std::deque<bool> writes;     // default: true
  std::deque<FakeRead> reads;  // default: ok, 0 bytes
  // Called after each read (tests set the abort flag here).
  std::function<void()> afterRead;
  std::vector<std::string> log;
  std::vector<std::vector<uint8_t>> written;
  int firstAttempt = -1;

  void Note(const std::string& what) { log.push_back(what + " " + std::to_string(platform::GetTickCount())); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : log) n += l.rfind(prefix + " ", 0) == 0 ? 1 : 0;
    return n;
  }
};

inline FakePort*& CurrentFake() {
  static FakePort* fake = nullptr;
  return fake;
}

inline int FakeOpen(const char*, courier::PortHandle* handle, const char*) {
  FakePort& f = *CurrentFake();
  bool ok = true;
  if (!f.opens.empty()) {
    ok = f.opens.front();
    f.opens.pop_front();
  }
  f.Note(ok ? "open" : "open-failed");
  *handle = ok ? reinterpret_cast<courier::PortHandle>(static_cast<uintptr_t>(0x51)) : courier::kNoPort;
  return ok ? 1 : 0;
}

inline int FakeWrite(courier::PortHandle, const uint8_t* bytes, uint32_t length, uint32_t* written, int first,
                     const courier::AbortFlag*) {
  FakePort& f = *CurrentFake();
  bool ok = true;
  if (!f.writes.empty()) {
    ok = f.writes.front();
    f.writes.pop_front();
  }
  f.Note("write");
  f.firstAttempt = first;
  f.written.emplace_back(bytes, bytes + length);
  *written = ok ? length : 0;
  return ok ? 1 : 0;
}

inline int Deliver(std::deque<FakeRead>* script, const FakeRead& fallback, uint8_t* buffer, uint32_t size,
                   uint32_t* bytes) {
  FakeRead r = fallback;
  if (!script->empty()) {
    r = script->front();
    script->pop_front();
  }
  *bytes = 0;
  if (!r.ok) return 0;
  uint32_t n = static_cast<uint32_t>(r.bytes.size() < size ? r.bytes.size() : size);
  std::memcpy(buffer, r.bytes.data(), n);
  *bytes = n;
  return 1;
}

inline int FakeReadOp(courier::PortHandle, uint8_t* buffer, uint32_t size, uint32_t* bytes, uint32_t) {
  FakePort& f = *CurrentFake();
  f.Note("read");
  int r = Deliver(&f.reads, FakeRead{true, ""}, buffer, size, bytes);
  if (f.afterRead) f.afterRead();
  return r;
}

inline int FakeClose(courier::PortHandle) {
  CurrentFake()->Note("close");
  return 1;
}

inline int FakeDeviceId(courier::PortHandle, uint8_t* buffer, uint32_t size, uint32_t* bytes) {
  FakePort& f = *CurrentFake();
  f.Note("devid");
  return Deliver(&f.deviceIds, FakeRead{true, f.deviceId}, buffer, size, bytes);
}

inline courier::PortOps FakeOps() { return {FakeOpen, FakeWrite, FakeReadOp, FakeClose, FakeDeviceId}; }

// A reply as a port delivers it: the 2-byte big-endian length, then text.
inline std::string Reply(const std::string& text) {
  size_t n = text.size() + 2;
  std::string r;
  r.push_back(static_cast<char>(n >> 8));
  r.push_back(static_cast<char>(n & 0xFF));
  return r + text;
}

}  // namespace coursetest
