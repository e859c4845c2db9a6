// One table of device-face cases on the toy driver's device "TOY1" over the
// simulated "qz" printer: the same calls, with the same expected results,
// run against a kernel in the test's own process and through the kernel
// host. Expected values are worked by hand from the printer's profile, the
// toy's codes and the face's rules.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/kernel/tests/toypass.h"
#include "testsupport/bytes.h"

namespace facecases {

using platform::HANDLE;

inline std::vector<uint8_t> Command(const std::string& text) { return testsupport::StatusCommandBytes(text); }

struct Observed {
  bool ok = false;
  uint32_t error = 0;  // last error when it failed
  uint32_t count = 0;
  std::vector<uint8_t> data;
  bool guardsIntact = true;
};

struct Case {
  const char* what;
  std::function<Observed(HANDLE)> run;
  Observed expected;
};

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline Observed Written(HANDLE h, const std::vector<uint8_t>& bytes) {
  Observed o;
  o.ok = platform::WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &o.count, nullptr);
  if (!o.ok) o.error = platform::GetLastError();
  return o;
}

inline Observed Read(HANDLE h, uint32_t wanted, uint32_t timeoutMs) {
  platform::COMMTIMEOUTS t{0, 0, timeoutMs, 0, 0};
  platform::SetCommTimeouts(h, &t);
  Observed o;
  std::vector<uint8_t> b(wanted);
  o.ok = platform::ReadFile(h, b.data(), wanted, &o.count, nullptr);
  if (!o.ok) o.error = platform::GetLastError();
  b.resize(o.count);
  o.data = b;
  return o;
}

// Device control with the output framed by 4 guard bytes on each side.
inline Observed Control(HANDLE h, uint32_t code, const std::vector<uint8_t>& input, uint32_t outSize) {
  std::vector<uint8_t> framed(outSize + 8, 0xEE);
  Observed o;
  o.ok = platform::DeviceIoControl(h, code, input.data(), static_cast<uint32_t>(input.size()), framed.data() + 4,
                                   outSize, &o.count, nullptr);
  if (!o.ok) o.error = platform::GetLastError();
  for (uint32_t i = 0; i < 4; ++i) {
    o.guardsIntact = o.guardsIntact && framed[i] == 0xEE && framed[4 + outSize + i] == 0xEE;
  }
  o.data.assign(framed.begin() + 4, framed.begin() + 4 + outSize);
  return o;
}

inline std::vector<uint8_t> Words(uint32_t a, uint32_t b) {
  std::vector<uint8_t> v(8);
  std::memcpy(v.data(), &a, 4);
  std::memcpy(v.data() + 4, &b, 4);
  return v;
}

inline std::vector<Case> Table() {
  // The "qz" profile's reply: one block, its length word 2 + 28 = 0x1E.
  std::vector<uint8_t> reply = {0x00, 0x1E};
  for (uint8_t c : Bytes("DBS:NO;DWS:NO;DOC:NO;DSC:NO;")) reply.push_back(c);
  return {
      {"a status command is written whole", [](HANDLE h) { return Written(h, Command("ST")); }, {true, 0, 11, {}}},
      {"the reply is read", [](HANDLE h) { return Read(h, 64, 5000); }, {true, 0, 30, reply}},
      {"a failing code's output reaches the caller",
       [](HANDLE h) { return Control(h, toypass::kFill, Words(3, 0xC0000001u), 8); },
       {false, 31, 3, std::vector<uint8_t>(8, 0xA5)}},
      {"a count past the output is cut to it",
       [](HANDLE h) { return Control(h, toypass::kFill, Words(20, 0), 8); },
       {true, 0, 8, std::vector<uint8_t>(8, 0xA5)}},
      {"a vendor request answers the port modes",
       [](HANDLE h) { return Control(h, toypass::kVendor, {0}, 1); },
       {true, 0, 1, {0x07}}},
      {"a code the toy does not know",
       [](HANDLE h) { return Control(h, toypass::Code(0x9FF), {}, 4); },
       {false, 87, 0, std::vector<uint8_t>(4, 0)}},
      {"a stop command is written", [](HANDLE h) { return Written(h, Command("SSR=NL;")); }, {true, 0, 16, {}}},
      {"a read with nothing to answer ends at its deadline",
       [](HANDLE h) { return Read(h, 64, 100); },
       {true, 0, 0, {}}},
      {"a second open is refused while one is held",
       [](HANDLE) {
         Observed o;
         HANDLE second = platform::CreateFileA("\\\\.\\TOY1", platform::GENERIC_READ, 0, nullptr,
                                               platform::OPEN_EXISTING, 0, nullptr);
         o.ok = second != platform::INVALID_HANDLE_VALUE;
         o.error = o.ok ? 0 : platform::GetLastError();
         if (o.ok) platform::CloseHandle(second);
         return o;
       },
       {false, 170, 0, {}}},
  };
}

// Runs the table on `h`.
inline void RunTable(HANDLE h) {
  for (const Case& c : Table()) {
    Observed o = c.run(h);
    EXPECT_EQ(o.ok, c.expected.ok) << c.what;
    EXPECT_EQ(o.error, c.expected.error) << c.what;
    EXPECT_EQ(o.count, c.expected.count) << c.what;
    EXPECT_EQ(o.data, c.expected.data) << c.what;
    EXPECT_TRUE(o.guardsIntact) << c.what;
  }
}

}  // namespace facecases
