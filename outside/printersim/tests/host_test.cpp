// The printers' device host, in this process through the device face, and
// the program qzprinter with qzprinter ctl.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace printersim;
using namespace platform;
using testsupport::Child;

// The USB test derives its expected length from sizeof kId, which counts the terminating NUL,
// hence the minus one there.
const char kId[] = "MFG:Tolvar;MDL:X1;CMD:QZRaster3,BSCC;";

// Members are built in declaration order, so capture_ exists before host_ takes its log pointer,
// and each test starts with an empty log and no printers.
class Host : public ::testing::Test {
 protected:
  void Add(const std::string& port, const std::string& text) {
    PrinterProfile p;
    std::string error;
    ASSERT_TRUE(ParseProfile(text, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter(port, p, &error)) << error;
  }
  // Returns INVALID_HANDLE_VALUE on failure and leaves the reason in GetLastError, which several
  // tests check right after.
  static HANDLE Open(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::vector<std::string> Events() { return capture_.Events(); }
  bool Logged(const std::string& event) { return capture_.Logged(event); }

  testsupport::TempRoot root_{"printersim"};
  CapturedLog capture_;
  PrinterHost host_{"testprinters", capture_.log()};
};

// The same port is reached as "LPT1:" and as the lower-case device path, and the second open fails
// while the first handle is held.
TEST_F(Host, OneOpenAtATimeAndTheParallelDeviceId) {
  Add("LPT1", std::string("device-id = ") + kId + "\n");
  HANDLE h = Open("LPT1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("\\\\.\\lpt1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a held port";
  char id[64] = {};
  uint32_t n = 0;
  // A parallel port returns the ID as bare text, with n holding its byte count.
  ASSERT_TRUE(DeviceIoControl(h, 17, nullptr, 0, id, sizeof id, &n, nullptr));
  EXPECT_EQ(std::string(id, n), kId);
  EXPECT_TRUE(CloseHandle(h));
  HANDLE again = Open("LPT1:");
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "free again once closed";
  CloseHandle(again);
  EXPECT_TRUE(Logged("LPT1 refuse held"));
}

TEST_F(Host, UsbDeviceIdCarriesItsLengthWord) {
  Add("USBPRN01", std::string("device-id = ") + kId + "\n");
  HANDLE h = Open("\\\\.\\USBPRN01");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint8_t id[64] = {};
  uint32_t n = 0;
  ASSERT_TRUE(DeviceIoControl(h, 17, nullptr, 0, id, sizeof id, &n, nullptr));
  // The USB form puts a two-byte length, high byte first, before the text, and the length counts
  // those two bytes: kId has 37 characters, so 37 + 2 = 39.
  const size_t len = sizeof kId - 1 + 2;
  EXPECT_EQ(n, len);
  EXPECT_EQ(id[0], 0);
  EXPECT_EQ(id[1], len);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, n - 2), kId);
  CloseHandle(h);
}

// Each comm setup call succeeds and shows up in the log as a "line" event carrying the values it
// was given.
TEST_F(Host, ComPortsRecordTheirLineAndHaveNoDeviceId) {
  Add("COM3", "status = A:1;\n");
  HANDLE h = Open("COM3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetupComm(h, 4096, 4096));
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
  DCB d{};
  ASSERT_TRUE(GetCommState(h, &d));
  EXPECT_EQ(d.BaudRate, 9600u);
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.XonLim = 100;
  d.XoffLim = 100;
  // 0xFF and 0xFE do not fit a signed char, so they are cast here and cast back to uint8_t when
  // read back, to compare without sign extension.
  d.XonChar = static_cast<char>(0xFF);
  d.XoffChar = static_cast<char>(0xFE);
  ASSERT_TRUE(SetCommState(h, &d));
  ASSERT_TRUE(EscapeCommFunction(h, SETDTR));
  COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  DCB back{};
  ASSERT_TRUE(GetCommState(h, &back));
  EXPECT_EQ(static_cast<uint8_t>(back.XoffChar), 0xFE);
  uint8_t id[8];
  uint32_t n = 0;
  // Serial ports have no device ID, so the same control call fails.
  EXPECT_FALSE(DeviceIoControl(h, 17, nullptr, 0, id, sizeof id, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
  EXPECT_TRUE(Logged("COM3 line setup-comm 4096 4096"));
  EXPECT_TRUE(Logged("COM3 line purge 15"));
  // dtr=0 is the value read from GetCommState and left unchanged; raising DTR is logged separately
  // as an escape event.
  EXPECT_TRUE(
      Logged("COM3 line state baud=9600 bits=8 parity=0 stop=0 cts=0 dsr=0 outx=0 inx=0 rts=1 dtr=0 "
             "xonlim=100 xofflim=100 xon=ff xoff=fe"));
  EXPECT_TRUE(Logged("COM3 line escape SETDTR"));
  EXPECT_TRUE(Logged("COM3 line timeouts 0 0 1000 0 1000"));
}

// Unplugging a live printer makes the handle opened before fail its next read, and a new open
// fail, both with ERROR_DEVICE_NOT_CONNECTED.
TEST_F(Host, UnpluggedPrintersFailTheirOpenAndOpenHandles) {
  Add("LPT2", "status = A:1;\n");
  HANDLE h = Open("LPT2:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The lower-case lpt2 finds the printer added as LPT2, so lookup ignores case.
  PrinterProfile p = host_.Printer("lpt2")->profile();
  p.unplugged = true;
  // SetProfile takes a whole profile, so the current one is copied first and only unplugged
  // changes.
  host_.Printer("LPT2")->SetProfile(p);
  char buf[8];
  uint32_t n = 0;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  CloseHandle(h);
  EXPECT_EQ(Open("LPT2:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(Host, HeldReadsAndWritesEndAtTheirDeadline) {
  Add("LPT1", "empty-read = hold\nwrite-hold = 1\n");
  HANDLE h = Open("LPT1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Only the read and write total constants are set, to 50 ms; they end the held read and write,
  // each returning success with 0 bytes.
  COMMTIMEOUTS t{0, 0, 50, 0, 50};
  SetCommTimeouts(h, &t);
  char buf[8];
  // n starts at 9 so the check after the read shows the call wrote 0 rather than leaving n alone.
  uint32_t n = 9;
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  EXPECT_TRUE(Logged("LPT1 cancel read"));
  EXPECT_TRUE(Logged("LPT1 cancel write"));
}

// Only LPTn, COMn and USBPRNnn names are accepted, and a name differing from a registered one only
// in case is a duplicate.
TEST_F(Host, NamesThatAreNoPrinterPortsAreRefused) {
  PrinterProfile p;
  std::string error;
  EXPECT_FALSE(host_.AddPrinter("PRN", p, &error));
  EXPECT_EQ(error, "\"PRN\" is no LPTn, COMn or USBPRNnn port");
  ASSERT_TRUE(host_.AddPrinter("LPT1", p, &error));
  EXPECT_FALSE(host_.AddPrinter("lpt1", p, &error));
}

// The program, with its control commands, in a root of its own.
class Program : public ::testing::Test {
 protected:
  static HANDLE Open() {
    return CreateFileA("LPT1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::string WriteProfile(const std::string& name, const std::string& text) {
    std::string path = root_.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Runs the ctl subcommand against the host named simhost, reads all its output before waiting,
  // and returns the exit code.
  int Ctl(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> all{"ctl", "--host", "simhost"};
    all.insert(all.end(), args.begin(), args.end());
    Child c(QZPRINTER_PATH, all);
    std::string line, text;
    while (c.ReadLine(&line)) text += line + "\n";
    if (out != nullptr) *out = text;
    return c.Wait();
  }
  std::vector<std::string> LogEvents() {
    std::ifstream in(root_.path() + "/qzprinter.log");
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);) events.push_back(line.substr(line.find(' ') + 1));
    return events;
  }

  testsupport::TempRoot root_{"qzprinter"};
};

TEST_F(Program, ServesChangesLogsAndStops) {
  std::string lpt = WriteProfile("lpt.prof", std::string("device-id = ") + kId + "\n");
  std::string usb = WriteProfile("usb.prof", "status = A:1;\n");
  // The test waits for the "ready" line before touching any port.
  Child printer(QZPRINTER_PATH, {"--host", "simhost", "LPT1=" + lpt, "USBPRN01=" + usb});
  std::string line;
  ASSERT_TRUE(printer.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  // A second host of the same name refuses to start.
  Child twin(QZPRINTER_PATH, {"--host", "simhost", "LPT2=" + lpt});
  EXPECT_EQ(twin.Wait(), 1);

  std::string out;
  EXPECT_EQ(Ctl({"list"}, &out), 0);
  EXPECT_EQ(out, "LPT1\nUSBPRN01\n");
  // set changes keys of the running printer; show prints its profile in text form, with the new
  // keys after device-id.
  EXPECT_EQ(Ctl({"set", "LPT1", "unplugged=1", "fail-read=2"}), 0);
  EXPECT_EQ(Ctl({"show", "lpt1"}, &out), 0);
  EXPECT_EQ(out, std::string("device-id = ") + kId + "\nunplugged = 1\nfail-read = 2\n");
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  // Reloading the file, which has no unplugged key, makes the port open again.
  EXPECT_EQ(Ctl({"profile", "LPT1", lpt}), 0);
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_NE(Ctl({"set", "LPT1", "colour=red"}, &out), 0);
  EXPECT_NE(Ctl({"show", "LPT9"}), 0);

  EXPECT_EQ(Ctl({"stop"}), 0);
  EXPECT_EQ(printer.Wait(), 0);
  // Once the host has stopped the port name no longer exists, so the open fails with
  // ERROR_FILE_NOT_FOUND rather than a refusal.
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  auto events = LogEvents();
  // list and show leave nothing in the log, and USBPRN01, never opened, logs nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"LPT1 profile", "LPT1 refuse unplugged", "LPT1 profile", "LPT1 open",
                                              "LPT1 close"}));
}

// Exit code 1 for a profile that fails to parse or a name that is no printer port, 2 for no
// arguments at all.
TEST_F(Program, BadCommandLinesAndProfilesEndAtOnce) {
  std::string bad = WriteProfile("bad.prof", "colour = red\n");
  Child badProfile(QZPRINTER_PATH, {"LPT1=" + bad});
  EXPECT_EQ(badProfile.Wait(), 1);
  Child noPort(QZPRINTER_PATH, {"PRN=" + bad});
  EXPECT_EQ(noPort.Wait(), 1);
  Child nothing(QZPRINTER_PATH, {});
  EXPECT_EQ(nothing.Wait(), 2);
  EXPECT_EQ(Ctl({"stop"}), 1) << "no host runs";
}

}  // namespace
