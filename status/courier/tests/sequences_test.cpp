// The store followed from outside through sequences that once lost it: a
// watch asked again while the printer is silent, a value written by another
// process between, several ports at once. After each record on COMtosm,
// another process's export holds what the record says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "status/courier/tests/outside.h"
#include "status/courier/tests/storesoak.h"

namespace {

using namespace outsidetest;

constexpr char kId[] = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";

std::string Profile(const std::string& status, const std::string& extra = "", const std::string& id = kId) {
  return "device-id = " + id + "\nstatus = " + status + "\n" + extra;
}

class StoreSequences : public Outside {};

// 1. Data twice; the printer falls silent and the watch is asked again
// (the same request): 262 with "Monitoring" 2 and the values kept. Another
// process puts a value into the model key. The printer answers again: the
// model key is written anew ("Monitoring" 1, the values, a new
// "UpdateTime", the other value gone), and stays so over the next polls.
TEST_F(StoreSequences, AWatchAskedAgainThenSilenceThenAnswers) {
  AddPrinter("P1");
  StartPrinters({{"USBPRN01", Profile("PID:X1;DBS:A;")}});
  StartForInkwatch();
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  std::string text;
  Tree t = SeenAfter("USBPRN01:", cs::kData, &text);
  EXPECT_EQ(text, "PID:X1;DBS:A;");
  t = SeenAfter("USBPRN01:", cs::kData);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  const std::string firstTime = At(t, "USBPRN01\\M1", "UpdateTime");
  ASSERT_NE(firstTime, "-") << Show(t);

  SetPrinter("USBPRN01", "silent=1");
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  SetValue(kStore + "\\USBPRN01\\M1", "ZZZ", "\"put here by another process\"");
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);

  SetPrinter("USBPRN01", "silent=0");
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE(poll);
    t = SeenAfter("USBPRN01:", cs::kData, &text);
    EXPECT_EQ(text, "PID:X1;DBS:A;");
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "-") << Show(t);
    EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "1") << Show(t);
  }
}

// 2. Two ports, the sequence of 1 on one of them with a value written by
// another process between the 262 and the answers: every later poll of
// that port is in the store, and the other port follows too.
TEST_F(StoreSequences, TwoPortsAndAValueWrittenElsewhereBetween) {
  AddPrinter("P1");
  AddPrinter("P2");
  StartPrinters({{"USBPRN01", Profile("PID:X1;DBS:A;")}, {"USBPRN02", Profile("PID:Y1;DBS:A;")}});
  StartForInkwatch();
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  Watch(qzstatus::watch::kStart, "USBPRN02:", "P2", wf::kAllowUsb);
  SeenAfter("USBPRN02:", cs::kData);
  Tree t = SeenAfter("USBPRN01:", cs::kData);
  const std::string firstTime = At(t, "USBPRN01\\M1", "UpdateTime");
  EXPECT_EQ(At(t, "USBPRN02\\M1", "PID"), "Y1") << Show(t);

  SetPrinter("USBPRN01", "silent=1");
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
  SetValue(kStore + "\\USBPRN01\\M1", "ZZZ", "\"put here by another process\"");
  SetPrinter("USBPRN01", "silent=0");
  t = SeenAfter("USBPRN01:", cs::kData);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "-") << Show(t);
  EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  // Later polls with other data: each is in the store when its record
  // comes.
  for (const char* dbs : {"B", "C", "D"}) {
    SCOPED_TRACE(dbs);
    SetProfile("USBPRN01", Profile(std::string("PID:X1;DBS:") + dbs + ";"));
    Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
    std::string text;
    for (int i = 0; i < 20 && text != std::string("PID:X1;DBS:") + dbs + ";"; ++i) {
      ASSERT_TRUE(AwaitRecord("USBPRN01:", cs::kData, &text));
    }
    t = Export();
    EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), dbs) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  }
  SetPrinter("USBPRN02", "unplugged=1");
  t = SeenAfter("USBPRN02:", cs::kOpenFailed);
  EXPECT_EQ(At(t, "USBPRN02", "PortConnection"), "0") << Show(t);
  EXPECT_EQ(At(t, "USBPRN02\\M1", "Monitoring"), "2") << Show(t);
}

// 3. Six ports and 36 random steps (a printer falls silent and its watch
// is asked again, answers again, answers other data with its watch asked
// again, a watch asked again alone, a value written into the model key by
// another process): after each step the whole store says what the model
// of the code table gives for each port's last record.
class StoreRandomSteps : public SteppedPorts {};

TEST_F(StoreRandomSteps, SixPortsAndThirtySixSteps) {
  StartPorts(6);
  EXPECT_EQ(Run(72, 36, kSilentAgain | kAnswer | kOtherData | kAgain | kWrite, 120), 36);
}

// 4. Eleven ports at once, each giving another code of the table, and the
// language monitor's model named for a port without a key meanwhile: each
// port's keys say its code.
TEST_F(StoreSequences, ElevenPortsAtOnce) {
  const std::string sta32 = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:20;";
  const std::string sta1 = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:1;";
  struct Row {
    std::string port;
    std::string profile;  // empty: not served
    uint32_t flags;
    uint16_t record;         // 0: none is sent
    const char* connection;  // "-": no key
    const char* monitoring;
    const char* state;  // "Monitoring" of the model key
  };
  const std::vector<Row> rows = {
      {"USBPRN01", Profile("PID:X1;DBS:A;"), wf::kAllowUsb, cs::kData, "1", "1", "1"},
      {"USBPRN02", Profile("PID:X1;", "unplugged = 1\n"), wf::kAllowUsb, cs::kOpenFailed, "0", "1", "2"},
      {"USBPRN03", Profile("PID:X1;", "fail-device-id = 4000000000\n"), wf::kAllowUsb, cs::kNoAnswer, "0", "1", "2"},
      {"USBPRN04", Profile("PID:X1;", "", sta32), wf::kAllowUsb | wf::kState32Check, cs::kState32, "1", "1", "3"},
      {"USBPRN05", Profile("PID:X1;", "silent = 1\n"), wf::kAllowUsb, cs::kNoReply, "1", "1", "2"},
      {"USBPRN06", Profile("PID:X1;", "", sta1), wf::kAllowUsb, cs::kState1, "1", "1", "4"},
      {"USBPRN07", Profile("PID:X1;", "fail-device-id = 4000000000\n"), wf::kAllowUsb | wf::kGrace, cs::kNoAnswerUsb,
       "0", "1", "2"},
      // USB not allowed: 257 writes no key.
      {"USBPRN08", Profile("PID:X1;"), 0, cs::kPortUnusable, "-", "-", "-"},
      // Bidirectional support off, and an LPT-USB port: 263 and 264 only
      // open keys, made beforehand.
      {"LPT2", Profile("PID:X1;"), 0, cs::kBidiOff, "0", "0", "0"},
      {"LPT-USB1", "", wf::kLptUsb, cs::kLptUsb, "0", "0", "0"},
  };
  std::map<std::string, std::string> profiles;
  for (const auto& row : rows) {
    if (!row.profile.empty()) profiles[row.port] = row.profile;
    AddPrinter("P-" + row.port, row.port != "LPT2");
  }
  profiles["LPT1"] = Profile("PID:X1;", "silent = 1\n");
  AddPrinter("P-LPT1");
  for (const char* port : {"LPT2", "LPT-USB1"}) {
    Import("[" + kStore + "\\" + port + "]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n[" +
           kStore + "\\" + port + "\\M1]\n\"Monitoring\"=dword:00000001\n");
  }
  StartPrinters(profiles);
  StartForInkwatch();
  for (const auto& row : rows) {
    const std::string port = row.port.rfind("LPT-", 0) == 0 ? row.port : row.port + ":";
    Watch(qzstatus::watch::kStart, port, "P-" + row.port, row.flags);
  }
  // A silent parallel port polled every 6000 ms: inside its wait window of
  // 4000 ms 2454 (no record), then 262.
  Watch(qzstatus::watch::kStart, "LPT1:", "P-LPT1", 0, "M1", 6000);
  // The language monitor names a model for a port without a key: 1026.
  Lm(qzstatus::lmcourier::kSetModel, "LPT3:", "M3");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.port);
    const std::string port = row.port.rfind("LPT-", 0) == 0 ? row.port : row.port + ":";
    Tree t = SeenAfter(port, row.record);
    EXPECT_EQ(At(t, row.port, "PortConnection"), row.connection) << Show(t);
    EXPECT_EQ(At(t, row.port, "PortMonitoring"), row.monitoring) << Show(t);
    EXPECT_EQ(At(t, row.port + "\\M1", "Monitoring"), row.state) << Show(t);
  }
  Tree t = SeenAfter("LPT1:", cs::kNoReply);
  EXPECT_EQ(At(t, "LPT1", "PortConnection"), "1") << Show(t);
  EXPECT_EQ(At(t, "LPT1", "PortMonitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "LPT1\\M1", "Monitoring"), "2") << Show(t);
  t = ExportUntil([](const Tree& t) { return At(t, "LPT3", "PortConnection") != "-"; });
  EXPECT_EQ(At(t, "LPT3", "PortConnection"), "2") << Show(t);
  EXPECT_EQ(At(t, "LPT3", "PortMonitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
}

// Another process holds the database's write lock past the busy time-out
// while the printer's data change: the polls of that time cannot write
// their record, and portcourier says so once on standard error. Once the
// lock is free, the next poll's record is in the store whole.
TEST_F(StoreSequences, AStoreThatCannotBeWrittenHealsAtTheNextPoll) {
  AddPrinter("P1");
  StartPrinters({{"USBPRN01", Profile("PID:X1;DBS:A;")}});
  // portcourier's standard error goes to a file of the test's, read while
  // it runs.
  const std::string errors = WriteRootFile("courier.err", "");
  auto said = [&] {
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  {
    const int saved = dup(2);
    const int file = open(errors.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    sm_ = Listen(qzstatus::kComToSm);
    courier_ = Start(" SM;");
    dup2(saved, 2);
    close(saved);
  }
  ASSERT_EQ(NextMessage(sm_).first, qzstatus::ready::kSlotReady);
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  Tree t = SeenAfter("USBPRN01:", cs::kData);
  const std::string firstTime = At(t, "USBPRN01\\M1", "UpdateTime");
  {
    const std::string release = root_.path() + "/release";
    testsupport::Child holder(QZ_DBHOLDER_PATH, {root_.path() + "/registry.db", "until:" + release});
    std::string line;
    ASSERT_TRUE(holder.ReadLine(&line));
    ASSERT_EQ(line, "holding");
    SetProfile("USBPRN01", Profile("PID:X1;DBS:B;"));
    Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
    // The lock is held until portcourier has said that the store did not
    // take a record (a minute of real time at most).
    const uint32_t start = GetTickCount();
    while (said().find("portcourier: the status store") == std::string::npos &&
           GetTickCount() - start < testsupport::RealSeconds(60)) {
      Sleep(10);
    }
    WriteRootFile("release", "");
    EXPECT_EQ(holder.Wait(testsupport::RealSeconds(60)), 0);
  }
  // A poll whose write failed just before the end may still send its
  // record: the second record from now comes from a poll begun after it.
  Collect();
  pending_.clear();
  ASSERT_NE(NextFor("USBPRN01:").first, 0);
  std::string text;
  t = SeenAfter("USBPRN01:", cs::kData, &text);
  const std::string all = said();
  EXPECT_EQ(text, "PID:X1;DBS:B;");
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "B") << Show(t);
  EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  size_t lines = 0;
  for (size_t at = all.find("portcourier: the status store"); at != std::string::npos;
       at = all.find("portcourier: the status store", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << all;
  EXPECT_NE(all.find("(registry error 1009: the registry database is busy: another writer held it past the busy "
                     "time-out)"),
            std::string::npos)
      << all;
}

// A job that starts while the cycle after a watch asked again awaits its
// reply (the printer takes the status command and answers only later): the
// pause waits for that cycle, which gives 262 and records it before the
// port is released ("Monitoring" 2, the values kept). At the job's end the
// next poll writes the command again and has the same data: the model key
// is written anew, without the value another process had put there, with
// a new "UpdateTime". The model takes every record of the port, also the
// one of the cycle under way at the job's start.
class StoreSteps : public SteppedPorts {};

TEST_F(StoreSteps, AJobThatStartsWhileTheNextCycleAwaitsItsReply) {
  StartPorts(1);
  Port& p = ports_[0];
  WriteElsewhere(p, "ZZZ", "put here by another process");
  ASSERT_TRUE(CheckAll("a value written elsewhere"));
  const std::string firstTime = At(Export(), "USBPRN01\\M1", "UpdateTime");
  ASSERT_NE(firstTime, "-");

  SetPrinter(p.key, "reply-delay=600000");
  const int commands = PrinterEvents(p.key, "status-command");
  Watch(qzstatus::watch::kStart, p.port, p.printer, wf::kAllowUsb);
  // The next cycle holds no data: it writes the status command again.
  for (const uint32_t start = GetTickCount(); PrinterEvents(p.key, "status-command") == commands; Sleep(10)) {
    ASSERT_LT(GetTickCount() - start, testsupport::RealSeconds(60)) << "no status command after the request";
  }
  Job(p, "the job", [&] {
    const Tree t = Export();
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "P1") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "put here by another process") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "1") << Show(t);
    CheckAll("the release");
    SetPrinter(p.key, "reply-delay=0");
  });
  ASSERT_FALSE(HasFatalFailure());
  CheckAll("the job's end");
  const Tree t = Export();
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "P1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "-") << Show(t);
  EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "1") << Show(t);
}

}  // namespace
