// inkwatch started as a real process in a fresh root, with a fake
// portcourier: the hand-over of a second start, the command line's field
// counts, a port-only start without its resource library, the box of a
// misplaced file under its mutex, a job cancelled through the spooler and
// the options saved when the session ends (driven with qzroot).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/namedobj.h"
#include "status/shared/link.h"
#include "status/shared/records.h"
#include "status/shared/settings.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/clock.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
using statustest::CountContaining;
using statustest::Lines;
using statustest::StatusRoot;

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.LinkBuild();
    root_.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
    Env("FAKE_LOG", root_.File("fake.log"));
    Env("QZ_STATCORE_LOG", root_.File("statcore.log"));
    Env("QZ_DEBUG", root_.File("debug.txt"));
    Env("QZ_UI", "none");
    statustest::NoStatcoreRules(root_);
    Boxes("");
  }
  void TearDown() override {
    for (const char* name :
         {"FAKE_LOG", "QZ_STATCORE_LOG", "QZ_DEBUG", "QZ_MSGBOX_SCRIPT", "QZ_UI", "QZ_STATCORE_SCRIPT"})
      unsetenv(name);
  }
  static void Env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  // The message-box script every start reads (QZ_MSGBOX_SCRIPT).
  void Boxes(const std::string& script) {
    const std::string path = root_.File("boxes.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << script;
    Env("QZ_MSGBOX_SCRIPT", path);
  }
  // The records the fake portcourier got on smtoCOM, as hex.
  std::vector<std::string> CourierRecords() {
    std::vector<std::string> out;
    for (const std::string& l : Lines(root_.File("fake.log"))) {
      if (l.rfind("smtoCOM ", 0) == 0) out.push_back(l.substr(8));
    }
    return out;
  }
  static std::string HexOf(const std::string& text) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += d[c >> 4];
      out += d[c & 15];
    }
    return out;
  }
  // qzroot's output lines (its exit code in *code), bounded.
  static std::vector<std::string> Qzroot(const std::vector<std::string>& args, int* code = nullptr) {
    testsupport::Child child(QZ_QZROOT_PATH, args);
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(&line, 60000)) lines.push_back(line);
    const int rc = child.Wait(60000);
    if (code != nullptr) *code = rc;
    return lines;
  }
  // Whether one of the lines holds every part.
  static bool HasLine(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    for (const std::string& l : lines) {
      bool all = true;
      for (const std::string& part : parts) all = all && l.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  // Polls qzroot until one of its lines holds every part, bounded; its
  // lines then.
  static std::vector<std::string> QzrootUntilAll(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& parts) {
    const uint32_t start = GetTickCount();
    for (;;) {
      std::vector<std::string> lines = Qzroot(args);
      if (HasLine(lines, parts) || GetTickCount() - start >= 300000) return lines;
      Sleep(100);
    }
  }
  static std::vector<std::string> QzrootUntil(const std::vector<std::string>& args, const std::string& line) {
    return QzrootUntilAll(args, std::vector<std::string>{line});
  }
  // The printer "KC1 A" on LPT1: (not printing directly) and "Other" on LPT2:.
  void Printers() {
    root_.Import(
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\KC1 A]\n"
        "\"Name\"=\"KC1 A\"\n\"Port\"=\"LPT1:\"\n\"Printer Driver\"=\"Tolvar KC1\"\n\"Attributes\"=dword:00000000\n\n"
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Other]\n"
        "\"Name\"=\"Other\"\n\"Port\"=\"LPT2:\"\n\"Printer Driver\"=\"Tolvar KB1\"\n\n");
  }
  void Script(const std::string& text) {
    const std::string path = root_.File("statcore.script");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    Env("QZ_STATCORE_SCRIPT", path);
  }
  std::vector<std::string> BoxLines() {
    std::vector<std::string> out;
    for (const std::string& l : Lines(root_.path() + "/debug.log")) {
      if (l.find("MessageBox") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  StatusRoot root_{"inkwatch"};
  testsupport::ScaledClock clock_;
};

TEST_F(Start, ASecondStartHandsItsRequestToTheFirst) {
  HANDLE first = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;KV7 A;");
  StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
  ASSERT_EQ(CourierRecords().size(), 1u);
  // WATCH_START (command 1) for the first port.
  EXPECT_EQ(CourierRecords()[0].substr(4, 4), "0100");
  EXPECT_NE(CourierRecords()[0].find(HexOf("USBPRN01:")), std::string::npos);

  Env("QZ_STATCORE_LOG", root_.File("statcore-second.log"));
  HANDLE second = root_.Start("INKWATCH.EXE", " USBPRN02:;Tolvar KC1;KC1 B;");
  EXPECT_EQ(StatusRoot::ExitCode(second), 0);
  // It ended at the hand-over: it never loaded statcore (step 8), so it
  // never reached its slots (step 9).
  EXPECT_FALSE(std::filesystem::exists(root_.File("statcore-second.log")));
  EXPECT_EQ(CountContaining(Lines(root_.File("debug.txt")), "handed to the running inkwatch"), 1u);

  // The first applies it: statcore is told, and the watch starts.
  auto log = StatusRoot::WaitForLine(root_.File("statcore.log"), "SetStatMode");
  EXPECT_EQ(CountContaining(log, "SetStatMode request=\"USBPRN02:\",\"Tolvar KC1\",\"KC1 B\" mode=1"), 1u);
  StatusRoot::WaitForLine(root_.File("fake.log"), HexOf("USBPRN02:"));
  std::vector<std::string> records = CourierRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].substr(4, 4), "0100");
  EXPECT_NE(records[1].find(HexOf("KC1 B")), std::string::npos);
  EXPECT_EQ(StatusRoot::ExitCode(first, 0), -1) << "the first still runs";
}

struct FieldCase {
  const char* tail;
  bool runs;  // reaches its windows (else ends with 0 at once)
  bool icon;  // waits 3 s before its windows
};

TEST_F(Start, TheFieldsOfTheCommandLineDecideTheStart) {
  const FieldCase kCases[] = {
      {"", false, false},
      {"   ", false, false},
      {" USBPRN01:;Tolvar KV7", false, false},     // two fields
      {" USBPRN01:;Tolvar ZZ9;P;", false, false},  // no such model
      {" USBPRN01:;Tolvar KV7;P;", true, false},
      {" USBPRN01:;Tolvar KV7;P;ICON;", true, false},  // "icon" counts with its case
      {" USBPRN01:;Tolvar KV7;P;icon;", true, true},
      {" USBPRN01:;Tolvar KV7;P;icon;more;fields", true, true},  // the first four count
  };
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.tail);
    const std::string log = root_.File("statcore.log");
    std::filesystem::remove(log);
    const uint32_t spawned = GetTickCount();
    HANDLE p = root_.Start("INKWATCH.EXE", c.tail);
    if (!c.runs) {
      EXPECT_EQ(StatusRoot::ExitCode(p), 0);
      EXPECT_FALSE(std::filesystem::exists(log));
      continue;
    }
    auto lines = StatusRoot::WaitForLine(log, "SetPernickHandle");
    ASSERT_EQ(CountContaining(lines, "SetPernickHandle"), 1u);
    const uint32_t created = static_cast<uint32_t>(std::stoul(lines[0]));
    if (c.icon) {
      EXPECT_GE(created - spawned, 3000u) << "the 30 x 100 ms wait";
    }
    TerminateProcess(p, 1);
    EXPECT_EQ(StatusRoot::ExitCode(p), 137);
  }
}

TEST_F(Start, APortOnlyStartWithoutItsResourceLibraryTellsTheLanguageMonitor) {
  root_.Remove("UIPARTS.DLL");
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\USQZSTATUSMONITOR\\USBPRN01\\smtolm", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01");
  EXPECT_EQ(StatusRoot::ExitCode(p), 0);
  SetMailslotInfo(slot, 100000);
  std::vector<uint8_t> buffer(64);
  uint32_t read = 0;
  ASSERT_TRUE(ReadFile(slot, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr));
  buffer.resize(read);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x09, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}))
      << "SLOT_CANNOT_RUN as a 9-byte LmSlotMessage";
  uint32_t next = 0;
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr));
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE) << "one record only";
  EXPECT_TRUE(BoxLines().empty()) << "a port-only start shows no box";
  CloseHandle(slot);
}

TEST_F(Start, AFullRequestWithoutItsResourceLibraryShowsItsOwnBox) {
  root_.Remove("UIPARTS.DLL");
  Boxes("ok\n");
  HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;P;");
  EXPECT_EQ(StatusRoot::ExitCode(p), 0);
  std::vector<std::string> boxes = BoxLines();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("caption=\"Tolvar QZ Status Monitor\""), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("A file required by the QZ Status Monitor is missing."), std::string::npos) << boxes[0];
}

TEST_F(Start, AMisplacedFileShowsOneBoxAndEndsTheStart) {
  for (const char* file : {"STATCORE.DLL", "QZKVPICT.DLL", "PORTCOURIER.EXE"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove(root_.path() + "/debug.log");
    root_.LinkBuild();
    root_.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
    root_.Misplace(file);
    Boxes("ok\n");
    HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;P;");
    EXPECT_EQ(StatusRoot::ExitCode(p), 0);
    std::vector<std::string> boxes = BoxLines();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("caption=\"Tolvar QZ Status Monitor\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("is not where it belongs"), std::string::npos) << boxes[0];
    std::filesystem::remove(platform::WindowsDirectory() + "/" + file);
  }
}

TEST_F(Start, WhileABoxIsUpAnotherStartEndsAtOnce) {
  root_.Misplace("STATCORE.DLL");
  Boxes("hold\n");
  HANDLE first = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;P;");
  // The box is up while its mutex exists.
  HANDLE mutex = nullptr;
  const uint32_t begin = GetTickCount();
  while ((mutex = OpenMutexA(SYNCHRONIZE, false, "QZ StatusMonitor Double Execute")) == nullptr &&
         GetTickCount() - begin < 300000) {
    Sleep(50);
  }
  ASSERT_NE(mutex, nullptr);
  CloseHandle(mutex);
  HANDLE second = root_.Start("INKWATCH.EXE", " USBPRN02:;Tolvar KC1;P;");
  EXPECT_EQ(StatusRoot::ExitCode(second), 0);
  EXPECT_EQ(CountContaining(Lines(root_.File("debug.txt")), "another start shows its box: ending"), 1u);
  EXPECT_EQ(StatusRoot::ExitCode(first, 0), -1) << "the first still shows its box";
}

TEST_F(Start, TimerFourRestartsPortcourierOnce) {
  // This test counts starts, so nothing in it may hang on how fast a loaded
  // machine starts a process. Its clock runs at half speed, not a tenth, so
  // the 3 s of timer 4 are 1.5 s of real time. The first portcourier is up
  // before inkwatch starts (inkwatch then starts none and does not wait on
  // it) and ends once it has the watch. The second is sent no record and
  // lives its 2 s.
  testsupport::ScaledClock halfSpeed("0.5");
  Env("FAKE_LIFETIME", "100000000");
  Env("FAKE_END_AFTER_RECORD", "1");
  root_.Start("PORTCOURIER.EXE", " SM;");
  ASSERT_TRUE(StatusRoot::WaitForWindow(qzstatus::kCourierWindowClass, qzstatus::kCourierWindowTitle,
                                        testsupport::RealSeconds(300)));
  unsetenv("FAKE_END_AFTER_RECORD");
  Env("FAKE_LIFETIME", "2000");
  HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;KV7 A;");
  StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
  auto starts = [&] { return CountContaining(Lines(root_.File("fake.log")), "start "); };
  ASSERT_EQ(starts(), 1u) << "inkwatch found the first running";
  // No answer comes on COMtosm: 3 s after the start was sent, timer 4
  // starts portcourier again (the first one has ended by then).
  const uint32_t begin = GetTickCount();
  while (starts() == 1u && GetTickCount() - begin < testsupport::RealSeconds(300)) Sleep(100);
  EXPECT_EQ(starts(), 2u);
  // And only once: the timer is killed (three periods of timers 4 and 6).
  Sleep(9000);
  EXPECT_EQ(starts(), 2u);
  EXPECT_EQ(CourierRecords().size(), 1u) << "no port was shown, so nothing is sent again";
  EXPECT_EQ(StatusRoot::ExitCode(p, 0), -1);
  unsetenv("FAKE_LIFETIME");
}

TEST_F(Start, TheOsFactsComeFromGetVersionEx) {
  // The newer-OS flag is the last field statcore gets in the options.
  const std::pair<const char*, const char*> kCases[] = {
      {nullptr, ",0,1"}, {"4.00.950", ",0,0"}, {"4.90.3000", ",0,1"}, {"5.0.1", ",0,1"}};
  for (const auto& [version, tail] : kCases) {
    SCOPED_TRACE(version != nullptr ? version : "default");
    if (version != nullptr) {
      root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                               "CurrentVersion]\n\"VersionNumber\"=\"") +
                   version + "\"\n");
    }
    std::filesystem::remove(root_.File("statcore.log"));
    HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;P;");
    auto lines = StatusRoot::WaitForLine(root_.File("statcore.log"), "SetMenuItem");
    ASSERT_EQ(CountContaining(lines, "SetMenuItem"), 1u);
    for (const auto& l : lines) {
      if (l.find("SetMenuItem") != std::string::npos) {
        EXPECT_EQ(l.substr(l.size() - std::strlen(tail)), tail) << l;
      }
    }
    TerminateProcess(p, 1);
    StatusRoot::ExitCode(p);
  }
}

TEST_F(Start, TheLauncherStartsWhatTheLogOnValuesName) {
  root_.Install("INKWATCH.EXE", QZ_FAKE_PATH);
  root_.Install("PRNROSTER.EXE", QZ_FAKE_PATH);
  root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\") +
               "Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\QZ Status]\n"
               "\"ResParams\"=\"LPT2:;Tolvar KC1;L2;\"\n\"ResParams2\"=\"USBPRN01;Tolvar KV7;P1;\"\n"
               "\"ResTitle\"=\"QZ Printer Status Monitor.lnk\"\n\"StartUpLST\"=dword:00000001\n");
  HANDLE p = root_.Start("STATLAUNCH.EXE", " ExecSM;QZ Printer Status Monitor.lnk;");
  EXPECT_EQ(StatusRoot::ExitCode(p), 0);
  // What each started program got (they run side by side and may still be
  // writing when the launcher ends, so their lines come in any order and
  // are waited for, bounded) ...
  std::vector<std::string> lines = Lines(root_.File("fake.log"));
  const uint32_t begin = GetTickCount();
  while (lines.size() < 3 && GetTickCount() - begin < 300000) {
    Sleep(50);
    lines = Lines(root_.File("fake.log"));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"start INKWATCH.EXE  LPT2:;Tolvar KC1;L2;",
                                      "start INKWATCH.EXE  USBPRN01;Tolvar KV7;P1;", "start PRNROSTER.EXE  ICON"}));
  // ... and the order the launcher started them in.
  std::vector<std::string> order;
  for (const std::string& l : Lines(root_.File("debug.txt"))) {
    if (l.rfind("statlaunch: started ", 0) == 0) order.push_back(l.substr(l.rfind('\\') + 1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"INKWATCH.EXE LPT2:;Tolvar KC1;L2;",
                                             "INKWATCH.EXE USBPRN01;Tolvar KV7;P1;", "PRNROSTER.EXE ICON"}));
  EXPECT_EQ(StatusRoot::ExitCode(root_.Start("STATLAUNCH.EXE", " Other;")), 2);
}

TEST_F(Start, TheAboutTextFollowsTheVersionNumber) {
  // Windows 4.0 to 4.9 and anything but 4.x: kind 0; 4.10 to 4.89: 1; 4.90 on: 2.
  const std::pair<const char*, const char*> kCases[] = {{"4.00.950", "Windows 95"},  {"4.09.1", "Windows 95"},
                                                        {"4.10.1998", "Windows 98"}, {"4.89.1", "Windows 98"},
                                                        {"4.90.3000", "Windows Me"}, {"5.0.1", "Windows 95"}};
  for (const auto& [version, os] : kCases) {
    SCOPED_TRACE(version);
    root_.Import(std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
                             "\"VersionNumber\"=\"") +
                 version + "\"\n");
    std::filesystem::remove(root_.File("fake.log"));
    HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;KV7 A;");
    StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
    EXPECT_EQ(QzrootUntil({"ui", "INKWATCH.EXE", "command", "1216"}, "ok"), std::vector<std::string>{"ok"});
    const std::string text = std::string("text=\"This Status Monitor runs on ") + os + ".\"";
    EXPECT_TRUE(HasLine(QzrootUntil({"ui", "INKWATCH.EXE", "dump"}, text), {text}));
    TerminateProcess(p, 1);
    StatusRoot::ExitCode(p);
  }
}

// ---- a job cancelled through the spooler ----

// statcore's part: the port shown on the status page; a record from the
// language monitor with command 3001 (a job printing) enables the cancel
// button; GetJobID answers with the job's id.
std::string CancelScript(uint32_t job) {
  return "on StatusAnalysis code=576\n"
         "  send SWM_PORT_SEEN 0 pair\n"
         "  send SWM_SELECT_PORT 0 pair\n"
         "  send SWM_STATUS_RECORD record:10,4004,6000,2001 pair\n"
         "on StatusAnalysis code=3001\n"
         "  send SWM_CANCEL_BUTTON 0 port\n"
         "on GetJobID\n"
         "  return " +
         std::to_string(job) + "\n";
}

TEST_F(Start, ACancelFromTheStatusPageCancelsTheJobGetJobIdNames) {
  Printers();
  // Three jobs: the one of the other printer, the one statcore names, and
  // one more of the same printer; only the second goes.
  EXPECT_EQ(Qzroot({"spool", "add-job", "Other", "other.txt"}), std::vector<std::string>{"1"});
  EXPECT_EQ(Qzroot({"spool", "add-job", "KC1 A", "letter.txt"}), std::vector<std::string>{"2"});
  EXPECT_EQ(Qzroot({"spool", "add-job", "KC1 A", "later.txt"}), std::vector<std::string>{"3"});
  Script(CancelScript(2));
  HANDLE p = root_.Start("INKWATCH.EXE", " LPT1:;Tolvar KC1;KC1 A;");
  // The watch is sent after the port was shown with the button greyed,
  // which it stays until a job prints.
  StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
  const std::vector<std::string> greyed = {" id=1199 ", " visible=1 enabled=0 "};
  ASSERT_TRUE(HasLine(QzrootUntilAll({"ui", "INKWATCH.EXE", "dump"}, greyed), greyed));
  Qzroot({"ui", "INKWATCH.EXE", "click", "1199"});
  EXPECT_EQ(CountContaining(Qzroot({"ui", "INKWATCH.EXE", "dump"}), "Cancel the document being printed?"), 0u)
      << "a greyed button takes no click";
  std::vector<uint8_t> record;
  ASSERT_TRUE(qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, 3001, "Tolvar KC1", "LPT1:", {}, &record));
  ASSERT_TRUE(qzstatus::WriteSlotRecord(qzstatus::kLmToSm, record));
  StatusRoot::WaitForLine(root_.File("statcore.log"),
                          "StatusAnalysis record=" +
                              HexOf(std::string(reinterpret_cast<const char*>(record.data()), record.size())));
  // The user's cancel: the button, then OK in the box that asks.
  EXPECT_EQ(QzrootUntil({"ui", "INKWATCH.EXE", "click", "1199"}, "ok"), std::vector<std::string>{"ok"});
  const std::string question = "text=\"Cancel the document being printed?\"";
  EXPECT_EQ(CountContaining(Qzroot({"ui", "INKWATCH.EXE", "dump"}), question), 1u);
  EXPECT_EQ(QzrootUntil({"ui", "INKWATCH.EXE", "click", "1"}, "ok"), std::vector<std::string>{"ok"});
  EXPECT_EQ(QzrootUntil({"spool", "jobs"}, "cancelled 2 \"KC1 A\" \"letter.txt\""),
            (std::vector<std::string>{"job 1 \"Other\" \"other.txt\"", "job 3 \"KC1 A\" \"later.txt\"",
                                      "cancelled 2 \"KC1 A\" \"letter.txt\""}));
  EXPECT_EQ(CountContaining(Lines(root_.File("statcore.log")), "GetJobID port=\"LPT1:\" result=2"), 1u);
  EXPECT_EQ(CountContaining(Qzroot({"ui", "INKWATCH.EXE", "dump"}), question), 0u) << "the box is gone";
  EXPECT_EQ(StatusRoot::ExitCode(p, 0), -1) << "the window stays";
}

TEST_F(Start, StatcoresCancelOfTheCurrentJobReachesTheSpooler) {
  Printers();
  EXPECT_EQ(Qzroot({"spool", "add-job", "KC1 A", "letter.txt"}), std::vector<std::string>{"1"});
  Script(CancelScript(1));
  HANDLE p = root_.Start("INKWATCH.EXE", " LPT1:;Tolvar KC1;KC1 A;");
  StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
  // SWM_CANCEL_JOB posted to the status window, as statcore posts it.
  std::string window;
  for (const std::string& l : Qzroot({"windows"})) {
    if (l.find("\"Status Monitor Display Class\"") != std::string::npos) window = l.substr(0, l.find(' '));
  }
  ASSERT_FALSE(window.empty());
  int code = 1;
  Qzroot({"post", window, std::to_string(qzstatus::swm::kCancelJob)}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(QzrootUntil({"spool", "jobs"}, "cancelled 1 \"KC1 A\" \"letter.txt\""),
            std::vector<std::string>{"cancelled 1 \"KC1 A\" \"letter.txt\""});
  EXPECT_EQ(StatusRoot::ExitCode(p, 0), -1);
}

// ---- the end of the session ----

TEST_F(Start, TheEndOfTheSessionSavesTheOptions) {
  HANDLE p = root_.Start("INKWATCH.EXE", " USBPRN01:;Tolvar KV7;KV7 A;");
  StatusRoot::WaitForLine(root_.File("fake.log"), "smtoCOM");
  // "Printing" is only held in memory when the user checks it.
  EXPECT_EQ(QzrootUntil({"ui", "INKWATCH.EXE", "command", "1211"}, "ok"), std::vector<std::string>{"ok"});
  // The command is posted: until its check mark shows.
  const std::vector<std::string> checked = {"item id=1211 ", " checked=1 grey="};
  ASSERT_TRUE(HasLine(QzrootUntilAll({"ui", "INKWATCH.EXE", "dump"}, checked), checked));
  qzstatus::MonitorOptions before = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&before);
  EXPECT_EQ(before.printing, 0) << "not saved yet";
  std::vector<std::string> lines = Qzroot({"end-session"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "session ended");
  size_t answered = 0;
  for (const std::string& l : lines) {
    if (l.find(" answers ") != std::string::npos) {
      ++answered;
      EXPECT_EQ(l.substr(l.size() - 9), "answers 1") << l;
    }
  }
  EXPECT_GE(answered, 2u) << "inkwatch's windows and the courier's";
  EXPECT_NE(StatusRoot::ExitCode(p), -1) << "the session's end ends the process";
  qzstatus::MonitorOptions after = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&after);
  EXPECT_EQ(after.printing, 1);
}

}  // namespace
