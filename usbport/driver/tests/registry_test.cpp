// The port registry layout on installer fixtures: port names chosen
// and given again, the values written at the first arrival, the topology
// string against a plain model, the assignment tree rebuilt at the first
// arrival after a load, the recent-ports clean-up, and the arrival
// failures that leave no device object.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/kernel/kernel.h"
#include "platform/registry.h"
#include "platform/usb/bus.h"
#include "testsupport/process.h"
#include "usbport/driver/tests/fixture.h"

namespace usbbiditest {
namespace {

using namespace platform::kernel;
using kerneltest::TestDevice;

// Each driver node's key is this prefix plus its four-character node name, so kClass + "0000"
// names the installer's first node.
const std::string kClass = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\";
// The assignment tree: each of its subkeys is named by one assigned port name, and Assigned()
// reads those names back.
const std::string kTarvel = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\USB\\Tarvel";

// Escapes backslash and quote for the registry text that ImportRegistry reads, so "USB\0000" is
// written as "USB\\0000".
std::string Esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// The topology string by its rule, written plainly: from the first
// "ROOT_HUB" (or the end) backwards, each "USB" gives the digits before it
// (nearest first) and a colon.
std::string TopologyModel(const std::string& name) {
  // Only the part before the first "ROOT_HUB" counts, so "9USB&ROOT_HUB&7USB" gives "9:" and the
  // trailing "7USB" is never read.
  size_t at = name.find("ROOT_HUB");
  long i = static_cast<long>(at == std::string::npos ? name.size() : at) - 1;
  std::string out;
  while (i >= 0) {
    // Trace of "1&4USB&3USB&ROOT_HUB": i starts at 11 on '&'. At i=10 the "USB" at 8..10 matches
    // and gives "3:". At i=5 the "USB" at 3..5 gives "4:". The result is "3:4:".
    if (i >= 2 && name.compare(static_cast<size_t>(i - 2), 3, "USB") == 0) {
      long j = i - 3;
      while (j >= 0 && std::isdigit(static_cast<unsigned char>(name[j]))) out += name[j--];
      out += ':';
      // Steps past the digits and the one character before them. For "USBUSB" the second USB has
      // no digits, which gives ":", and i lands on index 1, so the first "USB" is stepped over a
      // character at a time and the result is ":".
      i = j - 1;
    } else if (name[i] == 'B' && i >= 1 && name[i - 1] == 'S') {
      i -= 3;
    } else if (name[i] == 'B') {
      i -= 2;
    } else {
      i -= 1;
    }
  }
  // A name with no matched "USB" comes back unchanged, as "PLAIN" does.
  return out.empty() ? name : out;
}

// %02d pads only below ten: n=1 gives "USBPRN01", and n=10 gives "USBPRN10".
std::string PortModel(const std::string& device, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return device + digits;
}

class Registry : public DriverTest {
 protected:
  // Install compares a node's lines with this text to choose the real installer over a
  // hand-written fixture.
  static constexpr char kInstalled[] =
      "\"Corvane\"=\"Printer\"\n\"Device\"=\"USBPRN\"\n\"Instance\"=\"Multiple\"\n\"DeviceDesc\"=\"QZ Printer\"\n";
  struct Node {
    std::string node = "0000";  // qzinstall's choice replaces it
    uint16_t product = 0x7001;
    // An empty instance lets Install take Instance(port) and lets Plug use the bus's own rule.
    std::string instance;  // "" : the bus's rule for `port`
    int port = 1;
    // The node's values: those qzinstall writes, unless a test needs a
    // node the installer cannot make (then written by hand).
    std::string lines = kInstalled;
    // Written as an "ID" value only on the hand-written path; false also forces that path.
    bool id = true;
    std::string device = "USBPRN";  // qzinstall's --device and --instance-mode
    std::string mode = "Multiple";
  };
  // A driver node as the installer leaves it, bound to the device instance:
  // `qzinstall device` for the installer's own nodes (`node` becomes the one
  // it made), a hand-written fixture for the others.
  std::string Install(Node& n) {
    char vidpid[32];
    std::snprintf(vidpid, sizeof vidpid, "VID_%04X&PID_%04X", kOurs, n.product);
    const std::string instance = n.instance.empty() ? Instance(n.port) : n.instance;
    // Only an unchanged value text with an ID runs qzinstall; every other combination is imported
    // by hand, so `node` is then used as given.
    if (n.lines == kInstalled && n.id) {
      char vid[8], pid[8];
      std::snprintf(vid, sizeof vid, "%04X", kOurs);
      std::snprintf(pid, sizeof pid, "%04X", n.product);
      testsupport::Child tool(QZINSTALL_PATH, {"device", "--vid", vid, "--pid", pid, "--instance", instance, "--desc",
                                               "QZ Printer", "--device", n.device, "--instance-mode", n.mode});
      std::string line;
      EXPECT_TRUE(tool.ReadLine(&line));
      // The installer's one output line is streamed into the failure message.
      EXPECT_EQ(tool.Wait(), 0) << line;
      // "driver node USB\NNNN (USBPRN, Multiple) bound to USB\..."
      const std::string head = "driver node USB\\";
      EXPECT_EQ(line.rfind(head, 0), 0u) << line;
      // If the line does not start with the expected head, n.node keeps its earlier value and the
      // assertions that follow show the mismatch.
      if (line.rfind(head, 0) == 0) n.node = line.substr(head.size(), 4);
      return "USB\\" + std::string(vidpid) + "\\" + instance;
    }
    // The Enum key's "Driver" points at USB\<node>, and the class key holds NTMPDriver plus the
    // node's value lines.
    std::string text = "[HKEY_LOCAL_MACHINE\\Enum\\USB\\" + std::string(vidpid) + "\\" + instance + "]\n\"Driver\"=\"" +
                       Esc("USB\\" + n.node) + "\"\n[" + kClass + n.node + "]\n\"NTMPDriver\"=\"USBBIDI.SYS\"\n" +
                       n.lines;
    if (n.id) text += "\"ID\"=\"" + std::string(vidpid) + "\"\n";
    kerneltest::ImportRegistry(text);
    // The same device id that the installer path returns, for EnumDword lookups.
    return "USB\\" + std::string(vidpid) + "\\" + instance;
  }
  TestDevice& PlugNode(const Node& n) {
    TestDevice& d = NewDevice(kOurs, n.product);
    Plug(d, Path(n.port), n.instance);
    return d;
  }
  std::string Value(const std::string& key, const std::string& name) {
    platform::HKEY k = nullptr;
    if (platform::RegOpenKeyExA(nullptr, key.c_str(), 0, platform::KEY_READ, &k) != 0) {
      std::string path = key.substr(std::string("HKEY_LOCAL_MACHINE\\").size());
      if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_READ, &k) != 0) {
        return "<no key>";
      }
    }
    char data[600] = {};
    // One byte is held back so the zero-filled buffer always ends the string; values are read as C
    // strings of at most 599 bytes.
    uint32_t size = sizeof data - 1;
    uint32_t type = 0;
    long rc = platform::RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(data), &size);
    platform::RegCloseKey(k);
    return rc == 0 ? std::string(data) : "<none>";
  }
  // Port names in the order the export lists their subkeys; the tests compare this order exactly.
  std::vector<std::string> Assigned() {
    std::string text;
    platform::RegExportText(kTarvel, &text);
    std::vector<std::string> keys;
    const std::string head = "[" + kTarvel + "\\";
    // Each search resumes one character after the last header found, so every subkey header under
    // the tree is collected.
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      size_t end = text.find(']', at);
      keys.push_back(text.substr(at + head.size(), end - at - head.size()));
    }
    return keys;
  }
  // Whole-key exports serve as before-and-after snapshots.
  std::string Export(const std::string& key) {
    std::string text;
    platform::RegExportText(key, &text);
    return text;
  }
};

TEST_F(Registry, AFirstArrivalAssignsThePortAndWritesTheLayout) {
  Node n;
  const std::string id = Install(n);
  PlugNode(n);
  EXPECT_EQ(Stack(kOurs, n.product, 1).state, PnpState::Started);
  EXPECT_EQ(IoResolveLink("USBPRN01"), "\\Device\\USBPRN01");
  // The installer's first node in an otherwise empty registry is 0000.
  const std::string node = kClass + "0000";
  EXPECT_EQ(Value(node, "FriendlyName"), "USBPRN01");
  EXPECT_EQ(Value(node, "Driver"), "USB\\0000");
  EXPECT_EQ(Value(node, "DeviceKey"), Instance(1));
  EXPECT_EQ(Value(node, "UsbPath"), "1:");
  // DeviceDesc is the installed description, then ":" and the topology string stored as UsbPath.
  EXPECT_EQ(Value(node, "DeviceDesc"), "QZ Printer:1:");
  EXPECT_EQ(Assigned(), std::vector<std::string>{"USBPRN01"});
  EXPECT_EQ(Value(kTarvel + "\\USBPRN01", "Class"), "Printer");
  // DriverPath is the node's class key without the HKLM root.
  EXPECT_EQ(Value(kTarvel + "\\USBPRN01", "DriverPath"), "System\\CurrentControlSet\\Services\\Class\\USB\\0000");
  EXPECT_EQ(Value(kTarvel + "\\USBPRN01", "DeviceKey"), Instance(1));
  // BrelStatus is 1 while the printer is present; after an unplug it reads 0.
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 1);
}

TEST_F(Registry, PortNamesAreNumberedAndGivenAgainWhenTheirNodeIsGone) {
  for (int i = 0; i < 2; ++i) {
    Node n;
    // The node name set here is overwritten by the installer's choice.
    n.node = "000" + std::to_string(i);
    n.product = static_cast<uint16_t>(0x7001 + i);
    n.port = i + 1;
    Install(n);
    PlugNode(n);
    EXPECT_EQ(Value(kClass + n.node, "FriendlyName"), PortModel("USBPRN", i + 1));
  }
  // The first printer's driver node goes: its port name is free again.
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  platform::RegDeleteKeyA(platform::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\USB\\0000");
  Node third;
  third.product = 0x7003;
  third.port = 3;
  Install(third);
  EXPECT_EQ(third.node, "0000") << "the installer takes the lowest free node";
  PlugNode(third);
  EXPECT_EQ(Value(kClass + third.node, "FriendlyName"), "USBPRN01");
  EXPECT_EQ(Value(kTarvel + "\\USBPRN01", "DriverPath"),
            "System\\CurrentControlSet\\Services\\Class\\USB\\" + third.node);
}

// Nine nodes, 0011 to 0019, are written by hand with FriendlyName USBPRN01 to USBPRN09 and are
// never plugged; the first arrival's rebuild must still count them.
TEST_F(Registry, TheTenthPortHasNoZeroInFront) {
  // Nine assigned printers (their nodes, their devices), then a new one.
  for (int i = 1; i <= 9; ++i) {
    Node n;
    n.node = "00" + std::to_string(10 + i);
    n.product = static_cast<uint16_t>(0x7100 + i);
    // Because lines now differ from kInstalled, Install writes these nodes by hand instead of
    // running qzinstall.
    n.lines += "\"FriendlyName\"=\"" + PortModel("USBPRN", i) + "\"\n\"Driver\"=\"" + Esc("USB\\" + n.node) + "\"\n";
    Install(n);
  }
  Node tenth;
  Install(tenth);
  PlugNode(tenth);
  EXPECT_EQ(Value(kClass + tenth.node, "FriendlyName"), "USBPRN10");
  // Ten assignment keys: the nine hand-written nodes picked up by the rebuild, plus the new port.
  EXPECT_EQ(Assigned().size(), 10u);
  EXPECT_EQ(IoResolveLink("USBPRN10"), "\\Device\\USBPRN10");
}

TEST_F(Registry, AnAssignmentKeyWithoutDriverPathIsReused) {
  Node first;
  Install(first);
  PlugNode(first);  // USBPRN01; the tree is built
  // A leftover assignment key with no DriverPath does not block its name: the second printer gets
  // USBPRN02 and the key's other values stay.
  kerneltest::ImportRegistry("[" + kTarvel + "\\USBPRN02]\n\"Left\"=\"over\"\n");
  Node second;
  second.product = 0x7002;
  second.port = 2;
  Install(second);
  PlugNode(second);
  EXPECT_EQ(Value(kClass + second.node, "FriendlyName"), "USBPRN02");
  EXPECT_EQ(Value(kTarvel + "\\USBPRN02", "Left"), "over");
  // 0001 is the installer's second node, after 0000 for the first printer.
  EXPECT_EQ(Value(kTarvel + "\\USBPRN02", "DriverPath"), "System\\CurrentControlSet\\Services\\Class\\USB\\0001");
}

TEST_F(Registry, TopologyStringsFollowTheRule) {
  const std::string names[] = {"5&2USB1&ROOT_HUB", "1&4USB&3USB&ROOT_HUB", "PLAIN", "x12USB", "1&2USB&ROOT_HUB",
                               "USBUSB",           "9USB&ROOT_HUB&7USB"};
  // Hand-traced results pin the model itself before it is used as the reference for the driver.
  EXPECT_EQ(TopologyModel("5&2USB1&ROOT_HUB"), "2:");
  EXPECT_EQ(TopologyModel("x12USB"), "21:");
  EXPECT_EQ(TopologyModel("PLAIN"), "PLAIN");
  int port = 1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Node n;
    // Each name becomes the device instance of its own port and product, 0x7001 to 0x7007.
    n.node = "000" + std::to_string(port);
    n.product = static_cast<uint16_t>(0x7000 + port);
    n.port = port;
    n.instance = name;
    Install(n);
    PlugNode(n);
    EXPECT_EQ(Value(kClass + n.node, "UsbPath"), TopologyModel(name));
    EXPECT_EQ(Value(kClass + n.node, "DeviceDesc"), "QZ Printer:" + TopologyModel(name));
    ++port;
  }
}

TEST_F(Registry, TheNewPortLeavesTheRecentPortsList) {
  const std::string mru = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\PrnPortsMRU";
  kerneltest::ImportRegistry("[" + mru +
                             "]\n\"MRUList\"=\"abcd\"\n\"a\"=\"LPT1:\"\n\"b\"=\"usbprn01\"\n\"c\"=\"COM1:\"\n");
  Node n;
  Install(n);
  PlugNode(n);
  // b names the port (another case); d cannot be read.
  platform::HKEY k = nullptr;
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\PrnPortsMRU", 0,
                                    platform::KEY_READ, &k),
            0);
  char data[64] = {};
  uint32_t size = sizeof data - 1;
  ASSERT_EQ(platform::RegQueryValueExA(k, "MRUList", nullptr, nullptr, reinterpret_cast<uint8_t*>(data), &size), 0);
  platform::RegCloseKey(k);
  // Only the unreadable entry and the entry naming the new port, whatever its case, are dropped
  // from the list; the order of the rest is kept.
  EXPECT_EQ(std::string(data), "ac");
}

TEST_F(Registry, ASecondArrivalWritesOnlyBrelStatus) {
  Node n;
  const std::string id = Install(n);
  PlugNode(n);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  // Unplugging clears BrelStatus to 0, and the next arrival sets it back to 1.
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 0);
  const std::string nodeBefore = Export(kClass + "0000");
  const std::string treeBefore = Export(kTarvel);
  PlugNode(n);
  EXPECT_EQ(Stack(kOurs, n.product, 1).state, PnpState::Started);
  // The node's values are not written again on a second arrival.
  EXPECT_EQ(Export(kClass + "0000"), nodeBefore);
  // The driver was loaded again: the rebuild made the same tree.
  EXPECT_EQ(Export(kTarvel), treeBefore);
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 1);
}

TEST_F(Registry, AfterARestartTheRebuildMakesExactlyTheAssignedPorts) {
  for (int i = 0; i < 2; ++i) {
    Node n;
    n.node = "000" + std::to_string(i);
    n.product = static_cast<uint16_t>(0x7001 + i);
    n.port = i + 1;
    Install(n);
    PlugNode(n);
  }
  KernelStop();
  // Dropping the volatile state empties the tree, so the assignment keys live only until that
  // point.
  ASSERT_EQ(platform::RegDropVolatileState(), 0);
  EXPECT_TRUE(Assigned().empty());
  // This stray key has no node naming USBPRN07, so the rebuild after the restart does not keep it.
  kerneltest::ImportRegistry("[" + kTarvel + "\\USBPRN07]\n\"Class\"=\"Printer\"\n");
  ASSERT_TRUE(KernelStart());
  Node again;
  again.product = 0x7001;
  // The node already exists from the first run, so the printer is only plugged again, not
  // reinstalled.
  PlugNode(again);
  EXPECT_EQ(Assigned(), (std::vector<std::string>{"USBPRN01", "USBPRN02"}));
  EXPECT_EQ(Value(kTarvel + "\\USBPRN02", "DeviceKey"), Instance(2));
}

TEST_F(Registry, AFailedRebuildFailsTheArrivalAndIsTriedAgain) {
  // An assigned node whose device instance is not (yet) there.
  Node stray;
  stray.node = "0005";
  stray.product = 0x7005;
  stray.lines += "\"FriendlyName\"=\"USBPRN05\"\n\"Driver\"=\"USB\\\\0005\"\n";
  stray.id = true;
  Install(stray);
  // Removing the stray node's Enum key leaves an assigned node whose device instance is missing,
  // which makes the rebuild fail.
  platform::RegDeleteKeyA(platform::HKEY_LOCAL_MACHINE, "Enum\\USB\\VID_1A2B&PID_7005");
  Node n;
  Install(n);
  PlugNode(n);
  // The arrival fails with the rebuild, and no port link is made.
  EXPECT_EQ(Stack(kOurs, n.product, 1).state, PnpState::AddFailed);
  EXPECT_EQ(IoResolveLink("USBPRN01"), "");
  // The stray printer's device instance appears; the next arrival rebuilds.
  Install(stray);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  PlugNode(n);
  EXPECT_EQ(Stack(kOurs, n.product, 1).state, PnpState::Started);
  // The stray's port is listed first, in the export's order.
  EXPECT_EQ(Assigned(), (std::vector<std::string>{"USBPRN05", "USBPRN01"}));
}

TEST_F(Registry, ArrivalFailuresLeaveNoDeviceObject) {
  struct Case {
    const char* name;
    std::string lines;
    bool id;
    bool brel;
  };
  // The class value and description shared by most cases; each case adds or leaves out one value.
  const std::string base = "\"Corvane\"=\"Printer\"\n\"DeviceDesc\"=\"QZ Printer\"\n";
  const Case cases[] = {
      {"Device without Instance", base + "\"Device\"=\"USBPRN\"\n", true, true},
      {"an unknown Instance", base + "\"Device\"=\"USBPRN\"\n\"Instance\"=\"Double\"\n", true, true},
      {"no Device", base, true, true},
      {"no ID", base + "\"Device\"=\"USBPRN\"\n\"Instance\"=\"Multiple\"\n", false, true},
      {"no DeviceDesc", "\"Corvane\"=\"Printer\"\n\"Device\"=\"USBPRN\"\n\"Instance\"=\"Multiple\"\n", true, true},
      {"no Corvane", "\"DeviceDesc\"=\"QZ\"\n\"Device\"=\"USBPRN\"\n\"Instance\"=\"Multiple\"\n", true, true},
      {"a Device too long for the name buffers",
       base + "\"Device\"=\"" + std::string(50, 'D') + "\"\n\"Instance\"=\"Multiple\"\n", true, true},
      {"an assigned node without BrelStatus", base + "\"FriendlyName\"=\"USBPRN09\"\n\"Driver\"=\"USB\\\\0037\"\n",
       true, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    // Hand-written nodes 0030 to 0037, one per case, each with its own product.
    n.node = "00" + std::to_string(30 + i);
    n.product = static_cast<uint16_t>(0x7200 + i);
    n.lines = c.lines;
    n.id = c.id;
    Install(n);
    // Every case except the last gets BrelStatus 0 on its Enum key, so that case alone tests a
    // missing BrelStatus.
    if (c.brel)
      kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + DeviceId(kOurs, n.product, 1) +
                                 "]\n\"BrelStatus\"=dword:00000000\n");
    PlugNode(n);
    EXPECT_EQ(Stack(kOurs, n.product, 1).state, PnpState::AddFailed);
    // A failed arrival must leave only the bus's physical object, with no device object of the
    // driver's own.
    EXPECT_EQ(hooks::LiveDeviceObjects(), 1) << "the printer's physical object only";
    // Each case is unplugged before the next one, so every case starts at port 1.
    ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
    ++i;
  }
  // A "Single" node names its port by "Device" and gets the layout too.
  Node single;
  single.product = 0x7300;
  single.device = "QZPORT";
  single.mode = "Single";
  Install(single);
  PlugNode(single);
  EXPECT_EQ(IoResolveLink("QZPORT"), "\\Device\\QZPORT");
  // In Single mode the port name is the Device value exactly, with no two-digit number.
  EXPECT_EQ(Value(kClass + single.node, "FriendlyName"), "QZPORT");
  EXPECT_EQ(Value(kClass + single.node, "UsbPath"), "1:");
  EXPECT_EQ(Value(kTarvel + "\\QZPORT", "Class"), "Printer");
}

}  // namespace
}  // namespace usbbiditest
