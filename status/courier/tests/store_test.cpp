// The printer status store: REGEDIT4 snapshots after scripted sequences of
// store calls, and the registry's write counts for the writes it skips.
// Expected trees are written out by hand from the store's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/registry.h"
#include "status/courier/courier.h"
#include "status/courier/roster.h"
#include "status/courier/store.h"
#include "status/courier/watches.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace courier;

const std::string kRoot =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
// FILETIMEs of the step clock's system time: 2000-01-01 00:00 UTC plus the
// virtual time (100 ns units since 1601: 125911584000000000 + ms * 10000).
const char kAt0[] = "hex:00,40,6d,25,eb,53,bf,01";
const char kAt1000[] = "hex:80,d6,05,26,eb,53,bf,01";
const char kAt2500[] = "hex:40,b8,ea,26,eb,53,bf,01";
const char kId[] = "MFG:X;MDL:M1;CMD:QZRaster3,BSCC;";

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks::UseStepClock(5000);
    hooks::ResetRegistryHooks();
    TheCourier().coexistence = kCoexistNone;
    std::strcpy(reinterpret_cast<char*>(state_.deviceIdBuffer), kId);
  }
  void TearDown() override {
    hooks::ResetRegistryHooks();
    hooks::UseEnvironmentClock();
    TheCourier().coexistence = kCoexistNone;
  }
  void Fields(const char* text) {
    qzstatus::ClearStatusFields(&state_.fields);
    qzstatus::ParseStatusFields(&state_.fields,
                                common::Bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }
  void Cycle(uint16_t code, const char* port = "LPT1:") { RecordCycle(port, code, "M1", "D1", &state_); }
  static std::string Export(const std::string& tail = "") {
    std::string text;
    if (RegExportText(kRoot + tail, &text) != 0) return "(none)";
    return text;
  }
  static long Writes(const std::string& tail, const char* name) {
    return hooks::RegistryValueWrites(kRoot + tail, name);
  }

  testsupport::TempRoot root_;
  PortState state_;
};

TEST_F(Store, DataThenNoReplyThenTheSameData) {
  Fields("PID:X1;CHD:0;");
  Cycle(0);
  EXPECT_EQ(Export(), "REGEDIT4\n\n[" + kRoot + "]\n\n[" + kRoot +
                          "\\LPT1]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n"
                          "\"Device ID\"=\"MFG:X;MDL:M1;CMD:QZRaster3,BSCC;\"\n\"Printer\"=\"M1\"\n\n[" +
                          kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"CHD\"=\"0\"\n\"UpdateTime\"=" + kAt0 +
                          "\n\"Monitoring\"=dword:00000001\n\n");
  // 262: the fields went with it; the stored values stay until the next
  // data, "Monitoring" says 2.
  hooks::AdvanceStepClock(1000);
  qzstatus::ClearStatusFields(&state_.fields);
  Cycle(cs::kNoReply);
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot +
                                      "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"CHD\"=\"0\"\n\"UpdateTime\"=" + kAt0 +
                                      "\n\"Monitoring\"=dword:00000002\n\n");
  // The same data again: the old values are deleted and written anew (so
  // they come last), and the time changes.
  hooks::AdvanceStepClock(1500);
  Fields("PID:X1;CHD:0;");
  Cycle(0);
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot + "\\LPT1\\M1]\n\"UpdateTime\"=" + kAt2500 +
                                      "\n\"Monitoring\"=dword:00000001\n\"PID\"=\"X1\"\n\"CHD\"=\"0\"\n\n");
  EXPECT_EQ(Writes("\\LPT1", "Device ID"), 1);  // the same ID is not written again
}

TEST_F(Store, DataThenStateOneThenOtherData) {
  Fields("PID:X1;CHD:0;");
  Cycle(0);
  Cycle(cs::kState1);
  Fields("DBS:A;");
  hooks::AdvanceStepClock(1000);
  Cycle(0);
  // After 265 nothing is deleted: the old values stay, the new are added.
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot +
                                      "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"CHD\"=\"0\"\n\"UpdateTime\"=" + kAt1000 +
                                      "\n\"Monitoring\"=dword:00000001\n\"DBS\"=\"A\"\n\n");
}

TEST_F(Store, TwoBidiOffCyclesWriteOnce) {
  Fields("PID:X1;");
  Cycle(0);
  Cycle(cs::kBidiOff);
  EXPECT_EQ(Writes("\\LPT1", "PortConnection"), 2);
  EXPECT_EQ(Writes("\\LPT1", "PortMonitoring"), 2);
  EXPECT_EQ(Writes("\\LPT1\\M1", "Monitoring"), 2);
  Cycle(cs::kBidiOff);
  EXPECT_EQ(Writes("\\LPT1", "PortConnection"), 2);
  EXPECT_EQ(Writes("\\LPT1", "PortMonitoring"), 2);
  EXPECT_EQ(Writes("\\LPT1\\M1", "Monitoring"), 2);
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000000\n"
                                  "\"Device ID\"=\"MFG:X;MDL:M1;CMD:QZRaster3,BSCC;\"\n\"Printer\"=\"M1\"\n\n[" +
                                  kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"UpdateTime\"=" + kAt0 +
                                  "\n\"Monitoring\"=dword:00000000\n\n");
}

TEST_F(Store, UpdateTimeChangesOnlyWithTheValues) {
  Fields("PID:X1;");
  Cycle(0);
  hooks::AdvanceStepClock(1000);
  Cycle(0);
  Cycle(cs::kWaiting);  // 2454 empties the stored text but deletes nothing
  EXPECT_EQ(Writes("\\LPT1\\M1", "UpdateTime"), 1);
  EXPECT_EQ(Writes("\\LPT1\\M1", "PID"), 1);
  hooks::AdvanceStepClock(1500);
  Fields("PID:X2;");
  Cycle(0);
  EXPECT_EQ(Writes("\\LPT1\\M1", "UpdateTime"), 2);
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot + "\\LPT1\\M1]\n\"UpdateTime\"=" + kAt2500 +
                                      "\n\"Monitoring\"=dword:00000001\n\"PID\"=\"X2\"\n\n");
}

// Each stored code's three values, on keys that exist with 9 in each.
TEST_F(Store, ValueTableForEachCode) {
  struct Row {
    uint16_t code;
    uint32_t portMonitoring, portConnection, monitoring;
  };
  const std::vector<Row> rows = {
      {0, 1, 1, 1},    {258, 1, 0, 2},  {259, 1, 0, 2},  {260, 1, 1, 2}, {261, 1, 1, 3},  {262, 1, 1, 2},
      {263, 0, 0, 0},  {264, 0, 0, 0},  {265, 1, 1, 4},  {268, 1, 0, 2}, {1025, 0, 0, 0}, {1026, 1, 2, 2},
      {2454, 1, 1, 5}, {2456, 1, 1, 2}, {2457, 1, 1, 2}, {257, 9, 9, 0},  // 257 leaves the port key alone
  };
  auto dword = [](const std::string& tail, const char* name) {
    HKEY k = nullptr;
    uint32_t v = 0xFFFFFFFF, size = 4, type = 0;
    if (RegOpenPath(kRoot + tail, false, &k) == 0) {
      RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<uint8_t*>(&v), &size);
      RegCloseKey(k);
    }
    return v;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    ASSERT_EQ(RegImportText("REGEDIT4\n[" + kRoot +
                                "\\LPT1]\n\"PortConnection\"=dword:00000009\n\"PortMonitoring\"=dword:00000009\n[" +
                                kRoot + "\\LPT1\\M1]\n\"Monitoring\"=dword:00000009\n",
                            false, nullptr),
              0);
    state_.storedCode = 0;
    StorePortState("LPT1:", r.code, state_.deviceIdBuffer, &state_);
    StoreMonitoringState(r.code, "M1", "D1", &state_, "LPT1:");
    EXPECT_EQ(dword("\\LPT1", "PortMonitoring"), r.portMonitoring);
    EXPECT_EQ(dword("\\LPT1", "PortConnection"), r.portConnection);
    EXPECT_EQ(dword("\\LPT1\\M1", "Monitoring"), r.monitoring);
  }
}

TEST_F(Store, ReleasedOrUnusablePortsCreateNothing) {
  // A stop of the last user of a port whose key does not exist.
  PortWatchEntry entry;
  entry.port = "LPT1:";
  entry.driver = "D1";
  entry.state.expectedModel = "M1";
  ReleaseWatchedPort(&entry);
  StorePortState("LPT2:", cs::kBidiOff, nullptr, &state_);
  StoreMonitoringState(cs::kLptUsb, "M1", "D1", &state_, "LPT2:");
  StorePortState("LPT3:", cs::kPortUnusable, nullptr, &state_);
  StoreMonitoringState(cs::kPortUnusable, "M1", "D1", &state_, "LPT3:");
  RecordCycle("LPT4", cs::kPortUnusable, "M1", "D1", &state_);
  EXPECT_EQ(Export(), "(none)");
  // With the keys there, the release writes 0s and deletes nothing.
  qzstatus::ParseStatusFields(&entry.state.fields, common::Bytes(reinterpret_cast<const uint8_t*>("PID:X1;"), 7));
  RecordCycle("LPT1:", 0, "M1", "D1", &entry.state);
  ReleaseWatchedPort(&entry);
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000000\n\n[" +
                                  kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"UpdateTime\"=" + kAt0 +
                                  "\n\"Monitoring\"=dword:00000000\n\n");
}

TEST_F(Store, VendorPortUnderItsAlias) {
  state_.alias = "QZP0002";
  state_.aliasFlag = 1;
  Fields("PID:X1;");
  Cycle(0, "DYRKPORT1");
  EXPECT_EQ(Export("\\QZP0002\\M1"), "REGEDIT4\n\n[" + kRoot + "\\QZP0002\\M1]\n\"PID\"=\"X1\"\n\"UpdateTime\"=" +
                                         kAt0 + "\n\"Monitoring\"=dword:00000001\n\n");
  EXPECT_EQ(Export("\\DYRKPORT1"), "(none)");
  // An alias flag with no alias: nothing is written for the port.
  PortState empty;
  empty.aliasFlag = 1;
  RecordCycle("DYRKPORT2", 0, "M1", "D1", &empty);
  MarkPortInUse("DYRKPORT2", &empty);
  EXPECT_EQ(Export("\\DYRKPORT2"), "(none)");
}

TEST_F(Store, NamesOutOfRangeSkipTheOperation) {
  const std::string longName(257, 'N');
  StoreModelForDriver("M1", "");
  StoreModelForDriver("", "D1");
  StoreModelForDriver(longName, "D1");
  RecordCycle(longName, 0, "M1", "D1", &state_);
  StoreMonitoringState(0, longName, "D1", &state_, "LPT1:");
  StoreMonitoringState(0, "M1", "", &state_, "LPT1:");
  EXPECT_EQ(Export(), "(none)");
  // 256 characters fit.
  StoreModelForDriver(std::string(256, 'M'), std::string(256, 'D'));
  EXPECT_EQ(Export(),
            "REGEDIT4\n\n[" + kRoot + "]\n\"" + std::string(256, 'D') + "\"=\"" + std::string(256, 'M') + "\"\n\n");
  // A port of ":" alone has no key name.
  MarkPortInUse(":", &state_);
  EXPECT_EQ(Export().find("PortConnection"), std::string::npos);
}

TEST_F(Store, ModelForDriverAndPortInUse) {
  StoreModelForDriver("M1", "D1");
  StoreModelForDriver("M1", "D1");
  EXPECT_EQ(Writes("", "D1"), 1);
  StoreModelForDriver("M2", "D1");
  EXPECT_EQ(Writes("", "D1"), 2);
  // In use: 2 and 1 while "PortMonitoring" is missing or 0, else nothing.
  MarkPortInUse("USBPRN01:", &state_);
  MarkPortInUse("USBPRN01:", &state_);
  EXPECT_EQ(Writes("\\USBPRN01", "PortConnection"), 1);
  EXPECT_EQ(Export("\\USBPRN01"),
            "REGEDIT4\n\n[" + kRoot +
                "\\USBPRN01]\n\"PortConnection\"=dword:00000002\n\"PortMonitoring\"=dword:00000001\n\n");
}

TEST_F(Store, DeviceIdValues) {
  // Written when the ID changes and names an MDL with its ";".
  StoreLmDeviceId("LPT1:", reinterpret_cast<const uint8_t*>("MDL:Q1;"), &state_);
  StoreLmDeviceId("LPT1:", reinterpret_cast<const uint8_t*>("MDL:Q1;"), &state_);
  StoreLmDeviceId("LPT1:", reinterpret_cast<const uint8_t*>("CMD:X;MDL:Q2"), &state_);
  EXPECT_EQ(Writes("\\LPT1", "Device ID"), 1);
  StoreLmDeviceId("LPT1:", reinterpret_cast<const uint8_t*>("CMD:X;MDL:Q2;STA:0;"), &state_);
  EXPECT_EQ(Export("\\LPT1"),
            "REGEDIT4\n\n[" + kRoot + "\\LPT1]\n\"Device ID\"=\"CMD:X;MDL:Q2;STA:0;\"\n\"Printer\"=\"Q2\"\n\n");
}

TEST_F(Store, SsrClearFlagAndReferenceFlags) {
  ASSERT_EQ(RegImportText("REGEDIT4\n[" + kRoot + "\\LPT1]\n\"SSR Clear Flag\"=dword:00000001\n", false, nullptr), 0);
  EXPECT_EQ(TakeSsrClearFlag("LPT1:", &state_), 1);
  EXPECT_EQ(TakeSsrClearFlag("LPT1:", &state_), 0);
  EXPECT_EQ(TakeSsrClearFlag("LPT2:", &state_), 0);
  // Mode 0 writes no reference flags; mode 1 the port's, mode 2 both.
  StoreReferenceFlag("LPT1:", 1, &state_);
  StoreReferenceStatusFlag("LPT1:", "M1", 1, &state_);
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot + "\\LPT1]\n\"SSR Clear Flag\"=dword:00000000\n\n");
  TheCourier().coexistence = kCoexistNewerDriver;
  StoreReferenceFlag("LPT1:", 1, &state_);
  StoreReferenceStatusFlag("LPT1:", "M1", 1, &state_);
  StoreReferenceFlag("LPT2:", 0, &state_);  // 0 creates nothing
  TheCourier().coexistence = kCoexistSharedModel;
  StoreReferenceStatusFlag("LPT1:", "M1", 1, &state_);
  StoreReferenceStatusFlag("LPT1:", "M2", 0, &state_);
  EXPECT_EQ(Export(), "REGEDIT4\n\n[" + kRoot + "]\n\n[" + kRoot +
                          "\\LPT1]\n\"SSR Clear Flag\"=dword:00000000\n\"Reference Flag\"=dword:00000001\n\n[" + kRoot +
                          "\\LPT1\\M1]\n\"Reference Status Flag\"=dword:00000001\n\n");
  StoreReferenceFlag("LPT1:", 0, &state_);
  StoreReferenceStatusFlag("LPT1:", "M1", 0, &state_);
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"SSR Clear Flag\"=dword:00000000\n\"Reference Flag\"=dword:00000000\n\n[" +
                                  kRoot + "\\LPT1\\M1]\n\"Reference Status Flag\"=dword:00000000\n\n");
}

TEST_F(Store, SiblingFlagWritesTheReferenceFirst) {
  TheCourier().coexistence = kCoexistSharedModel;
  Fields("PID:S;");
  state_.siblingFlag = 1;
  Cycle(0);
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot +
                                      "\\LPT1\\M1]\n\"Reference Status Flag\"=dword:00000001\n"
                                      "\"PID\"=\"S\"\n\"UpdateTime\"=" +
                                      kAt0 + "\n\"Monitoring\"=dword:00000001\n\n");
  state_.siblingFlag = 0;
  Cycle(0);
  EXPECT_EQ(Writes("\\LPT1\\M1", "Reference Status Flag"), 2);
}

// A cycle's writes are one transaction, in either order of the reference
// status flag: a reader sees the whole cycle or none of it.
TEST_F(Store, ACycleIsCommittedAsOne) {
  Fields("PID:X1;CHD:0;");
  Cycle(0);
  EXPECT_EQ(hooks::RegistryCommits(), 1);
  hooks::ResetRegistryHooks();
  TheCourier().coexistence = kCoexistSharedModel;
  state_.siblingFlag = 1;
  qzstatus::ClearStatusFields(&state_.fields);
  Cycle(cs::kNoReply);
  EXPECT_EQ(hooks::RegistryCommits(), 1);
  EXPECT_EQ(Export("\\LPT1\\M1"), "REGEDIT4\n\n[" + kRoot +
                                      "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"CHD\"=\"0\"\n\"UpdateTime\"=" + kAt0 +
                                      "\n\"Monitoring\"=dword:00000002\n\"Reference Status Flag\"=dword:00000001\n\n");
}

TEST_F(Store, AFailingRegistryChangesNothingElse) {
  // Every call under LPT1's key fails: LPT2 is written in full, LPT1 not at
  // all, and its state remembers nothing, so the next cycle writes it all.
  hooks::FailRegistryUnder(kRoot + "\\LPT1", static_cast<LONG>(ERROR_BADDB));
  PortState other;
  Fields("PID:X1;");
  qzstatus::ParseStatusFields(&other.fields, common::Bytes(reinterpret_cast<const uint8_t*>("PID:Y;"), 6));
  Cycle(0, "LPT1:");
  RecordCycle("LPT2:", 0, "M1", "D1", &other);
  EXPECT_EQ(state_.storedText, "");
  EXPECT_EQ(state_.storedDeviceId, "");
  EXPECT_EQ(other.storedText, "PID:Y;");
  hooks::ResetRegistryHooks();
  EXPECT_EQ(Export("\\LPT1"), "(none)");
  EXPECT_EQ(Export("\\LPT2\\M1"), "REGEDIT4\n\n[" + kRoot + "\\LPT2\\M1]\n\"PID\"=\"Y\"\n\"UpdateTime\"=" + kAt0 +
                                      "\n\"Monitoring\"=dword:00000001\n\n");
  Cycle(0, "LPT1:");
  EXPECT_EQ(state_.storedText, "PID:X1;");
}

// A registry call that fails inside a cycle does not lose the cycle: for
// each n, a cycle whose n-th call fails still ends with the new text in
// the store (the cycle is made again at once), and the state remembers
// what the store holds.
TEST_F(Store, AFailedCallInACycleIsMadeAgain) {
  auto fields = [](PortState* st, const char* text) {
    qzstatus::ClearStatusFields(&st->fields);
    qzstatus::ParseStatusFields(&st->fields, common::Bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  };
  for (long n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const std::string port = "LPT" + std::to_string(n);
    PortState st;
    std::strcpy(reinterpret_cast<char*>(st.deviceIdBuffer), kId);
    fields(&st, "PID:X1;DBS:A;");
    RecordCycle(port, 0, "M1", "D1", &st);
    fields(&st, "PID:X2;");
    hooks::FailRegistryCallAt(n);
    RecordCycle(port, 0, "M1", "D1", &st);
    hooks::ResetRegistryHooks();
    EXPECT_EQ(Export("\\" + port + "\\M1"), "REGEDIT4\n\n[" + kRoot + "\\" + port +
                                                "\\M1]\n\"PID\"=\"X2\"\n\"DBS\"=\"A\"\n"
                                                "\"UpdateTime\"=" +
                                                kAt0 + "\n\"Monitoring\"=dword:00000001\n\n");
    EXPECT_EQ(st.storedText, "PID:X2;");
  }
}

// A failure that stays: the port key takes the cycle's device ID, the
// model key takes nothing, twice (and so the cycle is not in the store).
// Standard error says so once. When the registry takes writes again and
// the printer's ID and data are as before the failure, the next cycle
// writes everything once more: the store held the other ID and lacked the
// cycle's status values and time.
TEST_F(Store, AFailureThatStaysIsSaidOnceAndTheNextCycleHealsIt) {
  const char kOtherId[] = "MFG:X;MDL:M2;CMD:QZRaster3,BSCC;";
  Fields("PID:X1;DBS:A;");
  Cycle(0);
  ::testing::internal::CaptureStderr();
  hooks::FailRegistryUnder(kRoot + "\\LPT1\\M1", static_cast<LONG>(ERROR_BADDB));
  std::strcpy(reinterpret_cast<char*>(state_.deviceIdBuffer), kOtherId);
  qzstatus::ClearStatusFields(&state_.fields);
  EXPECT_FALSE(RecordCycle("LPT1:", cs::kNoReply, "M1", "D1", &state_));
  EXPECT_FALSE(RecordCycle("LPT1:", cs::kNoReply, "M1", "D1", &state_));
  hooks::ResetRegistryHooks();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "portcourier: the status store did not take the cycle's record of LPT1: (registry error 1009: the registry "
            "database cannot be used); the port's "
            "next write makes it again\n");
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n"
                                  "\"Device ID\"=\"MFG:X;MDL:M2;CMD:QZRaster3,BSCC;\"\n\"Printer\"=\"M2\"\n\n[" +
                                  kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"DBS\"=\"A\"\n\"UpdateTime\"=" + kAt0 +
                                  "\n\"Monitoring\"=dword:00000001\n\n");
  hooks::AdvanceStepClock(1000);
  std::strcpy(reinterpret_cast<char*>(state_.deviceIdBuffer), kId);
  Fields("PID:X1;DBS:A;");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(RecordCycle("LPT1:", 0, "M1", "D1", &state_));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n"
                                  "\"Device ID\"=\"MFG:X;MDL:M1;CMD:QZRaster3,BSCC;\"\n\"Printer\"=\"M1\"\n\n[" +
                                  kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"DBS\"=\"A\"\n\"UpdateTime\"=" + kAt1000 +
                                  "\n\"Monitoring\"=dword:00000001\n\n");
  // Taken whole: the next cycle skips again what would change nothing, and
  // a new failure is said again.
  Cycle(0);
  EXPECT_EQ(Writes("\\LPT1\\M1", "UpdateTime"), 1) << "since the reset: the healing cycle's alone";
  ::testing::internal::CaptureStderr();
  hooks::FailRegistryUnder(kRoot + "\\LPT1", static_cast<LONG>(ERROR_BADDB));
  Cycle(cs::kNoReply);
  hooks::ResetRegistryHooks();
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

// A model for the driver that the watch's start could not write goes with
// the next cycle's record.
TEST_F(Store, AModelTheWatchsStartCouldNotWriteGoesWithTheNextCycle) {
  state_.modelPending = true;
  hooks::FailRegistryCallAt(1);  // the group's first call: the model, then once more
  Fields("PID:X1;");
  Cycle(0);
  EXPECT_FALSE(state_.modelPending);
  EXPECT_EQ(Export(), "REGEDIT4\n\n[" + kRoot + "]\n\"D1\"=\"M1\"\n\n[" + kRoot +
                          "\\LPT1]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n"
                          "\"Device ID\"=\"MFG:X;MDL:M1;CMD:QZRaster3,BSCC;\"\n\"Printer\"=\"M1\"\n\n[" +
                          kRoot + "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"UpdateTime\"=" + kAt0 +
                          "\n\"Monitoring\"=dword:00000001\n\n");
}

// The language monitor's results go to the model it names; the end of its
// job releases model and port (ReleaseLmPort).
TEST_F(Store, TheEndOfALanguageMonitorJobReleasesItsPortAndModel) {
  auto send = [](uint16_t code, const std::string& block) {
    std::vector<uint8_t> r;
    ASSERT_TRUE(qzstatus::BuildSlotMessage(
        qzstatus::SlotForm::kTrailingNul, code, "D1",
        "LPT1:", common::Bytes(reinterpret_cast<const uint8_t*>(block.data()), block.size()), &r));
    HandleLanguageMonitorMessage(nullptr, r);
  };
  send(qzstatus::lmcourier::kPortChanged, "P1");
  send(qzstatus::lmcourier::kSetModel, "M1");
  EXPECT_EQ(Export("\\LPT1"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT1]\n\"PortConnection\"=dword:00000002\n\"PortMonitoring\"=dword:00000001\n\n");
  send(qzstatus::lmcourier::kStatusData, "PID:A;");
  send(qzstatus::lmcourier::kJobEnd, "");
  EXPECT_TRUE(WatchListEmpty());
  EXPECT_EQ(Export(), "REGEDIT4\n\n[" + kRoot + "]\n\n[" + kRoot +
                          "\\LPT1]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000000\n\n[" + kRoot +
                          "\\LPT1\\M1]\n\"PID\"=\"A\"\n\"UpdateTime\"=" + kAt0 + "\n\"Monitoring\"=dword:00000000\n\n");
}

// The printer list's release rules: a listed printer that shares its port
// and driver with another keeps the model; one that moves releases its old
// port; the list going down releases what no watch holds.
TEST_F(Store, TheListedPrintersReleaseRules) {
  RosterQueryEntry* a = CreateRosterEntry("N1");
  RosterQueryEntry* b = CreateRosterEntry("N2");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (RosterQueryEntry* e : {a, b}) {
    e->port = "LPT1:";
    e->driver = "D1";
    e->state.expectedModel = "M1";
  }
  qzstatus::ParseStatusFields(&a->state.fields, common::Bytes(reinterpret_cast<const uint8_t*>("PID:X1;"), 7));
  RecordCycle("LPT1:", 0, "M1", "D1", &a->state);
  ReleaseRosterEntry(a);  // N2 shares the port with D1: nothing
  EXPECT_EQ(Writes("\\LPT1\\M1", "Monitoring"), 1);
  RemoveRosterEntry("N2");
  ReleaseRosterEntry(a);
  EXPECT_EQ(Writes("\\LPT1\\M1", "Monitoring"), 2);
  // N1 fails its pre-check on another port: its old port is released, the
  // new one gets the code.
  StoreRosterCode("N1", "D1", "LPT2:", "M1", cs::kNoAnswer);
  EXPECT_EQ(Export(), "REGEDIT4\n\n[" + kRoot + "]\n\n[" + kRoot +
                          "\\LPT1]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000000\n\n[" + kRoot +
                          "\\LPT1\\M1]\n\"PID\"=\"X1\"\n\"UpdateTime\"=" + kAt0 +
                          "\n\"Monitoring\"=dword:00000000\n\n[" + kRoot +
                          "\\LPT2]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000001\n\n[" + kRoot +
                          "\\LPT2\\M1]\n\"Monitoring\"=dword:00000002\n\n");
  // The list goes down: LPT2 has no watch.
  ReleaseRosterPorts();
  ClearRoster();
  EXPECT_EQ(Export("\\LPT2"), "REGEDIT4\n\n[" + kRoot +
                                  "\\LPT2]\n\"PortConnection\"=dword:00000000\n\"PortMonitoring\"=dword:00000000\n\n[" +
                                  kRoot + "\\LPT2\\M1]\n\"Monitoring\"=dword:00000000\n\n");
}

}  // namespace
