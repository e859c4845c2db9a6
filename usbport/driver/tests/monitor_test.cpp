// BIDIPORT.DLL and portcourier's USB port operations on usbbidi's devices,
// each side in its own process: the kernel host (USBBIDI.SYS, the "qz"
// printer on its simulated bus) is a child of the test; the monitor is
// loaded by file name into the test, as portcourier loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/module.h"
#include "platform/portmonitor.h"
#include "platform/registry.h"
#include "status/courier/ports/monitor.h"
#include "status/courier/ports/ports.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"
#include "testsupport/process.h"
#include "testsupport/root.h"
#include "tools/qzkernel/control.h"

namespace {

using namespace platform;
using testsupport::Child;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The spooler's key for the port, which the monitor's listing is expected to create.
const std::string kPortKey = "System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN01";
// The device ID from the "qz" profile, compared byte for byte with what the port returns.
const std::string kId = "MFG:Tolvar;CMD:QZ,ESCPL2;MDL:QZ-USB;CLS:PRINTER;DES:Tolvar QZ-USB;";

// Any nonzero result from the open counts as an absent key; an opened key is closed at once.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// A root with USBBIDI.SYS and BIDIPORT.DLL, the fixture's unassigned "qz"
// printer node, and a kernel host of its own.
class OnUsbbidi : public ::testing::Test {
 protected:
  // The driver and DLL are copied into the temp root's system directory, the fixture's registry
  // text is imported, and the kernel host is started; its "ready" line must arrive before any Call
  // is made.
  void SetUp() override {
    root_ = std::make_unique<testsupport::TempRoot>("usbbidi-monitor");
    std::filesystem::copy_file(QZ_USBBIDI_PATH, root_->SystemDirectory() + "/USBBIDI.SYS");
    std::filesystem::copy_file(QZ_BIDIPORT_PATH, root_->SystemDirectory() + "/BIDIPORT.DLL");
    std::string error;
    ASSERT_EQ(RegImportText(FileText(std::string(QZ_USBBIDI_FIXTURES) + "/qz-new.reg"), false, &error), 0) << error;
    host_ = std::make_unique<Child>(QZKERNEL_PATH, std::vector<std::string>{});
    std::string line;
    ASSERT_TRUE(host_->ReadLine(&line));
    ASSERT_EQ(line, "ready");
  }
  // The monitor is freed first; a live host is asked to stop, must answer "stopped" and exit with
  // 0; the host is reset before the root so the temp root goes last.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    if (host_ && devhost::HostAlive(qzkernel::kHostName)) {
      Call(qzkernel::kStop, "");
      std::string line;
      EXPECT_TRUE(host_->ReadLine(&line));
      EXPECT_EQ(line, "stopped") << "the driver left no pool behind";
      EXPECT_EQ(host_->Wait(), 0);
    }
    host_.reset();
    root_.reset();
  }
  // Sends one request to the host with up to 65536 reply bytes and a 60000 ms wait; a failed call
  // is only an EXPECT, and the reply data comes back as a string.
  std::string Call(uint16_t kind, const std::string& input, uint32_t* status = nullptr) {
    devhost::HostReply reply;
    common::Bytes bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_TRUE(devhost::CallHost(qzkernel::kHostName, kind, 0, bytes, 65536, &reply, 60000));
    if (status != nullptr) *status = reply.status;
    return std::string(reply.data.begin(), reply.data.end());
  }
  // The "qz" printer on 1-1, with `more` profile lines on top.
  void Plug(const std::string& more = "") {
    // Preset to 1 so a reply that never sets the status fails the check; the host echoes the path
    // as "1-1\n".
    uint32_t status = 1;
    EXPECT_EQ(Call(qzkernel::kPlug, "1-1\n" + FileText(std::string(QZ_PROFILE_DIR) + "/qz.profile") + more, &status),
              "1-1\n");
    EXPECT_EQ(status, 0u);
  }
  // The reply is ignored.
  void Unplug() { Call(qzkernel::kUnplug, "1-1"); }
  // The monitor's table, loaded by file name.
  void LoadMonitor() {
    // Loaded by its bare file name, then InitializeMonitorEx fills m_ with the monitor's function
    // table.
    module_ = LoadLibraryA("BIDIPORT.DLL");
    ASSERT_NE(module_, nullptr);
    auto init = reinterpret_cast<InitializeMonitorExFn>(GetProcAddress(module_, "InitializeMonitorEx"));
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init(nullptr, &m_));
  }
  HANDLE Open(const char* name) {
    HANDLE h = nullptr;
    std::string n = name;
    // The name is copied into a mutable string for pfnOpenPort; a failed open gives nullptr.
    return m_.pfnOpenPort(n.data(), &h) ? h : nullptr;
  }
  std::vector<std::string> Ports() {
    uint32_t needed = 0, returned = 0;
    // A first call with no buffer succeeds only when there is nothing to list; otherwise it
    // reports the size needed for the second call.
    if (m_.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &returned)) return {};
    std::vector<uint8_t> buf(needed);
    EXPECT_TRUE(m_.pfnEnumPorts(nullptr, 2, buf.data(), needed, &needed, &returned));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < returned; ++i) {
      PORT_INFO_2 info;
      // Each PORT_INFO_2 is copied out with memcpy rather than read in place from the byte buffer.
      std::memcpy(&info, buf.data() + i * sizeof info, sizeof info);
      names.emplace_back(info.pPortName);
    }
    return names;
  }
  std::string DeviceId(HANDLE port) {
    char id[256];
    uint32_t n = 0;
    // The string "failed" is the sentinel the tests compare against when the call fails.
    if (!m_.pfnGetPrinterDataFromPort(port, 17, nullptr, nullptr, 0, id, sizeof id, &n)) return "failed";
    return std::string(id, n);
  }

  std::unique_ptr<testsupport::TempRoot> root_;
  std::unique_ptr<Child> host_;
  HMODULE module_ = nullptr;
  MONITOR m_{};
};

TEST_F(OnUsbbidi, EnumPortsListsTheAssignedPortAndMakesItsPortKey) {
  LoadMonitor();
  EXPECT_TRUE(Ports().empty()) << "nothing assigned or served yet";
  Plug();
  // Plugging alone does not make the port key; the listing below does.
  EXPECT_FALSE(KeyExists(kPortKey));
  EXPECT_EQ(Ports(), std::vector<std::string>{"USBPRN01"});
  EXPECT_TRUE(KeyExists(kPortKey)) << "made by the listing";
  // Unplugged, the port is no longer served, but it is still assigned.
  Unplug();
  EXPECT_EQ(Ports(), std::vector<std::string>{"USBPRN01"});
}

TEST_F(OnUsbbidi, AReadWithNoReplyTimesOutAndTheNextReadWorks) {
  LoadMonitor();
  Plug();
  HANDLE port = Open("USBPRN01");
  ASSERT_NE(port, nullptr);
  // Read total constant 300 ms and write total constant 1000 ms, with no interval or multiplier
  // parts.
  COMMTIMEOUTS t{0, 0, 300, 0, 1000};
  ASSERT_TRUE(m_.pfnSetPortTimeOuts(port, &t, 0));
  uint8_t buf[1024];
  // Preset to 9 so the 0 below shows the read wrote the count.
  uint32_t n = 9;
  const uint32_t before = GetTickCount();
  EXPECT_TRUE(m_.pfnReadPort(port, buf, sizeof buf, &n)) << "the printer has nothing to say";
  EXPECT_EQ(n, 0u);
  // The empty read returns only after its 300 ms deadline.
  EXPECT_GE(GetTickCount() - before, 300u);
  const std::vector<uint8_t> command = qzstatus::BuildStatusCommand("SSR=DBS;");
  ASSERT_TRUE(m_.pfnWritePort(port, const_cast<uint8_t*>(command.data()), static_cast<uint32_t>(command.size()), &n));
  EXPECT_EQ(n, command.size());
  ASSERT_TRUE(m_.pfnReadPort(port, buf, sizeof buf, &n));
  // The profile's reply in one block: 00 1E (30 = 2 + 28), then the text.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n),
            testsupport::Joined(
                {testsupport::ByteList({0x00, 0x1E}), testsupport::TextBytes("DBS:NO;DWS:NO;DOC:NO;DSC:NO;")}));
  EXPECT_TRUE(m_.pfnClosePort(port));
}

TEST_F(OnUsbbidi, AWritePastItsDeadlineReportsWhatWasWrittenAndTheNextWriteWorks) {
  LoadMonitor();
  // The profile line makes the device hold bulk OUT data, so this write can only end at its 300 ms
  // deadline.
  Plug("\nusb-hold-out = 1\n");
  HANDLE port = Open("USBPRN01");
  ASSERT_NE(port, nullptr);
  COMMTIMEOUTS t{0, 0, 300, 0, 300};
  ASSERT_TRUE(m_.pfnSetPortTimeOuts(port, &t, 0));
  uint8_t job[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint32_t n = 9;
  EXPECT_TRUE(m_.pfnWritePort(port, job, sizeof job, &n)) << "the held piece is cancelled at its deadline";
  EXPECT_EQ(n, 0u) << "nothing was taken";
  uint32_t status = 1;
  // Turning the hold off on the live device lets the retry below take all 10 bytes.
  Call(qzkernel::kFault, "1-1\nusb-hold-out = 0\n", &status);
  EXPECT_EQ(status, 0u);
  ASSERT_TRUE(m_.pfnWritePort(port, job, sizeof job, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_TRUE(m_.pfnClosePort(port));
  const std::string log = Call(qzkernel::kLog, "1-1");
  // The device log records the second write in full, with the job's bytes in hex.
  EXPECT_NE(log.find(" write 10/10 30313233343536373839\n"), std::string::npos) << log;
}

TEST_F(OnUsbbidi, ASecondOpenFailsWhileTheFirstIsHeld) {
  LoadMonitor();
  Plug();
  HANDLE first = Open("USBPRN01");
  ASSERT_NE(first, nullptr);
  // While the first handle is held, a second open of the same name fails.
  EXPECT_EQ(Open("USBPRN01"), nullptr);
  EXPECT_EQ(DeviceId(first), kId) << "the first holder is unharmed";
  EXPECT_TRUE(m_.pfnClosePort(first));
  HANDLE again = Open("USBPRN01");
  ASSERT_NE(again, nullptr) << "free again after the close";
  EXPECT_TRUE(m_.pfnClosePort(again));
}

TEST_F(OnUsbbidi, UnplugWhileOpenThenReplugAndThePortWorksAgain) {
  LoadMonitor();
  Plug();
  HANDLE port = Open("USBPRN01");
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(DeviceId(port), kId);
  Unplug();
  // With the printer gone, the open handle still exists but the device-ID query fails.
  EXPECT_EQ(DeviceId(port), "failed") << "no printer behind the open port";
  Plug();
  // The replugged printer serves the same open handle without a reopen.
  EXPECT_EQ(DeviceId(port), kId) << "the printer is back under the same port";
  EXPECT_TRUE(m_.pfnClosePort(port));
  HANDLE again = Open("USBPRN01");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(DeviceId(again), kId);
  EXPECT_TRUE(m_.pfnClosePort(again));
}

// portcourier's own USB port operations, through the monitor it loads.
TEST_F(OnUsbbidi, PortcouriersOperationsReadTheDeviceIdAndAMultiBlockReply) {
  // The reply in two blocks: [00 09 "DBS:NR;"] [00 09 "CHD:12;"].
  Plug("\nstatus = DBS:NR;CHD:12;\nstatus-blocks = 7\n");
  courier::MonitorBinding* binding = courier::LoadPortMonitor();
  ASSERT_NE(binding, nullptr);
  const courier::PortOps& ops = courier::UsbPortOps();
  courier::PortHandle port = courier::kNoPort;
  // The name carries a trailing colon and a printer name; 1 means success for each operation.
  ASSERT_EQ(ops.open("USBPRN01:", &port, "QZ printer"), 1);
  uint8_t buf[1024];
  uint32_t n = 0;
  ASSERT_EQ(ops.readDeviceId(port, buf, sizeof buf, &n), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), kId);
  const std::vector<uint8_t> command = qzstatus::BuildStatusCommand("SSR=DBS,CHD;");
  courier::AbortFlag abort{0};
  ASSERT_EQ(ops.write(port, command.data(), static_cast<uint32_t>(command.size()), &n, 0, &abort), 1);
  ASSERT_EQ(ops.read(port, buf, sizeof buf, &n, 0), 1);
  // The first length word stays; the second block's goes.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n),
            testsupport::Joined({testsupport::ByteList({0, 9}), testsupport::TextBytes("DBS:NR;CHD:12;")}));
  ops.close(port);
  // Unloading the binding also returns 1.
  EXPECT_EQ(courier::UnloadPortMonitor(binding), 1);
}

// A job cut off by an unplug: the write reports the pieces that went.
TEST_F(OnUsbbidi, AWriteCutOffByAnUnplugReportsTheBytesThatWent) {
  Plug("\nusb-hold-out = 1\n");
  courier::MonitorBinding* binding = courier::LoadPortMonitor();
  ASSERT_NE(binding, nullptr);
  const courier::PortOps& ops = courier::UsbPortOps();
  courier::PortHandle port = courier::kNoPort;
  ASSERT_EQ(ops.open("USBPRN01:", &port, "QZ printer"), 1);
  // Room for the held pieces: no deadline ends them while the test works.
  COMMTIMEOUTS t{0, 0, 500, 0, 60000};
  auto* monitorPort = static_cast<courier::MonitorPort*>(port);
  binding->table.pfnSetPortTimeOuts(monitorPort->portHandle, &t, 0);
  // The number of bulk OUT pieces held so far (bounded wait for `n`).
  auto heldAtLeast = [&](size_t n) {
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start < 30000) {
      const std::string log = Call(qzkernel::kLog, "1-1");
      size_t held = 0;
      for (size_t at = log.find(" write 4096 held"); at != std::string::npos;
           at = log.find(" write 4096 held", at + 1)) {
        ++held;
      }
      if (held >= n) return true;
      Sleep(20);
    }
    return false;
  };
  // 10000 bytes go out in pieces of 4096, so a full job would be 4096 + 4096 + 1808.
  std::vector<uint8_t> job(10000, 0x5A);
  // Preset to 77 so the check after the join shows the write set the count; the writer thread sets
  // both values, and they are read only after the join.
  uint32_t written = 77;
  int result = -1;
  std::thread writer([&] {
    courier::AbortFlag abort{0};
    result = ops.write(port, job.data(), static_cast<uint32_t>(job.size()), &written, 2, &abort);
  });
  // The first piece goes on; the second is held when the printer is pulled.
  ASSERT_TRUE(heldAtLeast(1));
  // Releasing the held first piece lets it go out, and the second piece is then held.
  Call(qzkernel::kRelease, "1-1");
  ASSERT_TRUE(heldAtLeast(2));
  Unplug();
  writer.join();
  // The unplug ends the held second piece, so the write fails and reports only the first 4096
  // bytes.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(written, 4096u) << "the first piece went out";
  ops.close(port);
  EXPECT_EQ(courier::UnloadPortMonitor(binding), 1);
}

}  // namespace
