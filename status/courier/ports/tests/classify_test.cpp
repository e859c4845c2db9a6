// Port kinds by name and by the registry fixtures, the selection of a
// port's operations, and the reply-block rules, worked by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "status/courier/ports/ports.h"
#include "status/courier/ports/tests/fixtures.h"
#include "testsupport/bytes.h"
#include "testsupport/root.h"

namespace {

using namespace courier;
using namespace platform;
using testsupport::ByteList;

using courier::testing::Fixture;

class Classify : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from the three fixtures behind the COM4:, COM1: and vendor monitor cases.
    for (const char* f : {"ircom.reg", "plaincom.reg", "vendormonitor.reg"}) Import(Fixture(f));
  }
  void Import(const std::string& text) {
    std::string error;
    // ASSERT_EQ in a helper returns from the helper only; the failure is recorded, but the test
    // goes on.
    ASSERT_EQ(RegImportText(text, false, &error), 0) << error;
  }
  void Set(const std::string& key, const std::string& name, const std::string& value) {
    // A REGEDIT4 text with one key and one string value, so a single fixture value can be replaced
    // between checks.
    Import("REGEDIT4\n\n[" + key + "]\n\"" + name + "\"=\"" + value + "\"\n");
  }
  testsupport::TempRoot root_{"classify"};
};

// The infrared node's hardware-key entry and its driver key; the test edits them to break one
// condition at a time.
constexpr char kIrEnum[] = "HKEY_LOCAL_MACHINE\\Enum\\INFRARED\\IRCOMM\\0000";
constexpr char kIrDriver[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Ports\\0002";

// LPTX: passes because the fourth character may be anything; LPT10: is 6 characters and starts
// neither USBPRN nor LPT-USB; USBPRN7: fails because index 7 is the colon; LPT-USB is 7
// characters, not more; COM4: and COM1: depend on the fixtures.
TEST_F(Classify, PortNamesByTheirRules) {
  struct Case {
    const char* port;
    int32_t type;
  } cases[] = {
      {"lpt1:", PORT_LPT},      {"LPT1:", PORT_LPT},        {"LPTX:", PORT_LPT},        {"LPT1", PORT_OTHER},
      {"LPT10:", PORT_OTHER},   {"LPT1;", PORT_OTHER},      {"COM4:", PORT_IRCOM},      {"com4:", PORT_IRCOM},
      {"COM1:", PORT_OTHER},    {"COM9:", PORT_OTHER},      {"COM4", PORT_OTHER},       {"USBPRN01", PORT_USB},
      {"usbprn01:", PORT_USB},  {"USBPRN99X", PORT_USB},    {"USBPRN7", PORT_OTHER},    {"USBPRN7:", PORT_OTHER},
      {"USBPRNX1", PORT_OTHER}, {"LPT-USB1", PORT_LPT_USB}, {"lpt-usb:", PORT_LPT_USB}, {"LPT-USB", PORT_OTHER},
      {"FILE:", PORT_OTHER},    {"", PORT_OTHER},           {nullptr, PORT_OTHER},
  };
  // The port is printed so a failure names its case; nullptr is printed as text because streaming
  // a null char pointer is undefined.
  for (const auto& c : cases) EXPECT_EQ(ClassifyPortName(c.port), c.type) << (c.port ? c.port : "(null)");
}

TEST_F(Classify, InfraredNeedsTheClassThePortNameAndTheDriver) {
  EXPECT_EQ(IsInfraredComPort("COM4:"), 1);
  EXPECT_EQ(IsInfraredComPort("com4:"), 1) << "the port compares without case";
  EXPECT_EQ(IsInfraredComPort("COM4"), 0) << "PortName with \":\" must equal the port";
  EXPECT_EQ(IsInfraredComPort("COM1:"), 0) << "serial.vxd";
  EXPECT_EQ(IsInfraredComPort("COM2:"), 0) << "no device node";
  // Lower-case class and upper-case driver still give 1, because both comparisons ignore ASCII
  // case.
  Set(kIrEnum, "Class", "ports");
  Set(kIrDriver, "PortDriver", "IRCOMM.VXD");
  EXPECT_EQ(IsInfraredComPort("COM4:"), 1) << "class and driver compare without case";
  Set(kIrEnum, "Class", "Modem");
  EXPECT_EQ(IsInfraredComPort("COM4:"), 0) << "a wrong class";
  Set(kIrEnum, "Class", "Ports");
  // The node now names COM5, so COM4: finds no node and COM5: matches.
  Set(kIrEnum, "PortName", "COM5");
  EXPECT_EQ(IsInfraredComPort("COM4:"), 0) << "a wrong PortName";
  EXPECT_EQ(IsInfraredComPort("COM5:"), 1);
  Set(kIrDriver, "PortDriver", "serial.vxd");
  EXPECT_EQ(IsInfraredComPort("COM5:"), 0) << "another port driver";
  Set(kIrDriver, "PortDriver", "ircomm.vxd");
  // The Driver value now leads to a key without PortDriver, so the read gives an empty string and
  // the result stays 0.
  Set(kIrEnum, "Driver", "Ports\\0009");
  EXPECT_EQ(IsInfraredComPort("COM5:"), 0) << "a driver key that does not exist";
  // A node whose hardware key is too long to read is passed over: one is
  // made, and the infrared node made again after it, so it comes first.
  Import("REGEDIT4\n\n[HKEY_DYN_DATA\\Config Manager\\Enum\\00000001]\n\"HardWareKey\"=\"" + std::string(300, 'A') +
         "\"\n\n[-HKEY_DYN_DATA\\Config Manager\\Enum\\C29A1B40]\n");
  // The import also removed the infrared node, so only the node with the 300-byte key is left and
  // nothing matches.
  EXPECT_EQ(IsInfraredComPort("COM4:"), 0);
  Import(Fixture("ircom.reg"));
  // The 300-byte HardWareKey exceeds ReadString's 254-byte limit, so that node is skipped and the
  // re-made infrared node is found after it.
  EXPECT_EQ(IsInfraredComPort("COM4:"), 1);
}

TEST_F(Classify, SelectPortOpsStoresTheKindsOperations) {
  struct Case {
    const char* port;
    int32_t stored, result;
    const PortOps* ops;
  } cases[] = {
      {"LPT1:", PORT_LPT, PORT_LPT, &ParallelPortOps()},
      {"COM4:", PORT_IRCOM, PORT_IRCOM, &InfraredPortOps()},
      {"USBPRN01", PORT_USB, PORT_USB, &UsbPortOps()},
      {"DNP1:", PORT_VENDOR_MONITOR, PORT_VENDOR_MONITOR, nullptr},
      {"LPT3:", PORT_VENDOR_MONITOR, PORT_VENDOR_MONITOR, nullptr},  // the vendor monitor's port wins
      {"lpt3:", PORT_LPT, PORT_LPT, &ParallelPortOps()},             // its ports compare with case
      {"COM1:", PORT_OTHER, 0, nullptr},
      {"LPT-USB1", PORT_LPT_USB, 0, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh PortAccess per case, so ops start null and the null check below sees only what
    // SelectPortOps stored.
    PortAccess state;
    EXPECT_EQ(SelectPortOps(c.port, &state), c.result) << c.port;
    EXPECT_EQ(state.portType, c.stored) << c.port;
    if (c.ops != nullptr) {
      EXPECT_EQ(state.ops.open, c.ops->open) << c.port;
      // open and readDeviceId stand for the whole table; the last check tells two tables apart by
      // write.
      EXPECT_EQ(state.ops.readDeviceId, c.ops->readDeviceId) << c.port;
    } else {
      EXPECT_EQ(state.ops.open, nullptr) << c.port << ": no operations stored";
    }
  }
  EXPECT_NE(ParallelPortOps().write, UsbPortOps().write);
}

TEST(ReplyBlocks, StrippedAsTheRuleSays) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  } cases[] = {
      // 00 0A + 8 bytes, then 00 06 + 4 bytes: 14 bytes, the second word gone.
      {"two blocks", ByteList({0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 0, 6, 9, 10, 11, 12}),
       ByteList({0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"first length above the bytes read",
       ByteList({0, 40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
       {}},
      {"fewer than 3 bytes", ByteList({0, 2}), {}},
      {"first length below 3", ByteList({0, 2, 'A', 'B'}), {}},
      {"one block", ByteList({0, 5, 'A', 'B', 'C'}), ByteList({0, 5, 'A', 'B', 'C'})},
      {"a trailing piece shorter than 3", ByteList({0, 4, 'A', 'B', 0, 9}), ByteList({0, 4, 'A', 'B'})},
      {"a next block past the end", ByteList({0, 4, 'A', 'B', 0, 9, 'C', 'D'}), ByteList({0, 4, 'A', 'B'})},
      {"a next length below 3", ByteList({0, 4, 'A', 'B', 0, 2, 'C', 'D'}), ByteList({0, 4, 'A', 'B'})},
      {"three blocks", ByteList({0, 3, 'A', 0, 4, 'B', 'C', 0, 3, 'D'}), ByteList({0, 3, 'A', 'B', 'C', 'D'})},
      {"an empty next block (length 2) stops", ByteList({0, 3, 'A', 0, 2, 0, 3, 'D'}), ByteList({0, 3, 'A'})},
  };
  // Three blocks: first 3, so at 3; the 4-long block's word goes (count 8, at 5), then the 3-long
  // block's (count 6, at 6), leaving {0,3,A,B,C,D}.
  for (const auto& c : cases) {
    std::vector<uint8_t> b = c.in;
    uint32_t n = StripReplyBlocks(b.data(), static_cast<uint32_t>(b.size()));
    // Only the first n bytes are compared; whatever memmove left past n is not part of the result.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + n), c.out) << c.what;
  }
}

TEST(DeviceIdWord, DroppedOnlyWhenItCountsTheBytesRead) {
  auto id = ByteList({0, 6, 'M', 'F', 'G', ':'});
  EXPECT_EQ(DropDeviceIdLengthWord(id.data(), 6), 4u);
  EXPECT_EQ(std::string(id.begin(), id.begin() + 4), "MFG:");
  auto text = ByteList({'M', 'F', 'G', ':'});
  // The first two text bytes, read as a word, are far above 4, so plain text stays as it is.
  EXPECT_EQ(DropDeviceIdLengthWord(text.data(), 4), 4u);
  auto other = ByteList({0, 7, 'M', 'F', 'G', ':'});
  // The word 7 is not the 6 bytes read, so nothing moves.
  EXPECT_EQ(DropDeviceIdLengthWord(other.data(), 6), 6u) << "a word that does not count the bytes stays";
  // Below 2 bytes, the count is returned without reading the word.
  EXPECT_EQ(DropDeviceIdLengthWord(other.data(), 1), 1u);
}

}  // namespace
