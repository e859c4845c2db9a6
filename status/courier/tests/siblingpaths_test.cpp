// portcourier beside the sibling family's status monitor: the real
// portcourier, qzsibling with its store, a simulated printer served from
// this process (its traffic log shows every open, refused or not), and this
// test as inkwatch, the printer list or the language monitor's script, in a
// fresh root on the scaled clock. The coexistence mode comes from the
// printers, a driver file made with the version writer and the stores' root
// values, as at any start.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "data/gen/versionwriter.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/shared/codes.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
namespace wf = qzstatus::watchflag;
namespace rc = qzstatus::roster;
namespace cs = qzstatus::courier;

const std::string kPrint = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print";
const std::string kDrivers = kPrint + "\\Environments\\Windows 4.0\\Drivers";
const std::string kOwn =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
const std::string kSib =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Harlix\\Monitors\\QZ Language Monitor2 WW\\PrinterStatus";
// P1 of this family (driver file at 7.00: mode 1 at least), P2 of the
// sibling family.
const std::string kPrinters = "REGEDIT4\n[" + kPrint + "\\Printers\\P1]\n\"Attributes\"=dword:00000800\n" +
                              "\"Printer Driver\"=\"QZ Series 7\"\n[" + kPrint + "\\Printers\\P2]\n" +
                              "\"Attributes\"=dword:00000800\n\"Printer Driver\"=\"HX One\"\n[" + kDrivers +
                              "\\QZ Series 7]\n\"Driver\"=\"Morwen.DRV\"\n[" + kDrivers + "\\HX One]\n" +
                              "\"Driver\"=\"Harlix.DRV\"\n";
// Both stores name model M1 for a driver of their family: mode 2.
const std::string kSharedModel = "REGEDIT4\n[" + kOwn + "]\n\"QZ Series 7\"=\"M1\"\n[" + kSib +
                                 "]\n\"HX One\"=\"M1\"\n";
constexpr char kProfile[] =
    "device-id = MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;\n"
    "status = PID:X1;CHD:0;\n";
const std::string kSiblingId = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";
const std::string kRefused = "USBPRN01 refuse unplugged";

class SiblingPaths : public coursetest::CourierRoot {
 protected:
  void SetUp() override {
    CourierRoot::SetUp();
    Import(kPrinters);
    qzdata::VersionFields f;
    f.fileVersion = "7.00";
    ASSERT_TRUE(qzdata::StampFile(root_.SystemDirectory() + "/Morwen.DRV", {}, qzdata::BuildVersionBlock(f)));
  }
  void TearDown() override {
    CourierRoot::TearDown();
    sibling_.reset();
    host_.Stop();
  }
  static void Import(const std::string& text) {
    std::string error;
    ASSERT_EQ(RegImportText(text, false, &error), 0) << error;
  }
  void Serve(const std::string& extra = "") {
    printersim::PrinterProfile p;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile(std::string(kProfile) + extra, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter("USBPRN01", p, &error)) << error;
  }
  void Unplug(bool unplugged) {
    auto profile = host_.Printer("USBPRN01")->profile();
    profile.unplugged = unplugged;
    host_.Printer("USBPRN01")->SetProfile(profile);
  }
  // qzsibling with its store (REGEDIT4 lines below the sibling's root,
  // keys relative to it), running once it said "ready".
  void StartSibling(const std::string& store) {
    std::string text = "REGEDIT4\n";
    for (size_t at = 0; at < store.size();) {
      size_t end = store.find('\n', at);
      std::string line = store.substr(at, end - at);
      text += (line.size() > 1 && line[0] == '[' ? "[" + kSib + "\\" + line.substr(1) : line) + "\n";
      at = end == std::string::npos ? store.size() : end + 1;
    }
    const std::string file = root_.path() + "/sibling.reg";
    std::ofstream(file) << text;
    sibling_ = std::make_unique<testsupport::Child>(QZSIBLING_PATH, std::vector<std::string>{file});
    std::string line;
    ASSERT_TRUE(sibling_->ReadLine(&line));
    ASSERT_EQ(line, "ready");
  }
  static int SiblingCtl(const std::vector<std::string>& args) {
    testsupport::Child ctl(QZSIBLING_PATH, args);
    return ctl.Wait();
  }
  HANDLE StartForInkwatch() {
    sm_ = Listen(qzstatus::kComToSm);
    HANDLE p = Start(" SM;");
    EXPECT_EQ(NextMessage(sm_).first, qzstatus::ready::kSlotReady);
    return p;
  }
  HANDLE StartForRoster() {
    lst_ = Listen(qzstatus::kComToLst);
    HANDLE p = Start(" LST;");
    EXPECT_EQ(NextMessage(lst_).first, qzstatus::ready::kSlotReady);
    EXPECT_TRUE(Roster(rc::kUp));
    return p;
  }
  void Watch(uint32_t interval) {
    auto r = Request("P1", "M1", wf::kAllowUsb, "SSR=PID,CHD;", interval);
    ASSERT_TRUE(Inkwatch(qzstatus::watch::kStart, "D1", "USBPRN01:", &r));
  }
  int StopWatch(HANDLE p) {
    EXPECT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "USBPRN01:"));
    return ExitCode(p, 60000);
  }
  // The ticks of a simulator event, in order.
  std::vector<uint32_t> Ticks(const std::string& event) {
    std::vector<uint32_t> ticks;
    for (const auto& l : capture_.Lines()) {
      if (l.substr(l.find(' ') + 1) == event) ticks.push_back(static_cast<uint32_t>(std::stoul(l)));
    }
    return ticks;
  }
  // Waits (bounded) until the event was logged `count` times.
  bool WaitForCount(const std::string& event, size_t count) {
    for (int i = 0; i < 400; ++i) {
      if (Ticks(event).size() >= count) return true;
      Sleep(100);
    }
    return false;
  }
  // A DWORD value, or -1 when missing.
  static int64_t Dword(const std::string& key, const char* name) {
    HKEY k = nullptr;
    if (RegOpenPath(key, false, &k) != 0) return -1;
    uint8_t b[4] = {};
    uint32_t size = sizeof b, type = 0;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, b, &size);
    RegCloseKey(k);
    if (r != 0 || size != 4) return -1;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<int64_t>(b[3]) << 24);
  }
  static bool DwordBecomes(const std::string& key, const char* name, int64_t want) {
    for (int i = 0; i < 200; ++i) {
      if (Dword(key, name) == want) return true;
      Sleep(100);
    }
    return Dword(key, name) == want;
  }
  static bool KeyExists(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenPath(key, false, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  }
  static void Drain(HANDLE slot) {
    while (!Empty(slot)) Next(slot);
  }
  // The next message on a slot whose code is `code`, skipping at most
  // `skip` others; its block, or "(none)".
  std::string NextWithCode(HANDLE slot, uint16_t code, int skip = 10) {
    for (int i = 0; i <= skip; ++i) {
      auto m = NextMessage(slot);
      if (m.first == 0) break;
      if (m.first == code) return m.second;
    }
    return "(none)";
  }

  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"siblingprinters", capture_.log()};
  std::unique_ptr<testsupport::Child> sibling_;
  HANDLE sm_ = INVALID_HANDLE_VALUE;
  HANDLE lst_ = INVALID_HANDLE_VALUE;
};

TEST_F(SiblingPaths, APortTheSiblingHoldsIsLeftToIt) {
  Import(kSharedModel);
  Serve();
  StartSibling("[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000002\n");
  HANDLE p = StartForInkwatch();
  Watch(1000);
  // Cycles of 2455: inkwatch hears nothing, the port is never opened and
  // nothing is recorded for it.
  EXPECT_TRUE(Next(sm_, 5000).empty());
  EXPECT_TRUE(Ticks("USBPRN01 open").empty());
  EXPECT_TRUE(Ticks(kRefused).empty());
  EXPECT_FALSE(KeyExists(kOwn + "\\USBPRN01"));
  // The stop form gives way too: no stop command.
  EXPECT_EQ(StopWatch(p), 0);
  for (const auto& e : capture_.Events()) EXPECT_EQ(e.find("stop-command"), std::string::npos) << e;
}

TEST_F(SiblingPaths, ASiblingPreparingTheModelMakesTheQueryWaitThen262) {
  Import(kSharedModel);
  Serve();
  StartSibling(
      "[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Device ID\"=\"" +
      kSiblingId + "\"\n[USBPRN01\\M1]\n\"Monitoring\"=dword:00000005\n");
  HANDLE p = StartForInkwatch();
  const uint32_t sent = GetTickCount();
  Watch(1000);
  // 2454 is internal: the first word inkwatch hears is 262, after the
  // 7000 ms wait.
  auto m = NextMessage(sm_);
  const uint32_t heard = GetTickCount();
  EXPECT_EQ(m.first, cs::kNoReply);
  EXPECT_GE(heard - sent, 7000u);
  EXPECT_TRUE(Ticks("USBPRN01 open").empty());
  EXPECT_EQ(StopWatch(p), 0);
}

TEST_F(SiblingPaths, TheStatusComesFromTheSiblingsStore) {
  Import(kSharedModel);
  Serve();
  StartSibling(
      "[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Device ID\"=\"" +
      kSiblingId +
      "\"\n[USBPRN01\\M1]\n\"Monitoring\"=dword:00000001\n"
      "\"CHD\"=\"3\"\n\"XYZ\"=\"9\"\n\"PID\"=\"S1\"\n");
  HANDLE p = StartForInkwatch();
  Watch(1000);
  EXPECT_EQ(NextMessage(sm_), std::make_pair(cs::kData, std::string("PID:S1;CHD:3;")));
  EXPECT_TRUE(Ticks("USBPRN01 open").empty());
  // Mode 2: the cycle is recorded with this family's reference status flag.
  EXPECT_TRUE(DwordBecomes(kOwn + "\\USBPRN01\\M1", "Reference Status Flag", 1));
  // A value that does not fit the reply empties it: nothing new, the fields
  // stay (CHD 4 is not seen). After the drain at most one message comes
  // from a cycle before the change; the second is after it.
  Import("REGEDIT4\n[" + kSib + "\\USBPRN01\\M1]\n\"CHD\"=\"4\"\n\"DBS\"=\"" + std::string(1020, 'B') + "\"\n");
  Drain(sm_);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(NextMessage(sm_), std::make_pair(cs::kData, std::string("PID:S1;CHD:3;")));
  // Once it goes, the store's values come through again.
  Import("REGEDIT4\n[" + kSib + "\\USBPRN01\\M1]\n\"DBS\"=-\n");
  Drain(sm_);
  std::string text;
  for (int i = 0; i < 3 && text != "PID:S1;CHD:4;"; ++i) {
    text = NextMessage(sm_).second;
    if (text != "PID:S1;CHD:4;") {
      EXPECT_EQ(text, "PID:S1;CHD:3;");
    }
  }
  EXPECT_EQ(text, "PID:S1;CHD:4;");
  EXPECT_TRUE(Ticks("USBPRN01 open").empty());
  EXPECT_EQ(StopWatch(p), 0);
}

TEST_F(SiblingPaths, AReferenceStatusFlagMakesPortcourierOpenThePortItself) {
  Import(kSharedModel);
  Serve("unplugged = 1\n");
  StartSibling(
      "[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Device ID\"=\"" +
      kSiblingId +
      "\"\n[USBPRN01\\M1]\n\"Monitoring\"=dword:00000001\n"
      "\"Reference Status Flag\"=dword:00000001\n\"PID\"=\"S1\"\n");
  HANDLE p = StartForInkwatch();
  const uint32_t sent = GetTickCount();
  Watch(2000);
  // The open is retried, 100 apart, for 1000 ms: then 258.
  EXPECT_EQ(NextMessage(sm_).first, cs::kOpenFailed);
  EXPECT_GE(GetTickCount() - sent, 1000u);
  EXPECT_GE(Ticks(kRefused).size(), 2u);
  // Plugged in, the printer itself answers (not the sibling's store).
  Unplug(false);
  EXPECT_EQ(NextWithCode(sm_, cs::kData), "PID:X1;CHD:0;");
  EXPECT_FALSE(Ticks("USBPRN01 open").empty());
  EXPECT_EQ(StopWatch(p), 0);
}

TEST_F(SiblingPaths, TheSsrClearFlagThatTheSiblingSetsIsTakenBeforeTheStatusCommand) {
  Import(kSharedModel);
  Serve();
  StartSibling("");  // the sibling watches nothing here: portcourier queries the printer
  HANDLE p = StartForInkwatch();
  Watch(1000);
  const std::string command = "USBPRN01 status-command " +
                              common::HexLower(common::Bytes(qzstatus::BuildStatusCommand("SSR=PID,CHD;")));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NextMessage(sm_).first, cs::kData);
  EXPECT_EQ(Ticks(command).size(), 1u);  // data held: the command was written once
  ASSERT_EQ(SiblingCtl({"ctl", "ssr", "USBPRN01"}), 0);
  ASSERT_TRUE(WaitForCount(command, 2));
  EXPECT_EQ(Dword(kOwn + "\\USBPRN01", "SSR Clear Flag"), 0);
  EXPECT_EQ(StopWatch(p), 0);
}

TEST_F(SiblingPaths, AJobEndSetsTheSiblingsSsrClearFlagWhereItWatchesTheModel) {
  Import(kSharedModel);
  // USBPRN01: the sibling watches M1 there; LPT1: it watches M2.
  StartSibling(
      "[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Printer\"=\"M1\"\n[USBPRN01\\M1]\n\"Monitoring\"=dword:00000001\n"
      "[LPT1]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Printer\"=\"M2\"\n[LPT1\\M1]\n\"Monitoring\"=dword:00000001\n");
  const std::string script = root_.path() + "/job.script";
  std::ofstream(script) << "start USBPRN01:\n"
                           "send LM_SET_MODEL LPT1: D1 M1\n"
                           "send LM_JOB_END LPT1: D1\n"
                           "send LM_SET_MODEL USBPRN01: D1 M1\n"
                           "send LM_JOB_START USBPRN01: D1\n"
                           "expect LMN_PORT_RELEASED\n"
                           "send LM_JOB_END USBPRN01: D1\n"
                           "wait-end\n";
  testsupport::Child lm(QZLANGMON_PATH, {script});
  for (std::string line; lm.ReadLine(&line);) {
  }
  ASSERT_EQ(lm.Wait(), 0);
  EXPECT_EQ(Dword(kSib + "\\USBPRN01", "SSR Clear Flag"), 1);
  EXPECT_EQ(Dword(kSib + "\\LPT1", "SSR Clear Flag"), -1);
}

TEST_F(SiblingPaths, Mode1OnAUsbPortAsksNoSiblingButJudgesItsDeviceIdAfterTheRetries) {
  Serve();
  // Were the sibling asked, this would make every cycle 2455.
  StartSibling("[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000002\n");
  HANDLE p = StartForInkwatch();
  Watch(1000);
  EXPECT_EQ(NextMessage(sm_), std::make_pair(cs::kData, std::string("PID:X1;CHD:0;")));
  EXPECT_FALSE(Ticks("USBPRN01 open").empty());
  // The printer goes; the sibling's store names another model.
  Import("REGEDIT4\n[" + kSib + "\\USBPRN01]\n\"PortConnection\"=dword:00000001\n\"Device ID\"=\"" +
         "MFG:Tolvar;MDL:M2;CMD:QZRaster3,BSCC;STA:0;\"\n");
  Unplug(true);
  EXPECT_EQ(NextWithCode(sm_, cs::kModelMismatch, 20), "");
  // The open, its retries for at least 1000 ms and one more open.
  const auto refused = Ticks(kRefused);
  ASSERT_GE(refused.size(), 4u);
  EXPECT_GE(refused.back() - refused.front(), 1000u);
  EXPECT_EQ(Dword(kOwn + "\\USBPRN01", "Reference Flag"), 1);
  EXPECT_EQ(StopWatch(p), 0);
}

TEST_F(SiblingPaths, ADeviceIdQueryRetriesThenTakesTheSiblingsId) {
  Serve("unplugged = 1\n");
  HANDLE p = StartForRoster();
  // No sibling window: the open and two retries 100 apart (200 ms), then 258.
  ASSERT_TRUE(Roster(rc::kQueryDeviceId, "D1", "USBPRN01:"));
  EXPECT_EQ(NextMessage(lst_).first, cs::kOpenFailed);
  EXPECT_EQ(Ticks(kRefused).size(), 3u);
  // With the sibling watching the port: one more open, then its ID.
  StartSibling(
      "[USBPRN01]\n\"PortMonitoring\"=dword:00000001\n\"PortConnection\"=dword:00000001\n"
      "\"Device ID\"=\"" +
      kSiblingId + "\"\n");
  ASSERT_TRUE(Roster(rc::kQueryDeviceId, "D1", "USBPRN01:"));
  EXPECT_EQ(NextMessage(lst_), std::make_pair(cs::kDeviceId, kSiblingId));
  EXPECT_EQ(Ticks(kRefused).size(), 3u + 4u);
  EXPECT_TRUE(Roster(rc::kDown));
  EXPECT_EQ(ExitCode(p, 60000), 0);
}

TEST_F(SiblingPaths, ARosterQueryOnAUsbPortRetriesFor200Ms) {
  Serve("unplugged = 1\n");
  HANDLE p = StartForRoster();
  auto r = Request("P1", "M1", wf::kAllowUsb);
  ASSERT_TRUE(Roster(rc::kQueryStatus, "D1", "USBPRN01:", &r));
  EXPECT_EQ(NextMessage(lst_).first, cs::kOpenFailed);
  // The open and exactly two retries: the second ends the 200 ms (a watch
  // retries for 1000 ms, above).
  const auto refused = Ticks(kRefused);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_GE(refused[2] - refused[0], 200u);
  EXPECT_TRUE(Roster(rc::kDown));
  EXPECT_EQ(ExitCode(p, 60000), 0);
}

}  // namespace
