// The printer device node: the driver's start hands the printer to the
// Configuration Manager, whose worker runs the enumerator; the enumerator
// itself called directly for the port-key wait and the stale child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/cm/cm.h"
#include "platform/cm/vmm.h"
#include "platform/kernel/devnode.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/usb/bus.h"
#include "usbport/driver/pnp.h"
#include "usbport/driver/tests/fixture.h"
#include "usbport/driver/tests/pnp_model.h"

namespace usbbiditest {
namespace {

using namespace platform::cm;
using kerneltest::TestDevice;

const std::string kText = "MFG:Maker;CMD:ESC;MDL:Model 1;DES:Maker Model 1 colour printer;";
const std::string kPortsKey = "System\\CurrentControlSet\\Control\\Print\\Ports\\";

// Builds a device ID reply: a two-byte big-endian length that counts itself, then the text with no
// NUL. For "MFG:Maker;MDL:Short;" (20 characters) n is 22, so the bytes start 0x00, 0x16.
std::vector<uint8_t> DeviceIdBytes(const std::string& text) {
  const size_t n = text.size() + 2;
  std::vector<uint8_t> bytes(n);
  bytes[0] = static_cast<uint8_t>(n >> 8);
  bytes[1] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < text.size(); ++i) bytes[i + 2] = static_cast<uint8_t>(text[i]);
  return bytes;
}

// Reads a value under HKEY_LOCAL_MACHINE as text. It returns "(no key)" when the key can't be
// opened and "(none)" when the value can't be read, so a test can tell the two apart. The buffer
// is zeroed and its size passed one short, so a string that fills it still ends in a NUL.
std::string Value(const std::string& key, const std::string& name) {
  platform::HKEY k = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, key.c_str(), 0, platform::KEY_READ, &k) != 0)
    return "(no key)";
  char text[512] = {};
  uint32_t size = sizeof text - 1;
  uint32_t type = 0;
  long rc = platform::RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(text), &size);
  platform::RegCloseKey(k);
  return rc == 0 ? std::string(text) : "(none)";
}

// True only when the key opens for reading; the handle is closed again at once.
bool KeyExists(platform::HKEY root, const std::string& path) {
  platform::HKEY k = nullptr;
  if (platform::RegOpenKeyExA(root, path.c_str(), 0, platform::KEY_READ, &k) != 0) return false;
  platform::RegCloseKey(k);
  return true;
}

// Creates the key under HKEY_LOCAL_MACHINE, or opens it if it is there. A failed assertion in this
// helper returns only from the helper, not from the calling test.
void MakeKey(const std::string& path) {
  platform::HKEY k = nullptr;
  ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                      platform::KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  platform::RegCloseKey(k);
}

// The child identifier the tests expect. It is "LPTENUM\", the printer identifier, a backslash,
// the identifier again, then the USB identifier with its backslashes dropped, the form the
// ChildIdentifier test in pnp_id_test checks. Instance(port) gives the last part.
std::string ChildId(const std::string& id, int port = 1) {
  return "LPTENUM\\" + id + "\\" + id + "USB&VID_1A2B&PID_7001" + Instance(port);
}

// The function codes of the Configuration Manager calls recorded since the last reset, in call
// order, so a test can compare the whole sequence at once.
std::vector<CONFIGFUNC> Functions() {
  std::vector<CONFIGFUNC> out;
  for (const auto& c : hooks::CmCalls()) out.push_back(c.function);
  return out;
}

class Enumerator : public DriverTest {
 protected:
  // Every test in this fixture must end with no VMM heap block live, counted after DriverTest's
  // own teardown has run.
  void TearDown() override {
    DriverTest::TearDown();
    EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0) << "VMM heap blocks left";
  }

  // A printer of ours on root port 1 with the device ID `text`, assigned
  // USBPRN01, whose port key exists unless told otherwise.
  TestDevice& Printer(const std::string& text = kText, const std::string& moreNodeLines = "", bool portKey = true) {
    TestDevice& printer = NewDevice(kOurs, kProduct);
    // Any request with these values gets the length-prefixed device ID text as its reply.
    printer.Answer(0xA1, 0, 0, 0, DeviceIdBytes(text));
    kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + DeviceId(kOurs, kProduct, 1) +
                               "]\n\"BrelStatus\"=dword:00000000\n");
    Bind(DeviceId(kOurs, kProduct, 1), "0000", "USBPRN01", moreNodeLines);
    // With the port key already present, the enumerator's wait for it ends at the first check, so
    // these tests spend no waits.
    if (portKey) MakeKey(kPortsKey + "USBPRN01");
    return printer;
  }
  std::string UsbKey() const { return "Enum\\" + DeviceId(kOurs, kProduct, 1); }
  DEVNODE UsbNode() const { return platform::kernel::DevnodeFind(DeviceId(kOurs, kProduct, 1)); }
};

// The start only queues its work on the Configuration Manager worker, so every check after Plug
// waits for the worker to go idle first.
TEST_F(Enumerator, AStartMakesThePrinterNodeAndItGoesWithTheDevice) {
  TestDevice& printer = Printer();
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  // The expected identifier comes from the reference model applied to the joined manufacturer and
  // model text; its blank becomes "_", as the first 12 characters show.
  const std::string id = pnpmodel::ModelId("MakerModel 1");
  ASSERT_EQ(id.substr(0, 12), "MakerModel_1");
  // The start writes the port name, the DES text and the identifier into the USB node's Enum key,
  // and keeps the identifier in the device extension too.
  EXPECT_EQ(Value(UsbKey(), "PortName"), "USBPRN01");
  EXPECT_EQ(Value(UsbKey(), "DeviceDesc"), "Maker Model 1 colour printer");
  EXPECT_EQ(Value(UsbKey(), "idPrinterPNP"), id);
  EXPECT_STREQ(ExtensionAt(Path(1))->idPrinterPNP, id.c_str());

  const std::string child = ChildId(id);
  DEVNODE childNode = 0;
  // The child must exist under the identifier built by ChildId, and its parent must be the
  // printer's USB node.
  ASSERT_EQ(CM_Locate_DevNode(&childNode, child.c_str(), 0), CR_SUCCESS);
  EXPECT_EQ(platform::kernel::DevnodeParent(childNode), UsbNode());
  EXPECT_EQ(Value("Enum\\" + child, "HardwareID"), id);
  EXPECT_EQ(Value("Enum\\" + child, "Class"), "Printer");
  EXPECT_EQ(Value("Enum\\" + child, "DeviceDesc"), "Maker Model 1 colour printer");
  // Exactly these four calls in this order; an extra, missing or reordered call fails here.
  EXPECT_EQ(Functions(), (std::vector<CONFIGFUNC>{5, 6, 3, 1}));
  for (const auto& c : hooks::CmCalls()) {
    EXPECT_TRUE(c.onWorker);
    EXPECT_EQ(c.result, CR_SUCCESS) << c.function;
  }
  ULONG power = 0;
  for (const auto& n : hooks::CmListNodes()) {
    if (n.handle == childNode) power = n.powerCapabilities;
  }
  EXPECT_EQ(power, 15u);

  // What the status programs read: through "HardWareKey" and "Parent" from
  // the root hub to the printer's USB node, its port through the driver
  // node, and the printer child below it.
  auto mirror = [](const std::string& name, const char* value) {
    platform::HKEY k = nullptr;
    std::string out;
    if (platform::RegOpenKeyExA(platform::HKEY_DYN_DATA, ("Config Manager\\Enum\\" + name).c_str(), 0,
                                platform::KEY_READ, &k) != 0) {
      return out;
    }
    uint8_t data[256] = {};
    // One byte short of the buffer, so text that fills it still ends in a zero.
    uint32_t size = sizeof data - 1;
    uint32_t type = 0;
    if (platform::RegQueryValueExA(k, value, nullptr, &type, data, &size) == 0) {
      if (type == platform::REG_DWORD) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x",
                      data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
        out = hex;
      } else {
        out = reinterpret_cast<char*>(data);
      }
    }
    platform::RegCloseKey(k);
    return out;
  };
  platform::HKEY enumKey = nullptr;
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_DYN_DATA, "Config Manager\\Enum", 0, platform::KEY_READ, &enumKey),
            0);
  std::vector<std::string> names;
  // Subkeys are read by index until the first failure; each name must fit in 64 bytes.
  for (uint32_t i = 0;; ++i) {
    char name[64];
    uint32_t size = sizeof name;
    if (platform::RegEnumKeyExA(enumKey, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.push_back(name);
  }
  platform::RegCloseKey(enumKey);
  std::string hub, usb, printerChild;
  for (const auto& n : names) {
    // rfind(prefix, 0) == 0 is a prefix test; if more than one key matches, the last one in
    // enumeration order wins.
    if (mirror(n, "HardWareKey").rfind("USB\\ROOT_HUB", 0) == 0) hub = n;
  }
  ASSERT_FALSE(hub.empty());
  for (const auto& n : names) {
    // The printer's USB node is a child of the hub whose hardware key starts with "USB".
    if (mirror(n, "Parent") == hub && mirror(n, "HardWareKey").rfind("USB", 0) == 0) usb = n;
  }
  ASSERT_FALSE(usb.empty());
  for (const auto& n : names) {
    if (mirror(n, "Parent") == usb) printerChild = n;
  }
  ASSERT_FALSE(printerChild.empty());
  EXPECT_EQ(mirror(printerChild, "HardWareKey"), child);
  EXPECT_EQ(Value("Enum\\" + mirror(printerChild, "HardWareKey"), "Class"), "Printer");
  // The USB node's Driver value names its driver key under Services\Class, and that key's
  // FriendlyName must be the port name.
  const std::string driver = Value("Enum\\" + mirror(usb, "HardWareKey"), "Driver");
  EXPECT_EQ(Value("System\\CurrentControlSet\\Services\\Class\\" + driver, "FriendlyName"), "USBPRN01");

  // Only calls made from the unplug on are counted.
  hooks::CmResetCalls();
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  // Removal is one call, code 4, with none of the start's calls repeated.
  EXPECT_EQ(Functions(), std::vector<CONFIGFUNC>{4});
  EXPECT_FALSE(platform::kernel::DevnodeExists(childNode));
  EXPECT_TRUE(mirror(printerChild, "HardWareKey").empty()) << "gone from the dynamic tree";
  EXPECT_TRUE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Enum\\" + child)) << "its Enum key stays";
}

TEST_F(Enumerator, PowerManagementDisabledRefusesTheTest) {
  TestDevice& printer = Printer();
  // "Disable" is written in the USB node's Enum key before the plug, so the start reads it.
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\" + UsbKey() + "]\n\"PowerManagement\"=\"Disable\"\n");
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  auto calls = hooks::CmCalls();
  // The third and last call is the test call, and it fails; no call is made after it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].function, CONFIG_TEST);
  EXPECT_EQ(calls[2].result, CR_FAILURE);
  DEVNODE child = 0;
  ASSERT_EQ(CM_Locate_DevNode(&child, ChildId(pnpmodel::ModelId("MakerModel 1")).c_str(), 0), CR_SUCCESS);
  for (const auto& n : hooks::CmListNodes()) {
    if (n.handle == child) {
      // The child node is still created, but it is never started.
      EXPECT_FALSE(n.started);
    }
  }
}

TEST_F(Enumerator, TheOverrideNamesThePrinterAndOneTooLongIsRefused) {
  // The extra line goes into the driver node's key; the value name is spelled exactly as the
  // driver reads it.
  TestDevice& printer = Printer(kText, "\"OveridPrinterPnP\"=\"OwnPrinterName01\"\n");
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_EQ(Value(UsbKey(), "idPrinterPNP"), "OwnPrinterName01");
  DEVNODE child = 0;
  EXPECT_EQ(CM_Locate_DevNode(&child, ChildId("OwnPrinterName01").c_str(), 0), CR_SUCCESS);
  EXPECT_EQ(Value("Enum\\" + ChildId("OwnPrinterName01"), "HardwareID"), "OwnPrinterName01");
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));

  // 25 characters: the start still succeeds, nothing is written or registered.
  hooks::CmResetCalls();
  // The "[-" line deletes the USB node's key first, so no idPrinterPNP or PortName survives from
  // the first plug. The key is then made again with only BrelStatus, and the 25-character override
  // goes into driver key 0000.
  kerneltest::ImportRegistry("[-HKEY_LOCAL_MACHINE\\" + UsbKey() + "]\n[HKEY_LOCAL_MACHINE\\" + UsbKey() +
                             "]\n\"BrelStatus\"=dword:00000000\n"
                             "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\0000]\n"
                             "\"OveridPrinterPnP\"=\"" +
                             std::string(25, 'O') + "\"\n");
  Bind(DeviceId(kOurs, kProduct, 1), "0000", "USBPRN01");
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  // A 25-character identifier leaves no room for its NUL in the identifier buffer (see the direct
  // test below). The start still reaches Started, but writes nothing and makes no Configuration
  // Manager call.
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, platform::kernel::PnpState::Started);
  EXPECT_EQ(Value(UsbKey(), "idPrinterPNP"), "(none)");
  EXPECT_EQ(Value(UsbKey(), "PortName"), "(none)");
  EXPECT_TRUE(hooks::CmCalls().empty());
}

TEST_F(Enumerator, AfterAStopAndStartNothingIsRegisteredAgain) {
  TestDevice& printer = Printer();
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  // Only calls from the stop and start on are counted.
  hooks::CmResetCalls();
  EXPECT_EQ(platform::kernel::PnpStopAndStart(DeviceId(kOurs, kProduct, 1)), platform::kernel::STATUS_SUCCESS);
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_TRUE(hooks::CmCalls().empty()) << "the node has its child: no registration, no enumeration";
  // The single child from the first start is still there, and no second one has been added.
  EXPECT_EQ(platform::kernel::DevnodeChildren(UsbNode()).size(), 1u);
}

TEST_F(Enumerator, APrinterWithoutAModelStartsWithoutAChild) {
  // The text has no MDL field, so no identifier can be formed.
  TestDevice& printer = Printer("MFG:Maker;CMD:ESC;DES:No model;");
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, platform::kernel::PnpState::Started);
  // Without an identifier the start makes no call and no child, yet still succeeds.
  EXPECT_TRUE(hooks::CmCalls().empty());
  EXPECT_TRUE(platform::kernel::DevnodeChildren(UsbNode()).empty());
  EXPECT_EQ(Value(UsbKey(), "idPrinterPNP"), "(none)");
}

TEST_F(Enumerator, ADeviceIdLengthBelowThreeOrLongerThanSentIsBounded) {
  // A length field of 2: no text, nothing registered.
  TestDevice& printer = NewDevice(kOurs, kProduct);
  // The length field is 2, which counts only itself, so the text is empty.
  printer.Answer(0xA1, 0, 0, 0, {0x00, 0x02});
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\" + UsbKey() + "]\n\"BrelStatus\"=dword:00000000\n");
  Bind(DeviceId(kOurs, kProduct, 1), "0000", "USBPRN01");
  MakeKey(kPortsKey + "USBPRN01");
  Plug(printer, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, platform::kernel::PnpState::Started);
  EXPECT_TRUE(hooks::CmCalls().empty());
  // Unplugging here lets the next device be plugged at the same path with the same Enum key and
  // binding.
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));

  // A length field that claims more than the device sends: the text ends
  // with the bytes sent.
  TestDevice& liar = NewDevice(kOurs, kProduct);
  std::vector<uint8_t> bytes = DeviceIdBytes("MFG:Maker;MDL:Short;");
  // The length field becomes 0x0116 (278), but only 22 bytes are sent, so the parse must stop at
  // what arrived.
  bytes[0] = 0x01;  // 256 + the real length
  liar.Answer(0xA1, 0, 0, 0, bytes);
  Plug(liar, Path(1));
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_EQ(Value(UsbKey(), "idPrinterPNP"), pnpmodel::ModelId("MakerShort"));
}

// Both allocators are tried in turn. For each, the n-th allocation is made to fail, with n rising,
// until a run completes the whole path. Every run, failed or not, must leave no VMM heap block and
// no pool block with the driver's tag.
TEST_F(Enumerator, EveryHeapAndPoolFailureLeavesNothingBehind) {
  TestDevice& printer = Printer();
  const std::string id = pnpmodel::ModelId("MakerModel 1");
  for (const char* allocator : {kVmmHeapAllocator, "pool"}) {
    bool clean = false;
    for (long n = 1; n < 200 && !clean; ++n) {
      hooks::CmResetCalls();
      // Pool failures count only allocations with the driver's pool tag; the heap is not filtered
      // by tag.
      platform::hooks::FailAllocationAt(n, allocator, std::strcmp(allocator, "pool") == 0 ? usbbidi::kPoolTag : 0);
      Plug(printer, Path(1));
      ASSERT_TRUE(hooks::CmWaitIdle());
      DEVNODE child = 0;
      const bool made = CM_Locate_DevNode(&child, ChildId(id).c_str(), 0) == CR_SUCCESS;
      ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
      // The failure is armed until after the unplug, so the removal path's allocations can fail
      // too.
      platform::hooks::FailAllocationAt(0);
      bool allSucceeded = made;
      for (const auto& c : hooks::CmCalls()) allSucceeded = allSucceeded && c.result == CR_SUCCESS;
      // A complete run is the four start calls plus the removal call at unplug, five in all, every
      // one succeeding and the child found.
      clean = allSucceeded && hooks::CmCalls().size() == 5;
      EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0) << allocator << " " << n;
      EXPECT_EQ(platform::kernel::hooks::PoolLiveBlocks(usbbidi::kPoolTag), 0) << allocator << " " << n;
      platform::kernel::DevnodeRemove(child);  // a child left by a run whose removal call failed
    }
    EXPECT_TRUE(clean) << allocator;
  }
}

// The enumerator called directly for a node that carries the values the
// start writes, on the step clock.
class EnumerateDirect : public kerneltest::KernelTest {
 protected:
  // Makes a node under the root with the USB identifier and writes the values a start would have
  // left in its Enum key. OnEnumerate can then be called with this node and no start.
  void SetUp() override {
    KernelTest::SetUp();
    node_ = platform::kernel::DevnodeCreate(platform::kernel::DevnodeRoot(), kUsbId);
    ASSERT_NE(node_, 0u);
    kerneltest::ImportRegistry(
        "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_1A2B&PID_7001\\1&1USB&ROOT_HUB]\n"
        "\"idPrinterPNP\"=\"MakerModel_1ABCD\"\n\"PortName\"=\"USBPRN01\"\n"
        "\"DeviceDesc\"=\"A printer\"\n");
  }
  void TearDown() override {
    // The sleep hook and the step clock are undone before the worker is drained, so work still
    // queued runs with neither of them.
    platform::cm::hooks::OnVmmSleep(nullptr, nullptr);
    platform::hooks::UseEnvironmentClock();
    EXPECT_TRUE(hooks::CmWaitIdle());
    KernelTest::TearDown();
    EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0);
  }
  static constexpr const char* kUsbId = "USB\\VID_1A2B&PID_7001\\1&1USB&ROOT_HUB";
  // Built from the same identifier that SetUp writes as idPrinterPNP, so the enumerator's child
  // must carry this name.
  const std::string child_ = ChildId("MakerModel_1ABCD");
  DEVNODE node_ = 0;
};

TEST_F(EnumerateDirect, APortKeyThatNeverAppearsCostsTenWaitsAndTheChildIsStillMade) {
  // The step clock starts at 5000 and moves only by the waits, so the tick count afterwards shows
  // how many waits there were.
  platform::hooks::UseStepClock(5000);
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_SUCCESS);
  // No port key is ever made: ten waits of 200 ticks give 5000 + 2000 = 7000, and the child is
  // made anyway.
  EXPECT_EQ(platform::GetTickCount(), 5000u + 10 * 200);
  DEVNODE child = 0;
  EXPECT_EQ(CM_Locate_DevNode(&child, child_.c_str(), 0), CR_SUCCESS);
}

TEST_F(EnumerateDirect, APortKeyThatAppearsLateEndsTheWait) {
  struct Late {
    int sleeps = 0;
  } late;
  // The hook counts the sleeps and creates the port key during the third, so the checks go: miss,
  // sleep, miss, sleep, miss, sleep (key made), found.
  hooks::OnVmmSleep(
      [](uint32_t, void* context) {
        auto* l = static_cast<Late*>(context);
        if (++l->sleeps == 3) MakeKey("System\\CurrentControlSet\\Control\\Print\\Ports\\USBPRN01");
      },
      &late);
  platform::hooks::UseStepClock(5000);
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_SUCCESS);
  EXPECT_EQ(platform::GetTickCount(), 5000u + 3 * 200) << "found at the fourth check";
}

TEST_F(EnumerateDirect, AStaleChildOfAnotherClassIsDeletedAndSixteenIsSuccess) {
  MakeKey(kPortsKey + "USBPRN01");
  // A child key left with class "Ports" and an extra value, which must not survive the
  // enumeration.
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + child_ + "]\n\"Class\"=\"Ports\"\n\"Stale\"=\"1\"\n");
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_SUCCESS);
  EXPECT_EQ(Value("Enum\\" + child_, "Stale"), "(none)") << "the old key went";
  EXPECT_TRUE(KeyExists(platform::HKEY_LOCAL_MACHINE, "Enum\\" + child_)) << "and the child's key was made again";
  // The child of class "Printer" stays, and its node exists already: 16, success.
  ASSERT_TRUE(hooks::CmWaitIdle());
  // The same key now has class "Printer", so it must be kept, and its extra value with it.
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + child_ + "]\n\"Class\"=\"Printer\"\n\"Kept\"=\"1\"\n");
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_SUCCESS);
  EXPECT_EQ(Value("Enum\\" + child_, "Kept"), "1");
}

TEST_F(EnumerateDirect, ValuesThatDoNotFitTheirBuffersAreRefused) {
  MakeKey(kPortsKey + "USBPRN01");
  // 25 characters of identifier: no room for its NUL in 25 bytes.
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + std::string(kUsbId) + "]\n\"idPrinterPNP\"=\"" +
                             std::string(25, 'I') + "\"\n");
  // An identifier of 25 characters does not fit its buffer, so the enumeration fails.
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_FAILURE);
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + std::string(kUsbId) + "]\n\"idPrinterPNP\"=\"" +
                             std::string(24, 'I') + "\"\n\"PortName\"=\"" + std::string(35, 'P') + "\"\n");
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_ENUMERATE, 0, node_, node_, 0), CR_FAILURE);
  EXPECT_TRUE(platform::kernel::DevnodeChildren(node_).empty()) << "nothing created";
  // The functions only the test hook calls, and the others.
  EXPECT_EQ(usbbidi::OnEnumerate(11, 0, node_, node_, 0), CR_DEFAULT);
  EXPECT_EQ(usbbidi::OnEnumerate(19, 0, node_, node_, 0), CR_DEFAULT);
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_REMOVE, 0, node_, node_, 0), CR_SUCCESS);
  EXPECT_EQ(usbbidi::OnEnumerate(2, 0, node_, node_, 0), CR_SUCCESS);
  EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_SETUP, 0, node_, 0xDEADBEEF, 0), CR_NO_SUCH_DEVNODE);
  // Every allocation of its ten buffers can fail: result 2, nothing left.
  for (long n = 1; n <= 10; ++n) {
    // Each of the ten allocations of the removal path fails in turn, and each must free whatever
    // was already taken.
    platform::hooks::FailAllocationAt(n, kVmmHeapAllocator);
    EXPECT_EQ(usbbidi::OnEnumerate(CONFIG_REMOVE, 0, node_, node_, 0), CR_OUT_OF_MEMORY) << n;
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0);
  }
}

TEST_F(EnumerateDirect, TheDumpWalksTheTreeWhenAsked) {
  std::vector<std::string> lines;
  platform::hooks::CaptureDebuggerLines(&lines);
  // The walk starts at the root of the devnode tree and prints the two named values. The four
  // captured lines hold this node's identifier in the second line, then one node count for each
  // level.
  usbbidi::WalkDevnodeTree("HTREE\\ROOT\\0", "idPrinterPNP", "Class");
  platform::hooks::CaptureDebuggerLines(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("MakerModel_1ABCD"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "level 0: 1 nodes");
  EXPECT_EQ(lines[3], "level 1: 1 nodes");
  // bBB is only read here; the test needs it to be 0.
  EXPECT_EQ(usbbidi::bBB, 0) << "nothing sets the switch";
}

}  // namespace
}  // namespace usbbiditest
