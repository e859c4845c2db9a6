// The uninstaller's steps in a root of each test's own, on two kinds of
// fixture: the layout the real pieces leave (qzinstall's package and driver
// nodes, a printer plugged into a kernel host's bus so that usbbidi writes
// its part), and registry fixtures written by hand in the package's layout
// for what those pieces never write (problem lists, the kit's other keys, a
// driver file named in lower case, another vendor's node, odd values). Each
// run's outcome is checked as a diff of the registry and the files: what
// went, and that nothing else changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "install/uninst/uninst.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/ui/msgbox.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

// Declares the program's resource tables. SetUp builds a test module from them, so the boxes show
// the program's own strings.
QZ_DECLARE_RESOURCE_SET(bidiremove)

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The interface class that the fixture's symbolic names end with. Its DeviceClasses key is one of
// the trees the removal takes.
constexpr char kGuid[] = "{6A2F0C11-5B3D-4E8A-9C7B-2D1E0F3A4B5C}";

// Two printers of the package (the second's driver file named in lower
// case), a driver node of another vendor, and what the package's pieces
// left around them; a running device of another kind.
const char kTwoPrinters[] = R"(REGEDIT4
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0000]
"Corvane"="Printer"
"Device"="USBPRN"
"Instance"="Multiple"
"ID"="VID_1A2B&PID_0001"
"NTMPDriver"="USBBIDI.SYS"
"ProviderName"="Tolvar"
"Driver"="USB\\0000"
"FriendlyName"="USBPRN01"
"DeviceKey"="1&2USB&ROOT_HUB"
"UsbPath"="2:"
"DeviceDesc"="QZ 100:2:"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0001]
"ID"="VID_9999&PID_0001"
"NTMPDriver"="OTHER.SYS"
"Driver"="USB\\0001"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0002]
"Corvane"="Printer"
"ID"="VID_1A2B&PID_0002"
"NTMPDriver"="usbbidi.sys"
"ProviderName"="Tolvar"
"FriendlyName"="USBPRN02"
"DeviceKey"="1&3USB&ROOT_HUB"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0001\1&2USB&ROOT_HUB]
"Driver"="USB\\0000"
"BrelStatus"=dword:00000000
"idPrinterPNP"="TolvarQZ_1005C3D"
"PortName"="USBPRN01"
"SymbolicName"="\\\\?\\USB#VID_1A2B&PID_0001#1&2USB&ROOT_HUB#{6A2F0C11-5B3D-4E8A-9C7B-2D1E0F3A4B5C}"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0001\1&2USB&ROOT_HUB\Device Parameters]
"x"=dword:00000001
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0002\1&3USB&ROOT_HUB]
"Driver"="USB\\0002"
"idPrinterPNP"="TolvarQZ_2009F8E"
"SymbolicName"="\\\\?\\USB#VID_1A2B&PID_0002#1&3USB&ROOT_HUB#{6A2F0C11-5B3D-4E8A-9C7B-2D1E0F3A4B5C}"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0002\9&9USB&ROOT_HUB]
"Driver"="USB\\0009"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_9999&PID_0001\1&4USB&ROOT_HUB]
"Driver"="USB\\0001"
[HKEY_LOCAL_MACHINE\Enum\LPTENUM\TolvarQZ_1005C3D\TolvarQZ_1005C3DUSB&VID_1A2B&PID_00011&2USB&ROOT_HUB]
"Class"="Printer"
[HKEY_LOCAL_MACHINE\Enum\LPTENUM\TolvarQZ_2009F8E\TolvarQZ_2009F8EUSB&VID_1A2B&PID_00021&3USB&ROOT_HUB]
"Class"="Printer"
[HKEY_LOCAL_MACHINE\Enum\LPTENUM\OTHERPRN\OTHERPRN0001]
"Class"="Printer"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\USBPRN01]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\USBPRN02]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\LPT1:]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\BIDIPORT]
"Driver"="BIDIPORT.DLL"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\BIDIPORT\Ports]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Local Port]
"Driver"="LOCALMON.DLL"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ASD\Prob\{CF2524C0-29AE-11CF-97EA-00AA0034319D}]
"ROOT\\OTHER\\0000"=hex:01
"LPTENUM\\TolvarQZ_1005C3D\\TolvarQZ_1005C3DUSB&VID_1A2B&PID_00011&2USB&ROOT_HUB"=hex:01
"USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUBX"=hex:01
"USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB"=hex:01
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ASD\Prob\{9B4E7760-3196-11CF-97EA-00AA0034319D}]
"usb\\vid_1a2b&pid_0002\\1&3usb&root_hub"=hex:02
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\DeviceClasses\{6A2F0C11-5B3D-4E8A-9C7B-2D1E0F3A4B5C}\##?#USB#VID_1A2B&PID_0001#1&2USB&ROOT_HUB#{6A2F0C11-5B3D-4E8A-9C7B-2D1E0F3A4B5C}]
"DeviceInstance"="USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\DeviceClasses\{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}]
[HKEY_LOCAL_MACHINE\Software\Quolt\USB\Tarvel\Settings]
"a"="b"
[HKEY_LOCAL_MACHINE\Software\Corvane\USB\Tarvel\USBPRN01]
"Class"="Printer"
"DriverPath"="System\\CurrentControlSet\\Services\\Class\\USB\\0000"
[HKEY_LOCAL_MACHINE\Software\Corvane\Other]
"kept"="yes"
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Setup\SetupX\INF\OEM Name]
"C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF"="QZ USB port"
"C:\\WINDOWS\\INF\\OTHER\\TolvarQVD1.INF"="QZ USB port"
[HKEY_DYN_DATA\Config Manager\Enum\00000010]
"HardWareKey"="ROOT\\OTHER\\0000"
)";

// The first printer is connected (the running device's "HardWareKey" in
// another case).
const char kFirstConnected[] = R"(REGEDIT4
[HKEY_DYN_DATA\Config Manager\Enum\00000011]
"HardWareKey"="usb\\vid_1a2b&pid_0001\\1&2usb&root_hub"
)";

// Three INF texts: one names the vendor directly, one through a string key, and one has a class
// that is not exactly USB, so a file holding it must stay.
const char kVendorInf[] = "[Version]\r\nClass=USB\r\nProvider=Tolvar\r\n";
const char kVendorInfByKey[] = "[Version]\r\nClass=USB\r\nProvider=%Mfg%\r\n[Strings]\r\nMfg=\"Tolvar\"\r\n";
const char kOtherInf[] = "[Version]\r\nClass=USBPrinter\r\nProvider=Tolvar\r\n";

// The registry as keys with their value lines, from its text form.
using Snapshot = std::map<std::string, std::set<std::string>>;

// Exports each root as text and folds it into key → set of value lines. Roots that cannot be
// exported are skipped, so a missing root adds nothing rather than failing. Value lines are
// compared as whole text, so a changed value shows up as one removed line and one added line.
Snapshot TakeSnapshot() {
  Snapshot s;
  for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_DYN_DATA"}) {
    std::string text;
    if (platform::RegExportText(root, &text) != 0) continue;
    std::istringstream in(text);
    std::string line, key, pending;
    while (std::getline(in, line)) {
      // Long values are wrapped over lines that end in a backslash. They are joined in `pending`
      // before the line is classified, so a wrapped hex value stays one value line.
      if (!line.empty() && line.back() == '\\') {
        pending += line.substr(0, line.size() - 1);
        continue;
      }
      line = pending + line;
      pending.clear();
      if (line.size() > 2 && line.front() == '[') {
        key = line.substr(1, line.size() - 2);
        // Creates the entry even when no value follows, so an empty key still takes part in the
        // comparison.
        s[key];
      } else if (!line.empty() && line.front() == '"' && !key.empty()) {
        s[key].insert(line);
      }
    }
  }
  return s;
}

// Everything before the last backslash. For a key with no backslash, rfind gives npos and the
// whole key comes back, which is then never found as its own parent.
std::string Parent(const std::string& key) { return key.substr(0, key.rfind('\\')); }

// What changed between two snapshots: the roots of removed key trees (a
// removed key whose parent stayed), added keys, and per kept key its
// removed ("-") and added ("+") value lines.
Lines Diff(const Snapshot& before, const Snapshot& after) {
  Lines out;
  for (const auto& [key, values] : before) {
    auto it = after.find(key);
    if (it == after.end()) {
      // Only the top of a removed tree is listed. When Enum\USB\VID_1A2B&PID_0001 goes with its
      // instance and Device Parameters keys, those two children have removed parents and are
      // dropped. Only VID_1A2B&PID_0001, whose parent Enum\USB stayed, gives a "-[...]" line.
      if (after.count(Parent(key)) != 0) out.push_back("-[" + key + "]");
      continue;
    }
    for (const auto& v : values) {
      if (it->second.count(v) == 0) out.push_back("-" + key + " " + v);
    }
    for (const auto& v : it->second) {
      if (values.count(v) == 0) out.push_back("+" + key + " " + v);
    }
  }
  // Every added key is listed, not only the roots of added trees, so any addition at all fails a
  // comparison with an empty list.
  for (const auto& [key, values] : after) {
    if (before.count(key) == 0) out.push_back("+[" + key + "]");
  }
  return out;
}

// Regular files and links under root/windows, as paths relative to the root such as
// windows/system/USBBIDI.SYS. The +1 drops the separator after the root.
std::set<std::string> Files(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root + "/windows")) {
    if (e.is_regular_file() || e.is_symlink()) out.insert(e.path().string().substr(root.size() + 1));
  }
  return out;
}

// The whole file as bytes. A missing file gives "".
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A box line of the debugger log, shortened to "BOX caption answer".
std::string Shorten(const std::string& line) {
  if (line.rfind("MessageBox ", 0) != 0) return line;
  const size_t c = line.find(" caption=\"") + 10;
  const size_t a = line.find(" answer=") + 8;
  const size_t end = line.find(' ', a);
  return "BOX " + line.substr(c, line.find('"', c) - c) + " " +
         line.substr(a, end == std::string::npos ? end : end - a);
}

// Each test gets its own root from root_. Debugger lines are captured into trace_ until TearDown.
// The instance is a module built from the program's resource tables, as the program itself would
// have.
class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QZ_UI", "none", 1);
    platform::hooks::CaptureDebuggerLines(&trace_);
    instance_ = platform::hooks::MakeTestModule("bidiremove", qzdata::bidiremove_table, qzdata::bidiremove_count);
  }
  void TearDown() override {
    platform::hooks::CaptureDebuggerLines(nullptr);
    // Drops the script and reloads, so a later test in the same process does not answer boxes from
    // this one's file.
    unsetenv("QZ_MSGBOX_SCRIPT");
    platform::hooks::ReloadMessageBoxScript();
  }
  // ASSERT_EQ in a void helper returns only from the helper. The test goes on after a failed
  // import, and its later checks fail instead.
  static void Import(const char* text) {
    std::string error;
    ASSERT_EQ(platform::RegImportText(text, false, &error), 0) << error;
  }
  // Creates the parent folders first, so any relative path under the root can be written.
  void Write(const std::string& relative, const std::string& text) {
    const std::string path = root_.path() + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The package's files and INF files, and others beside them that stay.
  void WriteFiles() {
    // KEEP.DLL is no package file and must survive the run.
    for (const char* f : {"BIDIPORT.DLL", "USBBIDI.SYS", "JOBHOOK.DLL", "KEEP.DLL"}) {
      Write(std::string("windows/system/") + f, f);
    }
    Write("windows/inf/other/TolvarQZUSBPRN.INF", kVendorInf);
    Write("windows/inf/other/TolvarQVD1.INF", kVendorInfByKey);
    // Per kRemovedFiles, a file in inf/other goes only when both its name prefix and its text
    // match. So the USBPrinter-class file and OtherQVD1.INF stay. In inf itself, QVD2 goes on its
    // text, QVU2 stays, and QZUSBPRN.INF goes whatever its text.
    Write("windows/inf/other/TolvarQVU1.INF", kOtherInf);
    Write("windows/inf/other/OtherQVD1.INF", kVendorInf);
    Write("windows/inf/QVD2.INF", kVendorInf);
    Write("windows/inf/QVU2.INF", kOtherInf);
    Write("windows/inf/QZUSBPRN.INF", "any");
  }
  // Runs the removal with these answers to its boxes.
  bool Run(const Lines& answers) {
    std::string script;
    for (const auto& a : answers) script += a + "\n";
    Write("script", script);
    setenv("QZ_MSGBOX_SCRIPT", (root_.path() + "/script").c_str(), 1);
    platform::hooks::ReloadMessageBoxScript();
    trace_.clear();
    uninst::Run run;
    run.instance = instance_;
    const bool result = uninst::UninstallDriver(run, uninst::kDriverFile, uninst::kMonitorName);
    // A finished run must end in pass 3. A stopped run's pass is compared with itself, so it is
    // left unchecked.
    EXPECT_EQ(run.pass, result ? 3 : run.pass);
    return result;
  }
  // The box lines of the last run, shortened, in the order shown.
  Lines Boxes() const {
    Lines out;
    for (const auto& l : trace_) {
      if (l.rfind("MessageBox ", 0) == 0) out.push_back(Shorten(l));
    }
    return out;
  }

  // Each test's own root. The registry and the C:\WINDOWS files of every test live in it.
  testsupport::TempRoot root_{"uninst"};
  platform::HINSTANCE instance_ = nullptr;
  // The debugger lines of the last run, filled through the hook set in SetUp.
  Lines trace_;
};

// What the removal of both printers takes from the fixture: the roots of
// the removed key trees and the removed values.
Lines ExpectedRemoval() {
  const std::string m = "HKEY_LOCAL_MACHINE\\";
  const std::string prob = m + "System\\CurrentControlSet\\Control\\ASD\\Prob\\";
  Lines out = {
      "-[" + m + "Enum\\LPTENUM\\TolvarQZ_1005C3D\\TolvarQZ_1005C3DUSB&VID_1A2B&PID_00011&2USB&ROOT_HUB]",
      "-[" + m + "Enum\\LPTENUM\\TolvarQZ_2009F8E\\TolvarQZ_2009F8EUSB&VID_1A2B&PID_00021&3USB&ROOT_HUB]",
      "-[" + m + "Enum\\USB\\VID_1A2B&PID_0001]",
      "-[" + m + "Enum\\USB\\VID_1A2B&PID_0002\\1&3USB&ROOT_HUB]",
      "-[" + m + "Software\\Corvane\\USB]",
      "-[" + m + "Software\\Quolt]",
      "-[" + m + "System\\CurrentControlSet\\Control\\DeviceClasses\\" + kGuid + "]",
      "-" + prob + "{9B4E7760-3196-11CF-97EA-00AA0034319D} \"usb\\\\vid_1a2b&pid_0002\\\\1&3usb&root_hub\"=hex:02",
      "-" + prob +
          "{CF2524C0-29AE-11CF-97EA-00AA0034319D} "
          "\"LPTENUM\\\\TolvarQZ_1005C3D\\\\TolvarQZ_1005C3DUSB&VID_1A2B&PID_00011&2USB&ROOT_HUB\"=hex:01",
      "-" + prob + "{CF2524C0-29AE-11CF-97EA-00AA0034319D} \"USB\\\\VID_1A2B&PID_0001\\\\1&2USB&ROOT_HUB\"=hex:01",
      "-[" + m + "System\\CurrentControlSet\\Control\\Print\\Monitors\\BIDIPORT]",
      "-[" + m + "System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN01]",
      "-[" + m + "System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN02]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0000]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0002]",
  };
  return out;
}

// The package files that the two-printer run deletes from WriteFiles' set. Every other written
// file must remain.
const std::set<std::string> kRemovedFiles = {
    "windows/system/BIDIPORT.DLL",      "windows/system/USBBIDI.SYS",
    "windows/system/JOBHOOK.DLL",       "windows/inf/other/TolvarQZUSBPRN.INF",
    "windows/inf/other/TolvarQVD1.INF", "windows/inf/QVD2.INF",
    "windows/inf/QZUSBPRN.INF",
};

// The members of a that are not in b.
std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const auto& x : a) {
    if (b.count(x) == 0) out.insert(x);
  }
  return out;
}

// Diff lists removals before additions in map order. Sorting makes the comparison independent of
// that order.
Lines Sorted(Lines l) {
  std::sort(l.begin(), l.end());
  return l;
}

// Both refusals must leave the registry and files exactly as they were.
TEST_F(Uninstall, NoToTheFirstQuestionChangesNothing) {
  Import(kTwoPrinters);
  WriteFiles();
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  // With an empty script the box cannot be answered and returns 0. That stops the run as a "no"
  // would.
  for (const Lines& answers : {Lines{"no"}, Lines{}}) {  // no, and a box that cannot be shown
    EXPECT_FALSE(Run(answers));
    EXPECT_EQ(Boxes(), Lines{std::string("BOX USB Driver Deletion ") + (answers.empty() ? "0" : "no")});
    // The box is the only line traced, so no registry or file step ran before the stop.
    EXPECT_EQ(trace_.size(), 1u) << "nothing but the box";
  }
  EXPECT_EQ(Diff(before, TakeSnapshot()), Lines{});
  EXPECT_EQ(Files(root_.path()), files);
}

TEST_F(Uninstall, AConnectedPrinterRefusesAndNothingChanges) {
  Import(kTwoPrinters);
  // Adds a running device whose HardWareKey names the first printer's instance in lower case. The
  // check still finds it, so the match ignores case.
  Import(kFirstConnected);
  WriteFiles();
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  // "ok" answers the refusal box. The run then stops with nothing changed.
  EXPECT_FALSE(Run({"yes", "ok"}));
  EXPECT_EQ(Boxes(), (Lines{"BOX USB Driver Deletion yes", "BOX Confirmation ok"}));
  EXPECT_NE(std::find(trace_.begin(), trace_.end(),
                      "Found #1 device <USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB> in dynamic data"),
            trace_.end());
  // The refusal message is the last line traced. No step runs after it.
  EXPECT_NE(trace_.back().find("text=\"Uninstallation cannot be executed because the Tolvar USB Printer is "
                               "connected.  Disconnect the USB cable.\""),
            std::string::npos)
      << trace_.back();
  EXPECT_EQ(Diff(before, TakeSnapshot()), Lines{});
  EXPECT_EQ(Files(root_.path()), files);
}

// Yes to the warning cancels. "ok" to a yes/no box is returned as 0, and that cancels as well.
TEST_F(Uninstall, InstalledPrintersWarnAndYesCancels) {
  Import(kTwoPrinters);
  WriteFiles();
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  for (const Lines& answers : {Lines{"yes", "yes"}, Lines{"yes", "ok"}}) {  // yes, and an answer it has no button for
    EXPECT_FALSE(Run(answers));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1], std::string("BOX Confirmation ") + (answers[1] == "yes" ? "yes" : "0"));
  }
  // Node 0002 names its driver file in lower case, yet its printer is found too. The driver-file
  // comparison ignores case.
  EXPECT_NE(
      std::find(trace_.begin(), trace_.end(),
                "Found #2 printer <LPTENUM\\TolvarQZ_2009F8E\\TolvarQZ_2009F8EUSB&VID_1A2B&PID_00021&3USB&ROOT_HUB> "
                "configured"),
      trace_.end())
      << "both printers counted, the one named in lower case too";
  EXPECT_EQ(Diff(before, TakeSnapshot()), Lines{});
  EXPECT_EQ(Files(root_.path()), files);
}

TEST_F(Uninstall, NoToTheWarningRemovesBothPrintersAndNothingElse) {
  Import(kTwoPrinters);
  WriteFiles();
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  // Answers: go ahead, do not cancel at the printer warning, and no restart.
  EXPECT_TRUE(Run({"yes", "no", "no"}));
  EXPECT_EQ(Boxes(), (Lines{"BOX USB Driver Deletion yes", "BOX Confirmation no", "BOX Restart no"}));
  EXPECT_EQ(Sorted(Diff(before, TakeSnapshot())), Sorted(ExpectedRemoval()));
  EXPECT_EQ(Minus(files, Files(root_.path())), kRemovedFiles);
  EXPECT_EQ(Minus(Files(root_.path()), files), std::set<std::string>{}) << "nothing added";
  // Declining the restart offer records no exit-Windows request.
  EXPECT_TRUE(platform::ListExitWindowsRequests().empty()) << "no restart on No";
  // The OEM-name entries are only found, never deleted.
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), " Found field <C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF>"),
            trace_.end());
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), " Found field <C:\\WINDOWS\\INF\\OTHER\\TolvarQVD1.INF>"),
            trace_.end());
}

// A program run to its end; its exit code.
int Tool(const char* program, const Lines& args) {
  testsupport::Child child(program, args);
  std::string line;
  while (child.ReadLine(&line)) {
  }
  return child.Wait();
}

// Only under HKEY_LOCAL_MACHINE. True when the key opens.
bool KeyExists(const std::string& path) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_READ, &key) != 0) {
    return false;
  }
  platform::RegCloseKey(key);
  return true;
}

// Reads at most 255 bytes, so the zeroed last byte always ends the text. "" when the key or value
// is missing, or the value does not fit.
std::string StringValue(const std::string& path, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_READ, &key) != 0) return "";
  char data[256] = {};
  uint32_t type = 0, size = sizeof data - 1;
  const bool ok = platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size) == 0;
  platform::RegCloseKey(key);
  return ok ? std::string(data) : "";
}

// The layout of the real pieces: `qzinstall package`, two printers' driver
// nodes from `qzinstall device` (the build's vendor, product 0001 on bus
// path 1-2 and product 0002 on 1-3), and the first printer plugged into a
// kernel host's bus, where usbbidi assigns USBPRN01 and makes its printer
// node; the second is never plugged. The host is stopped at the end.
class UninstallRealLayout : public Uninstall {
 protected:
  // Stops the kernel host if a test left it running, before the base teardown releases the hooks
  // and the script.
  void TearDown() override {
    if (hostRuns_) {
      EXPECT_EQ(Tool(QZROOT_PATH, {"kernel", "stop"}), 0);
    }
    Uninstall::TearDown();
  }
  // For a vendor ID of 0x1A2B, id_ becomes "VID_1A2B&PID_0001" and vid becomes "1A2B", the four
  // characters after "VID_". The package and both driver nodes are installed before the host
  // starts.
  void Install(bool keepPlugged) {
    std::snprintf(id_, sizeof id_, "VID_%04X&PID_0001", QZ_USB_VENDOR_ID);
    std::snprintf(id2_, sizeof id2_, "VID_%04X&PID_0002", QZ_USB_VENDOR_ID);
    const std::string vid = std::string(id_).substr(4, 4);
    ASSERT_EQ(Tool(QZINSTALL_PATH, {"package"}), 0);
    ASSERT_EQ(Tool(QZINSTALL_PATH, {"device", "--vid", vid, "--pid", "1", "--bus-path", "1-2"}), 0);
    ASSERT_EQ(Tool(QZINSTALL_PATH, {"device", "--vid", vid, "--pid", "2", "--bus-path", "1-3"}), 0);
    ASSERT_EQ(Tool(QZROOT_PATH, {"kernel", "start"}), 0);
    // Set right after the start, so TearDown stops the host even if a later ASSERT ends Install
    // early.
    hostRuns_ = true;
    ASSERT_EQ(Tool(QZROOT_PATH, {"usb", "plug", "qz", "--bus-path", "1-2"}), 0);
    // The printer node comes from the enumerator, a moment after the plug:
    // the layout is complete once its set-up has written the node's
    // "DeviceDesc" and the running-device mirror names it with its parent.
    const std::string instance = std::string("Enum\\USB\\") + id_ + "\\1&2USB&ROOT_HUB";
    // Polls for up to 20 s in 20 ms steps. child_ is rebuilt each round from the current
    // idPrinterPNP. For an identifier P it reads LPTENUM\P\PUSB&VID_….&PID_00011&2USB&ROOT_HUB,
    // with the instance name appended straight after the ID.
    const uint32_t start = platform::GetTickCount();
    for (;;) {
      pnp_ = StringValue(instance, "idPrinterPNP");
      child_ = "LPTENUM\\" + pnp_ + "\\" + pnp_ + "USB&" + id_ + "1&2USB&ROOT_HUB";
      if (!pnp_.empty() && !StringValue("Enum\\" + child_, "DeviceDesc").empty() && Mirrored(child_)) break;
      // Unsigned subtraction keeps the elapsed time right across a tick-count wrap.
      ASSERT_LT(platform::GetTickCount() - start, 20000u) << "no printer node";
      platform::Sleep(20);
    }
    // Unplugs and stops the host, so no running device names the printer and the removal's check
    // passes.
    if (!keepPlugged) {
      ASSERT_EQ(Tool(QZROOT_PATH, {"usb", "unplug", "1-2"}), 0);
      ASSERT_EQ(Tool(QZROOT_PATH, {"kernel", "stop"}), 0);
      hostRuns_ = false;
    }
  }
  // True when an entry of HKEY_DYN_DATA "Config Manager\Enum" has the
  // device ID as its "HardWareKey" and has its "Parent".
  static bool Mirrored(const std::string& deviceId) {
    // Enumerates the running-device entries until the enumeration fails, which ends the list.
    // Entries that cannot be opened are skipped. HardWareKey must equal the ID exactly, case
    // included. Parent only has to exist, in at most 4 bytes.
    platform::HKEY list = nullptr;
    if (platform::RegOpenKeyExA(platform::HKEY_DYN_DATA, "Config Manager\\Enum", 0, platform::KEY_READ, &list) != 0) {
      return false;
    }
    bool found = false;
    for (uint32_t i = 0; !found; ++i) {
      char name[64];
      uint32_t size = sizeof name;
      if (platform::RegEnumKeyExA(list, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
      platform::HKEY node = nullptr;
      if (platform::RegOpenKeyExA(list, name, 0, platform::KEY_READ, &node) != 0) continue;
      char hardware[256] = {};
      uint8_t parent[4];
      uint32_t type = 0, hsize = sizeof hardware - 1, psize = sizeof parent;
      found = platform::RegQueryValueExA(node, "HardWareKey", nullptr, &type, reinterpret_cast<uint8_t*>(hardware),
                                         &hsize) == 0 &&
              deviceId == hardware && platform::RegQueryValueExA(node, "Parent", nullptr, &type, parent, &psize) == 0;
      platform::RegCloseKey(node);
    }
    platform::RegCloseKey(list);
    return found;
  }
  // The two device IDs Install builds from the build's vendor ID.
  char id_[32] = {};
  char id2_[32] = {};
  // The printer identifier the enumerator gave, and the printer node's path under Enum, both
  // filled by Install's poll.
  std::string pnp_, child_;
  bool hostRuns_ = false;
};

TEST_F(UninstallRealLayout, APluggedPrinterRefusesAndNothingChanges) {
  Install(true);
  // The layout is as expected only if the first driver node is 0000 and usbbidi named its port
  // USBPRN01.
  ASSERT_EQ(StringValue("System\\CurrentControlSet\\Services\\Class\\USB\\0000", "FriendlyName"), "USBPRN01");
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  EXPECT_FALSE(Run({"yes", "ok"}));
  EXPECT_EQ(Boxes(), (Lines{"BOX USB Driver Deletion yes", "BOX Confirmation ok"}));
  // The plugged printer is found through the running-device mirror, so the run refuses before any
  // change.
  EXPECT_NE(std::find(trace_.begin(), trace_.end(),
                      std::string("Found #1 device <USB\\") + id_ + "\\1&2USB&ROOT_HUB> in dynamic data"),
            trace_.end());
  EXPECT_EQ(Diff(before, TakeSnapshot()), Lines{});
  EXPECT_EQ(Files(root_.path()), files);
}

TEST_F(UninstallRealLayout, AfterTheUnplugNoToTheWarningRemovesThePackage) {
  Install(false);
  const Snapshot before = TakeSnapshot();
  const auto files = Files(root_.path());
  // Same answers as the two-printer removal, on the layout the real pieces left.
  EXPECT_TRUE(Run({"yes", "no", "no"}));
  EXPECT_EQ(Boxes(), (Lines{"BOX USB Driver Deletion yes", "BOX Confirmation no", "BOX Restart no"}));
  const std::string m = "HKEY_LOCAL_MACHINE\\";
  const std::string guid = "{6F2B1C40-8D3A-4E57-9A1C-3B5D7E9F0A12}";  // the USB layer's interface class
  // What the layout holds of the package, by hand: both driver nodes, the
  // plugged printer's device key (its instance, the last one, goes with
  // it), its printer node (named by the identifier the enumerator gave),
  // its device-interface class key, the assignment tree with the kit's key
  // above it, and the monitor's registration. The never-plugged printer's
  // instance key stays: its node names no "DeviceKey", and so its device
  // key is not empty either.
  EXPECT_EQ(Sorted(Diff(before, TakeSnapshot())),
            Sorted({
                "-[" + m + "Enum\\" + child_ + "]",
                "-[" + m + "Enum\\USB\\" + id_ + "]",
                "-[" + m + "Software\\Corvane]",  // "Software" as qzinstall made it first
                "-[" + m + "System\\CurrentControlSet\\Control\\DeviceClasses\\" + guid + "]",
                "-[" + m + "System\\CurrentControlSet\\Control\\Print\\Monitors\\BIDIPORT]",
                "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0000]",
                "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0001]",
            }));
  // The never-plugged printer's instance key is still there after the run.
  EXPECT_TRUE(KeyExists(std::string("Enum\\USB\\") + id2_ + "\\1&3USB&ROOT_HUB"));
  // Only the files the installer itself placed are present here; WriteFiles is not called.
  EXPECT_EQ(Minus(files, Files(root_.path())),
            (std::set<std::string>{"windows/system/BIDIPORT.DLL", "windows/system/USBBIDI.SYS",
                                   "windows/system/JOBHOOK.DLL", "windows/inf/other/TolvarQZUSBPRN.INF"}));
  EXPECT_EQ(Minus(Files(root_.path()), files), std::set<std::string>{}) << "nothing added";
  // qzinstall's OEM-name entry is the one the search finds.
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), " Found field <C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF>"),
            trace_.end());
}

// The exact flag and reserved words of the exit request are checked.
TEST_F(Uninstall, YesToTheRestartOfferRecordsTheRestart) {
  Import(kTwoPrinters);
  EXPECT_TRUE(Run({"yes", "no", "yes"}));
  const auto requests = platform::ListExitWindowsRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].flags, 3u);
  EXPECT_EQ(requests[0].reserved, 0xFFFFFFFFu);
}

TEST_F(Uninstall, AFileInUseIsLeftToTheRestart) {
  Import(kTwoPrinters);
  WriteFiles();
  // Keeps the file in use, so its delete is denied and the file is scheduled for the next start
  // instead.
  platform::FileInUse mark("C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS");
  ASSERT_TRUE(mark.held());
  EXPECT_TRUE(Run({"yes", "no", "yes"}));
  // The platform layer refuses the delayed move, so the rename line goes into WININIT.INI. With no
  // such file before, the header is appended and then the NUL= line.
  EXPECT_TRUE(fs::exists(root_.SystemDirectory() + "/USBBIDI.SYS"));
  EXPECT_EQ(Slurp(root_.path() + "/windows/WININIT.INI"), "[Rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS\r\n");
}

// After the first yes, the class key fails to open with result 2 and the run stops. No box
// follows, and pass 3 is never reached.
TEST_F(Uninstall, WithoutTheClassKeyItStopsWithoutAMessage) {
  EXPECT_FALSE(Run({"yes"}));
  Lines got;
  for (const auto& l : trace_) got.push_back(Shorten(l));
  EXPECT_EQ(got, (Lines{"BOX USB Driver Deletion yes",
                        " Opened key <System\\CurrentControlSet\\Services\\Class\\USB> looking for <USBBIDI.SYS> "
                        "result 2"}));
}

// One driver node with its device instance and nothing else: every step of
// the run, one debugger line each, in order.
const char kOneNode[] = R"(REGEDIT4
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0000]
"NTMPDriver"="USBBIDI.SYS"
"ProviderName"="Tolvar"
"ID"="VID_1A2B&PID_0001"
"FriendlyName"="USBPRN01"
"DeviceKey"="1&2USB&ROOT_HUB"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0001\1&2USB&ROOT_HUB]
"Driver"="USB\\0000"
[HKEY_LOCAL_MACHINE\Software\Other]
)";

// The node has a FriendlyName but no printer identifier or port key. Each step shows up as its one
// trace line, including the skipped and the failed ones.
TEST_F(Uninstall, TheTraceHasOneLinePerStep) {
  Import(kOneNode);
  EXPECT_TRUE(Run({"yes", "no"}));
  const std::string prob = " Opening key <System\\CurrentControlSet\\Control\\ASD\\Prob\\";
  // The OEM-name key is opened twice, once for each INF file name searched. It is absent here, so
  // the result is 2 both times.
  const std::string oem =
      " Opening key <Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name> result 2";
  const Lines expected = {
      "BOX USB Driver Deletion yes",
      " Opened key <System\\CurrentControlSet\\Services\\Class\\USB> looking for <USBBIDI.SYS> result 0",
      // the check pass
      " Enumerated subkey 0 <0000> result 0",
      " Opened Driver Node result 0",
      " Queried value <NTMPDriver>=<USBBIDI.SYS> result 0",
      " Queried value <ProviderName>=<Tolvar> result 0",
      " Queried value <ID>=<VID_1A2B&PID_0001> result 0",
      " Opened device type node <Enum\\USB\\VID_1A2B&PID_0001> result 0",
      " Queried value <FriendlyName>=<USBPRN01> result 0",
      " Queried value <DeviceKey>=<1&2USB&ROOT_HUB> result 0",
      " Queried value <ID>=<VID_1A2B&PID_0001> result 0",
      " Opened key <1&2USB&ROOT_HUB> result 0",
      " Queried value <idPrinterPNP>=<> result 2",
      " No <idPrinterPNP>, its steps skipped",
      " Opened key <Config Manager\\Enum> result 2",
      " Queried value <SymbolicName>=<> result 2",
      " Enumerated subkey 1 <> result 259",
      // the delete pass
      " Enumerated subkey 0 <0000> result 0",
      " Opened Driver Node result 0",
      " Queried value <NTMPDriver>=<USBBIDI.SYS> result 0",
      " Queried value <ID>=<VID_1A2B&PID_0001> result 0",
      " Opened device type node <Enum\\USB\\VID_1A2B&PID_0001> result 0",
      " Queried value <FriendlyName>=<USBPRN01> result 0",
      " Opening key <System\\CurrentControlSet\\Control\\Print\\Ports> result 2",
      " Queried value <DeviceKey>=<1&2USB&ROOT_HUB> result 0",
      " Queried value <ID>=<VID_1A2B&PID_0001> result 0",
      " Opened key <1&2USB&ROOT_HUB> result 0",
      " Queried value <idPrinterPNP>=<> result 2",
      " No <idPrinterPNP>, its steps skipped",
      prob + "{CF2524C0-29AE-11CF-97EA-00AA0034319D}> result 2",
      prob + "{9B4E7760-3196-11CF-97EA-00AA0034319D}> result 2",
      " Queried value <SymbolicName>=<> result 2",
      " Deleting subkey <1&2USB&ROOT_HUB> result 0",
      " Opening key <Enum\\USB> result 0",
      " Opening subkey <VID_1A2B&PID_0001> result 0",
      " Enumerated subkey 0 <> result 259",
      " Deleting subkey <VID_1A2B&PID_0001> result 0",
      " Deleting subkey <0000> result 0",
      " Enumerated subkey 0 <> result 259",
      "Removing reference to monitor <BIDIPORT>",
      " Opening key <System\\CurrentControlSet\\Control\\Print\\Monitors> result 2",
      // the kit's keys
      " Opening key <ENUM> result 0",
      " Opening subkey <LPTENUM> result 2",
      " Opening key <Software\\Quolt\\USB> result 2",
      " Opening key <Software\\Quolt> result 2",
      " Opening key <Software> result 0",
      " Opening subkey <Quolt> result 2",
      " Opening key <Software\\Corvane\\USB> result 2",
      " Opening key <Software\\Corvane> result 2",
      " Opening key <Software> result 0",
      " Opening subkey <Corvane> result 2",
      // the files
      " GetSystemDirectory <C:\\WINDOWS\\SYSTEM> result 17",
      " Deleting File <C:\\WINDOWS\\SYSTEM\\BIDIPORT.DLL> result 2",
      " Deleting File <C:\\WINDOWS\\SYSTEM\\USBBIDI.SYS> result 2",
      " Deleting File <C:\\WINDOWS\\SYSTEM\\JOBHOOK.DLL> result 2",
      " Queried value <OtherDevicePath>=<C:\\WINDOWS\\INF\\OTHER\\> result 0",
      oem,
      " Deleting File <C:\\WINDOWS\\INF\\OTHER\\TolvarQZUSBPRN.INF> result 3",
      oem,
      " Deleting File <C:\\WINDOWS\\INF\\QZUSBPRN.INF> result 3",
      "BOX Restart no",
  };
  Lines got;
  for (const auto& l : trace_) got.push_back(Shorten(l));
  EXPECT_EQ(got, expected);
}

// Takes each box's text and the five characters after " buttons=". All three boxes must be yes/no.
TEST_F(Uninstall, TheMessagesAreTheProgramsStrings) {
  Import(kTwoPrinters);
  EXPECT_TRUE(Run({"yes", "no", "no"}));
  Lines texts;
  for (const auto& l : trace_) {
    if (l.rfind("MessageBox ", 0) != 0) continue;
    const size_t t = l.find(" text=\"") + 7;
    texts.push_back(l.substr(t, l.find("\" buttons=") - t) + " / " + l.substr(l.find(" buttons=") + 9, 5));
  }
  EXPECT_EQ(texts, (Lines{
                       "All files and registries related to the Tolvar USB Printer will be removed.  Are you sure you "
                       "want to execute Uninstallation? / yesno",
                       "The [Printer] folder contains a Tolvar USB Printer that has not been removed.  Do you want to "
                       "cancel Uninstallation?  Click [No] to execute Uninstallation.  Note that if Uninstallation is "
                       "executed, a problem may occur in the operation of the Tolvar USB Printer. / yesno",
                       "You must restart Windows to complete Uninstallation processing. Do you want to restart Windows "
                       "now?  Click [No] to restart Windows later. / yesno",
                   }));
}

// Values that are missing, empty or too long never make a step touch
// another key: a path is never cut, an empty name never names its parent.
TEST_F(Uninstall, OddValuesSkipTheirStepsAndTouchNothingElse) {
  // "Enum\USB\" is 9 characters, so this ID makes a 389-character path, the length the skip line
  // reports.
  const std::string longId(380, 'I');
  const std::string longSymbolic = "\\\\?\\USB#X#{" + std::string(370, 'G') + "}";
  // What a cut path would have named.
  const std::string cutClass = std::string("System\\CurrentControlSet\\Control\\DeviceClasses\\{") +
                               std::string(382 - 49, 'G');
  std::string text = std::string(R"(REGEDIT4
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0000]
"NTMPDriver"="USBBIDI.SYS"
"ID"=")") + longId + R"("
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0001]
"NTMPDriver"="USBBIDI.SYS"
"ID"="VID_1A2B&PID_0003"
"FriendlyName"=""
"DeviceKey"=""
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0002]
"NTMPDriver"="USBBIDI.SYS"
"ID"="VID_1A2B&PID_0004"
"FriendlyName"="USBPRN04"
"DeviceKey"="1&5USB&ROOT_HUB"
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0003]
"NTMPDriver"="USBBIDI.SYS"
"ID"=""
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0003\1&4USB&ROOT_HUB]
"Driver"="USB\\0001"
[HKEY_LOCAL_MACHINE\Enum\USB\VID_1A2B&PID_0004\1&5USB&ROOT_HUB]
"SymbolicName"=")" + longSymbolic +
                     R"("
[HKEY_LOCAL_MACHINE\Enum\USB\X]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\LPT1:]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports\USBPRN04]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\DeviceClasses\{OTHER}]
[HKEY_LOCAL_MACHINE\)" +
                     cutClass + R"(]
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\ASD\Prob\{CF2524C0-29AE-11CF-97EA-00AA0034319D}]
"LONG"=hex:)";
  // A 400-byte value stands before the printer's problem value. The search must still reach and
  // delete the short value after it.
  for (int i = 0; i < 400; ++i) text += i == 0 ? "00" : ",00";
  text += "\n\"USB\\\\VID_1A2B&PID_0004\\\\1&5USB&ROOT_HUB\"=hex:01\n";
  Import(text.c_str());
  const Snapshot before = TakeSnapshot();
  EXPECT_TRUE(Run({"yes", "no"}));
  const std::string m = "HKEY_LOCAL_MACHINE\\";
  const Lines expected = {
      "-" + m +
          "System\\CurrentControlSet\\Control\\ASD\\Prob\\{CF2524C0-29AE-11CF-97EA-00AA0034319D} "
          "\"USB\\\\VID_1A2B&PID_0004\\\\1&5USB&ROOT_HUB\"=hex:01",
      "-[" + m + "Enum\\USB\\VID_1A2B&PID_0004]",
      "-[" + m + "System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN04]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0000]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0001]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0002]",
      "-[" + m + "System\\CurrentControlSet\\Services\\Class\\USB\\0003]",
  };
  EXPECT_EQ(Sorted(Diff(before, TakeSnapshot())), Sorted(expected))
      << "the value behind a long one is still found; the device of the empty DeviceKey, the ports, the "
         "Enum\\USB key and the key a cut path would name stay";
  for (const char* line :
       {" No <ID>, its steps skipped", " No <FriendlyName>, its steps skipped", " No <DeviceKey>, its steps skipped"}) {
    EXPECT_NE(std::find(trace_.begin(), trace_.end(), line), trace_.end()) << line;
  }
  // 9 + 380 = 389.
  EXPECT_NE(std::find(trace_.begin(), trace_.end(),
                      " Path of 389 characters does not fit, step skipped <Enum\\USB\\" + longId + ">"),
            trace_.end());
}

// The provider prefix "..\" is refused. Joined under INF\OTHER it would name INF\QZUSBPRN.INF a
// second time. The count of one shows only the plain step deleted that file, while the file in
// other/ stays.
TEST_F(Uninstall, AProviderPrefixThatCouldLeaveTheFolderIsNotUsed) {
  Import(R"(REGEDIT4
[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Class\USB\0000]
"NTMPDriver"="USBBIDI.SYS"
"ProviderName"="..\\"
)");
  Write("windows/inf/other/QZUSBPRN.INF", "kept");
  Write("windows/inf/QZUSBPRN.INF", "goes");
  EXPECT_TRUE(Run({"yes", "no"}));
  EXPECT_TRUE(fs::exists(root_.path() + "/windows/inf/other/QZUSBPRN.INF"));
  EXPECT_FALSE(fs::exists(root_.path() + "/windows/inf/QZUSBPRN.INF"));
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), " Provider prefix <..\\> not usable in a file name, step skipped"),
            trace_.end());
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), " Deleting File <C:\\WINDOWS\\INF\\QZUSBPRN.INF> result 0"), 1);
}

// With only-if-empty set, A is kept because it has subkey B. "Software\" has an empty last name
// and "Software" has no parent part, so neither deletes anything. Trailing line ends are cut
// before use, and without the flag A goes with its subtree. Software itself must still open.
TEST_F(Uninstall, OnlyIfEmptyLeavesAKeyWithSubKeysAndAPathWithoutANameDeletesNothing) {
  Import("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n[HKEY_LOCAL_MACHINE\\Software\\C]\n");
  EXPECT_FALSE(uninst::DeleteRegistryKey("Software\\A", true));
  EXPECT_FALSE(uninst::DeleteRegistryKey("Software\\", false));
  EXPECT_FALSE(uninst::DeleteRegistryKey("Software", false));
  EXPECT_TRUE(uninst::DeleteRegistryKey("Software\\C\r\n", true)) << "line ends are cut off";
  EXPECT_TRUE(uninst::DeleteRegistryKey("Software\\A", false));
  platform::HKEY key = nullptr;
  EXPECT_EQ(platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, "Software", 0, platform::KEY_READ, &key), 0);
  platform::RegCloseKey(key);
}

// With length 16, "c:\windows\inf\" is only 15 characters, so its terminator is compared against
// the name's "X" and fails. "…\XYZ.INF" matches in its first 16 characters, case ignored. With
// room, the name is copied out and the value kept. The 4-byte buffer counts as no room: in pass 2
// the value is deleted, so the last search finds nothing.
TEST_F(Uninstall, AValueSearchCopiesTheNameOutWhenGivenRoom) {
  Import("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\V]\n\"C:\\\\WINDOWS\\\\INF\\\\X.INF\"=\"x\"\n");
  uninst::Run run;
  run.pass = 2;
  char name[64] = {};
  EXPECT_FALSE(uninst::DeleteMatchingValue(run, "c:\\windows\\inf\\", 16, "Software\\V", name, sizeof name))
      << "a text shorter than the length compares its end too";
  EXPECT_TRUE(uninst::DeleteMatchingValue(run, "c:\\windows\\inf\\XYZ.INF", 16, "Software\\V", name, sizeof name))
      << "the directory and one character more";
  EXPECT_STREQ(name, "C:\\WINDOWS\\INF\\X.INF");
  char small[4] = {};
  EXPECT_TRUE(uninst::DeleteMatchingValue(run, "C:\\WINDOWS\\INF\\X.INF", 21, "Software\\V", small, sizeof small));
  EXPECT_FALSE(uninst::DeleteMatchingValue(run, "C:\\WINDOWS\\INF\\X.INF", 21, "Software\\V", nullptr, 0))
      << "no room: deleted in the delete pass, so gone now";
}

}  // namespace
