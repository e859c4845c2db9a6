// The kernel host as a process of its own: qzroot's commands, the face
// table through the host, the toy driver end to end from other processes,
// the names that follow the links, clients that die, bad frames.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/device.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/src/devframe.h"
#include "testsupport/process.h"
#include "testsupport/root.h"
#include "tools/qzkernel/control.h"
#include "tools/qzkernel/tests/facecases.h"

namespace {

using testsupport::Child;

std::string ShippedProfile(const std::string& name) {
  std::ifstream in(std::string(QZ_PROFILE_DIR) + "/" + name + ".profile");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Same id as the in-process face test: vendor id as four uppercase hex digits, product 0001, under
// the root hub.
std::string ToyDeviceId() {
  char id[64];
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_0001\\1&1USB&ROOT_HUB", QZ_USB_VENDOR_ID);
  return id;
}

// code stays -1 unless the child's exit code is collected.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;
};

// qzroot with `args`, to its end.
Outcome Qzroot(const std::vector<std::string>& args) {
  // Every output line is gathered until the output ends, and only then is the exit code taken.
  Outcome r;
  Child c(QZROOT_PATH, args);
  std::string line;
  while (c.ReadLine(&line)) r.lines.push_back(line);
  r.code = c.Wait();
  return r;
}

// A control request to the host; the reply's text ("" on failure, with
// *status when given).
std::string Call(uint16_t kind, uint32_t code, const std::string& input, uint32_t* status = nullptr) {
  platform::devhost::HostReply reply;
  common::Bytes bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  // At most 65536 reply bytes, waiting up to 60 seconds; on failure the default reply gives "" and
  // its default status.
  bool ok = platform::devhost::CallHost(qzkernel::kHostName, kind, code, bytes, 65536, &reply, 60000);
  EXPECT_TRUE(ok) << "the host answers";
  if (status != nullptr) *status = reply.status;
  return std::string(reply.data.begin(), reply.data.end());
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The node lines of "kernel devnodes", without the indented ones below each.
std::vector<std::string> NodeLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // Empty lines and the detail lines indented under each node are dropped.
    if (!l.empty() && l[0] != ' ') out.push_back(l);
  }
  return out;
}

// Waits (bounded, on the platform clock) until `probe` holds.
bool Eventually(const std::function<bool()>& probe, uint32_t ms = 20000) {
  // The elapsed time is an unsigned difference, so it stays right across a wrap of the tick count;
  // the probe is retried every 20 ms.
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    if (probe()) return true;
    if (platform::GetTickCount() - start > ms) return false;
    platform::Sleep(20);
  }
}

std::vector<std::string> ServedNames() {
  char buffer[4096];
  // With no name, the buffer is filled with names each ended by a NUL and the list ended by an
  // empty one; n is the count of characters filled.
  uint32_t n = platform::QueryDosDeviceA(nullptr, buffer, sizeof buffer);
  std::vector<std::string> names;
  // Steps over each name and its NUL: for "TOY1\0COM1\0\0" the loop reads at 0 and 5 and stops at
  // the empty name at 10.
  for (uint32_t i = 0; i < n && buffer[i] != '\0'; i += static_cast<uint32_t>(std::strlen(buffer + i)) + 1) {
    names.emplace_back(buffer + i);
  }
  return names;
}

// True while `pid` runs (a zombie waiting for its reaper does not).
bool ProcessLives(pid_t pid) {
  // kill with signal 0 also succeeds for a zombie, so the state letter in /proc is checked as
  // well.
  if (kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the last ')' and one space, since the command name in parentheses may itself
  // hold ')': in "42 (qzkernel) Z ..." it is the 'Z'.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A host of the test's own root, started as a child process.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary root exists before the host is spawned, and the host's first line must be
    // "ready".
    root_ = std::make_unique<testsupport::TempRoot>("qzkernel");
    host_ = std::make_unique<Child>(QZKERNEL_PATH, std::vector<std::string>{});
    std::string line;
    ASSERT_TRUE(host_->ReadLine(&line));
    ASSERT_EQ(line, "ready");
  }
  void TearDown() override {
    // Only a host still serving is stopped here; its next line must be "stopped" directly, which
    // fails if a pool line came first.
    if (host_ && platform::devhost::HostAlive(qzkernel::kHostName)) {
      Call(qzkernel::kStop, 0, "");
      std::string line;
      EXPECT_TRUE(host_->ReadLine(&line));
      EXPECT_EQ(line, "stopped") << "the drivers left no \"Wdm \" pool behind";
      EXPECT_EQ(host_->Wait(), 0);
    }
    // The child goes before the root it ran in.
    host_.reset();
    root_.reset();
  }
  void PlugQz() {
    uint32_t status = 0;
    // An empty first line, then the shipped "qz" profile text; the reply names the bus path the
    // printer got.
    const std::string input = std::string(1, '\n').append(ShippedProfile("qz"));
    EXPECT_EQ(Call(qzkernel::kPlug, 0, input, &status), "1-1\n");
    EXPECT_EQ(status, 0u);
  }

  std::unique_ptr<testsupport::TempRoot> root_;
  std::unique_ptr<Child> host_;
};

TEST(KernelHostRun, QzrootStartsPlugsListsUnplugsAndStops) {
  testsupport::TempRoot root("qzkernel-run");
  Outcome start = Qzroot({"kernel", "start"});
  ASSERT_EQ(start.code, 0);
  ASSERT_EQ(start.lines.size(), 1u);
  ASSERT_EQ(start.lines[0].rfind("kernel started ", 0), 0u);
  // The pid follows the 15 characters of "kernel started ".
  const pid_t pid = static_cast<pid_t>(std::stol(start.lines[0].substr(15)));
  {
    // Runs while the first host holds the root, so it has to end with 1.
    Child second(QZKERNEL_PATH, {});
    EXPECT_EQ(second.Wait(), 1) << "a second host for the root refuses to start";
  }
  Outcome plug = Qzroot({"usb", "plug", "qz"});
  EXPECT_EQ(plug.code, 0);
  EXPECT_EQ(plug.lines, std::vector<std::string>{"plugged 1-1"});
  Outcome devices = Qzroot({"usb", "devices"});
  // No driver is installed in this root, so the device is listed with "no-driver".
  EXPECT_EQ(devices.lines, std::vector<std::string>{"1-1 " + ToyDeviceId() + " printer no-driver"});
  Outcome devnodes = Qzroot({"kernel", "devnodes"});
  // Each node line holds its own number and its parent's, so the toy's node hangs under the root
  // hub, which hangs under the tree root.
  EXPECT_EQ(NodeLines(devnodes.lines),
            (std::vector<std::string>{"00000001 00000000 HTREE\\ROOT\\0", "00000002 00000001 USB\\ROOT_HUB\\1",
                                      "00000003 00000002 " + ToyDeviceId()}));
  EXPECT_TRUE(Contains(devnodes.lines, "    key: Enum\\" + ToyDeviceId()));
  EXPECT_TRUE(Contains(devnodes.lines, "    Class: USB"));
  Outcome key = Qzroot({"reg", "export", "HKEY_LOCAL_MACHINE\\Enum\\" + ToyDeviceId()});
  EXPECT_TRUE(Contains(key.lines, "\"Class\"=\"USB\""));
  EXPECT_FALSE(Contains(key.lines, "\"Driver\"")) << "no driver bound";
  Outcome unplug = Qzroot({"usb", "unplug", "1-1"});
  EXPECT_EQ(unplug.code, 0);
  EXPECT_EQ(unplug.lines, std::vector<std::string>{"unplugged 1-1"}) << "as the plug says its line";
  EXPECT_TRUE(Qzroot({"usb", "devices"}).lines.empty());
  // After the unplug only the tree root and the root hub remain.
  EXPECT_EQ(NodeLines(Qzroot({"kernel", "devnodes"}).lines).size(), 2u);
  Outcome stop = Qzroot({"kernel", "stop"});
  EXPECT_EQ(stop.lines, std::vector<std::string>{"kernel stopped"});
  EXPECT_FALSE(Contains(Qzroot({"reg", "export", "HKEY_DYN_DATA"}).lines, "HardWareKey"))
      << "a stopped machine shows no devices";
  // A host still running after the stop is killed so it does not outlive the test, and the test
  // fails.
  if (!Eventually([pid] { return !ProcessLives(pid); })) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the host outlived its stop";
  }
}

TEST(KernelHostRun, TheLoaderAnswersThroughTheHostAndRestartPowersItOff) {
  testsupport::TempRoot root("qzkernel-restart");
  Outcome start = Qzroot({"kernel", "start"});
  ASSERT_EQ(start.code, 0);
  const pid_t pid = static_cast<pid_t>(std::stol(start.lines[0].substr(15)));
  Outcome list = Qzroot({"vxd", "list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_TRUE(list.lines.empty());
  // A driver file that does not exist is refused with exit 1 and one line carrying the error.
  Outcome load = Qzroot({"vxd", "load", "NOPE.VXD"});
  EXPECT_EQ(load.code, 1);
  ASSERT_EQ(load.lines.size(), 1u);
  EXPECT_EQ(load.lines[0].rfind("refused NOPE.VXD: error ", 0), 0u) << load.lines[0];
  Outcome restart = Qzroot({"restart"});
  EXPECT_EQ(restart.code, 0);
  ASSERT_FALSE(restart.lines.empty());
  // The restart stops the kernel first and reports "restarted" last.
  EXPECT_EQ(restart.lines.front(), "kernel stopped");
  EXPECT_EQ(restart.lines.back(), "restarted");
  if (!Eventually([pid] { return !ProcessLives(pid); })) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the host outlived the restart";
  }
}

TEST_F(Host, TheFaceTableThroughTheHost) {
  kerneltest::InstallToyDriver(root_->SystemDirectory(), ToyDeviceId());
  PlugQz();
  platform::HANDLE h = platform::CreateFileA("\\\\.\\TOY1", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                             nullptr, platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE) << platform::GetLastError();
  facecases::RunTable(h);
  platform::CloseHandle(h);
  // The host gives the printer "1-1"'s traffic log, one event per line after two leading fields.
  std::string log = Call(qzkernel::kLog, 0, "1-1");
  EXPECT_NE(log.find(" 1-1 cancel 4\n"), std::string::npos) << "the timed-out read was cancelled below:\n" << log;
}

TEST_F(Host, TheToyFromOtherProcessesAndAClientKilledDuringARead) {
  kerneltest::InstallToyDriver(root_->SystemDirectory(), ToyDeviceId());
  PlugQz();
  const std::string command = common::HexLower(facecases::Command("ST"));
  // The command goes as lowercase hex; a write returns no data, so the line ends after "data ".
  Outcome write = Qzroot({"dev", "write", "TOY1", command});
  EXPECT_EQ(write.lines, std::vector<std::string>{"status 0x00000000 count 11 data "});
  Outcome read = Qzroot({"dev", "read", "TOY1", "64", "--timeout", "5000"});
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0], "status 0x00000000 count 30 data 001e" +
                               common::HexLower(facecases::Bytes("DBS:NO;DWS:NO;DOC:NO;DSC:NO;")));
  // The same vendor request as in the face table, as a decimal code with one zero input byte and
  // one output byte.
  Outcome ioctl = Qzroot({"dev", "ioctl", "TOY1", std::to_string(toypass::kVendor), "00", "--out", "1"});
  EXPECT_EQ(ioctl.lines, std::vector<std::string>{"status 0x00000000 count 1 data 07"});
  // Nothing to say after a stop command: a read waits; its client dies.
  EXPECT_EQ(Qzroot({"dev", "write", "TOY1", common::HexLower(facecases::Command("SSR=NL;"))}).code, 0);
  // After the stop command the printer has nothing to answer, so this read stays pending until its
  // client dies.
  auto reader = std::make_unique<Child>(QZROOT_PATH, std::vector<std::string>{"dev", "read", "TOY1", "64"});
  // The log line "read 64 0" shows the read has reached the printer before its client is killed.
  ASSERT_TRUE(Eventually([] { return Call(qzkernel::kLog, 0, "1-1").find(" 1-1 read 64 0\n") != std::string::npos; }));
  reader->Kill();
  reader.reset();
  // The face refuses a second open while one is held, so a later ioctl only succeeds once the dead
  // client's handle is released.
  EXPECT_TRUE(Eventually([] {
    Outcome r = Qzroot({"dev", "ioctl", "TOY1", std::to_string(toypass::kVendor), "00", "--out", "1"});
    return r.code == 0;
  })) << "the device is released";
  EXPECT_NE(Call(qzkernel::kLog, 0, "1-1").find(" 1-1 cancel "), std::string::npos) << "its read was cancelled";
}

TEST_F(Host, NamesFollowTheLinksThroughUnplugAndReplug) {
  kerneltest::InstallToyDriver(root_->SystemDirectory(), ToyDeviceId());
  PlugQz();
  auto served = ServedNames();
  EXPECT_NE(std::find(served.begin(), served.end(), "TOY1"), served.end());
  char target[128] = {};
  ASSERT_NE(platform::QueryDosDeviceA("TOY1", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\Toy1");
  // One started device, status word zero, bound to TOYPASS.SYS.
  EXPECT_EQ(Call(qzkernel::kPnp, qzkernel::kPnpList, ""), ToyDeviceId() + " started 00000000 TOYPASS.SYS\n");
  uint32_t status = 0;
  Call(qzkernel::kUnplug, 0, "1-1", &status);
  EXPECT_EQ(status, 0u);
  served = ServedNames();
  // The unplug removes the device and with it the name it served.
  EXPECT_EQ(std::find(served.begin(), served.end(), "TOY1"), served.end()) << "gone with its link";
  EXPECT_EQ(Call(qzkernel::kPnp, qzkernel::kPnpList, ""), "");
  PlugQz();
  served = ServedNames();
  EXPECT_NE(std::find(served.begin(), served.end(), "TOY1"), served.end()) << "back with the printer";
  // Arrival, removal, return: what the printer saw.
  std::vector<std::string> events;
  std::string log = Call(qzkernel::kLog, 0, "1-1");
  for (size_t at = 0; at < log.size();) {
    size_t nl = log.find('\n', at);
    std::string line = log.substr(at, nl - at);
    // The event is what follows the second space: "<f> 1-1 plug" gives "plug".
    std::string event = line.substr(line.find(' ', line.find(' ') + 1) + 1);
    // Only the plug, unplug and configuration events count, so the reads and writes in between do
    // not change the expected list.
    if (event == "plug" || event == "unplug" || event.rfind("configuration", 0) == 0) events.push_back(event);
    at = nl + 1;
  }
  EXPECT_EQ(events, (std::vector<std::string>{"plug", "configuration 1", "unplug", "plug", "configuration 1"})) << log;
}

TEST_F(Host, ALongLogGivesItsNewestLinesWithinOneReply) {
  kerneltest::InstallToyDriver(root_->SystemDirectory(), ToyDeviceId());
  PlugQz();
  platform::HANDLE h = platform::CreateFileA("\\\\.\\TOY1", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                             nullptr, platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE) << platform::GetLastError();
  // About 50 bytes of log per vendor request: 2000 pass one reply's 65,000.
  for (int i = 0; i < 2000; ++i) {
    uint8_t in = 0, out = 0;
    uint32_t returned = 0;
    ASSERT_TRUE(platform::DeviceIoControl(h, toypass::kVendor, &in, 1, &out, 1, &returned, nullptr));
  }
  const std::vector<uint8_t> stop = facecases::Command("SSR=NL;");
  uint32_t written = 0;
  ASSERT_TRUE(platform::WriteFile(h, stop.data(), static_cast<uint32_t>(stop.size()), &written, nullptr));
  platform::CloseHandle(h);
  const std::string log = Call(qzkernel::kLog, 0, "1-1");
  // A reply holds at most 65,000 bytes of log, and more than 60,000 shows it was filled with the
  // newest lines rather than cut short.
  EXPECT_LE(log.size(), 65000u);
  EXPECT_GT(log.size(), 60000u);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  EXPECT_NE(log.find(" 1-1 stop-command "), std::string::npos) << "the newest lines are there";
  EXPECT_EQ(log.find(" 1-1 plug\n"), std::string::npos) << "the oldest went";
  const size_t firstSpace = log.find(' ');
  // The first field is followed by the path, so the reply starts on a line boundary, not in the
  // middle of a line.
  EXPECT_EQ(log.compare(firstSpace + 1, 4, "1-1 "), 0) << "it starts with a whole line";
}

// A device host of the test's own, serving the name the toy will link.
struct OtherHandler : platform::devhost::DeviceHandler {
  // Every request to this host completes with success and no bytes; only the name's ownership
  // matters here.
  void Create(const platform::devhost::OpenPtr&, const platform::devhost::RequestPtr& r) override {
    r->Complete(platform::STATUS_SUCCESS, 0);
  }
  void Read(const platform::devhost::OpenPtr&, const platform::devhost::RequestPtr& r) override {
    r->Complete(platform::STATUS_SUCCESS, 0);
  }
  void Write(const platform::devhost::OpenPtr&, const platform::devhost::RequestPtr& r) override {
    r->Complete(platform::STATUS_SUCCESS, 0);
  }
  void Control(const platform::devhost::OpenPtr&, const platform::devhost::RequestPtr& r) override {
    r->Complete(platform::STATUS_SUCCESS, 0);
  }
};

TEST_F(Host, ANameAnotherHostServesIsLeftToIt) {
  platform::devhost::DeviceHost other("other");
  // The name TOY1 is taken, linked to "\Device\Elsewhere", before the toy starts.
  ASSERT_TRUE(other.Serve("TOY1", std::make_shared<OtherHandler>(), "\\Device\\Elsewhere"));
  kerneltest::InstallToyDriver(root_->SystemDirectory(), ToyDeviceId());
  PlugQz();
  // The toy still starts with the name taken; its link is simply not made.
  EXPECT_EQ(Call(qzkernel::kPnp, qzkernel::kPnpList, ""), ToyDeviceId() + " started 00000000 TOYPASS.SYS\n");
  char target[128] = {};
  ASSERT_NE(platform::QueryDosDeviceA("TOY1", target, sizeof target), 0u);
  EXPECT_STREQ(target, "\\Device\\Elsewhere") << "not taken by the kernel host";
  other.Stop();
}

TEST_F(Host, ABadFrameClosesOnlyItsConnection) {
  int fd = platform::devframe::ConnectEndpoint("ctl", qzkernel::kHostName);
  ASSERT_GE(fd, 0);
  // A six-byte packet whose length field says 16 bytes.
  std::vector<uint8_t> bad = {0x05, 0, 0, 0, 16, 0};  // a frame length that lies
  ASSERT_TRUE(platform::devframe::SendPacket(fd, bad, 5000));
  // The host has to react within 20 seconds, by closing rather than by answering.
  ASSERT_GT(platform::PollOnClock(fd, POLLIN, 20000), 0);
  std::vector<uint8_t> buffer;
  long n = -1;
  // Up to 100 tries while the receive gives a negative result; 0 means the connection ended.
  for (int i = 0; i < 100 && n < 0; ++i) n = platform::devframe::ReceivePacket(fd, &buffer);
  EXPECT_EQ(n, 0) << "the connection ended without an answer";
  close(fd);
  // A fresh call is still answered: with nothing plugged, the device list is empty.
  EXPECT_EQ(Call(qzkernel::kDevices, 0, ""), "") << "the host goes on";
}

}  // namespace
