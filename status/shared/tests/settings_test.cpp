// The status programs' settings: the options key, the log-on values, the
// shared Startup shortcut, the per-printer LargeInkTank and the printers
// read from the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/shelllink.h"
#include "platform/spooler.h"
#include "status/shared/regpaths.h"
#include "status/shared/settings.h"
#include "status/shared/spoolerseam.h"
#include "status/window/tests/statusroot.h"

namespace {

using namespace platform;
using qzstatus::MonitorOptions;
using qzstatus::StartupTables;

// Builds a REGEDIT4 import text whose values land under the options key.
std::string OptionsText(const std::string& values) {
  return std::string("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\") + qzstatus::regpath::kOptions + "]\n" + values;
}

// Reads a REG_SZ from the options key into a 600-byte buffer. Returns false when ReadRegistryValue
// fails.
bool ReadString(const char* name, std::string* out) {
  char buffer[600] = {0};
  if (!qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, name, REG_SZ, buffer,
                                   sizeof buffer)) {
    return false;
  }
  *out = buffer;
  return true;
}

// A value counts as present if it reads as either a string or a DWORD.
bool ValueExists(const char* name) {
  std::string ignored;
  uint32_t dword = 0;
  return ReadString(name, &ignored) || qzstatus::ReadRegistryValue(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions,
                                                                   name, REG_DWORD, &dword, sizeof dword);
}

// Uses strcpy, so each text must fit the QzsRequest field it goes to.
QzsRequest Request(const char* port, const char* driver, const char* printer) {
  QzsRequest r{};
  std::strcpy(r.port, port);
  std::strcpy(r.driver, driver);
  std::strcpy(r.printer, printer);
  return r;
}

// The shared Startup shortcut that both programs' settings create or remove. The tests look for it
// through ReadShellLink.
const char kLink[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp\\QZ Printer Status Monitor.lnk";

bool LinkExists() {
  ShellLinkInfo info;
  return ReadShellLink(kLink, &info);
}

class Settings : public ::testing::Test {
 protected:
  // gtest makes a new fixture per test, so each test starts from a fresh StatusRoot named
  // "settings".
  statustest::StatusRoot root_{"settings"};
};

TEST_F(Settings, OptionsTakeTheirDefaultsAndSaveWithoutStartUpLst) {
  MonitorOptions o = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&o);
  // Compares the first twelve int32_t of MonitorOptions in field order. This holds only while
  // those fields come first and without gaps; -1 sits at the sixth, seventh and tenth.
  const int32_t kDefaults[12] = {0, 0, 0, 0, 0, -1, -1, 0, 0, -1, 0, 0};
  EXPECT_EQ(std::memcmp(&o, kDefaults, sizeof kDefaults), 0);
  root_.Import(
      OptionsText("\"Printing\"=dword:00000001\n\"AlwaysTop\"=\"not a number\"\n"
                  "\"StatusMonitor OrgX\"=dword:00000064\n\"StartUpLST\"=dword:00000001\n"));
  qzstatus::LoadOptions(&o);
  EXPECT_EQ(o.printing, 1);
  EXPECT_EQ(o.alwaysTop, 0) << "a value of another type keeps the default";
  // dword:00000064 is hex, so orgX loads as 100. The orgY left unset keeps its -1.
  EXPECT_EQ(o.orgX, 100);
  EXPECT_EQ(o.orgY, -1);
  EXPECT_EQ(o.startUpLst, 1);
  o.startUpLst = 0;
  o.photoInk = 1;
  qzstatus::SaveOptions(&o);
  MonitorOptions back = qzstatus::DefaultOptions();
  qzstatus::LoadOptions(&back);
  EXPECT_EQ(back.photoInk, 1);
  EXPECT_EQ(back.startUpLst, 1) << "SaveOptions never writes StartUpLST";
}

TEST_F(Settings, PortNamesAreNormalised) {
  // A three-letter "lpt" with a single digit is upper-cased and given a ':'. "lpt12" is only
  // upper-cased. "lptx" and "lpt" pass unchanged, and USBPRN names are upper-cased without adding
  // a ':'.
  const std::pair<const char*, const char*> kCases[] = {
      {"lpt2", "LPT2:"},        {"Lpt3:", "LPT3:"},         {"lpt12", "LPT12"}, {"lptx", "lptx"},
      {"usbprn03", "USBPRN03"}, {"UsbPrn07:", "USBPRN07:"}, {"COM1:", "COM1:"}, {"lpt", "lpt"},
  };
  for (const auto& [in, out] : kCases) EXPECT_EQ(qzstatus::NormalizedPortName(in), out) << in;
}

TEST_F(Settings, LogOnValuesAreWrittenLptFirstThenUsbByNumber) {
  MonitorOptions o = qzstatus::DefaultOptions();
  o.startUp = 1;
  StartupTables t;
  qzstatus::RememberUsbStartup(&t, Request("USBPRN03", "Tolvar KB1", "P3"));
  qzstatus::RememberUsbStartup(&t, Request("usbprn01", "Tolvar KB1", "P1"));
  qzstatus::RememberLptStartup(&t, Request("lpt2", "Tolvar KC1", "L2"));
  qzstatus::RememberLptStartup(&t, Request("LPT0:", "Tolvar KC1", "L0"));  // not remembered
  qzstatus::RememberUsbStartup(&t, Request("USBPRN02", "Tolvar KB1", "P2"));
  qzstatus::RememberUsbStartup(&t, Request("LPT3:", "Tolvar KB1", "X"));  // not a USB port
  EXPECT_EQ(qzstatus::UpdateStartupRegistration(1, &o, &t), 1);
  // The LPT entry takes ResParams. USB ports follow in ResParams2 upward, sorted by number (01,
  // 02, 03) although they were remembered as 03, 01, 02.
  const std::vector<std::pair<const char*, const char*>> kValues = {
      {"ResParams", "LPT2:;Tolvar KC1;L2;"},
      {"ResParams2", "USBPRN01;Tolvar KB1;P1;"},
      {"ResParams3", "USBPRN02;Tolvar KB1;P2;"},
      {"ResParams4", "USBPRN03;Tolvar KB1;P3;"},
  };
  for (const auto& [name, value] : kValues) {
    std::string got;
    EXPECT_TRUE(ReadString(name, &got)) << name;
    EXPECT_EQ(got, value) << name;
  }
  // No fifth value, because the LPT0: and LPT3: requests were not remembered.
  EXPECT_FALSE(ValueExists("ResParams5"));
  std::string title;
  EXPECT_TRUE(ReadString("ResTitle", &title));
  EXPECT_EQ(title, "QZ Printer Status Monitor.lnk");
  ShellLinkInfo link;
  ASSERT_TRUE(ReadShellLink(kLink, &link));
  EXPECT_EQ(link.target, "C:\\WINDOWS\\SYSTEM\\STATLAUNCH.EXE");
  EXPECT_EQ(link.arguments, "ExecSM;QZ Printer Status Monitor.lnk;");
  EXPECT_EQ(link.description, "");
  // A known port is rewritten in place; writing again gives the same
  // values, no second copy of a port.
  qzstatus::RememberUsbStartup(&t, Request("USBPRN01", "Tolvar KB1", "P1 renamed"));
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  std::string got;
  EXPECT_TRUE(ReadString("ResParams2", &got));
  EXPECT_EQ(got, "USBPRN01;Tolvar KB1;P1 renamed;");
  EXPECT_TRUE(ReadString("ResParams4", &got));
  EXPECT_EQ(got, "USBPRN03;Tolvar KB1;P3;");
  EXPECT_FALSE(ValueExists("ResParams5"));
  // After a port-only start nothing is written.
  root_.Import("REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\" + std::string(qzstatus::regpath::kOptions) + "]\n");
  EXPECT_EQ(qzstatus::UpdateStartupRegistration(0, &o, &t), 0);
  EXPECT_FALSE(ValueExists("ResParams"));
}

TEST_F(Settings, SixteenUsbPortsAreRemembered) {
  StartupTables t;
  for (int n = 1; n <= 16; ++n) {
    char port[16];
    std::snprintf(port, sizeof port, "USBPRN%02d", n);
    qzstatus::RememberUsbStartup(&t, Request(port, "D", "P"));
  }
  ASSERT_EQ(t.fill, 16);
  qzstatus::RememberUsbStartup(&t, Request("USBPRN20", "D", "P"));
  EXPECT_EQ(t.fill, 16);
  EXPECT_EQ(t.usb[15].number, 16) << "a seventeenth with a higher number is not remembered";
  qzstatus::RememberUsbStartup(&t, Request("USBPRN00", "D", "P"));
  EXPECT_EQ(t.fill, 16);
  EXPECT_EQ(t.usb[0].number, 0) << "one with a lower number goes first";
  EXPECT_EQ(t.usb[15].number, 15) << "and pushes out the highest";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.usb[i].number, i);
}

TEST_F(Settings, TheShortcutRuleHoldsAcrossBothPrograms) {
  MonitorOptions o = qzstatus::DefaultOptions();
  StartupTables t;
  // inkwatch: StartUp set but nothing remembered: no shortcut.
  o.startUp = 1;
  // StartUpLST is still unset and no port is remembered, so neither the link nor ResTitle is made.
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  EXPECT_FALSE(LinkExists());
  EXPECT_FALSE(ValueExists("ResTitle"));
  // prnroster sets StartUpLST: the shortcut appears.
  int32_t on = 1, off = 0;
  qzstatus::SaveStartupOption(&on);
  EXPECT_TRUE(LinkExists());
  EXPECT_TRUE(ValueExists("ResTitle"));
  int32_t read = -5;
  qzstatus::LoadStartupOption(&read);
  EXPECT_EQ(read, 1);
  // inkwatch with nothing to remember leaves it while StartUpLST holds.
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  EXPECT_TRUE(LinkExists());
  // The test never set o.startUpLst, so UpdateStartupRegistration must have picked up the 1 that
  // SaveStartupOption wrote.
  EXPECT_EQ(o.startUpLst, 1);
  // inkwatch remembers a port with StartUp set; prnroster clears
  // StartUpLST: the shortcut stays for inkwatch.
  qzstatus::RememberUsbStartup(&t, Request("USBPRN01", "Tolvar KV7", "P"));
  qzstatus::SaveOptions(&o);
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  qzstatus::SaveStartupOption(&off);
  EXPECT_TRUE(LinkExists());
  EXPECT_TRUE(ValueExists("ResTitle"));
  // inkwatch's StartUp cleared too: both gone.
  o.startUp = 0;
  qzstatus::SaveOptions(&o);
  qzstatus::UpdateStartupRegistration(1, &o, &t);
  EXPECT_FALSE(LinkExists());
  EXPECT_FALSE(ValueExists("ResTitle"));
  EXPECT_FALSE(ValueExists("ResParams"));
}

// Attributes is written as a hex dword, so the default "00000840" reads back as 0x840. Passing
// nullptr leaves the value out.
std::string Printer(const std::string& name, const std::string& port, const std::string& driver,
                    const char* attributes = "00000840") {
  std::string text = std::string("[HKEY_LOCAL_MACHINE\\") + qzstatus::regpath::kPrinters + "\\" + name +
                     "]\n\"Name\"=\"" + name + "\"\n\"Port\"=\"" + port + "\"\n\"Printer Driver\"=\"" + driver + "\"\n";
  if (attributes != nullptr) text += std::string("\"Attributes\"=dword:") + attributes + "\n";
  return text + "\n";
}

TEST_F(Settings, LargeInkTankAndThePurgeOfPrintersGone) {
  // Only "Kept" is a printer under kPrinters. "Gone" and "Empty" have only their status sub keys.
  root_.Import("REGEDIT4\n\n" + Printer("Kept", "USBPRN01:", "Tolvar KV7") +
               "[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Printers\\Gone\\QZ Status]\n"
               "\"LargeInkTank\"=dword:00000001\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Tolvar\\Morwen\\Printers\\Empty\\QZ Status]\n");
  EXPECT_EQ(qzstatus::ReadLargeInkTank("Kept"), -1) << "no key";
  EXPECT_EQ(qzstatus::ReadLargeInkTank("Empty"), -1) << "no value";
  EXPECT_EQ(qzstatus::ReadLargeInkTank("Gone"), 1);
  qzstatus::WriteLargeInkTank("Kept", 6);
  EXPECT_EQ(qzstatus::ReadLargeInkTank("Kept"), 6);
  // Writing the value for "Kept" also removed the status sub key of "Gone", which has no entry
  // under kPrinters.
  EXPECT_EQ(qzstatus::ReadLargeInkTank("Gone"), -1) << "its printer is gone: the sub key went";
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tolvar\\Morwen\\Printers\\Gone", 0, KEY_READ, &gone), 0)
      << "the printer's own key stays";
  RegCloseKey(gone);
}

TEST_F(Settings, PrintersAreReadWithTheRetryForAShortBuffer) {
  std::string text = "REGEDIT4\n\n";
  for (int i = 0; i < 6; ++i) {
    text += Printer("Printer " + std::to_string(i), "LPT" + std::to_string(i + 1) + ":", "Tolvar KB1");
  }
  text += Printer("Without attributes", "LPT9:", "Tolvar KB1", nullptr);
  root_.Import(text);
  std::vector<uint8_t> small(4096);
  uint32_t needed = 0, count = 0;
  SetLastError(0);
  // 4096 bytes is too small for seven rows, so the call returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER. The needed size counts the printer without attributes too.
  EXPECT_EQ(qzstatus::EnumPrintersFromRegistry(2, nullptr, 2, small.data(), 4096, &needed, &count), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 7 * qzstatus::kPrinterRowSize) << "a row and 768 bytes of strings per printer key";
  // Changing either the first or the third argument from 2 also gives 0.
  EXPECT_EQ(qzstatus::EnumPrintersFromRegistry(1, nullptr, 2, small.data(), 4096, &needed, &count), 0);
  EXPECT_EQ(qzstatus::EnumPrintersFromRegistry(2, nullptr, 1, small.data(), 4096, &needed, &count), 0);
  std::vector<uint8_t> rows;
  // ReadPrinterRows retries after the short-buffer answer. It returns only the six printers that
  // have all four values.
  ASSERT_TRUE(qzstatus::ReadPrinterRows(&rows, &count));
  ASSERT_EQ(count, 6u) << "rows are packed; a printer without all four values has none";
  const qzstatus::PrinterInfo2* r = qzstatus::PrinterRows(rows);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(r[i].pPrinterName, ("Printer " + std::to_string(i)).c_str());
    EXPECT_STREQ(r[i].pPortName, ("LPT" + std::to_string(i + 1) + ":").c_str());
    EXPECT_STREQ(r[i].pDriverName, "Tolvar KB1");
    EXPECT_EQ(r[i].Attributes, 0x840u);
    EXPECT_EQ(r[i].pShareName, nullptr);
  }
}

TEST_F(Settings, JobCountsAndCancelsGoThroughTheSpooler) {
  root_.Import("REGEDIT4\n\n" + Printer("Printer A", "LPT1:", "Tolvar KB1") +
               Printer("Printer B", "LPT2:", "Tolvar KB1"));
  // Job ids are nonzero on success. The first one is kept to cancel it and find it in
  // ListCancelledJobs.
  const uint32_t first = AddSpoolJob("Printer A", "one");
  ASSERT_NE(first, 0u);
  ASSERT_NE(AddSpoolJob("Printer A", "two"), 0u);
  EXPECT_EQ(qzstatus::GetPrinterJobCount("Printer A"), 2);
  EXPECT_EQ(qzstatus::GetPrinterJobCount("Printer B"), 0);
  // A printer that does not exist reports 0 jobs rather than an error.
  EXPECT_EQ(qzstatus::GetPrinterJobCount("Nobody"), 0);
  EXPECT_TRUE(qzstatus::SpoolerCancelJob("Printer A", first));
  EXPECT_EQ(qzstatus::GetPrinterJobCount("Printer A"), 1);
  ASSERT_EQ(ListCancelledJobs().size(), 1u);
  EXPECT_EQ(ListCancelledJobs()[0].id, first);
  EXPECT_FALSE(qzstatus::SpoolerCancelJob("Nobody", first)) << "a printer that is not there cannot be opened";
}

}  // namespace
