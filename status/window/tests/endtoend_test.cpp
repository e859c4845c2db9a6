// inkwatch end to end in real processes, in fresh roots on the scaled clock:
// the real portcourier and statcore (by its own rules), printers served from
// this process with the preset profiles, the scripted language monitor
// qzlangmon, and the window read through its control socket as `qzroot ui`
// reads it; on the bus, presets
// plugged into the kernel host and served by usbbidi. Expected texts are
// worked by hand from statcore's rules table (outside/statcore/RULES.md),
// uiparts' strings and the window's ink-state rules.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "outside/printersim/host.h"
#include "outside/printersim/profile.h"
#include "outside/printersim/tests/capture.h"
#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/spooler.h"
#include "platform/ui/controlsocket.h"
#include "platform/windowcore.h"
#include "status/shared/slotnames.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;
using testsupport::CommandOutput;
using testsupport::RealSeconds;

// qzroot in real time: its wait for the program's answer must not shrink
// with the scaled clock the programs run on.
std::string Qzroot(const std::string& args) {
  return CommandOutput(std::string("env -u QZ_TIME_SCALE ") + QZROOT_PATH + " " + args + " 2>&1");
}
// The window's answer to a control command, as `qzroot ui INKWATCH.EXE`
// gives it, asked from this process through the same call: the tests poll
// the window every 100 ms, and a sanitized qzroot's start per poll cost more
// than the polling itself.
std::string Ui(const std::string& verb) {
  const std::vector<pid_t> found = runtime::LiveProcessesRunning("INKWATCH.EXE");
  if (found.size() != 1) return "qzroot: " + std::to_string(found.size()) + " processes run INKWATCH.EXE\n";
  std::string answer, error;
  if (!ui::SendUiCommand(static_cast<uint32_t>(found[0]), verb, &answer, &error)) return "qzroot: " + error + "\n";
  return answer;
}

// The text of the control with the id in a scene dump (as the dump writes
// it, line breaks as \r and \n); "(none)" when no shown control has it.
std::string TextOf(const std::string& dump, int id) {
  std::istringstream in(dump);
  const std::string tag = " id=" + std::to_string(id) + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.find(tag) == std::string::npos || line.find(" visible=1") == std::string::npos) continue;
    const size_t start = line.find(" text=\"");
    const size_t end = line.find("\" visible=");
    if (start != std::string::npos && end != std::string::npos) return line.substr(start + 7, end - start - 7);
  }
  return "(none)";
}

// The printer menu item's id of a port in a dump; 0 when none.
int MenuIdOf(const std::string& dump, const std::string& port) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("item id=");
    if (at == std::string::npos || line.find("text=\"" + port + "\"") == std::string::npos) continue;
    return std::atoi(line.c_str() + at + 8);
  }
  return 0;
}

std::string ReadFile(const std::string& path) { return statustest::ReadAll(path); }

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.LinkBuild();
    unsetenv("QZ_STATCORE_SCRIPT");  // statcore's own rules
    Env("QZ_STATCORE_LOG", root_.File("statcore.log"));
    Env("QZ_UI", "none");
  }
  void TearDown() override {
    // inkwatch closed as a user closes it; portcourier ends a second after
    // its last watch stopped.
    if (inkwatch_ != nullptr && WaitForSingleObject(inkwatch_, 0) != WAIT_OBJECT_0) {
      Ui("close");
      EXPECT_EQ(StatusRoot::ExitCode(inkwatch_, RealSeconds(60)), 0);
    }
    EXPECT_TRUE(CourierGone()) << "portcourier still runs";
    EndLeftovers();
    host_.Stop();
    for (const char* name : {"QZ_STATCORE_LOG", "QZ_UI"}) unsetenv(name);
  }
  static void Env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // A spooler printer with bidirectional support on the port.
  void Printer(const std::string& name, const std::string& port, const std::string& driver) {
    root_.Import("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\" + name +
                 "]\n\"Name\"=\"" + name + "\"\n\"Port\"=\"" + port + "\"\n\"Printer Driver\"=\"" + driver +
                 "\"\n\"Attributes\"=dword:00000800\n\n");
  }
  // Serves the port (without its ":") with a preset profile.
  void Serve(const std::string& device, const std::string& preset) {
    printersim::PrinterProfile p;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile(ReadFile(std::string(QZ_PROFILE_DIR) + "/" + preset + ".profile"), &p, &error))
        << preset << ": " << error;
    ASSERT_TRUE(host_.AddPrinter(device, p, &error)) << error;
  }
  // inkwatch with a full request; a later one hands its request over.
  void Show(const std::string& port, const std::string& driver, const std::string& printer) {
    HANDLE p = root_.Start("INKWATCH.EXE", " " + port + ";" + driver + ";" + printer + ";");
    if (inkwatch_ == nullptr) {
      inkwatch_ = p;
      ASSERT_NE(DumpWith("Status Monitor Display Class"), "") << "no status window";
    } else {
      EXPECT_EQ(StatusRoot::ExitCode(p, RealSeconds(60)), 0) << "the second start hands over";
    }
  }
  // The window's dump once it holds `part` (bounded, `ms` of the platform
  // clock; by default two minutes of real time).
  static std::string DumpWith(const std::string& part, uint32_t ms = RealSeconds(120)) {
    const uint32_t start = GetTickCount();
    for (;;) {
      std::string d = Ui("dump");
      if (d.find(part) != std::string::npos) return d;
      if (GetTickCount() - start >= ms) return "";
      Sleep(100);
    }
  }
  // The pids of what runs from this root's system directory.
  std::vector<pid_t> RunningFromRoot() {
    const std::string prefix = root_.path() + "/";
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "cmdline", std::ios::binary);
      std::string argv0;
      std::getline(in, argv0, '\0');
      if (argv0.rfind(prefix, 0) == 0) out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
  }
  // Waits (bounded) for the root's programs to end by themselves; what is
  // still running then (after a failed test: inkwatch, or the portcourier it
  // started) is a failure and is ended by its pid.
  void EndLeftovers() {
    const uint32_t start = GetTickCount();
    while (!RunningFromRoot().empty() && GetTickCount() - start < RealSeconds(60)) Sleep(100);
    for (int round = 0; round < 100; ++round) {
      const std::vector<pid_t> left = RunningFromRoot();
      if (left.empty()) return;
      for (pid_t pid : left) {
        if (round == 0) ADD_FAILURE() << "left running: process " << pid << " " << Describe(pid);
        kill(pid, SIGKILL);
      }
      Sleep(100);
    }
  }
  // A process's program, state and parent, from /proc, for a failure report.
  static std::string Describe(pid_t pid) {
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmd, argv0, '\0');
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return argv0.substr(argv0.rfind('/') + 1) + " (state and parent: " +
           (close == std::string::npos
                ? line
                : line.substr(close + 2, line.find(' ', line.find(' ', close + 2) + 1) - close - 2)) +
           ")";
  }
  static bool CourierGone() {
    const uint32_t start = GetTickCount();
    for (;;) {
      if (FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle) == nullptr) return true;
      if (GetTickCount() - start >= RealSeconds(60)) return false;
      Sleep(100);
    }
  }
  size_t StatcoreLines(const std::string& part) { return CountContaining(Lines(root_.File("statcore.log")), part); }
  // The status texts (records of code 4096) statcore was given for a port.
  size_t StatusTexts(const std::string& port) {
    size_t n = 0;
    for (const std::string& l : Lines(root_.File("statcore.log"))) {
      const size_t at = l.find("StatusAnalysis record=");
      n += at != std::string::npos && l.compare(at + 26, 4, "0010") == 0 &&
                   l.find("pair=\"" + port + "\"") != std::string::npos
               ? 1
               : 0;
    }
    return n;
  }

  StatusRoot root_{"inkwatch-e2e"};
  testsupport::ScaledClock clock_;
  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"qzprinter", capture_.log()};
  HANDLE inkwatch_ = nullptr;
};

// ---- a lost portcourier ----

class LostCourier : public EndToEnd {
 protected:
  // LPT1: shown and ready; then portcourier killed (its program gone from
  // the system directory first, when asked), and its window gone.
  void ShowThenKillCourier(bool removeProgram = false) {
    Printer("P", "LPT1:", "Tolvar KV7");
    ASSERT_NO_FATAL_FAILURE(Serve("LPT1", "kv7-ready"));
    ASSERT_NO_FATAL_FAILURE(Show("LPT1:", "Tolvar KV7", "P"));
    ASSERT_NE(DumpWith("text=\"Ready.\""), "");
    first_ = FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle);
    ASSERT_NE(first_, nullptr);
    if (removeProgram) root_.Remove("PORTCOURIER.EXE");
    uint32_t pid = 0;
    GetWindowThreadProcessId(first_, &pid);
    ASSERT_NE(pid, 0u);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    for (int i = 0; i < 600 && FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle) == first_;
         ++i) {
      Sleep(100);
    }
    ASSERT_NE(FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle), first_);
  }
  int Opens() {
    int n = 0;
    for (const std::string& e : capture_.Events()) n += e == "LPT1 open" ? 1 : 0;
    return n;
  }
  HWND first_ = nullptr;
  // These cases are all process starts, which do not run faster with the
  // clock: on the tenth-speed clock inkwatch's 3 s wait for a started
  // portcourier's answer is 0.3 s of real time, which a loaded machine went
  // past, and most likely inkwatch then started portcourier again beside
  // the first (one outlived the test under load). The programs here run on
  // the real clock.
  testsupport::ScaledClock realTime_{"1"};
};

TEST_F(LostCourier, InkwatchStartsItAgainAndTheWatchGoesOn) {
  ASSERT_NO_FATAL_FAILURE(ShowThenKillCourier());
  const int opens = Opens();
  HWND now = nullptr;
  for (int i = 0; i < 1200; ++i) {
    now = FindWindowA(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle);
    if (now != nullptr && now != first_ && Opens() > opens) break;
    Sleep(100);
  }
  EXPECT_NE(now, nullptr) << "no portcourier again";
  EXPECT_NE(now, first_);
  EXPECT_GT(Opens(), opens) << "the printer is polled again";
  EXPECT_NE(DumpWith("text=\"Ready.\"", 300000), "");
}

TEST_F(LostCourier, OneThatCannotStartLeavesThePrinterNotAnswering) {
  ASSERT_NO_FATAL_FAILURE(ShowThenKillCourier(true));
  EXPECT_NE(DumpWith("text=\"The printer is not answering.\"", 300000), "");
}

// ---- the presets: each state on the status page and the ink page ----

struct Model {
  const char* mdl;
  int kind;             // layout kind
  const char* carts;    // CHD of the presets, in slot order
  const char* outInks;  // the inks DOC of inks-out puts out
  // The ink page's warning text (escaped as the dump shows it) for ready,
  // ink-low, inks-out, no-cartridge and error; null for a model without
  // an ink page.
  std::array<const char*, 5> inkPage;
};

// Worked by hand from the catalogue (models.cat), the ink mask rule and the
// model's ink handler:
// - KG5 (kind 2, gray-and-black): slot 0 colour, slot 1 black; DWS 1523
//   (gray) is the mask 0x100, packed into tank slot 1, so gray wide is low;
//   DOC's 1623 and 1600 put gray and black out, appended in the handler's
//   order gray, black.
// - KS1 (kind 3, group S and T, six tanks with the photo cartridge): DWS
//   1500 (black) is 0x1 into tank slot 1, black narrow low; DOC's 1600 and
//   1621: black and photo cyan out.
// - KV7 (kind 4, the large-tank model, cartridge levels; LargeInkTank
//   absent is 0): DWS 1500 sets cartridge slot A to 1, black low; the black
//   cartridge shows low states only, so black out (in the mask too) reads
//   low, and cyan has no tank of its own.
const char kFine[] = "All inks are fine.";
const char kNoCart[] = "No cartridge is installed.";
constexpr Model kModels[] = {
    {"KP1", 0, "CL,BK", "K,C", {}},
    {"KG5",
     2,
     "CL,BK",
     "G,K",
     {kFine, "These inks are low:\\r\\nGray\\r\\n", "These inks are out:\\r\\nGray\\r\\nBlack\\r\\n\\r\\n", kNoCart,
      kFine}},
    {"KS1",
     3,
     "PB",
     "K,PC",
     {kFine, "These inks are low:\\r\\nBlack\\r\\n", "These inks are out:\\r\\nBlack\\r\\nPhoto Cyan\\r\\n\\r\\n",
      kNoCart, kFine}},
    {"KV7",
     4,
     "BK,CL",
     "K,C",
     {kFine, "These inks are low:\\r\\nBlack\\r\\n", "These inks are low:\\r\\nBlack\\r\\n", kNoCart, kFine}},
    {"KB1", 1, "BK,CL", "K,C", {}},
};
void PrintTo(const Model& m, std::ostream* os) { *os << m.mdl; }

constexpr const char* kStates[] = {"ready", "ink-low", "inks-out", "no-cartridge", "error"};

// statcore's rules: cartridge codes to kinds, kinds to uiparts' texts, inks
// to names.
std::string CartridgeText(const std::string& code) {
  const std::map<std::string, std::string> text = {
      {"BK", "Black cartridge"}, {"CL", "Colour cartridge"}, {"PB", "Photo cartridge"}};
  auto it = text.find(code);
  return it != text.end() ? it->second : "No cartridge";
}
std::string InkNames(const std::string& letters) {
  const std::map<std::string, std::string> name = {{"K", "Black"},         {"C", "Cyan"}, {"M", "Magenta"},
                                                   {"Y", "Yellow"},        {"G", "Gray"}, {"PC", "Photo Cyan"},
                                                   {"PM", "Photo Magenta"}};
  std::string out;
  std::istringstream in(letters);
  for (std::string l; std::getline(in, l, ',');) out += (out.empty() ? "" : ", ") + name.at(l);
  return "(" + out + ")";
}
// statcore's text for an ink that runs low, by where the model's window
// shows the ink: its Ink page (kinds 2 to 4), the Ink frame of its status
// page (kind 0) or nowhere (kind 1).
std::string InkLowText(int kind) {
  return kind == 0   ? "Ink is low. The Ink frame below shows which."
         : kind == 1 ? "Ink is low."
                     : "Ink is low. The Ink page names it.";
}
// The ink-state pictures the status page's tank places (1202 to 1207)
// drew in their last paint, by place: each paints its mask (1066) and
// then its picture.
std::map<int, int> InkFramePictures(const std::string& dump) {
  std::map<int, int> out;
  std::istringstream in(dump);
  int place = 0;
  for (std::string line; std::getline(in, line);) {
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    const size_t at = line.find(" id=");
    const int id = at != std::string::npos ? std::atoi(line.c_str() + at + 4) : 0;
    if (line.rfind("window ", 0) == 0) {
      place = id >= 1202 && id <= 1207 ? id : 0;
    } else if (place != 0 && line.rfind("paint ", 0) == 0 && id != 1066) {
      out[place] = id;
    }
  }
  return out;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}
std::vector<std::string> Codes(const std::string& carts) {
  std::vector<std::string> out;
  std::istringstream in(carts);
  for (std::string c; std::getline(in, c, ',');) out.push_back(c);
  return out;
}

// The state of preset kStates[i] of the model, served on `port`, shown by
// the window: the status page's text, printer line and cartridges, and the
// ink page's warning text.
class PresetCheck : public EndToEnd {
 protected:
  void ExpectShown(const Model& m, int i, const std::string& port, const std::string& printer) {
    const std::string state = kStates[i];
    SCOPED_TRACE(std::string(m.mdl) + " " + state + " on " + port);
    const std::vector<std::string> carts = Codes(m.carts);
    const int id = MenuIdOf(DumpWith("text=\"" + port + "\""), port);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Ui("command " + std::to_string(id)), "ok\n");
    // The window keeps the ink information flag of the current port only:
    // wait for a status text of the port while it is shown (on a busy
    // machine the round trip through portcourier, the port and statcore
    // takes seconds of real time: the bound is a minute of it).
    const size_t seen = StatusTexts(port);
    for (const uint32_t start = GetTickCount();
         StatusTexts(port) == seen && GetTickCount() - start < RealSeconds(60);) {
      Sleep(100);
    }
    ASSERT_GT(StatusTexts(port), seen) << "no status text for " << port;
    // The status page: statcore's record text and the slot-0 cartridge.
    const std::string text = state == "ready" || state == "no-cartridge" ? "Ready."
                             : state == "ink-low"                        ? InkLowText(m.kind)
                             : state == "inks-out"                       ? "Ink is out: " + InkNames(m.outInks)
                                                                         : "Printer error [   2]";
    const std::string dump = DumpWith("text=\"" + text + "\"", RealSeconds(60));
    ASSERT_NE(dump, "") << "the status page never showed \"" << text << "\"";
    std::string printerLine = printer;
    printerLine += " - ";
    printerLine += port;
    EXPECT_EQ(TextOf(dump, 1178), printerLine);
    const bool twoSlots = m.kind == 0 || m.kind == 2;
    const std::string slot0 = state == "no-cartridge" ? "No cartridge" : CartridgeText(carts[0]);
    EXPECT_EQ(TextOf(dump, twoSlots ? 1188 : 1187), slot0);
    if (twoSlots) {
      EXPECT_EQ(TextOf(dump, 1191), state == "no-cartridge" ? "No cartridge" : CartridgeText(carts[1]));
    }
    // The photo printers' Ink frame (kind 0, no ink page): the ink-state
    // picture of each low or out ink, over mask 1066, in the tank slots of
    // its page (the colour inks in 1202 to 1204, the others in 1205 to
    // 1207): black low (0x1) is 1054 in 1205; black and cyan out add cyan
    // (0x20), 1061 in 1202. The pictures paint after the text shows: a
    // bounded wait.
    if (m.kind == 0) {
      const std::map<int, int> want = state == "ink-low"    ? std::map<int, int>{{1205, 1054}}
                                      : state == "inks-out" ? std::map<int, int>{{1202, 1061}, {1205, 1054}}
                                                            : std::map<int, int>{};
      std::map<int, int> shown;
      for (const uint32_t start = GetTickCount(); GetTickCount() - start < RealSeconds(60); Sleep(100)) {
        shown = InkFramePictures(Ui("dump"));
        if (shown == want) break;
      }
      EXPECT_EQ(shown, want);
    }
    // The ink page.
    if (m.inkPage[i] != nullptr) {
      EXPECT_EQ(Ui("tab 2"), "ok\n");
      // The warning box writes its text when it paints. A change of the
      // port's ink page flag that comes in meanwhile puts the window back on
      // the first tab (and may take the ink tab away for a moment): the ink
      // tab is then chosen again.
      std::string warning;
      for (const uint32_t start = GetTickCount(); GetTickCount() - start < RealSeconds(60);) {
        const std::string dump = Ui("dump");
        if (dump.find("current=2") == std::string::npos) {
          Ui("tab 2");
        } else {
          warning = TextOf(dump, 1173);
          if (warning != "" && warning != "(none)") break;
        }
        Sleep(100);
      }
      EXPECT_EQ(warning, m.inkPage[i]);
      EXPECT_EQ(Ui("tab 0"), "ok\n");
    }
  }
};

class Presets : public PresetCheck, public ::testing::WithParamInterface<Model> {};

TEST_P(Presets, EachStateShowsOnTheStatusPageAndTheInkPageOfAParallelPort) {
  const Model& m = GetParam();
  const std::string driver = std::string("Tolvar ") + m.mdl;
  // One printer per state, on LPT1 to LPT5, all shown by one inkwatch.
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    Printer("P" + n, "LPT" + n + ":", driver);
    ASSERT_NO_FATAL_FAILURE(Serve("LPT" + n, Lower(m.mdl) + "-" + kStates[i]));
  }
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    ASSERT_NO_FATAL_FAILURE(Show("LPT" + n + ":", driver, "P" + n));
  }
  for (int i = 0; i < 5; ++i) {
    // (the names built in steps: g++ 12 -O2 warns falsely of "P" + std::string)
    const std::string n = std::to_string(i + 1);
    std::string printer = "P";
    printer += n;
    ASSERT_NO_FATAL_FAILURE(ExpectShown(m, i, "LPT" + n + ":", printer));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayoutKind, Presets, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.mdl); });

// ---- the same presets on the bus ----

// A preset of a model whose watch flags allow USB ports (KB1's do not),
// plugged into the kernel host's bus and served by usbbidi on USBPRN01.
struct BusCase {
  int model;  // index into kModels
  int state;  // index into kStates
};
void PrintTo(const BusCase& c, std::ostream* os) { *os << kModels[c.model].mdl << "-" << kStates[c.state]; }

class BusPresets : public PresetCheck, public ::testing::WithParamInterface<BusCase> {
 protected:
  void TearDown() override {
    PresetCheck::TearDown();  // inkwatch and portcourier end first
    if (kernel_) {
      if (plugged_) Qzroot("usb unplug 1-1");
      const std::string out = Qzroot("kernel stop");
      EXPECT_NE(out.find("kernel stopped"), std::string::npos) << out;
    }
  }
  // The package, the printer's driver node bound to bus path 1-1, the
  // kernel host, and the preset plugged there; waits (bounded) until
  // usbbidi has given it the port USBPRN01.
  void Plug(const std::string& mdl, const std::string& preset) {
    std::string out = CommandOutput(std::string(QZ_QZINSTALL_PATH) + " package 2>&1; echo rc=$?");
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    char vid[8];
    std::snprintf(vid, sizeof vid, "%04x", QZ_USB_VENDOR_ID);
    out = CommandOutput(std::string(QZ_QZINSTALL_PATH) + " device --vid " + vid +
                        " --pid 0001 --bus-path 1-1 --desc \"Tolvar " + mdl + "\" 2>&1");
    ASSERT_NE(out.find("bound to"), std::string::npos) << out;
    out = Qzroot("kernel start");
    ASSERT_NE(out.find("kernel started"), std::string::npos) << out;
    kernel_ = true;
    out = Qzroot("usb plug " + preset + " --bus-path 1-1");
    ASSERT_NE(out.find("plugged"), std::string::npos) << out;
    plugged_ = true;
    const uint32_t start = GetTickCount();
    while (Qzroot("reg export \"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\"")
               .find("\"FriendlyName\"=\"USBPRN01\"") == std::string::npos) {
      ASSERT_LT(GetTickCount() - start, RealSeconds(60)) << "the plugged printer got no port";
      Sleep(100);
    }
  }
  bool kernel_ = false;
  bool plugged_ = false;
};

TEST_P(BusPresets, TheStateShowsOnTheStatusPageAndTheInkPageOfTheUsbPort) {
  const Model& m = kModels[GetParam().model];
  const int i = GetParam().state;
  const std::string driver = std::string("Tolvar ") + m.mdl;
  Printer("P1", "USBPRN01", driver);
  ASSERT_NO_FATAL_FAILURE(Plug(m.mdl, Lower(m.mdl) + "-" + kStates[i]));
  ASSERT_NO_FATAL_FAILURE(Show("USBPRN01", driver, "P1"));
  ASSERT_NO_FATAL_FAILURE(ExpectShown(m, i, "USBPRN01", "P1"));
}

// Every preset of the models whose watch flags allow USB ports (KP1, KG5,
// KS1, KV7: the first four rows of kModels), in each of the five states.
constexpr BusCase kBusCases[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},
                                 {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
INSTANTIATE_TEST_SUITE_P(UsbLayoutKinds, BusPresets, ::testing::ValuesIn(kBusCases),
                         [](const ::testing::TestParamInfo<BusCase>& info) {
                           std::string name = std::string(kModels[info.param.model].mdl) + "_" +
                                              kStates[info.param.state];
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// ---- the language monitor ----

// qzlangmon running a script; its lines as they come.
class LanguageMonitor {
 public:
  LanguageMonitor(const std::string& root, const std::string& script) {
    const std::string file = root + "/lm.script";
    std::ofstream(file) << script;
    child_ = std::make_unique<testsupport::Child>(QZLANGMON_PATH, std::vector<std::string>{file});
  }
  // True once a line holds `text` (every line before it kept); false when
  // the script ended or a minute of real time passed first.
  bool Until(const std::string& text) {
    std::string line;
    while (child_->ReadLine(&line, RealSeconds(60))) {
      lines_.push_back(line);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int End() {
    std::string line;
    while (child_->ReadLine(&line, RealSeconds(60))) lines_.push_back(line);
    return child_->Wait(RealSeconds(60));
  }
  std::string Lines() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }
  size_t Count(const std::string& part) const { return CountContaining(lines_, part); }

 private:
  std::unique_ptr<testsupport::Child> child_;
  std::vector<std::string> lines_;
};

TEST_F(EndToEnd, TheLanguageMonitorStartsInkwatchWithAPortAlone) {
  // inkwatch answers on the port's smtolm, reports the job's port (statcore
  // hands its note over), and, with no port of its own, closes after the
  // job. (qzlangmon's waits: a minute of real time.)
  const std::string minute = std::to_string(RealSeconds(60));
  LanguageMonitor lm(root_.path(),
                     "inkwatch LPT1:\n"
                     "expect-sm SLOT_READY " +
                         minute +
                         "\n"
                         "tell LMJ_JOB_START LPT1: \"Tolvar KC1\"\n"
                         "expect-sm LMN_ANALYSIS_DATA_STOP " +
                         minute +
                         "\n"
                         "tell LMJ_PROGRESS LPT1: \"Tolvar KC1\" 50\n"
                         "tell LMJ_JOB_END LPT1: \"Tolvar KC1\"\n"
                         "wait-inkwatch " +
                         minute +
                         "\n"
                         "quiet-sm 1000\n");
  EXPECT_EQ(lm.End(), 0) << lm.Lines();
  EXPECT_EQ(lm.Count("inkwatch ended with exit code 0"), 1u) << lm.Lines();
  EXPECT_EQ(lm.Count("received LMN_ANALYSIS_DATA_STOP (513) size 16 data 7072696e74696e67"), 1u) << lm.Lines();
  EXPECT_EQ(StatcoreLines("StatusAnalysis record="), 3u) << "the job's three messages, no request of its own";
}

TEST_F(EndToEnd, APortOnlyStartWithoutItsResourceLibraryAnswersTheLanguageMonitorOnce) {
  root_.Remove("UIPARTS.DLL");
  const std::string minute = std::to_string(RealSeconds(60));
  LanguageMonitor lm(root_.path(),
                     "inkwatch USBPRN01\n"
                     "expect-sm SLOT_CANNOT_RUN " +
                         minute +
                         "\n"
                         "wait-inkwatch " +
                         minute +
                         "\n"
                         "quiet-sm 1000\n");
  EXPECT_EQ(lm.End(), 0) << lm.Lines();
  EXPECT_EQ(lm.Count("received SLOT_CANNOT_RUN (770) size 9"), 1u) << lm.Lines();
  EXPECT_EQ(lm.Count("inkwatch ended with exit code 0"), 1u);
  EXPECT_EQ(CountContaining(Lines(root_.path() + "/debug.log"), "MessageBox"), 0u) << "no box";
}

TEST_F(EndToEnd, AJobEndAfterAUsersCloseEndsInkwatchLeftWithTheJobsPortAlone) {
  // LPT1: watched; a job on a port the window does not watch reports that
  // port; the user's close stops LPT1: and hides the window; the job's end
  // then closes it.
  Printer("P", "LPT1:", "Tolvar KV7");
  ASSERT_NO_FATAL_FAILURE(Serve("LPT1", "kv7-ready"));
  ASSERT_NO_FATAL_FAILURE(Show("LPT1:", "Tolvar KV7", "P"));
  ASSERT_NE(DumpWith("text=\"Ready.\""), "");
  {
    LanguageMonitor lm(root_.path(),
                       "slots XYZ9:\n"
                       "tell LMJ_JOB_START XYZ9: \"Tolvar KC1\"\n"
                       "expect-sm LMN_ANALYSIS_DATA_STOP 60000\n");
    EXPECT_EQ(lm.End(), 0) << lm.Lines();
  }
  EXPECT_EQ(Ui("close"), "ok\n");
  auto hidden = [] {
    std::istringstream in(Ui("dump"));
    for (std::string line; std::getline(in, line);) {
      if (line.find("class=\"Status Monitor Display Class\"") != std::string::npos) {
        return line.find(" visible=0") != std::string::npos;
      }
    }
    return false;
  };
  bool isHidden = false;
  for (int i = 0; i < 600 && !(isHidden = hidden()); ++i) Sleep(100);
  ASSERT_TRUE(isHidden) << "the user's close hides the window";
  EXPECT_EQ(WaitForSingleObject(inkwatch_, 0), WAIT_TIMEOUT) << "hidden, not ended, while the job runs";
  {
    LanguageMonitor lm(root_.path(), "tell LMJ_JOB_END XYZ9: \"Tolvar KC1\"\n");
    EXPECT_EQ(lm.End(), 0) << lm.Lines();
  }
  EXPECT_EQ(StatusRoot::ExitCode(inkwatch_, 120000), 0) << "the job's end closes inkwatch";
}

TEST_F(EndToEnd, APlayedJobShowsTheGaugeItsCancelEndsItAndTheWatchRestarts) {
  Printer("P", "LPT1:", "Tolvar KV7");
  ASSERT_NO_FATAL_FAILURE(Serve("LPT1", "kv7-ready"));
  ASSERT_NO_FATAL_FAILURE(Show("LPT1:", "Tolvar KV7", "P"));
  ASSERT_NE(DumpWith("text=\"Ready.\""), "");
  const size_t shownBefore = StatcoreLines("StatusAnalysis record=0c024002");  // the port shown (576)
  EXPECT_EQ(shownBefore, 1u);

  // The job runs in steps of 10 % until its cancel notice comes.
  LanguageMonitor lm(root_.path(),
                     "slots LPT1:\n"
                     "job P LPT1: \"Tolvar KV7\"\n"
                     "progress 30 1\n"
                     "play 10 10000\n");
  ASSERT_TRUE(lm.Until("held LPT1:")) << lm.Lines();
  std::string dump = DumpWith("text=\"30%\"");
  ASSERT_NE(dump, "") << "no gauge at 30 %";
  EXPECT_EQ(TextOf(dump, 1181), "Printing.");
  EXPECT_EQ(ListSpoolJobs().size(), 1u);

  // The cancel button, then the dialog's OK.
  EXPECT_EQ(Ui("click 1199"), "ok\n");
  ASSERT_TRUE(lm.Until("received LMN_CANCEL_REQUEST")) << lm.Lines();
  ASSERT_NE(DumpWith(" id=1 "), "") << "no cancel dialog";
  EXPECT_EQ(Ui("click 1"), "ok\n");
  EXPECT_EQ(lm.End(), 0) << lm.Lines();
  EXPECT_EQ(lm.Count("received LMN_CANCEL_CONFIRMED"), 1u) << lm.Lines();
  EXPECT_EQ(lm.Count("job cancelled"), 1u);
  EXPECT_EQ(lm.Count("job 1 was cancelled in the spooler"), 1u) << lm.Lines();
  ASSERT_EQ(ListCancelledJobs().size(), 1u);
  EXPECT_EQ(ListCancelledJobs()[0].id, 1u);
  EXPECT_TRUE(ListSpoolJobs().empty());
  EXPECT_EQ(StatcoreLines("GetJobID port=\"LPT1:\" result=1"), 1u);

  // The job's end restarts the watch: the port is shown again and its
  // status comes back.
  for (const uint32_t start = GetTickCount();
       StatcoreLines("StatusAnalysis record=0c024002") == shownBefore && GetTickCount() - start < RealSeconds(60);) {
    Sleep(100);
  }
  EXPECT_EQ(StatcoreLines("StatusAnalysis record=0c024002"), shownBefore + 1);
  EXPECT_EQ(StatcoreLines("JobEnd port=\"LPT1:\""), 1u);
  dump = DumpWith("text=\"Ready.\"");
  ASSERT_NE(dump, "");
}

}  // namespace
