// SetDefaultPrinter over the spooler's printer keys: the code with this
// program's platform layer (whose failure hooks it sets), and once the
// built library as the installer loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/prnhook/prnhook.h"
#include "platform/memory.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

constexpr char kPrinters[] = "System\\CurrentControlSet\\Control\\Print\\Printers";

// Alpha is the default; Beta has the network and direct bits (0x10, 0x2)
// besides; Gamma has no attributes at all.
constexpr char kFixture[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Alpha]\n"
    "\"Name\"=\"Alpha\"\n\"Port\"=\"LPT1:\"\n\"Attributes\"=dword:00000004\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Beta]\n"
    "\"Name\"=\"Beta\"\n\"Port\"=\"USBPRN01:\"\n\"Attributes\"=dword:00000012\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Gamma]\n"
    "\"Name\"=\"Gamma\"\n\"Port\"=\"FILE:\"\n";

uint32_t Attributes(const char* printer) {
  HKEY key = nullptr;
  const std::string path = std::string(kPrinters) + "\\" + printer;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return 0xDEADu;
  uint8_t b[4] = {};
  uint32_t type = 0, size = sizeof b;
  const LONG rc = RegQueryValueExA(key, "Attributes", nullptr, &type, b, &size);
  RegCloseKey(key);
  if (rc != 0) return 0xAB5E17u;  // no value
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

long AttributeWrites(const char* printer) {
  return hooks::RegistryValueWrites(std::string("HKEY_LOCAL_MACHINE\\") + kPrinters + "\\" + printer, "Attributes");
}

class PrnHook : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(RegImportText(kFixture, false, &error), 0) << error;
    hooks::ResetRegistryHooks();
  }
  void TearDown() override {
    hooks::FailPrinterCallAt(0, 0);
    hooks::FailAllocationAt(0);
    hooks::ResetRegistryHooks();
    EXPECT_EQ(hooks::OpenPrinters(), 0) << "every printer opened is closed";
    EXPECT_EQ(hooks::LiveBlocksOf(kProcessHeapAllocator), 0) << "the block goes back to the heap";
  }
  static int Call(const char* name) { return SetDefaultPrinter(nullptr, nullptr, name, 1); }
  testsupport::TempRoot root_{"prnhook"};
};

TEST_F(PrnHook, AnUnknownPrinterGivesZeroAndChangesNothing) {
  for (const char* name : {"Delta", "", "Alpha\\Beta", "..\\Printers\\Alpha"}) {
    EXPECT_EQ(Call(name), 0) << name;
  }
  EXPECT_EQ(Call(nullptr), 0);
  EXPECT_EQ(Attributes("Alpha"), 0x4u);
  EXPECT_EQ(Attributes("Beta"), 0x12u);
  EXPECT_EQ(AttributeWrites("Alpha") + AttributeWrites("Beta") + AttributeWrites("Gamma"), 0);
}

TEST_F(PrnHook, TheDefaultPrinterIsWrittenBackUnchanged) {
  EXPECT_EQ(Call("Alpha"), 1);
  EXPECT_EQ(Attributes("Alpha"), 0x4u);
  EXPECT_EQ(AttributeWrites("Alpha"), 1) << "written back";
  EXPECT_EQ(Attributes("Beta"), 0x12u);
}

TEST_F(PrnHook, AnotherPrinterBecomesTheOneDefaultKeepingItsOtherBits) {
  EXPECT_EQ(Call("beta"), 1) << "printer names ignore case";
  EXPECT_EQ(Attributes("Beta"), 0x16u);
  EXPECT_EQ(Attributes("Alpha"), 0x0u) << "the former default gives the bit up";
  EXPECT_EQ(Call("Gamma"), 1);
  EXPECT_EQ(Attributes("Gamma"), 0x4u) << "no attributes read as 0";
  EXPECT_EQ(Attributes("Beta"), 0x12u);
}

// The steps after the open, in order: the size query, the allocation, the
// read and the write. Each failing gives 0, leaves the attributes as they
// were and still closes the printer (checked at the end of every test).
TEST_F(PrnHook, EachFailingStepGivesZeroAndClosesThePrinter) {
  struct Case {
    const char* step;
    long printerCall;  // the GetPrinterA/SetPrinterA call that fails, or 0
    bool allocation;
  };
  for (const Case& c :
       {Case{"size query", 1, false}, Case{"allocation", 0, true}, Case{"read", 2, false}, Case{"write", 3, false}}) {
    SCOPED_TRACE(c.step);
    if (c.printerCall != 0) hooks::FailPrinterCallAt(c.printerCall, ERROR_GEN_FAILURE);
    if (c.allocation) hooks::FailAllocationAt(1, kProcessHeapAllocator);
    EXPECT_EQ(Call("Beta"), 0);
    hooks::FailPrinterCallAt(0, 0);
    hooks::FailAllocationAt(0);
    EXPECT_EQ(hooks::OpenPrinters(), 0);
    EXPECT_EQ(Attributes("Beta"), 0x12u);
    EXPECT_EQ(Attributes("Alpha"), 0x4u);
    EXPECT_EQ(AttributeWrites("Beta"), 0);
  }
  EXPECT_EQ(Call("Beta"), 1) << "nothing left over from the failures";
  EXPECT_EQ(Attributes("Beta"), 0x16u);
}

// The library as the installer has it: PRNHOOK.DLL in the system directory,
// its export found by name and called with the installer's four arguments.
TEST_F(PrnHook, TheInstalledLibrarySetsTheDefault) {
  std::filesystem::copy_file(QZ_PRNHOOK_PATH, root_.SystemDirectory() + "/PRNHOOK.DLL");
  HMODULE library = LoadLibraryA("PRNHOOK.DLL");
  ASSERT_NE(library, nullptr);
  using Entry = int (*)(HWND, HINSTANCE, const char*, int);
  auto entry = reinterpret_cast<Entry>(GetProcAddress(library, "SetDefaultPrinter"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr, nullptr, "Gamma", 1), 1);
  EXPECT_EQ(entry(nullptr, nullptr, "Delta", 1), 0);
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_EQ(Attributes("Gamma"), 0x4u);
  EXPECT_EQ(Attributes("Alpha"), 0x0u);
}

}  // namespace
