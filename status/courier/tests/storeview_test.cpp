// The printer status store as another process sees it: the real
// portcourier watching simulated printers (served from this process) on the
// scaled clock, this test as inkwatch and as the language monitor, and the
// store read by `qzroot reg export`, a process of its own, and by this
// process at once. When a record arrives on COMtosm, the store already
// holds what it says.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/registry.h"
#include "status/courier/tests/requester.h"
#include "status/courier/tests/storetree.h"
#include "status/shared/codes.h"
#include "status/shared/regpaths.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "testsupport/process.h"

namespace {

using namespace platform;
namespace wf = qzstatus::watchflag;
namespace cs = qzstatus::courier;

using storetree::kStore;
const std::string kPrinterKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\P1";
constexpr char kIdOk[] = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";

using storetree::At;
using storetree::ReadTree;
using storetree::Show;
using storetree::Tree;

class StoreSeen : public coursetest::CourierRoot {
 protected:
  void SetUp() override {
    CourierRoot::SetUp();
    std::string error;
    ASSERT_EQ(RegImportText("REGEDIT4\n[" + kPrinterKey + "]\n\"Attributes\"=dword:00000800\n", false, &error), 0)
        << error;
  }
  void TearDown() override {
    StopWriter();
    CourierRoot::TearDown();
    host_.Stop();
  }
  // Serves `port` with the device ID and status text, and `extra` profile
  // lines; again for a served port, replaces its profile.
  void Serve(const std::string& port, const std::string& id, const std::string& status, const std::string& extra = "") {
    printersim::PrinterProfile p;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile("device-id = " + id + "\nstatus = " + status + "\n" + extra, &p, &error))
        << error;
    if (printersim::PrinterModel* m = host_.Printer(port)) {
      m->SetProfile(p);
    } else {
      ASSERT_TRUE(host_.AddPrinter(port, p, &error)) << error;
    }
  }
  void StartForInkwatch() {
    sm_ = Listen(qzstatus::kComToSm);
    courier_ = Start(" SM;");
    ASSERT_EQ(NextMessage(sm_).first, qzstatus::ready::kSlotReady);
  }
  void Watch(uint16_t command, const std::string& port, uint32_t flags, const std::string& model = "M1",
             uint32_t interval = 2000) {
    auto r = Request("P1", model, flags, "SSR=PID,DBS,CHD;", interval);
    ASSERT_TRUE(Inkwatch(command, "D1", port, command == qzstatus::watch::kStop ? nullptr : &r));
  }
  // The next record on COMtosm for `port` (others are passed over): its
  // code and text, code 0 when none came within a minute of real time.
  std::pair<uint16_t, std::string> NextFor(const std::string& port) {
    for (;;) {
      auto bytes = Next(sm_);
      if (bytes.empty()) return {0, ""};
      auto m = qzstatus::ParseSlotMessage(bytes);
      if (!m) continue;
      if (std::string(m->port) == port) return {m->code, std::string(m->block.begin(), m->block.end())};
    }
  }
  // Reads the port's records until one with `code` (at most `most`);
  // false when another code kept coming or none came.
  bool AwaitRecord(const std::string& port, uint16_t code, std::string* text = nullptr, int most = 12) {
    for (int i = 0; i < most; ++i) {
      auto r = NextFor(port);
      if (r.first == 0) return false;
      if (r.first == code) {
        if (text != nullptr) *text = r.second;
        return true;
      }
    }
    return false;
  }
  // The store as `qzroot reg export` prints it.
  static Tree Export() {
    testsupport::Child qzroot(QZROOT_PATH, {"reg", "export", kStore});
    std::string text, line;
    while (qzroot.ReadLine(&line)) text += line + "\n";
    EXPECT_EQ(qzroot.Wait(), 0);
    return ReadTree(text);
  }
  // After the port's record with `code`: the store as `qzroot reg export`
  // prints it. The store is written before the record is sent: a view of
  // it taken at once (here) holds what the export holds.
  Tree SeenAfter(const std::string& port, uint16_t code, std::string* text = nullptr) {
    EXPECT_TRUE(AwaitRecord(port, code, text)) << "no record " << code << " for " << port;
    std::string now;
    EXPECT_EQ(RegExportText(kStore, &now), 0);
    Tree exported = Export();
    const std::string key = port.substr(0, port.find(':'));
    EXPECT_EQ(Show(Part(ReadTree(now), key)), Show(Part(exported, key))) << "at once, and exported, after " << code;
    return exported;
  }
  // The keys of one port (its key and those below it).
  static Tree Part(const Tree& tree, const std::string& key) {
    Tree out;
    for (const auto& [k, values] : tree) {
      if (k == key || k.rfind(key + "\\", 0) == 0) out[k] = values;
    }
    return out;
  }
  // Exports until `done` holds for the tree (bounded: a minute of real
  // time); the last export. With `here`, the view is this process's own
  // (a quick look, for a state that lasts a poll period).
  static Tree ExportUntil(const std::function<bool(const Tree&)>& done, bool here = false) {
    const uint32_t start = GetTickCount();
    Tree t;
    do {
      if (here) {
        std::string text;
        RegExportText(kStore, &text);
        t = ReadTree(text);
      } else {
        t = Export();
      }
      if (done(t)) break;
      if (here) Sleep(10);
    } while (GetTickCount() - start < testsupport::RealSeconds(60));
    return t;
  }
  static void SetValue(const std::string& key, const std::string& line) {
    std::string error;
    ASSERT_EQ(RegImportText("REGEDIT4\n[" + key + "]\n" + line + "\n", false, &error), 0) << error;
  }
  // A writer in this process (a process other than portcourier) that keeps
  // writing to the registry until StopWriter: single values, and groups of
  // several values in one transaction.
  void StartWriter() {
    writer_ = std::thread([this] {
      HKEY k = nullptr;
      if (RegOpenPath("HKEY_LOCAL_MACHINE\\Software\\Elsewhere", true, &k) != 0) return;
      for (uint32_t n = 0; !stop_.load(); ++n) {
        const uint8_t b[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0};
        if (n % 4 == 0) {
          RegTransaction group;
          for (const char* name : {"a", "b", "c"}) RegSetValueExA(k, name, 0, REG_DWORD, b, 4);
        } else {
          RegSetValueExA(k, "n", 0, REG_DWORD, b, 4);
        }
        writes_.fetch_add(1);
        Sleep(10);  // a millisecond of real time: the lock is taken often, not held
      }
      RegCloseKey(k);
    });
  }
  void StopWriter() {
    stop_.store(true);
    if (writer_.joinable()) writer_.join();
  }

  printersim::CapturedLog capture_;
  printersim::PrinterHost host_{"storeprinters", capture_.log()};
  HANDLE sm_ = INVALID_HANDLE_VALUE;
  HANDLE courier_ = nullptr;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::atomic<long> writes_{0};
};

// The two sequences of one port. Data, then the printer falls silent (the
// watch is asked again, so the status command is written again): 262 and
// "Monitoring" 2 with the values kept; then the same data: every value of
// the model key is written anew (one that another process put there goes)
// with a new "UpdateTime". Then STA 1 (265: the values stay), then other
// data: the new values are written over the kept ones with a new
// "UpdateTime".
TEST_F(StoreSeen, SilenceThenTheSameDataAndStateOneThenOtherData) {
  Serve("USBPRN01", kIdOk, "PID:X1;DBS:A;");
  StartForInkwatch();
  Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb);
  Tree t = SeenAfter("USBPRN01:", cs::kData);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  const std::string firstTime = At(t, "USBPRN01\\M1", "UpdateTime");
  ASSERT_NE(firstTime, "-");

  Serve("USBPRN01", kIdOk, "PID:X1;DBS:A;", "silent = 1\n");
  Watch(qzstatus::watch::kRestart, "USBPRN01:", wf::kAllowUsb);
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01", "PortMonitoring"), "1") << Show(t);
  SetValue(kStore + "\\USBPRN01\\M1", "\"ZZZ\"=\"put here by another process\"");

  Serve("USBPRN01", kIdOk, "PID:X1;DBS:A;");
  t = SeenAfter("USBPRN01:", cs::kData);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "-") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  const std::string secondTime = At(t, "USBPRN01\\M1", "UpdateTime");
  EXPECT_NE(secondTime, firstTime) << Show(t);

  Serve("USBPRN01", "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:1;", "PID:X1;DBS:A;");
  t = SeenAfter("USBPRN01:", cs::kState1);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "4") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "UpdateTime"), secondTime) << Show(t);

  // (A printer's STA 0 after STA 1 keeps the state it had; STA 32 ends it.)
  Serve("USBPRN01", "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:20;", "PID:X2;");
  std::string text;
  t = SeenAfter("USBPRN01:", cs::kData, &text);
  EXPECT_EQ(text, "PID:X2;DBS:A;");
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X2") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), secondTime) << Show(t);
}

// A silent parallel port polled every 6000 ms: inside its wait window of
// 4000 ms from the write the store says 2454 ("Monitoring" 5), after it
// 262: (PortMonitoring 1, PortConnection 1), "Monitoring" 2.
TEST_F(StoreSeen, AParallelPortsWaitWindowThenNoReply) {
  Serve("LPT1", kIdOk, "PID:X1;", "silent = 1\n");
  StartForInkwatch();
  Watch(qzstatus::watch::kStart, "LPT1:", 0, "M1", 6000);
  // 2454 sends no record: the store is looked at until it says 5 (that
  // lasts a poll interval, 600 ms of real time).
  Tree t = ExportUntil([](const Tree& t) { return At(t, "LPT1\\M1", "Monitoring") == "5"; }, true);
  EXPECT_EQ(At(t, "LPT1\\M1", "Monitoring"), "5") << Show(t);
  EXPECT_EQ(At(t, "LPT1", "PortConnection"), "1") << Show(t);
  EXPECT_EQ(At(t, "LPT1", "PortMonitoring"), "1") << Show(t);
  t = SeenAfter("LPT1:", cs::kNoReply);
  EXPECT_EQ(At(t, "LPT1\\M1", "Monitoring"), "2") << Show(t);
  EXPECT_EQ(At(t, "LPT1", "PortConnection"), "1") << Show(t);
  EXPECT_EQ(At(t, "LPT1", "PortMonitoring"), "1") << Show(t);
}

// Every code of the store's table on one watched USB port, walked in one
// portcourier while this process keeps writing to the registry: after each
// record the port's keys hold the code's values (257 leaves the port key
// as it was). 264 comes from a port of its own (its keys made beforehand:
// 264 only opens keys), 1025 from the watch's stop, 1026 from the language
// monitor's model for a port without a key; 2454, which sends no record,
// from a parallel port inside its wait window.
TEST_F(StoreSeen, EveryCodeOfTheTableWhileAnotherProcessWrites) {
  const std::string okId = kIdOk;
  const std::string sta32 = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:20;";
  Serve("USBPRN01", okId, "PID:X1;DBS:A;");
  StartForInkwatch();
  StartWriter();
  struct Row {
    uint16_t record;
    std::function<void()> change;  // what makes the port give the code
    const char* connection;
    const char* monitoring;
    const char* state;  // "Monitoring" of the model key
  };
  const std::vector<Row> rows = {
      {cs::kData, [&] { Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb); }, "1", "1", "1"},
      {cs::kOpenFailed, [&] { Serve("USBPRN01", okId, "PID:X1;", "unplugged = 1\n"); }, "0", "1", "2"},
      {cs::kNoAnswer, [&] { Serve("USBPRN01", okId, "PID:X1;", "fail-device-id = 4000000000\n"); }, "0", "1", "2"},
      {cs::kNoAnswerUsb, [&] { Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb | wf::kGrace); }, "0", "1",
       "2"},
      {cs::kModelMismatch,
       [&] {
         Serve("USBPRN01", "MFG:Tolvar;MDL:M9;CMD:QZRaster3,BSCC;STA:0;", "PID:X1;");
         Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb);
       },
       "1", "1", "2"},
      {cs::kState32,
       [&] {
         Serve("USBPRN01", sta32, "PID:X1;");
         Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb | wf::kState32Check);
       },
       "1", "1", "3"},
      {cs::kState1, [&] { Serve("USBPRN01", "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:1;", "PID:X1;"); }, "1", "1",
       "4"},
      {cs::kBidiOff, [&] { SetValue(kPrinterKey, "\"Attributes\"=dword:00000000"); }, "0", "0", "0"},
      {cs::kNoReply,
       [&] {
         // (STA 32 ends the STA 1 the port state keeps; without the check
         // it is no code.)
         SetValue(kPrinterKey, "\"Attributes\"=dword:00000800");
         Serve("USBPRN01", sta32, "PID:X1;", "silent = 1\n");
         Watch(qzstatus::watch::kStart, "USBPRN01:", wf::kAllowUsb);
       },
       "1", "1", "2"},
      {cs::kPortUnusable, [&] { Watch(qzstatus::watch::kStart, "USBPRN01:", 0); }, "1", "1", "0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.record);
    row.change();
    Tree t = SeenAfter("USBPRN01:", row.record);
    EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), row.connection) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01", "PortMonitoring"), row.monitoring) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), row.state) << Show(t);
  }
  {
    SCOPED_TRACE(cs::kLptUsb);
    SetValue(kStore + "\\LPT-USB1", "\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001");
    SetValue(kStore + "\\LPT-USB1\\M1", "\"Monitoring\"=dword:00000001");
    Watch(qzstatus::watch::kStart, "LPT-USB1", wf::kLptUsb);
    Tree t = SeenAfter("LPT-USB1", cs::kLptUsb);
    EXPECT_EQ(At(t, "LPT-USB1", "PortConnection"), "0") << Show(t);
    EXPECT_EQ(At(t, "LPT-USB1", "PortMonitoring"), "0") << Show(t);
    EXPECT_EQ(At(t, "LPT-USB1\\M1", "Monitoring"), "0") << Show(t);
  }
  {
    // 2454 sends no record: a silent parallel port polled every 600000 ms
    // (a minute of real time) stays inside its wait window until the next
    // poll, and the exports are taken until they show it.
    SCOPED_TRACE(cs::kWaiting);
    Serve("LPT3", okId, "PID:X1;", "silent = 1\n");
    Watch(qzstatus::watch::kStart, "LPT3:", 0, "M1", 600000);
    Tree t = ExportUntil([](const Tree& t) { return At(t, "LPT3\\M1", "Monitoring") == "5"; });
    EXPECT_EQ(At(t, "LPT3", "PortConnection"), "1") << Show(t);
    EXPECT_EQ(At(t, "LPT3", "PortMonitoring"), "1") << Show(t);
    EXPECT_EQ(At(t, "LPT3\\M1", "Monitoring"), "5") << Show(t);
  }
  {
    SCOPED_TRACE(cs::kPortReleased);
    Watch(qzstatus::watch::kStop, "USBPRN01:", 0);
    Tree t = ExportUntil([](const Tree& t) { return At(t, "USBPRN01", "PortMonitoring") == "0"; });
    EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "0") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01", "PortMonitoring"), "0") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "0") << Show(t);
  }
  {
    SCOPED_TRACE(cs::kPortInUse);
    Lm(qzstatus::lmcourier::kSetModel, "LPT2:", "M2");
    Tree t = ExportUntil([](const Tree& t) { return At(t, "LPT2", "PortConnection") != "-"; });
    EXPECT_EQ(At(t, "LPT2", "PortConnection"), "2") << Show(t);
    EXPECT_EQ(At(t, "LPT2", "PortMonitoring"), "1") << Show(t);
  }
  StopWriter();
  EXPECT_GT(writes_.load(), 0);
}

}  // namespace
