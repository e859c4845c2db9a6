// Port aliases in the registry: lookups, new aliases with "PortNum" as
// stored, missing or too small, and vendor-monitor ports.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "status/shared/aliases.h"
#include "status/shared/regpaths.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace qzstatus;
using namespace platform;

// Import adds the REGEDIT4 header and fails on a nonzero result, printing the importer's error.
// Export returns a key's text under HKEY_LOCAL_MACHINE. TearDown clears the hooks so a failure set
// by FailRegistryUnder does not reach later tests.
class Aliases : public ::testing::Test {
 protected:
  void Import(const std::string& body) {
    std::string error;
    ASSERT_EQ(RegImportText("REGEDIT4\n" + body, false, &error), 0) << error;
  }
  std::string Export(const char* key) {
    std::string text;
    EXPECT_EQ(RegExportText(std::string("HKEY_LOCAL_MACHINE\\") + key, &text), 0);
    return text;
  }
  void TearDown() override { hooks::ResetRegistryHooks(); }
  testsupport::TempRoot root_;
};

// The roster program's PortEntry key. Tests append value lines to it to seed aliases and PortNum.
const char kRoster[] = "[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor\\PortEntry]\n";

TEST_F(Aliases, FirstAliasOfAnEmptyKey) {
  Import(kRoster);
  std::string alias;
  LONG error = 0;
  // GetPortAlias returns 2 when it makes a new alias and 1 when it finds an existing one. An empty
  // key yields QZP0001 and PortNum 1.
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "VPORT:", &error), 2);
  EXPECT_EQ(alias, "QZP0001");
  // The export shows the alias value stored before PortNum.
  EXPECT_EQ(Export(regpath::kPortEntryRequesters),
            std::string("REGEDIT4\n\n") + kRoster + "\"QZP0001\"=\"VPORT:\"\n\"PortNum\"=dword:00000001\n\n");
  // Found again whatever the case of the port.
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "vport:", &error), 1);
  EXPECT_EQ(alias, "QZP0001");
}

TEST_F(Aliases, NewAliasTakesTheLowestFreeNumber) {
  // With QZP0001 and QZP0003 taken, B: gets the lowest free number, 2. PortNum then moves from 2
  // to 3.
  Import(std::string(kRoster) + "\"PortNum\"=dword:00000002\n\"QZP0001\"=\"A:\"\n\"QZP0003\"=\"C:\"\n");
  std::string alias;
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "B:", nullptr), 2);
  EXPECT_EQ(alias, "QZP0002");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, regpath::kPortEntryRequesters, 0, KEY_READ, &key), 0);
  uint8_t raw[4] = {};
  uint32_t size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "PortNum", nullptr, nullptr, raw, &size), 0);
  // The DWORD is read back raw; byte 0 is its low byte on little-endian Windows, so 3 means
  // PortNum 3.
  EXPECT_EQ(raw[0], 3);
  RegCloseKey(key);
}

TEST_F(Aliases, MissingOrSmallPortNumNeverReissuesANumberInUse) {
  // PortNum missing with QZP0001 in use: the new port must not take it.
  Import(std::string(kRoster) + "\"QZP0001\"=\"A:\"\n");
  std::string alias;
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "B:", nullptr), 2);
  EXPECT_EQ(alias, "QZP0002");
  EXPECT_NE(Export(regpath::kPortEntryRequesters).find("\"PortNum\"=dword:00000002"), std::string::npos);
  // PortNum 1 with two aliases: the second one's port is still found, and a
  // new port gets 3, with PortNum = 2 aliases present + 1.
  Import(std::string(kRoster) + "\"PortNum\"=dword:00000001\n");
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "b:", nullptr), 1);
  EXPECT_EQ(alias, "QZP0002");
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "C:", nullptr), 2);
  EXPECT_EQ(alias, "QZP0003");
  EXPECT_NE(Export(regpath::kPortEntryRequesters).find("\"PortNum\"=dword:00000003"), std::string::npos);
}

TEST_F(Aliases, NamesThatAreNoAliasesAreSkipped) {
  // Four names that are not aliases: a non-digit after the prefix, a name that is too long, the
  // bare prefix, and a DWORD value. None of them take a number, so A: gets QZP0001.
  Import(std::string(kRoster) + "\"QZPX1\"=\"A:\"\n\"QZP000000001\"=\"B:\"\n\"QZP\"=\"C:\"\n\"QZP0002\"=dword:1\n");
  std::string alias;
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "A:", nullptr), 2);
  EXPECT_EQ(alias, "QZP0001");  // QZPX1 does not count, nor a DWORD value
  uint32_t n = 0;
  EXPECT_TRUE(IsAliasName("QZP0012", &n));
  EXPECT_EQ(n, 12u);
  // Ten characters is the limit: "QZP" plus seven digits passes, eight digits fail, and the prefix
  // must be upper case.
  EXPECT_TRUE(IsAliasName("QZP0000001", &n));  // 10 characters
  EXPECT_FALSE(IsAliasName("QZP00000001", &n));
  EXPECT_FALSE(IsAliasName("qzp0001", &n));
}

TEST_F(Aliases, EachProgramHasItsKeyAndContract) {
  // The courier program reads the "(US)" PortEntry key. "SOFTWARE" here and "Software" elsewhere
  // name one key, since registry key names ignore case.
  Import(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PortEntry]\n"
      "\"QZP0001\"=\"USBPRN01:\"\n");
  std::string port = "untouched";
  EXPECT_EQ(LookupPortAlias(AliasProgram::kCourier, "QZP0001", &port), 1);
  EXPECT_EQ(port, "USBPRN01:");
  port = "untouched";
  EXPECT_EQ(LookupPortAlias(AliasProgram::kCourier, "QZP0002", &port), 0);
  EXPECT_EQ(port, "untouched");
  // On a miss, inkwatch returns 0 but puts the alias name itself into the port. The courier, as
  // tested just above, leaves the port as it was.
  EXPECT_EQ(LookupPortAlias(AliasProgram::kInkwatch, "QZP0001", &port), 0);  // the other key
  EXPECT_EQ(port, "QZP0001");                                                // inkwatch gets the name itself
  std::string alias;
  EXPECT_EQ(GetPortAlias(AliasProgram::kCourier, &alias, "usbprn01:", nullptr), 1);
  EXPECT_EQ(alias, "QZP0001");
}

TEST_F(Aliases, AKeyThatCannotBeMadeGivesTheRegistryCode) {
  // Every registry call under the roster key fails with access denied. GetPortAlias returns 0,
  // passes that code out and empties the alias.
  hooks::FailRegistryUnder(std::string("HKEY_LOCAL_MACHINE\\") + regpath::kPortEntryRequesters,
                           static_cast<LONG>(ERROR_ACCESS_DENIED));
  std::string alias = "x";
  LONG error = 0;
  EXPECT_EQ(GetPortAlias(AliasProgram::kRoster, &alias, "A:", &error), 0);
  EXPECT_EQ(error, static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(alias, "");
}

TEST_F(Aliases, VendorMonitorPortsCompareWithCase) {
  // A port counts only when its monitor is listed under the vendor key. Names are compared with
  // case, so "vport1" and LPT1: under "Plain" both give 0.
  EXPECT_EQ(FindVendorMonitorPort("VPORT1"), 0);  // no vendor key
  Import(
      "[HKEY_LOCAL_MACHINE\\Software\\Dyrk\\Other]\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Dyrk\\VendMon]\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\VendMon\\Ports\\VPORT1]\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Plain\\Ports\\LPT1:]\n");
  EXPECT_EQ(FindVendorMonitorPort("VPORT1"), 1);
  EXPECT_EQ(FindVendorMonitorPort("vport1"), 0);
  EXPECT_EQ(FindVendorMonitorPort("LPT1:"), 0);  // a monitor not listed under the vendor key
}

}  // namespace
