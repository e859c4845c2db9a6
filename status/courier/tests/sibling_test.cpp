// The sibling driver family as portcourier meets it at start and in its
// store: the coexistence mode from driver files made with the version
// writer and registry fixtures, and the sibling store's readers. Expected
// modes and bytes are worked by hand from the detection and store rules.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/gen/versionwriter.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/version.h"
#include "status/courier/courier.h"
#include "status/courier/sibling.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace courier;

// Print configuration root of the registry fixtures; printers live under its Printers key and
// driver definitions under the Drivers key below.
const std::string kPrintKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print";
// Each driver key's "Driver" value names the file that detection looks for in the system
// directory.
const std::string kDriversKey = kPrintKey + "\\Environments\\Windows 4.0\\Drivers";
// This family's store; its root values map a driver name to a model name, which the mode 2 test
// compares with the sibling's.
const std::string kOwnStore =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
// The sibling family's store: root values map its drivers to models, and port keys with model
// subkeys below are what the store readers read.
const std::string kSiblingStore =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Harlix\\Monitors\\QZ Language Monitor2 WW\\PrinterStatus";

// A printer P1 of driver "QZ Series 7" whose file is `driverFile`.
std::string OnePrinter(const std::string& driverFile) {
  // REGEDIT4 text for the registry import: printer P1 names driver "QZ Series 7", and that
  // driver's key names `driverFile` as its file.
  return "REGEDIT4\n[" + kPrintKey + "\\Printers\\P1]\n\"Printer Driver\"=\"QZ Series 7\"\n[" + kDriversKey +
         "\\QZ Series 7]\n\"Driver\"=\"" + driverFile + "\"\n";
}

// A driver file in the system directory: its version block (sound or not)
// after a few bytes of code.
void WriteDriverFile(const std::string& name, const qzdata::VersionFields& fields, bool broken = false) {
  auto block = qzdata::BuildVersionBlock(fields);
  if (broken) {
    // The check below confirms the changed byte really makes the block unsound, so the "broken"
    // case tests what its name says.
    block[0x5C] = 0xFF;  // a child's length past its parent
    ASSERT_FALSE(VersionBlockSound(common::Bytes(block)));
  }
  // Four bytes starting with "MZ" come before the block, so detection has to find the version
  // block inside the file rather than at its start.
  ASSERT_TRUE(qzdata::StampFile(SystemDirectory() + "/" + name, {'M', 'Z', 0, 0}, block));
}

// Version fields with only the file version text and file type 2 set; the translation keeps its
// default, which the "no translation" case removes.
qzdata::VersionFields Version(const std::string& text) {
  qzdata::VersionFields f;
  f.fileVersion = text;
  f.fileType = 2;
  return f;
}

// Each row names the Driver value, the file written and its version, and the mode expected; rows
// without a dot or with extra text show how the version text is turned into major and minor
// numbers.
TEST(SiblingDetection, DriverFilesAndTheirVersions) {
  struct Case {
    const char* what;
    std::string driverValue;  // the "Driver" value of the printer's driver
    std::string fileName;     // the file in the system directory ("" none)
    std::string fileVersion;
    bool translation;
    bool broken;
    int mode;
  };
  // Mode 1 needs major x 100 + minor >= 700: "6.100" gives 600 + 100 = 700, "0.699" gives 699 and
  // so mode 0, and "v7.00" gives major 0. The Driver value must match "Morwen.DRV" or "Harlix.DRV"
  // exactly, but the file itself is found regardless of case.
  const std::vector<Case> cases = {
      {"this family's at 6.50", "Morwen.DRV", "Morwen.DRV", "6.50", true, false, 0},
      {"this family's at 7.00", "Morwen.DRV", "Morwen.DRV", "7.00", true, false, 1},
      {"the sibling's at 7.00", "Harlix.DRV", "Harlix.DRV", "7.00", true, false, 1},
      {"the sibling's at 6.99", "Harlix.DRV", "Harlix.DRV", "6.99", true, false, 0},
      {"7.0.1.2: 7 and 0", "Morwen.DRV", "Morwen.DRV", "7.0.1.2", true, false, 1},
      {"12.34.56.78", "Morwen.DRV", "Morwen.DRV", "12.34.56.78", true, false, 1},
      // major x 100 + minor, literally: minor 100 lifts 6 to 700, 0.700 is 700.
      {"6.100", "Morwen.DRV", "Morwen.DRV", "6.100", true, false, 1},
      {"0.700", "Morwen.DRV", "Morwen.DRV", "0.700", true, false, 1},
      {"0.699", "Morwen.DRV", "Morwen.DRV", "0.699", true, false, 0},
      {"leading zeros 0007.000", "Morwen.DRV", "Morwen.DRV", "0007.000", true, false, 1},
      {"no dot: minor 0 (7)", "Morwen.DRV", "Morwen.DRV", "7", true, false, 1},
      {"no dot: minor 0 (6)", "Morwen.DRV", "Morwen.DRV", "6", true, false, 0},
      {"no leading digits count 0", "Morwen.DRV", "Morwen.DRV", "v7.00", true, false, 0},
      {"a minor without digits counts 0", "Morwen.DRV", "Morwen.DRV", "7.x1", true, false, 1},
      {"text after the digits", "Morwen.DRV", "Morwen.DRV", "7.00 (build 12)", true, false, 1},
      {"a huge major", "Morwen.DRV", "Morwen.DRV", "123456789012345.0", true, false, 1},
      {"the Driver value in another case", "MORWEN.DRV", "MORWEN.DRV", "7.00", true, false, 0},
      {"the file found without regard to case", "Morwen.DRV", "morwen.drv", "7.00", true, false, 1},
      {"another driver file", "Other.DRV", "Other.DRV", "7.00", true, false, 0},
      {"no translation", "Morwen.DRV", "Morwen.DRV", "7.00", false, false, 0},
      {"a broken block", "Morwen.DRV", "Morwen.DRV", "7.00", true, true, 0},
      {"no file", "Morwen.DRV", "", "", true, false, 0},
  };
  // A fresh TempRoot for each row, so no registry keys or driver files carry over between cases.
  for (const auto& c : cases) {
    testsupport::TempRoot root("sibling");
    std::string error;
    ASSERT_EQ(RegImportText(OnePrinter(c.driverValue), false, &error), 0) << error;
    // An empty file name means no driver file at all, which gives mode 0 even though the registry
    // names the driver.
    if (!c.fileName.empty()) {
      auto f = Version(c.fileVersion);
      if (!c.translation) f.translation.reset();
      WriteDriverFile(c.fileName, f, c.broken);
    }
    // The row's description labels a failing case.
    EXPECT_EQ(DetectSiblingDriver(), c.mode) << c.what;
  }
}

// A driver file at 7.00 alone does not give mode 1: detection starts from the registry's printers
// and their drivers.
TEST(SiblingDetection, NoPrintersOrNoDriversKeyGiveMode0) {
  {
    testsupport::TempRoot root("sibling");
    WriteDriverFile("Morwen.DRV", Version("7.00"));
    EXPECT_EQ(DetectSiblingDriver(), 0);
  }
  {
    testsupport::TempRoot root("sibling");
    WriteDriverFile("Morwen.DRV", Version("7.00"));
    // Printer P1 exists, but the Drivers key that would name its file is absent.
    ASSERT_EQ(RegImportText("REGEDIT4\n[" + kPrintKey + "\\Printers\\P1]\n\"Printer Driver\"=\"QZ Series 7\"\n", false,
                            nullptr),
              0);
    EXPECT_EQ(DetectSiblingDriver(), 0);
  }
}

// Two drivers of each family; the root values of both stores decide
// between modes 1 and 2.
TEST(SiblingDetection, EqualRootValuesInBothStoresGiveMode2) {
  // Only P1 is a printer, yet every listed driver takes part: the mode 2 row uses the second
  // driver of each family.
  const std::string drivers = "REGEDIT4\n[" + kPrintKey + "\\Printers\\P1]\n\"Printer Driver\"=\"QZ Series 7\"\n[" +
                              kDriversKey + "\\QZ Series 7]\n\"Driver\"=\"Morwen.DRV\"\n[" + kDriversKey +
                              "\\QZ Series 8]\n\"Driver\"=\"Morwen.DRV\"\n[" + kDriversKey +
                              "\\HX One]\n\"Driver\"=\"Harlix.DRV\"\n[" + kDriversKey +
                              "\\HX Two]\n\"Driver\"=\"Harlix.DRV\"\n";
  struct Case {
    const char* what;
    const char* ownFileVersion;
    std::string stores;
    int mode;
  };
  // Mode 2 needs some own driver and some sibling driver with equal root values in their own
  // family's stores, compared case-sensitively ("M1" vs "m1" gives 1). It also still needs the
  // version condition, since 6.50 gives 0.
  const std::vector<Case> cases = {
      {"no root values", "7.00", "", 1},
      {"the second drivers share a model", "7.00",
       "[" + kOwnStore + "]\n\"QZ Series 7\"=\"A\"\n\"QZ Series 8\"=\"M1\"\n[" + kSiblingStore +
           "]\n\"HX One\"=\"B\"\n\"HX Two\"=\"M1\"\n",
       2},
      {"unequal models", "7.00",
       "[" + kOwnStore + "]\n\"QZ Series 7\"=\"M1\"\n[" + kSiblingStore + "]\n\"HX One\"=\"M2\"\n", 1},
      {"models that differ in case", "7.00",
       "[" + kOwnStore + "]\n\"QZ Series 7\"=\"M1\"\n[" + kSiblingStore + "]\n\"HX One\"=\"m1\"\n", 1},
      {"a model in this family's store only", "7.00", "[" + kOwnStore + "]\n\"QZ Series 7\"=\"M1\"\n", 1},
      // A root value named after a driver of the other family counts not.
      {"the names swapped", "7.00",
       "[" + kOwnStore + "]\n\"HX One\"=\"M1\"\n[" + kSiblingStore + "]\n\"QZ Series 7\"=\"M1\"\n", 1},
      {"equal models below 7.00", "6.50",
       "[" + kOwnStore + "]\n\"QZ Series 7\"=\"M1\"\n[" + kSiblingStore + "]\n\"HX One\"=\"M1\"\n", 0},
  };
  for (const auto& c : cases) {
    testsupport::TempRoot root("sibling");
    std::string error;
    ASSERT_EQ(RegImportText(drivers + c.stores, false, &error), 0) << error;
    // The own driver file is written after the import, and only its version changes between rows.
    WriteDriverFile("Morwen.DRV", Version(c.ownFileVersion));
    EXPECT_EQ(DetectSiblingDriver(), c.mode) << c.what;
  }
}

class SiblingStore : public ::testing::Test {
 protected:
  // Prepends the REGEDIT4 header, so bodies hold only key and value lines.
  void Import(const std::string& body) {
    std::string error;
    ASSERT_EQ(RegImportText("REGEDIT4\n" + body, false, &error), 0) << error;
  }
  // ReadSiblingStatus with room for `room` bytes: result, and the reply.
  std::pair<int, std::string> Status(uint32_t room, const std::string& port = "USBPRN01",
                                     const std::string& model = "M1") {
    // Filled with 0xEE so any byte past the reported length would show if it were written.
    // `length` goes in as the room offered and comes back as the byte count kept in the reply
    // string.
    std::vector<uint8_t> reply(2048, 0xEE);
    uint32_t length = room;
    int r = ReadSiblingStatus(port, model, reply.data(), &length);
    return {r, std::string(reinterpret_cast<const char*>(reply.data()), length)};
  }
  // Each test gets its own temporary root, so imported stores don't leak between tests.
  testsupport::TempRoot root_{"siblingstore"};
};

// Only string values with status names go into the reply. Monitoring, the unknown XYZ and the
// DWORD DBS are skipped, and the order is the key's value order.
TEST_F(SiblingStore, StatusReplyInTheKeysValueOrder) {
  // CHD before PID as created; XYZ is no status key and DBS no text.
  Import("[" + kSiblingStore + "\\USBPRN01\\M1]\n\"Monitoring\"=dword:00000001\n\"CHD\"=\"3\"\n\"XYZ\"=\"9\"\n" +
         "\"DBS\"=dword:00000001\n\"PID\"=\"S1\"\n");
  // 2 + "CHD:3;" (6) + "PID:S1;" (7) = 15 bytes.
  const std::string want = std::string("\x00\x0f", 2) + "CHD:3;PID:S1;";
  // The reply starts with a two-byte big-endian length that counts itself: 0x000F = 15 = 2 + 6 +
  // 7.
  EXPECT_EQ(Status(1024), std::make_pair(0, want));
  // The total stays below the length given: 16 holds 15, 15 does not.
  EXPECT_EQ(Status(16), std::make_pair(0, want));
  // Too little room gives result 0 and no bytes at all, not a partial reply.
  EXPECT_EQ(Status(15), std::make_pair(0, std::string()));
  EXPECT_EQ(Status(8), std::make_pair(0, std::string()));  // even CHD alone would reach 8
}

// The model key's Monitoring value decides the result; missing port or model keys give 0 and no
// reply.
TEST_F(SiblingStore, MonitoringStatesAndMissingKeys) {
  Import("[" + kSiblingStore + "\\USBPRN01\\M1]\n\"Monitoring\"=dword:00000002\n\"PID\"=\"S1\"\n[" + kSiblingStore +
         "\\USBPRN01\\M5]\n\"Monitoring\"=dword:00000005\n\"PID\"=\"S1\"\n[" + kSiblingStore + "\\USBPRN01\\M0]\n");
  // Monitoring 2 is reported as 3 with no reply bytes, while Monitoring 5 is reported as 5.
  EXPECT_EQ(Status(1024, "USBPRN01", "M1"), std::make_pair(3, std::string()));
  EXPECT_EQ(Status(1024, "USBPRN01", "M5"), std::make_pair(5, std::string()));
  // A model key without values: a reply of its length word alone.
  EXPECT_EQ(Status(1024, "USBPRN01", "M0"), std::make_pair(0, std::string("\x00\x02", 2)));
  // M9 has no key under USBPRN01, and LPT1 has no port key at all; both give 0 and an empty reply.
  EXPECT_EQ(Status(1024, "USBPRN01", "M9"), std::make_pair(0, std::string()));
  EXPECT_EQ(Status(1024, "LPT1", "M1"), std::make_pair(0, std::string()));
}

TEST_F(SiblingStore, PortValuesReadAsNotSetWhenMissing) {
  Import("[" + kSiblingStore + "\\USBPRN01]\n\"PortConnection\"=dword:00000001\n\"PortMonitoring\"=dword:00000001\n" +
         "\"Device ID\"=\"MDL:M1;\"\n\"Printer\"=\"M1\"\n\"Reference Flag\"=dword:00000001\n[" + kSiblingStore +
         "\\USBPRN01\\M1]\n\"Monitoring\"=dword:00000001\n\"Reference Status Flag\"=dword:00000001\n[" + kSiblingStore +
         "\\LPT1]\n\"PortConnection\"=dword:00000002\n\"PortMonitoring\"=dword:00000002\n" + "\"Printer\"=\"M1\"\n[" +
         kSiblingStore + "\\LPT1\\M1]\n\"Monitoring\"=dword:00000003\n[" + kSiblingStore +
         "\\COM2]\n\"PortConnection\"=dword:00000001\n\"Device ID\"=dword:00000001\n");
  // One byte more than 1024 so the terminator written after the ID always fits; the checks read
  // id[length].
  uint8_t id[1025];
  uint32_t length = 99;
  // The results seen here: 1 with the text, 2 for LPT1 (PortConnection 2, no Device ID) with
  // length 0, 3 when Device ID is not text, and 0 with id[0] cleared when the port key is missing.
  EXPECT_EQ(ReadSiblingDeviceId("USBPRN01", id, &length), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), length), "MDL:M1;");
  EXPECT_EQ(id[length], 0);
  EXPECT_EQ(ReadSiblingDeviceId("LPT1", id, &length), 2);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadSiblingDeviceId("COM2", id, &length), 3);  // not text
  EXPECT_EQ(ReadSiblingDeviceId("COM9", id, &length), 0);
  EXPECT_EQ(id[0], 0);

  // A flag reads 1 only when the value exists on the port key and is 1; a missing value or port
  // reads 0.
  EXPECT_EQ(SiblingPortFlagSet("USBPRN01", "Reference Flag"), 1);
  EXPECT_EQ(SiblingPortFlagSet("USBPRN01", "SSR Clear Flag"), 0);
  EXPECT_EQ(SiblingPortFlagSet("COM9", "PortMonitoring"), 0);
  // Only Monitoring 1 counts as monitored; LPT1's model has 3.
  EXPECT_EQ(SiblingModelMonitored("USBPRN01", "M1"), 1);
  EXPECT_EQ(SiblingModelMonitored("LPT1", "M1"), 0);  // Monitoring 3
  EXPECT_EQ(SiblingReferenceSet("USBPRN01", "M1"), 1);
  EXPECT_EQ(SiblingReferenceSet("LPT1", "M1"), 0);
  std::string printer;
  // Printer is read only where PortMonitoring is 1, so LPT1 gives 0 even though it holds
  // "Printer"="M1".
  EXPECT_EQ(ReadSiblingPrinter("USBPRN01", &printer), 1);
  EXPECT_EQ(printer, "M1");
  EXPECT_EQ(ReadSiblingPrinter("LPT1", &printer), 0);  // PortMonitoring 2
  PortState state;
  // The port is given with its colon; USBPRN01 names M1 as its Printer, so M2 does not match, and
  // LPT1 fails on its PortMonitoring.
  EXPECT_EQ(SiblingWatchesModel("USBPRN01:", "M1", &state), 1);
  EXPECT_EQ(SiblingWatchesModel("USBPRN01:", "M2", &state), 0);
  EXPECT_EQ(SiblingWatchesModel("LPT1:", "M1", &state), 0);
  // Nothing above wrote: the store is as imported.
  std::string before, after;
  // Exports taken before and after the one writing call show that the reads above left the store
  // as imported.
  ASSERT_EQ(RegExportText(kSiblingStore, &before), 0);
  SetSiblingSsrClearFlag("COM7:", &state);
  ASSERT_EQ(RegExportText(kSiblingStore, &after), 0);
  // The write creates the missing COM7 key with only the flag set to 1, and the export shows
  // nothing else changed.
  EXPECT_EQ(after, before + "[" + kSiblingStore + "\\COM7]\n\"SSR Clear Flag\"=dword:00000001\n\n");
}

}  // namespace
