// portcourier as its requesters meet it: started by CreateProcess in a
// fresh root on the scaled clock, its answers byte for byte, its second
// instances, rejected lines, and its lifetime.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/sync.h"
#include "platform/ui/icon.h"
#include "platform/windowcore.h"
#include "status/courier/courier.h"
#include "status/courier/store.h"
#include "status/courier/tests/requester.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"
#include "testsupport/bytes.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

// Declares the portcourier resource set; its qzdata::portcourier_table and
// qzdata::portcourier_count feed the test module built below.
QZ_DECLARE_RESOURCE_SET(portcourier)

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;
using testsupport::ByteList;

// The ready record the courier sends on the SM and LST answer slots; the byte values are compared
// exactly, never interpreted here.
const Bytes kReady15 = ByteList({0x0F, 0x00, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
// The ready record on a port's own answer slot; kCannotRun9 is what a second LM start gets there
// instead.
const Bytes kReady9 = ByteList({0x09, 0x00, 0x01, 0x03, 0, 0, 0, 0, 0});
const Bytes kCannotRun9 = ByteList({0x09, 0x00, 0x02, 0x03, 0, 0, 0, 0, 0});

// The window class's icon comes from the program's own resources.
TEST(CourierResources, TheClassIconIsInTheProgramsResources) {
  // Builds a module named PORTCOURIER.EXE from the program's resource table, so LoadIconA looks
  // the icon up the same way the window class would.
  HMODULE module = hooks::MakeTestModule("PORTCOURIER.EXE", qzdata::portcourier_table, qzdata::portcourier_count);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(LoadIconA(module, courier::kIconId), nullptr);
}

// The tests below use the root's Listen, Start, Next, Empty and ExitCode, and its started_ list of
// created processes.
class Courier : public coursetest::CourierRoot {
 protected:
  // A request in inkwatch's form (14 + lengths, nothing after block 3).
  static void Watch(uint16_t command, const char* port) {
    qzstatus::WatchRequest r;
    r.interval = 2000;
    r.flags = qzstatus::watchflag::kAllowUsb;
    r.printer = "Printer A";
    r.model = "Model";
    r.command = qzstatus::BuildStatusCommand("SSR=PID;");
    // A stop request carries an empty block; every other command carries the full watch request
    // built from r.
    Bytes block = command == qzstatus::watch::kStop ? Bytes() : qzstatus::BuildWatchRequest(r);
    std::vector<uint8_t> record;
    // Uses the form without a trailing NUL, with "MORWEN" and the port as the two names; Roster
    // below uses the other form with both names empty.
    ASSERT_TRUE(
        qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, command, "MORWEN", port, block, &record));
    // Written to the slot the courier reads SM requests from, so it reaches whichever courier
    // instance holds that slot.
    ASSERT_TRUE(qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record));
  }
  // A printer-list request in prnroster's form (15 + lengths and a NUL).
  static void Roster(uint16_t command) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, command, "", "", {}, &record));
    ASSERT_TRUE(qzstatus::WriteSlotRecord(qzstatus::kLstToCom, record));
  }
};

TEST_F(Courier, EachStartModeSendsItsReadyRecord) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE lst = Listen(qzstatus::kComToLst);
  // The per-port answer slot is the slot directory, the port name without its ":", then
  // "\\COMtolm": " LM;LPT1:;" answers on LPT1\\COMtolm.
  HANDLE lpt = Listen(std::string(qzstatus::kSlotDirectory) + "LPT1\\COMtolm");
  HANDLE p = Start(" SM;");
  EXPECT_EQ(Next(sm), kReady15);
  EXPECT_NE(FindWindowA("tolvar qz status monitor us class", "TOLVAR QZ STATUS COM US"), nullptr);
  // Killing the child must end it; this root reports a TerminateProcess'd courier as 128 + 9.
  TerminateProcess(p, 1);
  ASSERT_EQ(ExitCode(p), 128 + 9);
  p = Start(" LST;");
  EXPECT_EQ(Next(lst), kReady15);
  TerminateProcess(p, 1);
  // Waits until the LST courier is gone before the LM start, accepting any exit code.
  ASSERT_GE(ExitCode(p), 0);
  p = Start(" LM;LPT1:;");
  EXPECT_EQ(Next(lpt), kReady9);
  // The LM start answers only on its port slot; nothing reaches the SM or LST slots.
  EXPECT_TRUE(Empty(sm));
  EXPECT_TRUE(Empty(lst));
}

TEST_F(Courier, AnAliasStartAnswersOnTheAliasSlot) {
  std::string error;
  ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor "
                          "(US)\\PortEntry]\n\"QZP0001\"=\"USBPRN01:\"\n",
                          false, &error),
            0);
  // The PortEntry value maps the alias QZP0001 to USBPRN01:; the alias slot must get the ready
  // record and the resolved port's slot nothing.
  HANDLE alias = Listen(std::string(qzstatus::kSlotDirectory) + "QZP0001\\COMtolm");
  HANDLE port = Listen(std::string(qzstatus::kSlotDirectory) + "USBPRN01\\COMtolm");
  Start(" LM;QZP0001;");
  EXPECT_EQ(Next(alias), kReady9);
  EXPECT_TRUE(Empty(port));
}

TEST_F(Courier, ASecondInstanceAnswersForTheFirstAndEnds) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE lst = Listen(qzstatus::kComToLst);
  HANDLE lpt = Listen(std::string(qzstatus::kSlotDirectory) + "LPT1\\COMtolm");
  Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  // The second SM start finds the first running, answers with the same ready record on its behalf,
  // and exits 0.
  EXPECT_EQ(ExitCode(Start(" SM;")), 0);
  EXPECT_EQ(Next(sm), kReady15);
  EXPECT_EQ(ExitCode(Start(" LST;")), 0);
  EXPECT_EQ(Next(lst), kReady15);
  // A second LM start does not get a ready record but kCannotRun9 on the port slot, then exits 0.
  EXPECT_EQ(ExitCode(Start(" LM;LPT1:;")), 0);
  EXPECT_EQ(Next(lpt), kCannotRun9);
}

TEST_F(Courier, RejectedCommandLinesEndAtOnceWithoutSlotTraffic) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE lst = Listen(qzstatus::kComToLst);
  HANDLE lpt = Listen(std::string(qzstatus::kSlotDirectory) + "LPT1\\COMtolm");
  // Covers an empty tail, a blank, a missing ";", a missing or empty port, an unknown or
  // lower-case mode, and a port of 258 characters (257 is still accepted by the parser below).
  for (const std::string& tail : std::vector<std::string>{"", " ", " SMX", " LM;", " LM", " LM;;", " XYZ;", " sm;",
                                                          " LM;" + std::string(258, 'P') + ";"}) {
    EXPECT_EQ(ExitCode(Start(tail)), 0) << "[" << tail << "]";
  }
  EXPECT_TRUE(Empty(sm));
  EXPECT_TRUE(Empty(lst));
  EXPECT_TRUE(Empty(lpt));
  // No rejected line may get as far as creating the window.
  EXPECT_EQ(FindWindowA(courier::kWindowClass, nullptr), nullptr);
}

TEST_F(Courier, ASlotHeldByAnotherReaderGivesTheAnswersAndNoWindow) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE lpt = Listen(std::string(qzstatus::kSlotDirectory) + "LPT1\\COMtolm");
  // Holding the courier's own LM-to-COM slot makes its creation fail; the courier must still
  // answer each mode, then exit 0.
  Listen(qzstatus::kLmToCom);  // held here: the courier cannot create it
  EXPECT_EQ(ExitCode(Start(" SM;")), 0);
  EXPECT_EQ(Next(sm), kReady15);
  EXPECT_EQ(ExitCode(Start(" LM;LPT1:;")), 0);
  EXPECT_EQ(Next(lpt), kCannotRun9);
  // With its slot unavailable, the courier answers and exits without creating its window.
  EXPECT_EQ(FindWindowA(courier::kWindowClass, courier::kWindowTitle), nullptr);
}

TEST_F(Courier, TheLastWatchStopEndsItASecondLater) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  Watch(qzstatus::watch::kStart, "LPT1:");
  Watch(qzstatus::watch::kStop, "LPT1:");
  // Timed after the stop is written, so the measured gap covers the courier's own one-second wait.
  const uint32_t stopped = GetTickCount();
  ASSERT_EQ(ExitCode(p), 0);
  // Ticks come from the scaled clock, so the one-second rule is checked without a real second
  // passing.
  EXPECT_GE(GetTickCount() - stopped, 1000u);
}

TEST_F(Courier, AStartWithinThatSecondKeepsItRunning) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  Watch(qzstatus::watch::kStart, "LPT1:");
  Watch(qzstatus::watch::kStop, "LPT1:");
  // A start on another port before that second ends must cancel the pending end check, so the
  // process is still alive 2500 ticks later.
  Watch(qzstatus::watch::kStart, "USBPRN01");
  EXPECT_EQ(WaitForSingleObject(p, 2500), WAIT_TIMEOUT);
  // Stopping the last watched port again lets the courier end normally with 0.
  Watch(qzstatus::watch::kStop, "USBPRN01");
  EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(Courier, TheListUpKeepsItRunningAndTheListDownLetsItEnd) {
  HANDLE lst = Listen(qzstatus::kComToLst);
  HANDLE p = Start(" LST;");
  ASSERT_EQ(Next(lst), kReady15);
  // The list being up keeps the courier alive even after its only watch stops.
  Roster(qzstatus::roster::kUp);
  Watch(qzstatus::watch::kStart, "LPT1:");
  Watch(qzstatus::watch::kStop, "LPT1:");  // the list is up: no end check
  EXPECT_EQ(WaitForSingleObject(p, 2500), WAIT_TIMEOUT);
  Roster(qzstatus::roster::kDown);
  // As with the last stop, the end comes at least a second after the list goes down.
  const uint32_t down = GetTickCount();
  EXPECT_EQ(ExitCode(p), 0);
  EXPECT_GE(GetTickCount() - down, 1000u);
}

TEST_F(Courier, TheEndOfSessionAsksItAndEndsIt) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  // Runs the end-session helper against this root; its standard output is read line by line until
  // it closes.
  testsupport::Child session(QZROOT_PATH, {"end-session"});
  std::vector<std::string> lines;
  std::string line;
  while (session.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(session.Wait(), 0);
  // The helper must print exactly two lines: the courier window's answer to the end-session query
  // (1), then "session ended".
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"Tolvar QZ Status COM US\" answers 1"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "session ended");
  EXPECT_EQ(ExitCode(p), 128 + 15);  // ended as Windows ends a session
}

TEST_F(Courier, StatusFlagsAreResetAtStartAndAtTheEndOfSession) {
  const std::string key =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
  const std::string flags = "REGEDIT4\n[" + key +
                            "\\LPT1]\n\"PortConnection\"=dword:00000001\n"
                            "\"PortMonitoring\"=dword:00000001\n\"Reference Flag\"=dword:00000001\n"
                            "\"SSR Clear Flag\"=dword:00000001\n[" +
                            key +
                            "\\LPT1\\M]\n\"Monitoring\"=dword:00000001\n"
                            "\"Reference Status Flag\"=dword:00000001\n";
  ASSERT_EQ(RegImportText(flags, false, nullptr), 0);
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  // At start, models included (the reset runs right after SLOT_READY: wait
  // for its last value).
  auto value = [&](const std::string& tail, const char* name) {
    HKEY k = nullptr;
    uint32_t v = 0xFF, size = 4;
    if (RegOpenPath(key + tail, false, &k) == 0) {
      RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<uint8_t*>(&v), &size);
      RegCloseKey(k);
    }
    return v;
  };
  // Polls up to 200 times at 100 ms for the model's "Monitoring" to become 0, the last value the
  // start-up reset writes.
  for (int i = 0; i < 200 && value("\\LPT1\\M", "Monitoring") != 0; ++i) Sleep(100);
  // The export writes a blank line after the header and after each key; here all six flags, the
  // model key's included, must be 0.
  const std::string zeroAll = "REGEDIT4\n\n[" + key +
                              "\\LPT1]\n\"PortConnection\"=dword:00000000\n"
                              "\"PortMonitoring\"=dword:00000000\n\"Reference Flag\"=dword:00000000\n"
                              "\"SSR Clear Flag\"=dword:00000000\n\n[" +
                              key +
                              "\\LPT1\\M]\n\"Monitoring\"=dword:00000000\n"
                              "\"Reference Status Flag\"=dword:00000000\n\n";
  std::string text;
  ASSERT_EQ(RegExportText(key + "\\LPT1", &text), 0);
  EXPECT_EQ(text, zeroAll);
  // At the end of the session the ports' flags only.
  ASSERT_EQ(RegImportText(flags, false, nullptr), 0);
  testsupport::Child session(QZROOT_PATH, {"end-session"});
  std::string line;
  while (session.ReadLine(&line)) {
  }
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(ExitCode(p), 128 + 15);
  ASSERT_EQ(RegExportText(key + "\\LPT1", &text), 0);
  // Only the port key's four flags are zeroed at the end of the session; the model key "M" keeps
  // both of its values at 1.
  EXPECT_EQ(text, "REGEDIT4\n\n[" + key +
                      "\\LPT1]\n\"PortConnection\"=dword:00000000\n"
                      "\"PortMonitoring\"=dword:00000000\n\"Reference Flag\"=dword:00000000\n"
                      "\"SSR Clear Flag\"=dword:00000000\n\n[" +
                      key +
                      "\\LPT1\\M]\n\"Monitoring\"=dword:00000001\n"
                      "\"Reference Status Flag\"=dword:00000001\n\n");
}

TEST_F(Courier, AKilledCourierLeavesNothingThatStopsTheNextStart) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  Watch(qzstatus::watch::kStart, "LPT1:");
  // Kills the courier while a watch is active, so anything it held is left behind uncleaned.
  TerminateProcess(p, 1);
  ASSERT_GE(ExitCode(p), 0);
  HANDLE again = Start(" SM;");
  EXPECT_EQ(Next(sm), kReady15);
  // The window found after the restart must belong to the newest started process, not to the
  // killed one.
  HWND w = FindWindowA(courier::kWindowClass, courier::kWindowTitle);
  ASSERT_NE(w, nullptr);
  uint32_t pid = 0;
  GetWindowThreadProcessId(w, &pid);
  EXPECT_EQ(pid, started_.back().dwProcessId);
  // The new courier has no watches; it must keep running rather than end as the last stop would
  // make it.
  EXPECT_EQ(WaitForSingleObject(again, 500), WAIT_TIMEOUT) << "a start never used runs on";
}

TEST_F(Courier, AWindowClosedFromOutsideWhileWatchingEndsTheProgram) {
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  ASSERT_EQ(Next(sm), kReady15);
  Watch(qzstatus::watch::kStart, "LPT1:");
  HWND w = FindWindowA(courier::kWindowClass, courier::kWindowTitle);
  ASSERT_NE(w, nullptr);
  // Let the start be handled, then close the window (its default
  // procedure destroys it).
  Sleep(500);
  // WM_CLOSE comes from outside the courier; the program must still end with exit code 0.
  ASSERT_TRUE(PostMessageA(w, WM_CLOSE, 0, 0));
  EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(Courier, ThePortMonitorIsLoadedAtWindowCreationAndFreedAtTheEnd) {
  // (The root's system directory holds BIDIPORT.DLL.)
  const std::string log = root_.path() + "/bidiport.log";
  // Set only around Start so the child inherits it; it is unset at once so later starts write no
  // log.
  setenv("QZ_BIDIPORT_LOG", log.c_str(), 1);
  HANDLE sm = Listen(qzstatus::kComToSm);
  HANDLE p = Start(" SM;");
  unsetenv("QZ_BIDIPORT_LOG");
  ASSERT_EQ(Next(sm), kReady15);
  // Each log line begins with the pid of the process that loaded or freed the monitor, so lines
  // from other processes would fail the comparison.
  const uint32_t pid = started_.back().dwProcessId;
  auto lines = [&] {
    std::vector<std::string> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  // The window (and with it the monitor) exists before the ready record.
  EXPECT_EQ(lines(), std::vector<std::string>{std::to_string(pid) + " loaded"});
  Watch(qzstatus::watch::kStart, "USBPRN01");
  Watch(qzstatus::watch::kStop, "USBPRN01");
  ASSERT_EQ(ExitCode(p), 0);
  // After the courier ends, the only new line is its "unloaded", meaning the monitor was freed
  // exactly once.
  EXPECT_EQ(lines(), (std::vector<std::string>{std::to_string(pid) + " loaded", std::to_string(pid) + " unloaded"}));
}

TEST(CourierCommandLine, ModesPortsAndAliases) {
  testsupport::TempRoot root;
  std::string error;
  // The same PortEntry alias as above, so the parser can resolve QZP0001 to USBPRN01:.
  ASSERT_EQ(RegImportText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor "
                          "(US)\\PortEntry]\n\"QZP0001\"=\"USBPRN01:\"\n",
                          false, &error),
            0);
  struct Case {
    std::string line;
    // mode is the value the parser reports: 0 for SM, 1 for LM and 2 for LST; -1 marks cases where
    // it is not checked.
    int result, mode;
    std::string port, alias;
  };
  // Leading blanks and the final ";" are optional, case matters, and an LM port keeps its ":"; an
  // alias yields the resolved port plus the alias.
  const std::vector<Case> cases = {
      {" SM;", 1, 0, "", ""},
      {"SM", 1, 0, "", ""},
      {"   LST;", 1, 2, "", ""},
      {"LST", 1, 2, "", ""},
      {"LM;LPT1:;", 1, 1, "LPT1:", ""},
      {"LM;My Port", 1, 1, "My Port", ""},
      {"LM;QZP0001;", 1, 1, "USBPRN01:", "QZP0001"},
      {"LM;" + std::string(257, 'p') + ";", 1, 1, std::string(257, 'p'), ""},
      {"LM;" + std::string(258, 'p') + ";", 0, -1, "", ""},
      {"LM;", 0, -1, "", ""},
      {"LM", 0, -1, "", ""},
      {"LM;;", 0, -1, "", ""},
      {"SMX", 0, -1, "", ""},
      {"LSTX;", 0, -1, "", ""},
      {"sm;", 0, -1, "", ""},
      {"", 0, -1, "", ""},
  };
  for (const auto& c : cases) {
    int mode = -1;
    std::string port, alias;
    EXPECT_EQ(courier::ParseCourierCommandLine(c.line.c_str(), &mode, &port, &alias), c.result) << c.line;
    // For a rejected line only the result is checked; the outputs may hold anything.
    if (c.result == 0) continue;
    EXPECT_EQ(mode, c.mode) << c.line;
    EXPECT_EQ(port, c.port) << c.line;
    EXPECT_EQ(alias, c.alias) << c.line;
  }
}

}  // namespace

namespace {

TEST(CourierStore, ResetStatusFlagsZeroesTheFlagsThatExist) {
  testsupport::TempRoot root;
  const std::string key =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
  std::string error;
  // The port key has no "Reference Flag", and the model key's "Monitoring" is 4, so both the
  // skipping of absent flags and the model reset can be seen.
  ASSERT_EQ(platform::RegImportText("REGEDIT4\n[" + key +
                                        "\\LPT1]\n\"PortConnection\"=dword:00000001\n"
                                        "\"PortMonitoring\"=dword:00000001\n\"SSR Clear Flag\"=dword:00000001\n"
                                        "\"Printer\"=\"Model\"\n[" +
                                        key +
                                        "\\LPT1\\Model]\n\"Monitoring\"=dword:00000004\n"
                                        "\"PID\"=\"X1\"\n",
                                    false, &error),
            0)
      << error;
  // With 0 only the port key's flags are zeroed: the string "Printer" stays, the absent "Reference
  // Flag" is not created, and the model key keeps Monitoring 4.
  courier::ResetStatusFlags(0);
  std::string text;
  ASSERT_EQ(platform::RegExportText(key, &text), 0);
  // The export of the parent key begins with PrinterStatus itself, which has no values of its own.
  EXPECT_EQ(text,
            "REGEDIT4\n\n[" + key + "]\n\n[" + key +
                "\\LPT1]\n\"PortConnection\"=dword:00000000\n"
                "\"PortMonitoring\"=dword:00000000\n\"SSR Clear Flag\"=dword:00000000\n\"Printer\"=\"Model\"\n\n[" +
                key + "\\LPT1\\Model]\n\"Monitoring\"=dword:00000004\n\"PID\"=\"X1\"\n\n");
  // With 1 the model key's "Monitoring" goes from 4 to 0 while its "PID" string is kept.
  courier::ResetStatusFlags(1);
  ASSERT_EQ(platform::RegExportText(key + "\\LPT1\\Model", &text), 0);
  EXPECT_EQ(text, "REGEDIT4\n\n[" + key + "\\LPT1\\Model]\n\"Monitoring\"=dword:00000000\n\"PID\"=\"X1\"\n\n");
}

}  // namespace
