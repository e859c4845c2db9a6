// The port operations of each kind against simulated printers served in
// this process, the USB ones through BIDIPORT.DLL; the monitor's load,
// absence and refresh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "outside/bidiport/bidiport.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/ports/ports.h"
#include "status/courier/ports/tests/fixtures.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"
#include "testsupport/root.h"

namespace {

using namespace courier;
using namespace platform;
using testsupport::ByteList;
using testsupport::Joined;
using testsupport::TextBytes;

// OneQuery compares the ID the read returns with this text byte for byte, so it has to match the
// profile's device-id line exactly.
const char kId[] = "MFG:Tolvar;MDL:X1;CMD:QZRaster3,BSCC;";
// The reply text in two blocks: [00 09 "DBS:NR;"] [00 09 "CHD:12;"].
const char kProfile[] =
    "device-id = MFG:Tolvar;MDL:X1;CMD:QZRaster3,BSCC;\n"
    "status = DBS:NR;CHD:12;\n"
    "status-blocks = 7\n";
// What the read operations make of it: the first length word, then the text.
const std::vector<uint8_t> kStripped = Joined({ByteList({0, 9}), TextBytes("DBS:NR;CHD:12;")});

using courier::testing::Fixture;

// Each test registers simulated printers by port name in the in-process host, selects the
// operations for a port name and drives them through the helpers below. A test that loads the
// monitor must keep the binding in binding_, so that TearDown unloads it.
class Simulator : public ::testing::Test {
 protected:
  // Built once per test: OneQuery writes these bytes, and ParallelPort checks that the printer
  // logged them in hex.
  void SetUp() override { command_ = qzstatus::BuildStatusCommand("SSR=DBS,CHD;"); }
  // The unload must return 1. It also resets the process-wide load flag, without which every later
  // LoadPortMonitor call in the process would return null. The time scale is cleared and the clock
  // rebuilt from the environment, so a test that sets a scale leaves none behind.
  void TearDown() override {
    if (binding_ != nullptr) {
      EXPECT_EQ(UnloadPortMonitor(binding_), 1);
    }
    host_.Stop();
    unsetenv("QZ_TIME_SCALE");
    hooks::UseEnvironmentClock();
  }
  // The host names ports without the colon ("LPT1"), while the port operations are given "LPT1:".
  // Either failure ends the test with the parser's or the host's error text.
  void Add(const std::string& port, const std::string& text) {
    printersim::PrinterProfile p;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile(text, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter(port, p, &error)) << error;
  }
  // The profile is copied, changed and written back as a whole; after this the tests expect every
  // open of the port to return 0.
  void Unplug(const std::string& port) {
    auto p = host_.Printer(port)->profile();
    p.unplugged = true;
    host_.Printer(port)->SetProfile(p);
  }
  // Without this copy, LoadPortMonitor finds no library and returns null, as
  // WithoutTheMonitorUsbOpensFail shows.
  void InstallMonitor() { std::filesystem::copy_file(QZ_BIDIPORT_PATH, root_.SystemDirectory() + "/BIDIPORT.DLL"); }
  // Needs binding_ set: the export is looked up in the module that the loaded binding holds, and
  // Fn is the function-pointer type to cast to.
  template <class Fn>
  Fn MonitorExport(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(binding_->module, name));
  }
  bool Logged(const std::string& event) { return capture_.Logged(event); }

  // Open, write the status command, read the reply, read the device ID,
  // close: the life of one query.
  void OneQuery(const PortOps& ops, const char* port, bool deviceId) {
    // Starting from kNoPort lets the next assertion prove that the open set the handle.
    PortHandle h = kNoPort;
    ASSERT_EQ(ops.open(port, &h, "Printer"), 1) << port;
    ASSERT_NE(h, kNoPort);
    // The infrared test passes false, so only the parallel and USB ports get their device ID read
    // here.
    if (deviceId) {
      uint8_t id[1024];
      uint32_t n = 0;
      ASSERT_EQ(ops.readDeviceId(h, id, sizeof id, &n), 1) << port;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(id), n), kId) << port << ": the text alone";
    }
    uint32_t written = 0;
    // First-attempt value 0 with the fixture's abort flag, which stays 0, so nothing stops the
    // write.
    ASSERT_EQ(ops.write(h, command_.data(), static_cast<uint32_t>(command_.size()), &written, 0, &abort_), 1) << port;
    EXPECT_EQ(written, command_.size());
    uint8_t reply[1024];
    uint32_t n = 0;
    // Watch flags 0, so the USB read makes no second read. The stripped reply is 16 bytes: the
    // length word 00 09 followed by the 14 characters of both blocks' text.
    ASSERT_EQ(ops.read(h, reply, sizeof reply, &n, 0), 1) << port;
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + n), kStripped) << port;
    EXPECT_EQ(ops.close(h), 1);
  }

  // A second open fails while the first is held and succeeds after it.
  void OneOpenAtATime(const PortOps& ops, const char* port) {
    // A refused open must leave its handle at kNoPort.
    PortHandle first = kNoPort, second = kNoPort;
    ASSERT_EQ(ops.open(port, &first, "Printer"), 1);
    EXPECT_EQ(ops.open(port, &second, "Printer"), 0);
    EXPECT_EQ(second, kNoPort);
    ops.close(first);
    ASSERT_EQ(ops.open(port, &second, "Printer"), 1);
    ops.close(second);
  }

  // Members are built in this order: host_ takes capture_'s log, so capture_ must be declared
  // before it. Destruction runs in reverse, so host_ goes first.
  testsupport::TempRoot root_{"ports"};
  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"portprinters", capture_.log()};
  std::vector<uint8_t> command_;
  // Never set by any test; the writes run to the end.
  AbortFlag abort_{0};
  MonitorBinding* binding_ = nullptr;
};

// "LPT1:" selects the parallel operations; the colon form is what the operations take.
TEST_F(Simulator, ParallelPort) {
  Add("LPT1", kProfile);
  PortAccess state;
  ASSERT_EQ(SelectPortOps("LPT1:", &state), PORT_LPT);
  OneQuery(state.ops, "LPT1:", true);
  OneOpenAtATime(state.ops, "LPT1:");
  // Once unplugged, the host refuses the open and logs why. The second log check proves that the
  // exact command bytes reached the printer.
  Unplug("LPT1");
  PortHandle h = kNoPort;
  EXPECT_EQ(state.ops.open("LPT1:", &h, "Printer"), 0);
  EXPECT_TRUE(Logged("LPT1 refuse unplugged"));
  EXPECT_TRUE(Logged("LPT1 status-command " + common::HexLower(common::Bytes(command_))));
}

TEST_F(Simulator, InfraredComPort) {
  // Set before UseEnvironmentClock rereads the environment; TearDown undoes both.
  setenv("QZ_TIME_SCALE", "0.02", 1);
  hooks::UseEnvironmentClock();
  std::string error;
  // The registry fixture is what makes "COM4:" select the infrared operations, which the next
  // assertion checks.
  ASSERT_EQ(RegImportText(Fixture("ircom.reg"), false, &error), 0) << error;
  Add("COM4", kProfile);
  PortAccess state;
  ASSERT_EQ(SelectPortOps("COM4:", &state), PORT_IRCOM);
  uint32_t before = GetTickCount();
  OneQuery(state.ops, "COM4:", false);
  // At least 5200 ticks must pass between the start of the open and the end of the read.
  EXPECT_GE(GetTickCount() - before, 4500u + 700u) << "the open's two sleeps and the read's";
  // These log lines check the line setup that the infrared open applies: queue sizes, purge, line
  // state, DTR and timeouts.
  EXPECT_TRUE(Logged("COM4 line setup-comm 4096 4096"));
  EXPECT_TRUE(Logged("COM4 line purge 15"));
  EXPECT_TRUE(
      Logged("COM4 line state baud=9600 bits=8 parity=0 stop=0 cts=0 dsr=0 outx=0 inx=0 rts=1 dtr=0 "
             "xonlim=100 xofflim=100 xon=ff xoff=fe"));
  EXPECT_TRUE(Logged("COM4 line escape SETDTR"));
  EXPECT_TRUE(Logged("COM4 line timeouts 0 0 1000 0 1000"));
  OneOpenAtATime(state.ops, "COM4:");
  Unplug("COM4");
  PortHandle h = kNoPort;
  EXPECT_EQ(state.ops.open("COM4:", &h, "Printer"), 0);
}

// One load per process at a time: while the first binding is held, a second LoadPortMonitor
// returns null.
TEST_F(Simulator, UsbPortThroughTheMonitor) {
  InstallMonitor();
  binding_ = LoadPortMonitor();
  ASSERT_NE(binding_, nullptr);
  EXPECT_EQ(CurrentMonitorBinding(), binding_);
  // LoadPortMonitor writes the structure's own size into the binding.
  EXPECT_EQ(binding_->size, sizeof(MonitorBinding));
  EXPECT_EQ(LoadPortMonitor(), nullptr) << "a second load gives none";
  Add("USBPRN01", kProfile);
  PortAccess state;
  ASSERT_EQ(SelectPortOps("USBPRN01:", &state), PORT_USB);
  // After this query, the monitor's test exports report what the port code passed it.
  OneQuery(state.ops, "USBPRN01:", true);
  char name[64];
  MonitorExport<BidiportLastOpenNameFn>("BidiportLastOpenName")(name, sizeof name);
  // OpenMonitorPort drops one trailing colon before calling OpenPort.
  EXPECT_STREQ(name, "USBPRN01") << "the name without \":\"";
  // StartDocPort is called at level 2.
  EXPECT_EQ(MonitorExport<BidiportLastDocLevelFn>("BidiportLastDocLevel")(), 2u);
  COMMTIMEOUTS t{};
  ASSERT_TRUE(MonitorExport<BidiportLastTimeoutsFn>("BidiportLastTimeouts")(&t));
  // These five values are those the open passes to SetPortTimeOuts.
  EXPECT_EQ(t.ReadIntervalTimeout, 500u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1988u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 500u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 500u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
  auto calls = MonitorExport<BidiportCallCountFn>("BidiportCallCount");
  EXPECT_EQ(calls(6), 1u) << "EndDocPort at the close";
  EXPECT_EQ(calls(7), 1u) << "ClosePort";
  OneOpenAtATime(state.ops, "USBPRN01:");
  Unplug("USBPRN01");
  PortHandle h = kNoPort;
  EXPECT_EQ(state.ops.open("USBPRN01:", &h, "Printer"), 0);
}

// No library is installed, so the load fails and resets the load flag, which lets the later load
// in this test try again.
TEST_F(Simulator, WithoutTheMonitorUsbOpensFail) {
  EXPECT_EQ(LoadPortMonitor(), nullptr);
  EXPECT_EQ(CurrentMonitorBinding(), nullptr);
  Add("USBPRN01", kProfile);
  PortAccess state;
  // The name without a colon is still classified as USB, but with no current binding the open
  // returns 0 and leaves the handle unset.
  ASSERT_EQ(SelectPortOps("USBPRN01", &state), PORT_USB);
  PortHandle h = kNoPort;
  EXPECT_EQ(state.ops.open("USBPRN01", &h, "Printer"), 0);
  EXPECT_EQ(h, kNoPort);
  // The refresh tries a load of its own, which fails, so it returns 0.
  EXPECT_EQ(RefreshMonitorPorts(), 0);
  // A library without the entry point is no monitor either.
  std::ofstream(root_.SystemDirectory() + "/BIDIPORT.DLL") << "not a library";
  // A file that is no loadable library with the entry point also gives null, and the failed load
  // frees what it took.
  EXPECT_EQ(LoadPortMonitor(), nullptr);
  // A null binding fails the tag check, so the unload returns 0.
  EXPECT_EQ(UnloadPortMonitor(nullptr), 0);
}

// Called with no binding yet; binding_ is then taken from the current binding, so that TearDown
// unloads it.
TEST_F(Simulator, RefreshProbesTheSizeThenFetches) {
  InstallMonitor();
  // No binding yet: the refresh loads the monitor itself.
  EXPECT_EQ(RefreshMonitorPorts(), 1);
  binding_ = CurrentMonitorBinding();
  ASSERT_NE(binding_, nullptr);
  auto calls = MonitorExport<BidiportCallCountFn>("BidiportCallCount");
  // Call index 0 counts the monitor's EnumPorts calls.
  EXPECT_EQ(calls(0), 1u) << "no ports: the probe succeeds and is the answer";
  Add("USBPRN02", kProfile);
  Add("USBPRN01", kProfile);
  // With two ports, the null-buffer probe fails for lack of room, so one fetch follows and the
  // count goes from 1 to 3.
  EXPECT_EQ(RefreshMonitorPorts(), 1);
  EXPECT_EQ(calls(0), 3u) << "the size probe, then the fetch";
}

}  // namespace
