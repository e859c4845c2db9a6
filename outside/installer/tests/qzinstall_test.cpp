// qzinstall run as the program: `package` and `device` (the files and keys
// the USB port package leaves, checked against hand-worked layouts, and the
// port driver assigning its port from them), `printer` (the printer's key,
// then the default through PRNHOOK.DLL).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install/uninst/uninst.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Runs a program to its end; its exit code, with its output lines.
int RunProgram(const char* program, const std::vector<std::string>& args, std::vector<std::string>* lines) {
  // The child's lines are read until ReadLine reports the end, and only then is it waited for, so
  // `lines` holds all its output when the exit code comes back; lines are appended, never cleared,
  // so one vector can collect several runs.
  testsupport::Child child(program, args);
  std::string line;
  while (child.ReadLine(&line)) lines->push_back(line);
  return child.Wait();
}

// A value below HKEY_LOCAL_MACHINE as text: strings as they are, DWORDs in
// decimal; "(no key)" or "(none)" when missing.
std::string RegValue(const std::string& path, const char* name) {
  HKEY key = nullptr;
  // Any failure to open the key read-only gives "(no key)", which keeps a missing key apart from a
  // missing value in a key that exists.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return "(no key)";
  // The buffer starts zeroed and the size passed is one short of it, so a string value of up to
  // 299 bytes always keeps a trailing zero for the std::string built at the end.
  uint8_t data[300] = {};
  uint32_t type = 0, size = sizeof data - 1;
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (rc != 0) return "(none)";
  // A DWORD is assembled little-endian from its first four bytes: stored bytes 04 00 00 00 give
  // "4", and 00 01 00 00 give "256".
  if (type == REG_DWORD) return std::to_string(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
  // Any type other than REG_DWORD is returned as text up to its first zero byte.
  return std::string(reinterpret_cast<char*>(data));
}

// The names of a key's values, or of its subkeys, in the registry's order.
std::vector<std::string> RegNames(const std::string& path, bool subkeys) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  // A key that cannot be opened yields an empty list, the same as a key with no names, so the
  // tests use empty() to mean nothing was made.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return names;
  // Indexes count up from 0 until the enumeration call returns nonzero, which ends the list
  // whether the items ran out or the call failed.
  for (uint32_t i = 0;; ++i) {
    char name[400];
    // The size is reset every round because both enumeration calls overwrite it with the length of
    // the name they returned.
    uint32_t size = sizeof name;
    const LONG rc = subkeys ? RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                            : RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) break;
    names.emplace_back(name);
  }
  RegCloseKey(key);
  return names;
}

std::string FileText(const std::string& path) {
  // Binary mode keeps the bytes as written, so comparisons with what WriteText stored are exact.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  // Parent folders are made first, so a test can write into a root's source, build or system tree
  // without preparing it.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Both prefixes end in a backslash so a name is appended directly, e.g. kClassUsb + "0000" or
// kEnumUsb + "VID_1A2B&PID_0001\\1&1USB&ROOT_HUB".
const std::string kClassUsb = "System\\CurrentControlSet\\Services\\Class\\USB\\";
const std::string kEnumUsb = "Enum\\USB\\";

class QzInstallPackage : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args, std::vector<std::string>* lines) {
    return RunProgram(QZINSTALL_PATH, args, lines);
  }
  // A source folder with small stand-ins of the two files, one of them
  // named in another case.
  std::string Source() {
    const std::string dir = root_.path() + "/source";
    WriteText(dir + "/usbbidi.sys", "driver bytes");
    WriteText(dir + "/BIDIPORT.DLL", "monitor bytes");
    return dir;
  }
  testsupport::TempRoot root_{"qzinstall-package"};
};

TEST_F(QzInstallPackage, CopiesTheFilesAndWritesTheInfTheOemEntryAndTheMonitor) {
  const std::string system = root_.SystemDirectory();
  // A link into a build root, as `qzroot init` makes, is replaced, its
  // target left alone.
  WriteText(root_.path() + "/build/USBBIDI.SYS", "build root's own");
  // The system file's place holds a link into build; after the run it must be a plain file with
  // the source's bytes while the build file keeps its own text.
  fs::create_symlink(root_.path() + "/build/USBBIDI.SYS", system + "/USBBIDI.SYS");
  std::vector<std::string> lines;
  ASSERT_EQ(Run({"package", "--from", Source()}, &lines), 0);
  // Output is compared whole and in order: two copies, the placeholder, the INF and the monitor.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "copied USBBIDI.SYS into C:\\WINDOWS\\SYSTEM",
                       "copied BIDIPORT.DLL into C:\\WINDOWS\\SYSTEM",
                       "wrote JOBHOOK.DLL (placeholder) into C:\\WINDOWS\\SYSTEM",
                       "wrote C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF with its OEM-name entry",
                       "registered monitor BIDIPORT (BIDIPORT.DLL)",
                   }));
  EXPECT_FALSE(fs::is_symlink(system + "/USBBIDI.SYS"));
  EXPECT_EQ(FileText(system + "/USBBIDI.SYS"), "driver bytes");
  EXPECT_EQ(FileText(root_.path() + "/build/USBBIDI.SYS"), "build root's own");
  EXPECT_EQ(FileText(system + "/BIDIPORT.DLL"), "monitor bytes");
  EXPECT_TRUE(fs::is_regular_file(system + "/JOBHOOK.DLL"));
  // The INF is one the uninstaller takes for the package's.
  const std::string inf = root_.path() + "/windows/inf/other/TolvarQZUSBPRN.INF";
  ASSERT_TRUE(fs::is_regular_file(inf));
  // The INF is named in its Windows form with upper-case folders while it is checked on disk under
  // windows/inf/other of the root.
  EXPECT_TRUE(uninst::IsVendorUsbInf("C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF"));
  const std::string oem = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name";
  // The OEM-name key must hold exactly one value, named by the INF's full path, whose data is the
  // plain INF name.
  EXPECT_EQ(RegNames(oem, false), std::vector<std::string>{"C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF"});
  EXPECT_EQ(RegValue(oem, "C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF"), "QZUSBPRN.INF");
  const std::string monitor = "System\\CurrentControlSet\\Control\\Print\\Monitors\\BIDIPORT";
  // The monitor key holds a single value, Driver, naming the monitor DLL.
  EXPECT_EQ(RegNames(monitor, false), std::vector<std::string>{"Driver"});
  EXPECT_EQ(RegValue(monitor, "Driver"), "BIDIPORT.DLL");
  // A second run gives the same layout (one OEM entry, one INF).
  lines.clear();
  // --provider sets the INF name's prefix, so the first run's INF stays, OtherQZUSBPRN.INF joins
  // it, and the OEM-name key now has two values, one for each INF.
  ASSERT_EQ(Run({"package", "--from", Source(), "--provider", "Other"}, &lines), 0);
  EXPECT_TRUE(fs::is_regular_file(root_.path() + "/windows/inf/other/OtherQZUSBPRN.INF"));
  EXPECT_EQ(RegNames(oem, false).size(), 2u);
}

TEST_F(QzInstallPackage, CopiesNeverLeaveTheRootThroughALink) {
  // The outside folder sits beside the root (its path plus ".outside"), so anything escaping
  // through a link lands where the listing below sees it.
  const std::string outside = root_.path() + ".outside";
  fs::create_directories(outside);
  WriteText(outside + "/KEEP.TXT", "kept");
  // The INF folder is a link out of the root: the INF is refused there, and
  // nothing is made outside.
  fs::create_directories(root_.path() + "/windows");
  fs::create_symlink(outside, root_.path() + "/windows/inf");
  std::vector<std::string> lines;
  // Exit 1 for the refused INF; the listing then shows the link's target gained nothing.
  EXPECT_EQ(Run({"package", "--from", Source()}, &lines), 1);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"KEEP.TXT"});
  // A link that stays in the root leads the INF where it names; a copy's
  // target that is a link out of the root is replaced, not written through.
  fs::remove(root_.path() + "/windows/inf");
  fs::create_directories(root_.path() + "/windows/realinf");
  // The relative target "realinf" resolves within windows/, so this time the INF is written to
  // windows/realinf/other.
  fs::create_symlink("realinf", root_.path() + "/windows/inf");
  fs::remove(root_.SystemDirectory() + "/BIDIPORT.DLL");
  // BIDIPORT.DLL becomes a link to KEEP.TXT; writing through it would overwrite "kept", which the
  // checks below rule out.
  fs::create_symlink(outside + "/KEEP.TXT", root_.SystemDirectory() + "/BIDIPORT.DLL");
  ASSERT_EQ(Run({"package", "--from", Source()}, &lines), 0);
  EXPECT_TRUE(fs::is_regular_file(root_.path() + "/windows/realinf/other/TolvarQZUSBPRN.INF"));
  EXPECT_FALSE(fs::is_symlink(root_.SystemDirectory() + "/BIDIPORT.DLL"));
  EXPECT_EQ(FileText(root_.SystemDirectory() + "/BIDIPORT.DLL"), "monitor bytes");
  EXPECT_EQ(FileText(outside + "/KEEP.TXT"), "kept");
  // The outside folder is not under the root, so the test removes it itself.
  fs::remove_all(outside);
}

TEST_F(QzInstallPackage, BadProvidersAndMissingFilesAreRefused) {
  const std::string source = Source();
  // Each provider is refused with exit 1 and no output: empty, holding a backslash, a slash or a
  // drive colon, "..", and a 39-character name.
  for (const std::string& provider : std::vector<std::string>{"", "a\\b", "a/b", "C:x", "..", std::string(39, 'P')}) {
    std::vector<std::string> lines;
    EXPECT_EQ(Run({"package", "--from", source, "--provider", provider}, &lines), 1) << provider;
    EXPECT_TRUE(lines.empty());
  }
  std::vector<std::string> lines;
  // A missing source is a run-time refusal (1); an unknown option and an option without its value
  // are command-line errors (2); `lines` is shared, so the one empty() check covers all three.
  EXPECT_EQ(Run({"package", "--from", root_.path() + "/nowhere"}, &lines), 1);
  EXPECT_EQ(Run({"package", "--colour", "red"}, &lines), 2);
  EXPECT_EQ(Run({"package", "--from"}, &lines), 2);
  EXPECT_TRUE(lines.empty());
  // After all the refused runs no placeholder file exists and no key exists under System, so none
  // of them did part of the work.
  EXPECT_FALSE(fs::exists(root_.SystemDirectory() + "/JOBHOOK.DLL"));
  EXPECT_TRUE(RegNames("System", true).empty()) << "nothing was registered";
}

class QzInstallDevice : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args, std::vector<std::string>* lines) {
    return RunProgram(QZINSTALL_PATH, args, lines);
  }
  testsupport::TempRoot root_{"qzinstall-device"};
};

TEST_F(QzInstallDevice, WritesTheDriverNodeAndBindsTheInstance) {
  std::vector<std::string> lines;
  // vid and pid become four upper-case hex digits (1a2b gives 1A2B, 1 gives 0001), bus path 1-1
  // becomes instance 1&1USB&ROOT_HUB, and with no node yet the first is 0000.
  ASSERT_EQ(Run({"device", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-1"}, &lines), 0);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "driver node USB\\0000 (USBPRN, Multiple) bound to USB\\VID_1A2B&PID_0001\\1&1USB&ROOT_HUB"});
  const std::string node = kClassUsb + "0000";
  // RegNames keeps the registry's order, so this also checks the order in which the values were
  // written.
  EXPECT_EQ(RegNames(node, false), (std::vector<std::string>{"Corvane", "Device", "Instance", "ID", "NTMPDriver",
                                                             "ProviderName", "DeviceDesc"}));
  EXPECT_EQ(RegValue(node, "Corvane"), "Printer");
  EXPECT_EQ(RegValue(node, "Device"), "USBPRN");
  EXPECT_EQ(RegValue(node, "Instance"), "Multiple");
  EXPECT_EQ(RegValue(node, "ID"), "VID_1A2B&PID_0001");
  EXPECT_EQ(RegValue(node, "NTMPDriver"), "USBBIDI.SYS");
  EXPECT_EQ(RegValue(node, "ProviderName"), "Tolvar");
  EXPECT_EQ(RegValue(node, "DeviceDesc"), "QZ USB Printer");
  const std::string instance = kEnumUsb + "VID_1A2B&PID_0001\\1&1USB&ROOT_HUB";
  // The instance key holds only Driver, pointing back at the class node as USB\0000.
  EXPECT_EQ(RegNames(instance, false), std::vector<std::string>{"Driver"});
  EXPECT_EQ(RegValue(instance, "Driver"), "USB\\0000");
}

TEST_F(QzInstallDevice, NamesInstancesByTheBusRuleAndTakesTheLowestFreeNode) {
  // Nodes 0000 and 0002 exist (one of another driver): the next ones are
  // 0001, then 0003.
  for (const char* name : {"0000", "0002"}) {
    HKEY key = nullptr;
    // Empty keys are enough to take a node number; the device step skips them whatever they hold.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClassUsb + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              0);
    RegCloseKey(key);
  }
  // A device plugged before: its Enum key's other values stay.
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kEnumUsb + "VID_00FF&PID_ABCD\\2&4USB&3USB&ROOT_HUB").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char cls[] = "USB";
    // sizeof cls counts the terminating zero, so the stored string carries its NUL.
    RegSetValueExA(key, "Class", 0, REG_SZ, reinterpret_cast<const uint8_t*>(cls), sizeof cls);
    RegCloseKey(key);
  }
  // args follow the "device" word; the strings are the expected node number, ID value, Enum
  // instance name, Device value and Instance value.
  struct Case {
    std::vector<std::string> args;
    std::string node, id, instance, device, mode;
  };
  // A bus path becomes the bus number, "&", the hops after the dash in reverse order each followed
  // by "USB", then ROOT_HUB: 2-3.4 gives 2&4USB&3USB&ROOT_HUB and 12-8.1.2 gives
  // 12&2USB&1USB&8USB&ROOT_HUB; "0xff" gives 00FF, and the second case names its instance and sets
  // every optional value.
  const std::vector<Case> cases = {
      {{"--vid", "0xff", "--pid", "ABCD", "--bus-path", "2-3.4"},
       "0001",
       "VID_00FF&PID_ABCD",
       "2&4USB&3USB&ROOT_HUB",
       "USBPRN",
       "Multiple"},
      {{"--vid", "1A2B", "--pid", "0x0002", "--instance", "QZTWO", "--device", "QZPORT", "--instance-mode", "single",
        "--desc", "QZ Two", "--provider", "Acme", "--class", "Image"},
       "0003",
       "VID_1A2B&PID_0002",
       "QZTWO",
       "QZPORT",
       "Single"},
      {{"--vid", "1a2b", "--pid", "3", "--bus-path", "12-8.1.2"},
       "0004",
       "VID_1A2B&PID_0003",
       "12&2USB&1USB&8USB&ROOT_HUB",
       "USBPRN",
       "Multiple"},
  };
  // The cases share one registry, so node numbers advance 0001, then 0003 past the taken 0002,
  // then 0004.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"}, lines;
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Run(args, &lines), 0) << c.instance;
    EXPECT_EQ(lines, std::vector<std::string>{"driver node USB\\" + c.node + " (" + c.device + ", " + c.mode +
                                              ") bound to USB\\" + c.id + "\\" + c.instance});
    EXPECT_EQ(RegValue(kClassUsb + c.node, "ID"), c.id);
    EXPECT_EQ(RegValue(kClassUsb + c.node, "Instance"), c.mode);
    EXPECT_EQ(RegValue(kEnumUsb + c.id + "\\" + c.instance, "Driver"), "USB\\" + c.node);
  }
  EXPECT_EQ(RegValue(kClassUsb + "0003", "Device"), "QZPORT");
  EXPECT_EQ(RegValue(kClassUsb + "0003", "DeviceDesc"), "QZ Two");
  EXPECT_EQ(RegValue(kClassUsb + "0003", "ProviderName"), "Acme");
  EXPECT_EQ(RegValue(kClassUsb + "0003", "Corvane"), "Image");
  // The earlier Enum key's own value survives binding a Driver into it.
  EXPECT_EQ(RegValue(kEnumUsb + "VID_00FF&PID_ABCD\\2&4USB&3USB&ROOT_HUB", "Class"), "USB");
}

TEST_F(QzInstallDevice, BadCommandLinesAndBoundInstancesChangeNothingMore) {
  std::vector<std::string> lines;
  // One good binding first, so the last refused case meets an instance that is bound already.
  ASSERT_EQ(Run({"device", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-1"}, &lines), 0);
  // Usage errors, exit 2: no options, no --pid, neither bus path nor instance, both of them, five
  // hex digits, non-hex, an unknown mode, an option without its value, a repeated option.
  const std::vector<std::vector<std::string>> usage = {
      {"device"},
      {"device", "--vid", "1a2b", "--bus-path", "1-2"},
      {"device", "--vid", "1a2b", "--pid", "1"},
      {"device", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-2", "--instance", "X"},
      {"device", "--vid", "12345", "--pid", "1", "--bus-path", "1-2"},
      {"device", "--vid", "xyz", "--pid", "1", "--bus-path", "1-2"},
      {"device", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-2", "--instance-mode", "Double"},
      {"device", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-2", "--desc"},
      {"device", "--vid", "1a2b", "--vid", "1a2b", "--pid", "1", "--bus-path", "1-2"},
  };
  for (const auto& args : usage) EXPECT_EQ(Run(args, &lines), 2) << args.size();
  // Refused at run time, exit 1: the bus paths 1-9, 0-1, 1-, seven hops and 1-12, instances with a
  // backslash, empty or "..", and the 1-1 instance bound by the first run.
  const std::vector<std::vector<std::string>> refused = {
      {"--bus-path", "1-9"},  {"--bus-path", "0-1"},  {"--bus-path", "1-"}, {"--bus-path", "1-1.1.1.1.1.1.1"},
      {"--bus-path", "1-12"}, {"--instance", "a\\b"}, {"--instance", ""},   {"--instance", ".."},
      {"--bus-path", "1-1"},  // bound to USB\0000 already
  };
  for (const auto& tail : refused) {
    std::vector<std::string> args = {"device", "--vid", "1a2b", "--pid", "1"};
    args.insert(args.end(), tail.begin(), tail.end());
    EXPECT_EQ(Run(args, &lines), 1) << tail[1];
  }
  // `lines` kept the first run's line and no later run added one.
  EXPECT_EQ(lines.size(), 1u) << "only the first run printed";
  // Only node 0000 exists, and the ID's Enum key holds only the instance bound first.
  EXPECT_EQ(RegNames("System\\CurrentControlSet\\Services\\Class\\USB", true), std::vector<std::string>{"0000"});
  EXPECT_EQ(RegNames("Enum\\USB\\VID_1A2B&PID_0001", true), std::vector<std::string>{"1&1USB&ROOT_HUB"});
}

// qzroot to its end, its exit code and lines.
int Qzroot(const std::vector<std::string>& args, std::vector<std::string>* lines = nullptr) {
  // `ignored` takes the output when the caller passes no vector, so RunProgram always has
  // somewhere to put it.
  std::vector<std::string> ignored;
  return RunProgram(QZROOT_PATH, args, lines != nullptr ? lines : &ignored);
}

// Stops the root's kernel host at the end of a test, whatever happened.
class KernelHost {
 public:
  bool Start() {
    std::vector<std::string> lines;
    // Start succeeds only when qzroot exits 0 and prints exactly one line beginning "kernel
    // started ".
    if (Qzroot({"kernel", "start"}, &lines) != 0 || lines.size() != 1 || lines[0].rfind("kernel started ", 0) != 0) {
      return false;
    }
    // The pid follows the 15-character prefix: "kernel started 4321" gives 4321.
    pid_ = static_cast<pid_t>(std::stol(lines[0].substr(15)));
    return true;
  }
  ~KernelHost() {
    // pid_ stays -1 when Start failed or was never called, and then nothing is stopped.
    if (pid_ <= 0) return;
    std::vector<std::string> lines;
    EXPECT_EQ(Qzroot({"kernel", "stop"}, &lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"kernel stopped"});
    // The pid is polled every 20 ms for up to 20000 ticks; kill with signal 0 only tests that it
    // still exists, and the unsigned difference stays right across a tick wraparound.
    const uint32_t start = GetTickCount();
    while (kill(pid_, 0) == 0 && GetTickCount() - start < 20000) Sleep(20);
    // A host still alive after the wait is killed outright and the test is marked failed.
    if (kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      ADD_FAILURE() << "the kernel host outlived its stop";
    }
  }

 private:
  pid_t pid_ = -1;
};

TEST(QzInstallRun, ThePortDriverAssignsUsbprn01FromTheInstalledNode) {
  testsupport::TempRoot root("qzinstall-run");
  std::vector<std::string> lines;
  // Package, then a device for the built-in vendor ID, then a kernel host in which qzroot plugs
  // it; the port driver's writes are read back after the host has stopped.
  ASSERT_EQ(RunProgram(QZINSTALL_PATH, {"package"}, &lines), 0);
  char vid[8];
  // %04X gives four upper-case hex digits, the form the device step puts in ID values.
  std::snprintf(vid, sizeof vid, "%04X", QZ_USB_VENDOR_ID);
  ASSERT_EQ(RunProgram(QZINSTALL_PATH, {"device", "--vid", vid, "--pid", "1", "--bus-path", "1-1"}, &lines), 0);
  {
    KernelHost host;
    ASSERT_TRUE(host.Start());
    lines.clear();
    ASSERT_EQ(Qzroot({"usb", "plug", "qz"}, &lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"plugged 1-1"});
    lines.clear();
    // The exit code is not checked here; the single device line must contain " started".
    Qzroot({"usb", "devices"}, &lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" started"), std::string::npos) << lines[0];
  }
  char id[32];
  std::snprintf(id, sizeof id, "VID_%04X&PID_0001", QZ_USB_VENDOR_ID);
  const std::string node = kClassUsb + "0000";
  // The port driver adds FriendlyName, DeviceKey, UsbPath, Driver and a DeviceDesc with ":1:"
  // appended to the node, a USBPRN01 key pointing back at the node, and PortName on the Enum
  // instance.
  EXPECT_EQ(RegValue(node, "FriendlyName"), "USBPRN01");
  EXPECT_EQ(RegValue(node, "DeviceKey"), "1&1USB&ROOT_HUB");
  EXPECT_EQ(RegValue(node, "UsbPath"), "1:");
  EXPECT_EQ(RegValue(node, "DeviceDesc"), "QZ USB Printer:1:");
  EXPECT_EQ(RegValue(node, "Driver"), "USB\\0000");
  EXPECT_EQ(RegValue("SOFTWARE\\Corvane\\USB\\Tarvel\\USBPRN01", "DriverPath"), node);
  EXPECT_EQ(RegValue(kEnumUsb + id + "\\1&1USB&ROOT_HUB", "PortName"), "USBPRN01");
}

class QzInstallPrinter : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args, std::vector<std::string>* lines) {
    return RunProgram(QZINSTALL_PATH, args, lines);
  }
  // With default options copy_file throws if PRNHOOK.DLL is already there, so each test calls this
  // at most once.
  void InstallHook() { std::filesystem::copy_file(QZ_PRNHOOK_PATH, root_.SystemDirectory() + "/PRNHOOK.DLL"); }
  std::string Value(const std::string& printer, const char* name) {
    return RegValue("System\\CurrentControlSet\\Control\\Print\\Printers\\" + printer, name);
  }
  testsupport::TempRoot root_{"qzinstall"};
};

TEST_F(QzInstallPrinter, AddsThePrinterAndMakesItTheDefaultThroughTheHook) {
  InstallHook();
  std::vector<std::string> first, second;
  // QZ Old is added first, so the listing after the default call shows both printers.
  ASSERT_EQ(Run({"printer", "QZ Old", "--port", "LPT1:"}, &first), 0);
  ASSERT_EQ(Run({"printer", "QZ USB", "--port", "USBPRN01", "--driver", "QZ 100"}, &second), 0);
  // After the add comes the hook's SetDefaultPrinter result 1, then each printer with its
  // attributes: 0x00000004 with "default" for the new one, 0 for the other.
  EXPECT_EQ(second, (std::vector<std::string>{
                        "printer QZ USB added on USBPRN01 with driver QZ 100",
                        "PRNHOOK.DLL SetDefaultPrinter(\"QZ USB\") returned 1",
                        "printer QZ Old on LPT1: attributes 0x00000000",
                        "printer QZ USB on USBPRN01 attributes 0x00000004 default",
                    }));
  EXPECT_EQ(Value("QZ USB", "Port"), "USBPRN01");
  EXPECT_EQ(Value("QZ USB", "Printer Driver"), "QZ 100");
  // Without --driver the driver name is "QZ Printer".
  EXPECT_EQ(Value("QZ Old", "Printer Driver"), "QZ Printer");
  EXPECT_EQ(Value("QZ Old", "Attributes"), "0");
}

TEST_F(QzInstallPrinter, WithoutTheHookThePrinterIsAddedButNotTheDefault) {
  std::vector<std::string> lines;
  // Exit 1 although the printer was added: without PRNHOOK.DLL no default is set, and only the add
  // line is printed.
  EXPECT_EQ(Run({"printer", "QZ USB", "--port", "USBPRN01"}, &lines), 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"printer QZ USB added on USBPRN01 with driver QZ Printer"}));
  EXPECT_EQ(Value("QZ USB", "Attributes"), "0");
}

TEST_F(QzInstallPrinter, BadCommandLinesAndNamesChangeNothing) {
  InstallHook();
  // Usage errors, exit 2: no name, no --port, --port without a value, an unknown option and an
  // unknown command.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"printer"},
                                                                                    {"printer", "A"},
                                                                                    {"printer", "A", "--port"},
                                                                                    {"printer", "A", "--colour", "red"},
                                                                                    {"nothing"}}) {
    std::vector<std::string> lines;
    EXPECT_EQ(Run(args, &lines), 2) << args.size();
  }
  std::vector<std::string> lines;
  // A name climbing out of the Printers key and an empty name are refused with exit 1 and no
  // output.
  EXPECT_EQ(Run({"printer", "..\\Monitors\\X", "--port", "LPT1:"}, &lines), 1);
  EXPECT_EQ(Run({"printer", "", "--port", "LPT1:"}, &lines), 1);
  EXPECT_TRUE(lines.empty());
  // The Printers key itself must not exist, so no refused run made even the parent key.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_READ, &key),
            0)
      << "no printer key was made";
}

}  // namespace
