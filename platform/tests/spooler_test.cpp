// The spooler face over the printer keys and the job table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/spooler.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

// Three printer keys: Alpha with a Name value and attributes 0x804, Beta with no Name (the key's
// name stands in), and Gamma with only a driver, so it has no port and its attributes read as 0.
constexpr char kFixture[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Alpha]\n"
    "\"Name\"=\"Alpha\"\n\"Port\"=\"LPT1:\"\n\"Printer Driver\"=\"QZ Driver\"\n\"Attributes\"=dword:00000804\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Beta]\n"
    "\"Port\"=\"USBPRN01:\"\n\"Printer Driver\"=\"QZ Driver\"\n\"Attributes\"=dword:00000800\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Gamma]\n"
    "\"Printer Driver\"=\"Other\"\n";

// Each test gets a fresh temporary root; root_ is built before SetUp runs, so the fixture is
// imported into that root and job ids start again from 1.
class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(RegImportText(kFixture, false, &error), 0) << error;
  }
  testsupport::TempRoot root_;
};

// Two jobs on Beta make its cJobs 2. The enumeration is asked three times: with no buffer, with
// one byte too few, and with exactly the size reported.
TEST_F(Spooler, EnumerationWithAShortBufferThenTheRightOne) {
  ASSERT_NE(AddSpoolJob("Beta", "one"), 0u);
  ASSERT_NE(AddSpoolJob("beta", "two"), 0u);  // names without case
  // Three rows, then the strings: "Alpha" "LPT1:" "QZ Driver" (6 + 6 + 10),
  // "Beta" (the key's name) "USBPRN01:" "QZ Driver" (5 + 10 + 10), "Gamma"
  // and "Other" (6 + 6; no port).
  const uint32_t want = 3 * sizeof(PRINTER_INFO_2A) + 22 + 25 + 12;
  // returned starts at 7 so the test can see that a failed call sets it back to 0.
  uint32_t needed = 0, returned = 7;
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, want);
  EXPECT_EQ(returned, 0u);
  // The buffer is 16 bytes longer than needed and filled with 0xAB, so any write past want, or any
  // partial write on failure, shows up.
  std::vector<uint8_t> buffer(want + 16, 0xAB);
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), want - 1, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[0], 0xAB);  // nothing written
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), want, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  EXPECT_EQ(buffer[want], 0xAB);  // nothing past the size needed
  PRINTER_INFO_2A rows[3];
  // The rows are copied out of the buffer, but their string pointers still lead into it, so buffer
  // must outlive rows.
  std::memcpy(rows, buffer.data(), sizeof rows);
  EXPECT_STREQ(rows[0].pPrinterName, "Alpha");
  EXPECT_STREQ(rows[0].pPortName, "LPT1:");
  EXPECT_STREQ(rows[0].pDriverName, "QZ Driver");
  EXPECT_EQ(rows[0].Attributes, 0x804u);
  EXPECT_EQ(rows[0].cJobs, 0u);
  EXPECT_STREQ(rows[1].pPrinterName, "Beta");
  EXPECT_EQ(rows[1].cJobs, 2u);
  // Gamma has no Port value, which gives a null pointer rather than an empty string.
  EXPECT_EQ(rows[2].pPortName, nullptr);
  EXPECT_EQ(rows[2].Attributes, 0u);
  // The strings lie inside the caller's buffer, after the rows.
  for (const auto& r : rows) {
    auto at = reinterpret_cast<const uint8_t*>(r.pPrinterName);
    EXPECT_GE(at, buffer.data() + sizeof rows);
    EXPECT_LT(at, buffer.data() + want);
  }
  // The same buffer at level 1 is refused, and the error is the level's, not the size's.
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), want, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(Spooler, OpenAndClose) {
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterA("Missing", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // The name must be one key under Printers; a backslash fails like an unknown printer.
  EXPECT_FALSE(OpenPrinterA("Alpha\\Sub", &h, nullptr));  // one key, never a path
  EXPECT_FALSE(OpenPrinterA("", &h, nullptr));
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, 0x8};
  // Names match without case, so "ALPHA" opens Alpha.
  ASSERT_TRUE(OpenPrinterA("ALPHA", &h, &defaults));
  EXPECT_TRUE(ClosePrinter(h));
  // A handle closes once; the second close finds nothing and reports ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Spooler, CancelAJobAndAMissingOne) {
  // Ids count up from 1, and an unknown printer yields id 0 with ERROR_INVALID_PRINTER_NAME.
  const uint32_t a = AddSpoolJob("Alpha", "report.txt");
  const uint32_t b = AddSpoolJob("Beta", "photo.bmp");
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(AddSpoolJob("Missing", "x"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterA("Alpha", &h, nullptr));
  // A handle on Alpha cannot cancel Beta's job: it fails with the same error as an id that does
  // not exist.
  EXPECT_FALSE(SetJobA(h, b, 0, nullptr, JOB_CONTROL_CANCEL));  // another printer's job
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetJobA(h, 99, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(SetJobA(h, a, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_FALSE(SetJobA(h, a, 0, nullptr, JOB_CONTROL_CANCEL));  // gone now
  ClosePrinter(h);
  // A cancelled job leaves the job list and appears in the cancelled list, keeping its printer and
  // document.
  auto jobs = ListSpoolJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, b);
  auto cancelled = ListCancelledJobs();
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].id, a);
  EXPECT_EQ(cancelled[0].printer, "Alpha");
  EXPECT_EQ(cancelled[0].document, "report.txt");
  // Ids are never given twice.
  EXPECT_EQ(AddSpoolJob("Alpha", "again"), 3u);
}

TEST_F(Spooler, LevelFiveGetAndSetWithOneDefault) {
  HANDLE beta = nullptr;
  ASSERT_TRUE(OpenPrinterA("Beta", &beta, nullptr));
  // The size query: the record, "Beta" and "USBPRN01:".
  const uint32_t want = sizeof(PRINTER_INFO_5A) + 5 + 10;
  uint32_t needed = 0;
  EXPECT_FALSE(GetPrinterA(beta, 5, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, want);
  std::vector<uint8_t> buffer(want);
  ASSERT_TRUE(GetPrinterA(beta, 5, buffer.data(), want, &needed));
  PRINTER_INFO_5A info;
  std::memcpy(&info, buffer.data(), sizeof info);
  EXPECT_STREQ(info.pPrinterName, "Beta");
  EXPECT_STREQ(info.pPortName, "USBPRN01:");
  EXPECT_EQ(info.Attributes, 0x800u);
  // The handle serves level 5 here, and a level 2 request is refused.
  EXPECT_FALSE(GetPrinterA(beta, 2, buffer.data(), want, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // Beta becomes the default on another port: Alpha gives the attribute up.
  char port[] = "USBPRN02:";
  info.pPortName = port;
  // Beta goes from 0x800 to 0x804 and Alpha from 0x804 to 0x800, so only one printer holds the
  // default at a time.
  info.Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  ASSERT_TRUE(SetPrinterA(beta, 5, reinterpret_cast<const uint8_t*>(&info), 0));
  ClosePrinter(beta);
  std::vector<uint8_t> rows(4096);
  uint32_t returned = 0;
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, rows.data(), 4096, &needed, &returned));
  PRINTER_INFO_2A r[3];
  std::memcpy(r, rows.data(), sizeof r);
  EXPECT_EQ(r[0].Attributes, 0x800u);
  EXPECT_EQ(r[1].Attributes, 0x804u);
  EXPECT_STREQ(r[1].pPortName, "USBPRN02:");
  EXPECT_EQ(r[2].Attributes, 0u);
}

// The hook counts registry calls from SetPrinterA onward: failing at 2 stops the port write, and
// failing at 3 stops the attributes write.
TEST_F(Spooler, SetPrinterFailsWithTheRegistrysErrorWhenAWriteFails) {
  // Registry calls of SetPrinterA: 1 opens the printer's key, 2 writes the
  // port, 3 the attributes.
  for (long failing : {2L, 3L}) {
    HANDLE beta = nullptr;
    ASSERT_TRUE(OpenPrinterA("Beta", &beta, nullptr));
    char port[] = "USBPRN02:";
    PRINTER_INFO_5A info{};
    info.pPrinterName = nullptr;
    info.pPortName = port;
    info.Attributes = 0x800u | PRINTER_ATTRIBUTE_DEFAULT;
    // The hook is armed after OpenPrinterA, so the open's own registry calls are not counted.
    hooks::FailRegistryCallAt(failing, static_cast<LONG>(ERROR_ACCESS_DENIED));
    SetLastError(0);
    EXPECT_FALSE(SetPrinterA(beta, 5, reinterpret_cast<const uint8_t*>(&info), 0)) << failing;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << failing;
    // The hooks are reset before the enumeration, so its reads are not failed.
    hooks::ResetRegistryHooks();
    ClosePrinter(beta);
    std::vector<uint8_t> rows(4096);
    uint32_t needed = 0, returned = 0;
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, rows.data(), 4096, &needed, &returned));
    PRINTER_INFO_2A r[3];
    std::memcpy(r, rows.data(), sizeof r);
    EXPECT_EQ(r[0].Attributes, 0x804u) << "Alpha stays the default";
    EXPECT_EQ(r[1].Attributes, 0x800u) << failing;
    // Nothing is rolled back: when call 3 fails, the port already written stays. Alpha keeps the
    // default in both cases, so it loses the default only after Beta's attributes are written.
    EXPECT_STREQ(r[1].pPortName, failing == 2 ? "USBPRN01:" : "USBPRN02:") << "the writes before the failure stay";
  }
}

}  // namespace
