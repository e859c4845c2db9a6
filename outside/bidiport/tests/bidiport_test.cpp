// BIDIPORT.DLL loaded by file name from the system directory, against
// simulated USB printers served in this process.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "outside/bidiport/bidiport.h"
#include "outside/printersim/host.h"
#include "outside/printersim/tests/capture.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/portmonitor.h"
#include "platform/registry.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using namespace printersim;

// The device ID text the first port-life test's printer answers with; GetPrinterDataFromPort must
// return it whole, without the length word.
const char kId[] = "MFG:Tolvar;MDL:X1;CMD:QZRaster3,BSCC;";

// Each test copies the built library into a fresh root's system directory, loads it by name,
// clears its counters and takes its table. capture_ records the simulated printers' events for the
// checks at the end of a test.
class Bidiport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied under an upper-case file name; LoadLibraryA below names it in lower case.
    std::filesystem::copy_file(QZ_BIDIPORT_PATH, root_.SystemDirectory() + "/BIDIPORT.DLL");
    module_ = LoadLibraryA("bidiport.dll");
    ASSERT_NE(module_, nullptr);
    auto init = reinterpret_cast<InitializeMonitorExFn>(GetProcAddress(module_, "InitializeMonitorEx"));
    ASSERT_NE(init, nullptr);
    // The counters are reset before init, so InitializeMonitorEx's own count reads 1 in each test.
    reinterpret_cast<BidiportResetCountersFn>(GetProcAddress(module_, "BidiportResetCounters"))();
    ASSERT_TRUE(init(nullptr, &m_));
    calls_ = reinterpret_cast<BidiportCallCountFn>(GetProcAddress(module_, "BidiportCallCount"));
    ASSERT_NE(calls_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Parses the profile text and serves a simulated printer under the port name; a parse or add
  // error fails the test with its message.
  void Add(const std::string& port, const std::string& text) {
    PrinterProfile p;
    std::string error;
    ASSERT_TRUE(ParseProfile(text, &p, &error)) << error;
    ASSERT_TRUE(host_.AddPrinter(port, p, &error)) << error;
  }
  HANDLE OpenPort(const char* name) {
    HANDLE h = nullptr;
    std::string n = name;
    // The name is copied into a writable string because the entry takes char*. A failed open gives
    // null and leaves the monitor's last error set.
    return m_.pfnOpenPort(n.data(), &h) ? h : nullptr;
  }
  std::vector<std::string> Events() { return capture_.Events(); }

  testsupport::TempRoot root_{"bidiport"};
  CapturedLog capture_;
  PrinterHost host_{"bidiprinters", capture_.log()};
  HMODULE module_ = nullptr;
  MONITOR m_{};
  BidiportCallCountFn calls_ = nullptr;
};

TEST_F(Bidiport, FillsTheTableAndRefusesWhatItDoesNotSupport) {
  // The table is read as 13 pointers in a row, one per entry in the table's order.
  void* const* entries = reinterpret_cast<void* const*>(&m_);
  for (size_t i = 0; i < 13; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
  char name[] = "X";
  HANDLE h = nullptr;
  // Cleared, so the check below sees the value OpenPortEx set.
  SetLastError(0);
  EXPECT_FALSE(m_.pfnOpenPortEx(name, name, &h, &m_));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(m_.pfnAddPort(nullptr, nullptr, name));
  EXPECT_FALSE(m_.pfnConfigurePort(nullptr, nullptr, name));
  EXPECT_FALSE(m_.pfnDeletePort(nullptr, nullptr, name));
  // After the three calls the last error is DeletePort's, and each of the three sets
  // ERROR_NOT_SUPPORTED.
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(calls_(kBidiportInitializeEntry), 1u);
  // Index 2 is OpenPortEx and index 10 is DeletePort in the table's order.
  EXPECT_EQ(calls_(2), 1u);
  EXPECT_EQ(calls_(10), 1u);
}

TEST_F(Bidiport, EnumPortsProbesThenListsTheServedUsbPrintersSorted) {
  Add("USBPRN02", "");
  // LPT1 is no USBPRN name and is left out, while "usbprn10" keeps its case in the list.
  Add("LPT1", "");
  Add("usbprn10", "");
  Add("USBPRN01", "");
  // returned starts non-zero to show that a failed probe sets it to 0.
  uint32_t needed = 0, returned = 9;
  SetLastError(0);
  EXPECT_FALSE(m_.pfnEnumPorts(nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << "the monitor's error reaches its caller";
  // Three records, each with its name (8 + 1), "BIDIPORT" (9) and "USB printer port" (17).
  const uint32_t size = 3 * sizeof(PORT_INFO_2) + 3 * (9 + 9 + 17);
  EXPECT_EQ(needed, size);
  EXPECT_EQ(returned, 0u);
  std::vector<uint8_t> buf(size);
  // One byte short fails as well.
  EXPECT_FALSE(m_.pfnEnumPorts(nullptr, 2, buf.data(), size - 1, &needed, &returned));
  ASSERT_TRUE(m_.pfnEnumPorts(nullptr, 2, buf.data(), size, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  const auto* info = reinterpret_cast<const PORT_INFO_2*>(buf.data());
  EXPECT_STREQ(info[0].pPortName, "USBPRN01");
  EXPECT_STREQ(info[1].pPortName, "USBPRN02");
  EXPECT_STREQ(info[2].pPortName, "usbprn10");
  EXPECT_STREQ(info[0].pMonitorName, "BIDIPORT");
  EXPECT_STREQ(info[2].pDescription, "USB printer port");
  EXPECT_EQ(info[1].fPortType, PORT_TYPE_WRITE | PORT_TYPE_READ);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(reinterpret_cast<const uint8_t*>(info[i].pDescription), buf.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(info[i].pDescription), buf.data() + size) << "inside the buffer";
  }
  ASSERT_TRUE(m_.pfnEnumPorts(nullptr, 1, buf.data(), size, &needed, &returned));
  // Level 1 has no fixed texts, so the three names with their NULs take 27 bytes.
  EXPECT_EQ(needed, 3 * sizeof(PORT_INFO_1) + 27);
  EXPECT_STREQ(reinterpret_cast<const PORT_INFO_1*>(buf.data())[2].pName, "usbprn10");
  EXPECT_FALSE(m_.pfnEnumPorts(nullptr, 3, buf.data(), size, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // Five EnumPorts calls: the probe, the short buffer, two successes and the bad level.
  EXPECT_EQ(calls_(0), 5u);
}

TEST_F(Bidiport, EnumPortsAddsTheAssignedPortsAndMakesTheirPortKeys) {
  Add("USBPRN03", "");  // the simulator's: no assignment key
  Add("USBPRN01", "");  // served and assigned: listed once
  std::string error;
  // Three assignment keys: USBPRN02 is not served, usbprn01 matches the served USBPRN01 in another
  // case, and DOT4 is no USBPRN name yet is listed because it is assigned.
  ASSERT_EQ(RegImportText("REGEDIT4\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\USB\\Tarvel\\USBPRN02]\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\USB\\Tarvel\\usbprn01]\n\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\USB\\Tarvel\\DOT4]\n",
                          true, &error),
            0)
      << error;
  // DOT4 already has a port key with a value, which EnumPorts must leave alone.
  ASSERT_EQ(RegImportText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Ports\\"
                          "DOT4]\n\"Timeout\"=\"kept\"\n",
                          false, &error),
            0)
      << error;
  uint32_t needed = 0, returned = 0;
  // A size probe with a null buffer fails but still sets needed.
  EXPECT_FALSE(m_.pfnEnumPorts(nullptr, 1, nullptr, 0, &needed, &returned));
  // Four names: DOT4 (5), usbprn01, USBPRN02, USBPRN03 (9 each).
  ASSERT_EQ(needed, 4 * sizeof(PORT_INFO_1) + 5 + 3 * 9);
  std::vector<uint8_t> buf(needed);
  ASSERT_TRUE(m_.pfnEnumPorts(nullptr, 1, buf.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 4u);
  const auto* info = reinterpret_cast<const PORT_INFO_1*>(buf.data());
  std::vector<std::string> names;
  for (uint32_t i = 0; i < returned; ++i) names.emplace_back(info[i].pName);
  // Assigned names keep their key's case, and the sort ignores case.
  EXPECT_EQ(names, (std::vector<std::string>{"DOT4", "usbprn01", "USBPRN02", "USBPRN03"}));
  const std::string ports = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Ports";
  std::string text;
  ASSERT_EQ(RegExportText(ports, &text), 0);
  EXPECT_NE(text.find("Ports\\usbprn01]"), std::string::npos) << text;
  EXPECT_NE(text.find("Ports\\USBPRN02]"), std::string::npos) << text;
  EXPECT_EQ(text.find("USBPRN03"), std::string::npos) << "a served port without an assignment gets no key\n" << text;
  EXPECT_NE(text.find("\"Timeout\"=\"kept\""), std::string::npos) << "an existing port key stays as it is\n" << text;
  HKEY key = nullptr;
  // The made key can also be opened directly, not only found in the export text.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN02", 0, KEY_READ,
                          &key),
            0);
  RegCloseKey(key);
}

TEST_F(Bidiport, APortsLifeThroughTheDeviceFace) {
  Add("USBPRN01", std::string("device-id = ") + kId + "\n");
  HANDLE port = OpenPort("USBPRN01");
  ASSERT_NE(port, nullptr);
  char name[32];
  reinterpret_cast<BidiportLastOpenNameFn>(GetProcAddress(module_, "BidiportLastOpenName"))(name, sizeof name);
  EXPECT_STREQ(name, "USBPRN01");
  // The device is held open exclusively, so a second open of it is refused.
  EXPECT_EQ(OpenPort("USBPRN01"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "one open at a time";
  // No printer is served as USBPRN07.
  EXPECT_EQ(OpenPort("USBPRN07"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  DOC_INFO_2 doc{};
  ASSERT_TRUE(m_.pfnStartDocPort(port, nullptr, 0, 2, reinterpret_cast<uint8_t*>(&doc)));
  EXPECT_EQ(reinterpret_cast<BidiportLastDocLevelFn>(GetProcAddress(module_, "BidiportLastDocLevel"))(), 2u);
  // The fields are interval, read multiplier, read constant, write multiplier and write constant;
  // the 1988 multiplier must be kept though it is never applied.
  COMMTIMEOUTS t{500, 1988, 500, 500, 1000};
  ASSERT_TRUE(m_.pfnSetPortTimeOuts(port, &t, 0));
  COMMTIMEOUTS kept{};
  ASSERT_TRUE(reinterpret_cast<BidiportLastTimeoutsFn>(GetProcAddress(module_, "BidiportLastTimeouts"))(&kept));
  EXPECT_EQ(kept.ReadTotalTimeoutMultiplier, 1988u);
  EXPECT_EQ(kept.WriteTotalTimeoutConstant, 1000u);

  uint8_t buf[1024];
  // n starts at 9, so reading 0 afterwards shows that ReadPort set it.
  uint32_t n = 9;
  EXPECT_TRUE(m_.pfnReadPort(port, buf, sizeof buf, &n));
  EXPECT_EQ(n, 0u) << "nothing came: 0 bytes, success";
  std::vector<uint8_t> job(10000, 0x20);
  ASSERT_TRUE(m_.pfnWritePort(port, job.data(), 10000, &n));
  EXPECT_EQ(n, 10000u);
  char id[64] = {};
  ASSERT_TRUE(m_.pfnGetPrinterDataFromPort(port, 17, nullptr, nullptr, 0, id, sizeof id, &n));
  EXPECT_EQ(std::string(id, n), kId) << "the text without its length word";
  // A 5-byte output takes only the first five text bytes.
  ASSERT_TRUE(m_.pfnGetPrinterDataFromPort(port, 17, nullptr, nullptr, 0, id, 5, &n));
  EXPECT_EQ(std::string(id, n), "MFG:T");
  // Control id 18 is refused.
  EXPECT_FALSE(m_.pfnGetPrinterDataFromPort(port, 18, nullptr, nullptr, 0, id, sizeof id, &n));
  EXPECT_TRUE(m_.pfnEndDocPort(port));
  EXPECT_TRUE(m_.pfnClosePort(port));
  // A closed handle is no longer in the monitor's set.
  EXPECT_FALSE(m_.pfnClosePort(port));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  auto events = Events();
  std::vector<std::string> writes;
  for (const auto& e : events) {
    // A write event reads "USBPRN01 write " then a field; the 15 characters of that prefix are
    // skipped and the field is kept up to the next space.
    if (e.rfind("USBPRN01 write ", 0) == 0) writes.push_back(e.substr(15, e.find(' ', 15) - 15));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"4096/4096", "4096/4096", "1808/1808"})) << "pieces of 4096";
  EXPECT_EQ(events.back(), "USBPRN01 close");
  // Three OpenPort calls (one success and two refusals) and two ClosePort calls.
  EXPECT_EQ(calls_(1), 3u);
  EXPECT_EQ(calls_(7), 2u);
}

TEST_F(Bidiport, ReadsAndWritesWaitOnlyTheirConstants) {
  // This profile holds empty reads and writes, so each call runs into its timeout.
  Add("USBPRN03", "empty-read = hold\nwrite-hold = 1\n");
  HANDLE port = OpenPort("USBPRN03");
  ASSERT_NE(port, nullptr);
  // A huge per-byte multiplier is not used: the read ends at its constant.
  COMMTIMEOUTS t{0, 1988, 100, 500, 100};
  ASSERT_TRUE(m_.pfnSetPortTimeOuts(port, &t, 0));
  uint8_t buf[1024];
  uint32_t n = 9;
  uint32_t before = GetTickCount();
  EXPECT_TRUE(m_.pfnReadPort(port, buf, sizeof buf, &n));
  EXPECT_EQ(n, 0u);
  // At least the 100 ms read constant has passed.
  EXPECT_GE(GetTickCount() - before, 100u);
  std::vector<uint8_t> job(6000, 1);
  before = GetTickCount();
  EXPECT_TRUE(m_.pfnWritePort(port, job.data(), 6000, &n));
  EXPECT_EQ(n, 0u) << "the first piece was not taken: nothing more is tried";
  EXPECT_GE(GetTickCount() - before, 100u);
  m_.pfnClosePort(port);
  auto events = Events();
  // Exactly one write reached the device: the held first piece ended WritePort.
  EXPECT_EQ(std::count(events.begin(), events.end(), "USBPRN03 write 4096 held"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "USBPRN03 cancel read"), 1);
}

TEST_F(Bidiport, ARawDeviceIdLosesOnlyItsFirstTwoBytes) {
  // The first two bytes are dropped as the length word without their value being read, and the
  // three bytes after them are the text.
  Add("USBPRN04", "device-id-hex = 0005 414243\n");
  HANDLE port = OpenPort("USBPRN04");
  ASSERT_NE(port, nullptr);
  char id[16];
  uint32_t n = 0;
  ASSERT_TRUE(m_.pfnGetPrinterDataFromPort(port, 17, nullptr, nullptr, 0, id, sizeof id, &n));
  EXPECT_EQ(std::string(id, n), "ABC");
  m_.pfnClosePort(port);
}

}  // namespace
