// The device face and the host side against a test host: overlapping
// requests, cancels, closes, copy-back, bad frames, dead hosts, line control
// and control endpoints.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/runtime.h"
#include "platform/src/devframe.h"
#include "testsupport/buffers.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace platform::devhost;
using common::Bytes;
using testsupport::Child;

// A host handler whose answers the test decides: it records every call and
// can hold reads and device controls until the test (or a cancel) answers.
class TestHandler : public DeviceHandler {
 public:
  // When set, Create completes with STATUS_ACCESS_DENIED, which the face reports to the opener as
  // ERROR_ACCESS_DENIED.
  bool refuse = false;
  // When set, Create's count is kCreateSerialLine; LineControlTravelsToSerialLinesOnly relies on
  // this to reach the host with line control.
  bool serial = false;
  // When set, reads are parked in held_ until the test or a cancel completes them.
  bool holdReads = false;
  // Cap on the count each write reports; by default every byte counts, and 100 makes a 300-byte
  // write report 100.
  uint32_t acceptPerWrite = 0xFFFFFFFFu;

  void Create(const OpenPtr&, const RequestPtr& r) override {
    Note("create " + std::to_string(r->code()));
    r->Complete(refuse ? STATUS_ACCESS_DENIED : STATUS_SUCCESS, serial ? kCreateSerialLine : 0);
  }
  // An unheld read answers "R" followed by the length it was asked for, so a test can see how long
  // a request the face sent: a 70000-byte ReadFile gives "R65536".
  void Read(const OpenPtr&, const RequestPtr& r) override {
    if (holdReads) {
      Hold(r);
      return;
    }
    std::string text = std::string("R") + std::to_string(r->outputLength());
    r->Complete(STATUS_SUCCESS, 0, Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  void Write(const OpenPtr&, const RequestPtr& r) override {
    Note("write " + std::to_string(r->input().size()));
    r->Complete(STATUS_SUCCESS, std::min<uint32_t>(acceptPerWrite, static_cast<uint32_t>(r->input().size())));
  }
  // The note is the code followed by each input byte in decimal: code 1 with input 7, 8, 9 gives
  // "control 1 7 8 9".
  void Control(const OpenPtr&, const RequestPtr& r) override {
    std::string note = "control " + std::to_string(r->code());
    for (uint8_t b : r->input()) {
      note += ' ';
      note += std::to_string(b);
    }
    Note(note);
    auto buf = r->buffer();
    switch (r->code()) {
      case 1:  // fills the whole output, succeeds with a count of 5
      case 2:  // fills it and fails
        // Every output byte is written through r->buffer(): 12 bytes become 0xA0 to 0xAB, so the
        // test can check the whole output came back on failure as well as on success.
        for (size_t i = 0; i < r->outputLength(); ++i) buf[i] = static_cast<uint8_t>(0xA0 + i);
        r->Complete(r->code() == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER, r->code() == 1 ? 5 : 0);
        return;
      case 3: Hold(r); return;
      // Both codes report 68 whatever the buffer size; the test expects the face to pass on 68
      // only for kDeviceIdSizeControl and to cut any other code's count to the buffer.
      case 17:                    // a device ID's length word, count 68
      case kDeviceIdSizeControl:  // its size, count 68 (the ID's size)
        if (r->outputLength() >= 2) {
          buf[0] = 0x00;
          buf[1] = 0x44;
        }
        r->Complete(STATUS_SUCCESS, 68);
        return;
      // The DCB travels in EncodeDcb form, with the wire size as the count; GetCommState must turn
      // it back into 1200 baud and 7 bits.
      case kCommGetState: {
        DCB d{};
        d.BaudRate = 1200;
        d.ByteSize = 7;
        auto wire = EncodeDcb(d);
        r->Complete(STATUS_SUCCESS, static_cast<uint32_t>(wire.size()), Bytes(wire));
        return;
      }
      default: r->Complete(STATUS_SUCCESS, 0);
    }
  }
  // A cancelled read carries the partial bytes "ab", which is where the read tests' "ab" and n ==
  // 2 come from; any other kind carries nothing.
  void Cancel(const OpenPtr&, const RequestPtr& r) override {
    Note("cancel " + std::to_string(r->kind()));
    static const uint8_t kPart[] = {'a', 'b'};
    r->Complete(STATUS_CANCELLED, 0, r->kind() == kRead ? Bytes(kPart, 2) : Bytes());
  }
  void Close(const OpenPtr&) override { Note("close"); }

  // Waits (bounded) until `n` requests are held; false at the bound.
  bool WaitHeld(size_t n) {
    // The bound is 20 s of real time on the condition variable; it does not follow the platform
    // clock.
    std::unique_lock<std::mutex> l(lock_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return held_.size() >= n; });
  }
  size_t HeldCount() {
    std::lock_guard<std::mutex> g(lock_);
    return held_.size();
  }
  // Returns a copy of the pointer and leaves it in held_, so the same index can be used again, as
  // OverlappingRequests does with index 1.
  RequestPtr TakeHeld(size_t index) {
    std::lock_guard<std::mutex> g(lock_);
    RequestPtr r = held_[index];
    return r;
  }
  // Matches a whole note exactly; a note that has only the same prefix does not count.
  bool WaitNote(const std::string& note) {
    std::unique_lock<std::mutex> l(lock_);
    return cv_.wait_for(l, std::chrono::seconds(20),
                        [&] { return std::find(notes_.begin(), notes_.end(), note) != notes_.end(); });
  }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> g(lock_);
    return notes_;
  }

 private:
  // notify_all wakes WaitHeld here and WaitNote in Note, and both recheck their conditions under
  // lock_.
  void Hold(const RequestPtr& r) {
    std::lock_guard<std::mutex> g(lock_);
    held_.push_back(r);
    cv_.notify_all();
  }
  void Note(const std::string& n) {
    std::lock_guard<std::mutex> g(lock_);
    notes_.push_back(n);
    cv_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<RequestPtr> held_;
  std::vector<std::string> notes_;
};

// Each test gets a fresh temporary root and the host "testhost" serving TESTDEV with a new
// handler. root_ is declared before host_, so the root exists when the host is built and outlives
// it.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<TestHandler>();
    ASSERT_TRUE(host_.Serve("TESTDEV", handler_));
  }
  HANDLE Open(const char* path = "\\\\.\\TESTDEV") {
    // Share mode 0 and OPEN_EXISTING, the way a program opens a device.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static std::string Text(const char* buf, uint32_t n) { return std::string(buf, n); }

  testsupport::TempRoot root_{"device"};
  DeviceHost host_{"testhost"};
  std::shared_ptr<TestHandler> handler_;
};

TEST_F(Devices, NamesOpenIgnoringCaseAndUnservedNamesAreNotFound) {
  HANDLE h = Open("\\\\.\\testdev");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(Open("\\\\.\\OTHER"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // LPT7 is a valid port name, but nobody serves it, so the open gives not-found rather than a
  // path error.
  EXPECT_EQ(Open("LPT7:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  handler_->refuse = true;
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The face keeps the host's own status next to the mapped error.
  EXPECT_EQ(hooks::LastDeviceStatus(), STATUS_ACCESS_DENIED);
  // The access mask travels as the create's code.
  EXPECT_EQ(handler_->Notes()[0], "create " + std::to_string(GENERIC_READ | GENERIC_WRITE));
}

// COM takes up to three digits, and LPT needs at least one digit with nothing after the colon. A
// dot name must be one component that is not a mailslot. "lpt2" is accepted without a colon, and
// its case is kept.
TEST(DevicePaths, PortNamesAndDotNames) {
  struct Case {
    const char* path;
    const char* name;  // null: no device
  } cases[] = {
      {"LPT1:", "LPT1"},     {"lpt2", "lpt2"},         {"COM3:", "COM3"},
      {"COM123:", "COM123"}, {"COM1234:", nullptr},    {"LPT:", nullptr},
      {"LPTX:", nullptr},    {"LPT1:x", nullptr},      {"\\\\.\\USBPRN01", "USBPRN01"},
      {"\\\\.\\", nullptr},  {"\\\\.\\a\\b", nullptr}, {"\\\\.\\mailslot\\x", nullptr},
      {"C:\\file", nullptr},
  };
  for (const auto& c : cases) {
    std::string name;
    bool ok = DeviceNameFromPath(c.path, &name);
    EXPECT_EQ(ok, c.name != nullptr) << c.path;
    if (ok && c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST_F(Devices, QueryDosDeviceListsServedNames) {
  DeviceHost other("otherhost");
  ASSERT_TRUE(other.Serve("LPT1", std::make_shared<TestHandler>(), "\\Device\\Parallel0"));
  char buf[256];
  uint32_t n = QueryDosDeviceA(nullptr, buf, sizeof buf);
  std::vector<std::string> names;
  // The buffer holds names separated by NULs; the walk stops at the empty name that ends the list.
  for (size_t at = 0; at < n && buf[at] != '\0'; at += std::strlen(buf + at) + 1) names.push_back(buf + at);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LPT1", "TESTDEV"}));
  EXPECT_EQ(buf[n - 1], '\0');
  EXPECT_EQ(buf[n - 2], '\0');
  n = QueryDosDeviceA("lpt1", buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "\\Device\\Parallel0");
  // The count includes the name's NUL and the list's final NUL: 17 characters plus 2 gives 19.
  EXPECT_EQ(n, std::strlen("\\Device\\Parallel0") + 2);
  // A 5-byte buffer cannot hold the 19-byte answer, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(QueryDosDeviceA("lpt1", buf, 5), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(QueryDosDeviceA("LPT2", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A second host for a served name is refused.
  DeviceHost third("third");
  EXPECT_FALSE(third.Serve("testdev", std::make_shared<TestHandler>()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A withdrawn name is gone.
  EXPECT_TRUE(other.Withdraw("LPT1"));
  EXPECT_EQ(QueryDosDeviceA("LPT1", buf, sizeof buf), 0u);
}

// Two reads on one handle are pending at the host together, and each caller gets the answer meant
// for it whatever the order of completion.
TEST_F(Devices, OverlappingRequestsAreAnsweredOutOfOrder) {
  handler_->holdReads = true;
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string first, second;
  std::thread a([&] {
    char buf[10];
    uint32_t n = 0;
    if (ReadFile(h, buf, sizeof buf, &n, nullptr)) first = Text(buf, n);
  });
  ASSERT_TRUE(handler_->WaitHeld(1));
  std::thread b([&] {
    char buf[20];
    uint32_t n = 0;
    if (ReadFile(h, buf, sizeof buf, &n, nullptr)) second = Text(buf, n);
  });
  ASSERT_TRUE(handler_->WaitHeld(2));
  // The later request is answered first.
  static const uint8_t kSecond[] = {'s', 'e', 'c', 'o', 'n', 'd'};
  static const uint8_t kFirst[] = {'f', 'i', 'r', 's', 't'};
  // Each request carries its own caller's buffer size: 20 for the second reader.
  EXPECT_EQ(handler_->TakeHeld(1)->outputLength(), 20u);
  handler_->TakeHeld(1)->Complete(STATUS_SUCCESS, 0, Bytes(kSecond, sizeof kSecond));
  b.join();
  EXPECT_EQ(second, "second");
  handler_->TakeHeld(0)->Complete(STATUS_SUCCESS, 0, Bytes(kFirst, sizeof kFirst));
  a.join();
  EXPECT_EQ(first, "first");
  EXPECT_NE(handler_->TakeHeld(0)->id(), handler_->TakeHeld(1)->id());
  CloseHandle(h);
}

TEST_F(Devices, ReadDeadlineCancelsAtTheHostAndReturnsWhatCame) {
  handler_->holdReads = true;
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The fields in order are the read interval, the read multiplier, the read constant, the write
  // multiplier and the write constant; only the 200 ms read total is set.
  COMMTIMEOUTS t{0, 0, 200, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(h, &back));
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 200u);
  char buf[16];
  uint32_t n = 99;
  uint32_t before = GetTickCount();
  // The read succeeds after the deadline with whatever the host's cancel answer carried.
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_GE(GetTickCount() - before, 200u);
  EXPECT_EQ(Text(buf, n), "ab") << "the bytes the cancelled read had";
  EXPECT_EQ(hooks::LastDeviceStatus(), STATUS_CANCELLED);
  EXPECT_TRUE(handler_->WaitNote("cancel 3"));
  EXPECT_TRUE(handler_->TakeHeld(0)->completed()) << "nothing left pending at the host";
  CloseHandle(h);
}

TEST_F(Devices, CloseCancelsPendingRequestsThenCloses) {
  handler_->holdReads = true;
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  bool ok = true;
  uint32_t error = 0;
  std::thread reader([&] {
    char buf[8];
    uint32_t n = 0;
    ok = ReadFile(h, buf, sizeof buf, &n, nullptr);
    error = GetLastError();
  });
  ASSERT_TRUE(handler_->WaitHeld(1));
  // Closing a handle with a read pending fails that read with ERROR_OPERATION_ABORTED, and the
  // host sees the cancel before the close.
  EXPECT_TRUE(CloseHandle(h));
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
  auto notes = handler_->Notes();
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[notes.size() - 2], "cancel 3");
  EXPECT_EQ(notes.back(), "close") << "the close comes after its requests ended";
  // Once CloseHandle returned the host has closed: a new open works.
  HANDLE again = Open();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(Devices, AClientKilledWithARequestPendingIsClosed) {
  handler_->holdReads = true;
  // The helper child opens TESTDEV and starts a read; killing it while the read is held must make
  // the host cancel that read and close the open.
  Child client(QZ_HELPER_PATH, {"device-read", "\\\\.\\TESTDEV"});
  std::string line;
  ASSERT_TRUE(client.ReadLine(&line));
  ASSERT_EQ(line, "reading");
  ASSERT_TRUE(handler_->WaitHeld(1));
  client.Kill();
  EXPECT_TRUE(handler_->WaitNote("close"));
  auto notes = handler_->Notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "cancel 3"), notes.end());
  EXPECT_TRUE(handler_->TakeHeld(0)->completed());
}

TEST_F(Devices, ControlCopiesTheWholeOutputBackOnSuccessAndFailure) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Codes 1 and 2 both fill all 12 bytes, and the guard bytes around out catch any write past
  // them.
  for (uint32_t code : {1u, 2u}) {
    testsupport::Guarded out(12);
    const uint8_t in[3] = {7, 8, 9};
    uint32_t returned = 77;
    bool ok = DeviceIoControl(h, code, in, sizeof in, out.data(), 12, &returned, nullptr);
    EXPECT_EQ(ok, code == 1);
    if (code == 2) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(returned, code == 1 ? 5u : 0u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0xA0 + i) << "code " << code << " byte " << i;
    EXPECT_TRUE(out.GuardsIntact());
  }
  EXPECT_TRUE(handler_->WaitNote("control 1 7 8 9"));
  // An output smaller than the input: the host's buffer holds the input.
  uint8_t small[1] = {0};
  uint32_t returned = 0;
  // With an output of one byte and an input of two, the host's buffer starts out holding the
  // input; code 4 completes without writing, so the input's first byte, 5, comes back.
  EXPECT_TRUE(DeviceIoControl(h, 4, "\x05\x06", 2, small, 1, &returned, nullptr));
  EXPECT_EQ(small[0], 5) << "the buffer's first byte (the input) comes back";
  CloseHandle(h);
}

TEST_F(Devices, TheDeviceIdSizeCodeKeepsItsCountAndOtherCountsStopAtTheBuffer) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Row {
    uint32_t code;
    uint32_t outSize;
    uint32_t count;
  } rows[] = {
      {kDeviceIdSizeControl, 2, 68},  // the ID's size, past the 2-byte buffer
      {kDeviceIdSizeControl, 100, 68},
      {17, 2, 2},  // any other code: no more than the buffer holds
      {17, 100, 68},
  };
  // The handler writes 0x00 0x44 and reports 68 for both codes; only the count the caller sees
  // differs.
  for (const Row& r : rows) {
    testsupport::Guarded out(r.outSize);
    uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, r.code, nullptr, 0, out.data(), r.outSize, &returned, nullptr));
    EXPECT_EQ(returned, r.count) << "code " << r.code << " out " << r.outSize;
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x44);
    EXPECT_TRUE(out.GuardsIntact()) << "no byte past the buffer";
  }
  CloseHandle(h);
}

TEST_F(Devices, WritesAreSplitAndAShortAnswerEndsThem) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A 70000-byte write is sent as requests of 65536 and 4464 bytes.
  std::vector<uint8_t> bytes(70000, 0x41);
  uint32_t written = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), 70000, &written, nullptr));
  EXPECT_EQ(written, 70000u);
  auto notes = handler_->Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "write 65536"), 1);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "write 4464"), 1);
  handler_->acceptPerWrite = 100;
  // The host accepts only 100 bytes, so the write stops there and reports 100.
  ASSERT_TRUE(WriteFile(h, bytes.data(), 300, &written, nullptr));
  EXPECT_EQ(written, 100u);
  // Reads longer than a request carry are shortened.
  std::vector<char> big(70000);
  uint32_t n = 0;
  ASSERT_TRUE(ReadFile(h, big.data(), 70000, &n, nullptr));
  EXPECT_EQ(Text(big.data(), n), "R65536");
  CloseHandle(h);
}

TEST_F(Devices, LineControlTravelsToSerialLinesOnly) {
  HANDLE plain = Open();
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  // On a device that is not a serial line, SetupComm is refused without reaching the host, while
  // SetCommTimeouts is kept by the face.
  EXPECT_FALSE(SetupComm(plain, 4096, 4096));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  COMMTIMEOUTS t{0, 0, 300, 0, 200};
  EXPECT_TRUE(SetCommTimeouts(plain, &t)) << "kept by the face";
  CloseHandle(plain);
  // Counts the notes so far; the +1 below skips the serial open's create note, leaving only the
  // line-control notes.
  auto before = handler_->Notes().size();
  handler_->serial = true;
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetupComm(h, 4096, 256));
  EXPECT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_RXCLEAR));
  DCB d{};
  ASSERT_TRUE(GetCommState(h, &d));
  EXPECT_EQ(d.BaudRate, 1200u);
  EXPECT_EQ(d.ByteSize, 7);
  d.BaudRate = 9600;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.XonChar = static_cast<char>(0xFF);
  d.XoffLim = 100;
  EXPECT_TRUE(SetCommState(h, &d));
  EXPECT_TRUE(EscapeCommFunction(h, SETDTR));
  // An unknown escape function is refused by the face: the expected notes hold just the SETDTR
  // escape.
  EXPECT_FALSE(EscapeCommFunction(h, 99));
  EXPECT_TRUE(SetCommTimeouts(h, &t));
  auto notes = handler_->Notes();
  std::vector<std::string> line(notes.begin() + static_cast<long>(before) + 1, notes.end());
  // Writes a 32-bit value as the handler notes it, four decimal bytes with the low byte first:
  // 4096 becomes "0 16 0 0".
  auto le = [](uint32_t v) {
    return std::to_string(v & 0xFF) + " " + std::to_string((v >> 8) & 0xFF) + " " + std::to_string((v >> 16) & 0xFF) +
           " " + std::to_string(v >> 24);
  };
  EXPECT_EQ(line, (std::vector<std::string>{
                      "control " + std::to_string(kCommSetup) + " " + le(4096) + " " + le(256),
                      "control " + std::to_string(kCommPurge) + " " + le(PURGE_TXABORT | PURGE_RXCLEAR),
                      "control " + std::to_string(kCommGetState),
                      // 9600 baud, 7 bits, no parity, 1 stop bit, no flow control, RTS on,
                      // DTR off, XON 0xFF, XOFF 0, pad, XON limit 0, XOFF limit 100.
                      "control " + std::to_string(kCommSetState) + " 128 37 0 0 7 0 0 0 0 0 0 1 0 255 0 0 0 0 100 0",
                      "control " + std::to_string(kCommEscape) + " " + le(SETDTR),
                      "control " + std::to_string(kCommTimeouts) + " " + le(0) + " " + le(0) + " " + le(300) + " " +
                          le(0) + " " + le(200),
                  }));
  CloseHandle(h);
}

// Raw connections to the endpoint, to send frames the face never sends.
int RawConnect() { return devframe::ConnectEndpoint("dev", "TESTDEV"); }

// True when the host ended the connection within the bound (replies before
// the end, such as a refused create's, are read past).
bool Ended(int fd) {
  // Waits up to 20000 ticks and reads past any packets. A ReceivePacket result of 0 or -2 counts
  // as the end; a poll that times out gives false.
  std::vector<uint8_t> packet;
  const uint32_t start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    if (PollOnClock(fd, POLLIN, 20000 - (GetTickCount() - start)) <= 0) return false;
    long n = devframe::ReceivePacket(fd, &packet);
    if (n == 0 || n == -2) return true;
  }
  return false;
}

// A well-formed create that names TESTDEV under the given request id.
std::vector<uint8_t> CreateFrame(uint32_t id = 1) {
  static const uint8_t kName[] = {'T', 'E', 'S', 'T', 'D', 'E', 'V'};
  return devframe::EncodeRequest(kCreate, 0, id, 0, Bytes(kName, sizeof kName), 0);
}

TEST_F(Devices, BadFramesCloseOnlyTheirOwnConnection) {
  handler_->holdReads = true;
  HANDLE good = Open();
  ASSERT_NE(good, INVALID_HANDLE_VALUE);
  // Overwrites only the length field at offset 0, so the frame's own length and its stated length
  // disagree.
  auto withLength = [](std::vector<uint8_t> f, uint32_t length) {
    testsupport::PutLe32(f, 0, length);
    return f;
  };
  // Everything in the header agrees (length at 0, kWrite at 4, input length at 16), so the only
  // fault is a size one byte past kMaxFrame.
  std::vector<uint8_t> oversized(kMaxFrame + 1, 0);
  testsupport::PutLe32(oversized, 0, static_cast<uint32_t>(oversized.size()));
  testsupport::PutLe16(oversized, 4, kWrite);
  testsupport::PutLe32(oversized, 16, static_cast<uint32_t>(oversized.size() - kHeaderSize));
  const uint8_t two[2] = {1, 2};
  struct Case {
    const char* what;
    bool createFirst;
    std::vector<std::vector<uint8_t>> frames;
  } cases[] = {
      {"short", false, {testsupport::ByteList({8, 0, 0, 0, 1, 0, 0, 0})}},
      {"length field", true, {withLength(devframe::EncodeRequest(kRead, 0, 5, 0, {}, 4), 30)}},
      {"oversized", true, {oversized}},
      {"unknown kind", true, {devframe::EncodeRequest(9, 0, 5, 0, {}, 0)}},
      {"control kind on a device", true, {devframe::EncodeRequest(16, 0, 5, 0, {}, 0)}},
      {"read before create", false, {devframe::EncodeRequest(kRead, 0, 5, 0, {}, 4)}},
      {"read with input", true, {devframe::EncodeRequest(kRead, 0, 5, 0, Bytes(two, 2), 4)}},
      {"read too long", true, {devframe::EncodeRequest(kRead, 0, 5, 0, {}, kMaxTransfer + 1)}},
      {"second create", true, {CreateFrame(5)}},
      {"duplicate id",
       true,
       {devframe::EncodeRequest(kRead, 0, 5, 0, {}, 4), devframe::EncodeRequest(kRead, 0, 5, 0, {}, 4)}},
      {"wrong name", false, {devframe::EncodeRequest(kCreate, 0, 1, 0, Bytes(two, 2), 0)}},
  };
  // Each case uses its own raw connection. When createFirst is set, a good create and its reply
  // come first, so the bad frame is not refused merely for lacking a create.
  for (const auto& c : cases) {
    int fd = RawConnect();
    ASSERT_GE(fd, 0) << c.what;
    if (c.createFirst) {
      ASSERT_TRUE(devframe::SendPacket(fd, CreateFrame(), 5000));
      std::vector<uint8_t> reply;
      ASSERT_GT(PollOnClock(fd, POLLIN, 20000), 0);
      ASSERT_GT(devframe::ReceivePacket(fd, &reply), 0) << c.what;
    }
    // Send results are ignored, because the host may close the connection partway through the
    // frames.
    for (const auto& f : c.frames) send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Ended(fd)) << c.what;
    close(fd);
  }
  // The good handle still works: its read is answered. (The duplicate-id
  // case left one held read of its own, cancelled by its connection's end.)
  size_t before = handler_->HeldCount();
  // The handle opened before the bad connections must still get its read answered.
  std::thread reader([&] {
    char buf[4];
    uint32_t n = 0;
    EXPECT_TRUE(ReadFile(good, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(Text(buf, n), "yes");
  });
  // Waits for one more held read than before, which is this reader's.
  ASSERT_TRUE(handler_->WaitHeld(before + 1));
  static const uint8_t kOk[] = {'y', 'e', 's'};
  handler_->TakeHeld(before)->Complete(STATUS_SUCCESS, 0, Bytes(kOk, 3));
  reader.join();
  CloseHandle(good);
}

TEST_F(Devices, AnOversizedAnswerIsCutToTheCallersBuffer) {
  // A host of its own that answers a device control with more data than
  // asked for: the face copies no byte past the caller's buffer.
  devframe::Endpoint e;
  ASSERT_TRUE(devframe::BindEndpoint("dev", "RAWDEV", devframe::LockText("RAWDEV", "raw"), &e));
  // Answers the first two requests, the create and then the control, each with 40 bytes of 0xEE;
  // the count is 0 for the create and 40 for the control.
  std::thread server([&] {
    PollOnClock(e.listenFd, POLLIN, 20000);
    int fd = accept4(e.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    std::vector<uint8_t> packet;
    for (int i = 0; i < 2 && fd >= 0; ++i) {
      PollOnClock(fd, POLLIN, 20000);
      long n = devframe::ReceivePacket(fd, &packet);
      devframe::RequestFrame f;
      if (n <= 0 || !devframe::DecodeRequest(Bytes(packet.data(), static_cast<size_t>(n)), &f)) break;
      std::vector<uint8_t> data(40, 0xEE);
      devframe::SendPacket(fd, devframe::EncodeReply(f.kind, f.id, 0, f.kind == kCreate ? 0 : 40, Bytes(data)), 5000);
    }
    // Waits for the client's close before closing its end.
    PollOnClock(fd, POLLIN, 20000);
    if (fd >= 0) close(fd);
  });
  HANDLE h = Open("\\\\.\\RAWDEV");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  testsupport::Guarded out(8);
  uint32_t returned = 0;
  EXPECT_TRUE(DeviceIoControl(h, 17, nullptr, 0, out.data(), 8, &returned, nullptr));
  // The host claimed 40 bytes, but returned is cut to the caller's 8-byte buffer.
  EXPECT_EQ(returned, 8u);
  EXPECT_TRUE(out.GuardsIntact());
  CloseHandle(h);
  server.join();
  devframe::UnbindEndpoint(&e);
}

TEST_F(Devices, ADeadHostGivesDeviceNotConnected) {
  // The helper serves LPT3 from another process and answers reads with "hello"; killing it shows
  // what open handles see when their host is gone.
  Child host(QZ_HELPER_PATH, {"device-host", "LPT3"});
  std::string line;
  ASSERT_TRUE(host.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  HANDLE h = Open("LPT3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8];
  uint32_t n = 0;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(Text(buf, n), "hello");
  host.Kill();
  host.Wait();
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(Open("LPT3:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "its names vanished";
}

TEST_F(Devices, WithdrawEndsOpenHandles) {
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Withdrawing a name while a handle is open fails that handle's later requests, and the host
  // still gets its close.
  ASSERT_TRUE(host_.Withdraw("TESTDEV"));
  char buf[8];
  uint32_t n = 0;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  CloseHandle(h);
  EXPECT_TRUE(handler_->WaitNote("close"));
}

TEST_F(Devices, LongWaitsEndAtThirtySeconds) {
  // On a fast clock: a read with no time-outs set and a device control the
  // host never answers both end after 30 s of ticks. The face's grace for the
  // cancelled read's answer is 1 s of ticks too, so the scale leaves it 100 ms
  // of real time: enough for the host's thread on a loaded machine.
  setenv("QZ_TIME_SCALE", "0.1", 1);
  hooks::UseEnvironmentClock();
  handler_->holdReads = true;
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8];
  uint32_t n = 9;
  uint32_t before = GetTickCount();
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  // At scale 0.1, 30000 ticks take about 3 s of real time.
  EXPECT_GE(GetTickCount() - before, 30000u);
  // The two bytes are the "ab" that the cancelled held read carried.
  EXPECT_EQ(n, 2u);
  uint8_t out[4];
  uint32_t returned = 0;
  before = GetTickCount();
  // Code 3 is held and never answered, so the control is cancelled at 30 s and fails.
  EXPECT_FALSE(DeviceIoControl(h, 3, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_GE(GetTickCount() - before, 30000u);
  CloseHandle(h);
  unsetenv("QZ_TIME_SCALE");
  hooks::UseEnvironmentClock();
}

TEST_F(Devices, ControlEndpointServesSeveralClientsAndRefusesASecondHost) {
  // Echoes the input followed by the request's kind as one byte, and reports the code as the
  // count.
  ASSERT_TRUE(host_.ServeControl([](const RequestPtr& r) {
    std::vector<uint8_t> echo(r->input().begin(), r->input().end());
    echo.push_back(static_cast<uint8_t>(r->kind()));
    r->Complete(STATUS_SUCCESS, r->code(), Bytes(echo));
  }));
  EXPECT_TRUE(HostAlive("testhost"));
  EXPECT_FALSE(HostAlive("nobody"));
  // A second host under the same name cannot serve a control endpoint: ERROR_ALREADY_EXISTS.
  DeviceHost twin("testhost");
  EXPECT_FALSE(twin.ServeControl([](const RequestPtr& r) { r->Complete(0, 0); }));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::vector<std::thread> clients;
  std::vector<int> results(4, 0);
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      uint8_t in[1] = {static_cast<uint8_t>(i)};
      HostReply reply;
      // Client i sends kind 16+i and code 100+i with the one byte i, and expects the count 100+i
      // and the data {i, 16+i}. The host name differs from "testhost" only in case.
      if (CallHost("TESTHOST", static_cast<uint16_t>(16 + i), 100u + i, Bytes(in, 1), 0, &reply) &&
          reply.information == 100u + static_cast<uint32_t>(i) && reply.data.size() == 2 && reply.data[0] == i &&
          reply.data[1] == 16 + i) {
        results[static_cast<size_t>(i)] = 1;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1}));
  HostReply reply;
  EXPECT_FALSE(CallHost("nobody", 16, 0, {}, 0, &reply));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A device kind on the control endpoint ends that connection.
  int fd = devframe::ConnectEndpoint("ctl", "testhost");
  ASSERT_GE(fd, 0);
  auto frame = devframe::EncodeRequest(kRead, 0, 1, 0, {}, 4);
  send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(Ended(fd));
  close(fd);
}

// A name whose lock is held but whose endpoint never comes up (no text, then
// a socket that is bound but not listening) is refused after a short wait,
// with the no-such-host error.
TEST_F(Devices, AnEndpointThatNeverComesUpIsRefusedAfterAShortWait) {
  const int folder = runtime::FolderFd("ctl");
  ASSERT_GE(folder, 0);
  const std::string file = runtime::HashName("halfway");
  // Takes the name's lock but writes no text yet: the first stage of a host that never comes up.
  const int lock = runtime::TakeLock(folder, file + ".lock");
  ASSERT_GE(lock, 0);
  HostReply reply;
  EXPECT_FALSE(CallHost("halfway", 16, 0, {}, 0, &reply));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  runtime::WriteLockText(lock, "halfway\n");
  // The second stage: the lock text is written and the socket is bound, but nothing listens on it
  // yet.
  const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  socklen_t len;
  ASSERT_TRUE(runtime::SocketAddress(folder, file + ".sock", &addr, &len));
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  EXPECT_EQ(devframe::ConnectEndpoint("ctl", "halfway"), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Listening, it is reached.
  ASSERT_EQ(listen(s, 1), 0);
  const int fd = devframe::ConnectEndpoint("ctl", "halfway");
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  unlinkat(folder, (file + ".sock").c_str(), 0);
  close(s);
  close(lock);
}

TEST(DeviceStatus, OneTableToWindowsErrors) {
  struct Case {
    uint32_t status, error;
  } cases[] = {
      {STATUS_SUCCESS, 0},
      {STATUS_ACCESS_DENIED, 5},
      {STATUS_DEVICE_BUSY, 170},
      {STATUS_DEVICE_DATA_ERROR, 23},
      {STATUS_INVALID_PARAMETER, 87},
      {STATUS_NO_MEMORY, 8},
      {STATUS_PIPE_BUSY, 231},
      {STATUS_CANCELLED, 995},
      {STATUS_DEVICE_NOT_CONNECTED, 1167},
      {STATUS_OBJECT_NAME_NOT_FOUND, 2},
      {STATUS_UNSUCCESSFUL, 31},
      {0xC0000999u, 31},
  };
  // Each known status maps to its Windows error, and an unknown one falls back to 31, the same as
  // STATUS_UNSUCCESSFUL.
  for (const auto& c : cases) EXPECT_EQ(ErrorFromStatus(c.status), c.error) << std::hex << c.status;
}

}  // namespace

namespace {

// A device of a kernel in this process: the face opens it directly.
class LocalDevice : public DeviceObject {
 public:
  // Returns at most the two bytes "ok", whatever the size asked for.
  bool Read(void* buffer, uint32_t toRead, uint32_t* read) override {
    *read = std::min<uint32_t>(toRead, 2);
    std::memcpy(buffer, "ok", *read);
    return true;
  }
  // Writes the code into the output when it holds 4 bytes; otherwise it returns 0 and writes
  // nothing.
  bool Control(uint32_t code, const void*, uint32_t, void* output, uint32_t outputSize, uint32_t* returned) override {
    *returned = outputSize >= 4 ? 4 : 0;
    if (*returned != 0) std::memcpy(output, &code, 4);
    return true;
  }
};

TEST(LocalDevices, AreAskedBeforeTheRootsHosts) {
  testsupport::TempRoot root("localdev");
  // Setting served with a null result means the device is handled here but refused, with the
  // opener's last error; a null result without served passes the name on to the root's hosts.
  SetLocalDeviceOpener([](const std::string& name, uint32_t, bool* served) -> std::shared_ptr<DeviceObject> {
    if (name == "LOCAL1") {
      *served = true;
      return std::make_shared<LocalDevice>();
    }
    if (name == "REFUSED") {
      *served = true;
      SetLastError(ERROR_BUSY);
    }
    return nullptr;
  });
  HANDLE h = CreateFileA("\\\\.\\LOCAL1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[8];
  uint32_t n = 0;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ok");
  uint32_t code = 0;
  ASSERT_TRUE(DeviceIoControl(h, 0x222020, nullptr, 0, &code, 4, &n, nullptr));
  EXPECT_EQ(code, 0x222020u);
  COMMTIMEOUTS t{0, 0, 7, 0, 0};
  EXPECT_TRUE(SetCommTimeouts(h, &t)) << "kept by the face for every device";
  EXPECT_FALSE(SetupComm(h, 1, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);
  EXPECT_EQ(CreateFileA("\\\\.\\REFUSED", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_EQ(CreateFileA("\\\\.\\OTHER", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << "then the root's hosts";
  // Removes the opener so that later tests reach only the root's hosts.
  SetLocalDeviceOpener(nullptr);
}

}  // namespace
