// The language monitor's requests as it meets them: the real portcourier,
// the scripted language monitor qzlangmon, a simulated printer served from
// this process, and this test as inkwatch where one is needed, in a fresh
// root on the scaled clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
namespace wf = qzstatus::watchflag;

constexpr char kPrinters[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1]\n"
    "\"Attributes\"=dword:00000800\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PortEntry]\n"
    "\"PortNum\"=dword:00000001\n"
    "\"QZP0001\"=\"DYRK1\"\n";
constexpr char kProfile[] =
    "device-id = MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;\n"
    "status = PID:X1;CHD:0;\n";
const std::string kStore = std::string("HKEY_LOCAL_MACHINE\\") + qzstatus::regpath::kPrinterStatus;

// qzlangmon running a script; its lines as they come.
class LanguageMonitor {
 public:
  LanguageMonitor(const std::string& root, const std::string& script) {
    const std::string file = root + "/lm" + std::to_string(++count_) + ".script";
    std::ofstream(file) << script;
    child_ = std::make_unique<testsupport::Child>(QZLANGMON_PATH, std::vector<std::string>{file});
  }
  // The tick of the next line containing `text` (all lines before it are
  // kept); 0 when the script ended or 20000 ms passed first.
  uint32_t Until(const std::string& text) {
    std::string line;
    while (child_->ReadLine(&line)) {
      lines_.push_back(line);
      if (line.find(text) != std::string::npos) return static_cast<uint32_t>(std::stoul(line));
    }
    return 0;
  }
  int End() {
    std::string line;
    while (child_->ReadLine(&line)) lines_.push_back(line);
    return child_->Wait();
  }
  const std::vector<std::string>& lines() const { return lines_; }
  // What the stand-in printed, for a failure's message.
  std::string Said() const {
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  static inline int count_ = 0;
  std::unique_ptr<testsupport::Child> child_;
  std::vector<std::string> lines_;
};

class LmRequests : public coursetest::CourierRoot {
 protected:
  void SetUp() override {
    CourierRoot::SetUp();
    std::string error;
    ASSERT_EQ(RegImportText(kPrinters, false, &error), 0) << error;
    printersim::PrinterProfile p;
    ASSERT_TRUE(printersim::ParseProfile(kProfile, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter("USBPRN01", p, &error)) << error;
  }
  void TearDown() override {
    CourierRoot::TearDown();
    host_.Stop();
  }
  // portcourier for inkwatch, watching USBPRN01: for P1; its first data.
  HANDLE WatchedPort() {
    sm_ = Listen(qzstatus::kComToSm);
    HANDLE p = Start(" SM;");
    EXPECT_EQ(NextMessage(sm_).first, qzstatus::ready::kSlotReady);
    auto r = Request("P1", "M1", wf::kAllowUsb);
    EXPECT_TRUE(Inkwatch(qzstatus::watch::kStart, "D1", "USBPRN01:", &r));
    EXPECT_EQ(NextMessage(sm_).first, qzstatus::courier::kData);
    return p;
  }
  void Drain() {
    while (!Empty(sm_)) Next(sm_);
  }
  // Waits (bounded) for a simulator event after line `from`; its index, or
  // -1.
  int WaitForEvent(const std::string& event, size_t from) {
    for (int i = 0; i < 400; ++i) {
      auto lines = capture_.Lines();
      for (size_t n = from; n < lines.size(); ++n) {
        if (lines[n].substr(lines[n].find(' ') + 1) == event) return static_cast<int>(n);
      }
      Sleep(100);
    }
    return -1;
  }
  static std::string Value(const std::string& key, const char* name) {
    HKEY k = nullptr;
    char data[300] = {};
    uint32_t size = sizeof data - 1;
    if (RegOpenPath(key, false, &k) != 0) return "(no key)";
    LONG r = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<uint8_t*>(data), &size);
    RegCloseKey(k);
    return r == 0 ? std::string(data) : "(none)";
  }
  // Waits (bounded) until a REG_SZ value reads `want`.
  static bool ValueBecomes(const std::string& key, const char* name, const std::string& want) {
    for (int i = 0; i < 200; ++i) {
      if (Value(key, name) == want) return true;
      Sleep(100);
    }
    return false;
  }

  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"lmprinters", capture_.log()};
  HANDLE sm_ = INVALID_HANDLE_VALUE;
};

TEST_F(LmRequests, AJobPausesAWatchedPortAndItsEndResumesIt) {
  HANDLE p = WatchedPort();
  LanguageMonitor lm(root_.path(),
                     "slots USBPRN01:\n"
                     "send LM_JOB_START USBPRN01: D1\n"
                     "expect LMN_PORT_RELEASED\n"
                     "send LM_JOB_START USBPRN01: D1\n"
                     "expect LMN_PORT_RELEASED\n"
                     "hold USBPRN01:\n"
                     "send LM_SET_MODEL USBPRN01: D1 M1\n"
                     "send LM_STATUS_DATA USBPRN01: D1 PID:LM;CHD:5;\n"
                     "sleep 6000\n"
                     "release\n"
                     "send LM_JOB_END USBPRN01: D1\n");
  // The release comes only after portcourier's last open was closed.
  const uint32_t released = lm.Until("LMN_PORT_RELEASED (515)");
  ASSERT_NE(released, 0u);
  EXPECT_NE(lm.lines().back().find("size 9"), std::string::npos) << lm.lines().back();
  int open = 0;
  for (const auto& l : capture_.Lines()) {
    if (static_cast<uint32_t>(std::stoul(l)) > released) break;
    const std::string event = l.substr(l.find(' ') + 1);
    if (event == "USBPRN01 open") ++open;
    if (event == "USBPRN01 close") --open;
  }
  EXPECT_EQ(open, 0);
  // A second job start leaves it paused; the language monitor holds the
  // port, and inkwatch hears nothing meanwhile.
  ASSERT_NE(lm.Until("held USBPRN01:"), 0u);
  Drain();
  EXPECT_TRUE(Next(sm_, 5000).empty());
  // Its results reach the store under the model it named.
  EXPECT_TRUE(ValueBecomes(kStore + "\\USBPRN01\\M1", "PID", "LM"));
  // After the job the next poll writes the status command again.
  const size_t before = capture_.Lines().size();
  ASSERT_EQ(lm.End(), 0) << lm.Said();
  const auto command = qzstatus::BuildStatusCommand("SSR=PID,CHD;");
  EXPECT_GE(WaitForEvent("USBPRN01 status-command " + common::HexLower(common::Bytes(command)), before), 0);
  EXPECT_EQ(NextMessage(sm_).first, qzstatus::courier::kData);
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "USBPRN01:"));
  EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(LmRequests, APrinterChangedDuringTheJobGivesWayAtItsEnd) {
  HANDLE p = WatchedPort();
  LanguageMonitor lm(root_.path(),
                     "slots USBPRN01:\n"
                     "send LM_JOB_START USBPRN01: D1\n"
                     "expect LMN_PORT_RELEASED\n"
                     "send LM_PORT_CHANGED USBPRN01: DB PB\n"
                     "sleep 500\n"
                     "send LM_JOB_END USBPRN01: DB\n");
  ASSERT_EQ(lm.End(), 0) << lm.Said();
  // inkwatch's printer and driver are back: its data name driver D1.
  for (int i = 0; i < 5; ++i) {
    const auto record = Next(sm_);
    auto m = qzstatus::ParseSlotMessage(record);
    ASSERT_TRUE(m);
    if (m->code != qzstatus::courier::kData) continue;
    EXPECT_EQ(m->driver, "D1");
  }
  ASSERT_TRUE(Inkwatch(qzstatus::watch::kStop, "D1", "USBPRN01:"));
  EXPECT_EQ(ExitCode(p), 0);
}

TEST_F(LmRequests, AnUnwatchedPortEndsTheProgramASecondAfterTheJob) {
  LanguageMonitor lm(root_.path(),
                     "start LPT1:\n"
                     "send LM_JOB_START LPT1:\n"
                     "expect LMN_PORT_RELEASED\n"
                     "send LM_JOB_END LPT1:\n"
                     "wait-end\n");
  ASSERT_EQ(lm.End(), 0) << lm.Said();
  const auto& l = lm.lines();
  ASSERT_GE(l.size(), 6u);
  EXPECT_NE(l[2].find("SLOT_READY (769)"), std::string::npos) << l[2];  // after "slots" and "started"
  uint32_t ended = 0, jobEnd = 0;
  for (const auto& line : l) {
    if (line.find("LM_JOB_END") != std::string::npos) jobEnd = static_cast<uint32_t>(std::stoul(line));
    if (line.find("portcourier ended with exit code 0") != std::string::npos) {
      ended = static_cast<uint32_t>(std::stoul(line));
    }
  }
  ASSERT_NE(ended, 0u);
  EXPECT_GE(ended - jobEnd, 1000u);
}

TEST_F(LmRequests, NoAnswerClearsTheFields) {
  LanguageMonitor lm(root_.path(),
                     "start LPT1:\n"
                     "send LM_PORT_CHANGED LPT1: D1 P1\n"
                     "send LM_SET_MODEL LPT1: D1 M1\n"
                     "send LM_STATUS_DATA LPT1: D1 PID:A;CHD:1;\n"
                     "send LM_NO_ANSWER LPT1: D1\n"
                     "send LM_STATUS_DATA LPT1: D1 DBS:X;\n"
                     "sleep 1000\n"
                     "send LM_JOB_END LPT1: D1\n"
                     "wait-end\n");
  ASSERT_EQ(lm.End(), 0) << lm.Said();
  // After 259 the kept fields were empty: the next data hold DBS alone, and
  // the values of the data before went (259 deletes them at the next data).
  std::string text;
  ASSERT_EQ(RegExportText(kStore + "\\LPT1\\M1", &text), 0);
  EXPECT_EQ(text.find("\"PID\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"DBS\"=\"X\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"Monitoring\"=dword:00000000"), std::string::npos) << text;  // released at job end
}

TEST_F(LmRequests, AnAliasStartAndTheAliasFormOfTheJobStart) {
  LanguageMonitor lm(root_.path(),
                     "start QZP0001\n"
                     "send LM_JOB_START_ALIAS DYRK1 D1 QZP0001\n"
                     "expect LMN_PORT_RELEASED\n"
                     "send LM_JOB_END DYRK1 D1\n"
                     "wait-end\n");
  ASSERT_EQ(lm.End(), 0) << lm.Said();
  const auto& l = lm.lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_NE(l[0].find("QZP0001\\COMtolm"), std::string::npos) << l[0];
  EXPECT_NE(l[2].find("SLOT_READY (769)"), std::string::npos) << l[2];
}

}  // namespace
