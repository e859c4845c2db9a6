// The device tree's registry reading: REGEDIT4 fixtures of the device-node
// mirror (no kernel host running), the walk's order and parents worked by
// hand, the device keys, and the MDL of device IDs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "status/roster/devnodes.h"
#include "testsupport/root.h"

namespace {

void Import(const std::string& text) {
  std::string error;
  ASSERT_EQ(platform::RegImportText("REGEDIT4\n\n" + text, false, &error), 0) << error;
}

// A backslash doubled, as the text form writes it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string Node(const char* name, const char* hardwareKey, const char* parent) {
  std::string t = std::string("[HKEY_DYN_DATA\\Config Manager\\Enum\\") + name + "]\n\"HardWareKey\"=\"" +
                  Escaped(hardwareKey) + "\"\n";
  if (parent != nullptr) t += std::string("\"Parent\"=dword:") + parent + "\n";
  return t + "\n";
}

// The walk as "name<parent" lines, each visited device a node of its own
// (node 0 is the root).
std::vector<std::string> Walk() {
  std::vector<std::string> out;
  std::vector<std::string> names = {"root"};
  roster::WalkUsbTree(roster::ReadDevnodes(), 0, [&](const roster::DevnodeEntry& e, int parent) {
    out.push_back(e.name + "<" + names[static_cast<size_t>(parent)]);
    names.push_back(e.name);
    return static_cast<int>(names.size()) - 1;
  });
  return out;
}

TEST(Devnodes, NoMirrorNoDevices) {
  testsupport::TempRoot root("roster-devnodes");
  EXPECT_TRUE(roster::ReadDevnodes().empty());
  EXPECT_EQ(roster::CountUsbDevices(), 0);
  EXPECT_TRUE(Walk().empty());
}

// The root, a PCI controller, two root hubs, a hub under the first with a
// printer behind it, a printer under the second, the enumerator's LPT
// child of that printer (not a USB node), and a node whose parent names no
// node.
TEST(Devnodes, TheWalkFollowsHubsAndParents) {
  testsupport::TempRoot root("roster-devnodes");
  Import(Node("00000001", "HTREE\\ROOT\\0", "00000000") + Node("00000002", "PCI\\VEN_8086&DEV_7112\\0", "00000001") +
         Node("00000003", "USB\\ROOT_HUB\\0", "00000002") + Node("0000000a", "USB\\ROOT_HUB\\1", "00000002") +
         Node("00000004", "USB\\VID_0451&PID_2036\\5&1", "00000003") +
         Node("00000005", "USB\\VID_04B8&PID_0005\\6&1", "00000004") +
         Node("00000006", "usb\\VID_04B8&PID_0007\\7&1", "0000000a") +
         Node("00000007", "LPTENUM\\TOLVARKV7\\8&1", "00000006") +
         Node("00000008", "USB\\VID_1234&PID_0001\\9&1", "000000ff"));
  EXPECT_EQ(roster::CountUsbDevices(), 6);  // every "USB..." node, any case
  // Depth first: the first root hub, its hub, the printer behind it; then
  // the second root hub (its key's name "0000000a" matches "%08x" of 10)
  // and its printer.
  EXPECT_EQ(Walk(), (std::vector<std::string>{"00000003<root", "00000004<00000003", "00000005<00000004",
                                              "0000000a<root", "00000006<0000000a"}));
  // A device that adds no node (a relabelled parent) has its children
  // left out.
  std::vector<std::string> visited;
  int next = 0;
  roster::WalkUsbTree(roster::ReadDevnodes(), 0, [&](const roster::DevnodeEntry& e, int) {
    visited.push_back(e.name);
    return e.name == "00000004" ? 0 : ++next;
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"00000003", "00000004", "0000000a", "00000006"}));
}

// A root hub whose "Parent" names its own child: the walk ends (bounded by
// the number of entries: the hub, then the pair again and again up to a
// depth of 2).
TEST(Devnodes, AParentLoopEnds) {
  testsupport::TempRoot root("roster-devnodes");
  Import(Node("00000003", "USB\\ROOT_HUB\\0", "00000004") + Node("00000004", "USB\\HUB\\1", "00000003"));
  const std::vector<std::string> walk = Walk();
  ASSERT_FALSE(walk.empty());
  EXPECT_LE(walk.size(), 4u);
  EXPECT_EQ(walk[0], "00000003<root");
  EXPECT_EQ(walk[1], "00000004<00000003");
}

// The installed printer of a driver on a port: both compare with case.
TEST(Devnodes, InstalledPrinterOn) {
  testsupport::TempRoot root("roster-devnodes");
  EXPECT_EQ(roster::InstalledPrinterOn("Tolvar KV7", "USBPRN01"), "");
  Import(
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\A]\n\"Name\"=\"A\"\n"
      "\"Port\"=\"usbprn01\"\n\"Printer Driver\"=\"Tolvar KV7\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\B]\n\"Name\"=\"B\"\n"
      "\"Port\"=\"USBPRN01\"\n\"Printer Driver\"=\"tolvar KV7\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\C]\n\"Name\"=\"Tank\"\n"
      "\"Port\"=\"USBPRN01\"\n\"Printer Driver\"=\"Tolvar KV7\"\n\n");
  EXPECT_EQ(roster::InstalledPrinterOn("Tolvar KV7", "USBPRN01"), "Tank");
  EXPECT_EQ(roster::InstalledPrinterOn("Tolvar KV7", "USBPRN02"), "");
}

TEST(Devnodes, DeviceKeys) {
  testsupport::TempRoot root("roster-devnodes");
  Import(
      "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_04B8&PID_0005\\6&1]\n\"DeviceDesc\"=\"USB Printer\"\n"
      "\"Driver\"=\"USB\\\\0001\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\0001]\n"
      "\"FriendlyName\"=\"USBPRN01\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_04B8&PID_0006\\6&2]\n\"DeviceDesc\"=\"No node\"\n"
      "\"Driver\"=\"USB\\\\0002\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\0003]\n\"Other\"=\"x\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_04B8&PID_0007\\6&3]\n\"DeviceDesc\"=\"No name\"\n"
      "\"Driver\"=\"USB\\\\0003\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_1234&PID_0001\\9&1]\n\"DeviceDesc\"=\"Other vendor\"\n\n");
  roster::DeviceKey k = roster::ReadDeviceKey("USB\\VID_04B8&PID_0005\\6&1");
  EXPECT_TRUE(k.opened);
  EXPECT_EQ(k.description, "USB Printer");
  EXPECT_TRUE(k.hasDriver);
  EXPECT_EQ(k.port, "USBPRN01");
  k = roster::ReadDeviceKey("USB\\VID_04B8&PID_0006\\6&2");  // the driver node is missing
  EXPECT_TRUE(k.hasDriver);
  EXPECT_EQ(k.port, "");
  k = roster::ReadDeviceKey("USB\\VID_04B8&PID_0007\\6&3");  // no "FriendlyName"
  EXPECT_EQ(k.description, "No name");
  EXPECT_EQ(k.port, "");
  k = roster::ReadDeviceKey("USB\\VID_1234&PID_0001\\9&1");  // no "Driver"
  EXPECT_EQ(k.description, "Other vendor");
  EXPECT_FALSE(k.hasDriver);
  k = roster::ReadDeviceKey("USB\\MISSING\\1");  // no Enum key
  EXPECT_FALSE(k.opened);
  EXPECT_EQ(k.description, "");
}

TEST(Devnodes, ModelOfDeviceId) {
  EXPECT_EQ(roster::ModelOfDeviceId("MFG:Tolvar;CMD:ESCPL2;MDL:KV7;CLS:PRINTER;"), "KV7");
  EXPECT_EQ(roster::ModelOfDeviceId("MDL:KC1;"), "KC1");
  EXPECT_EQ(roster::ModelOfDeviceId("MFG:Tolvar;MDLX:first;MDL:second;"), "first");  // the first three characters
  EXPECT_EQ(roster::ModelOfDeviceId("MFG:Tolvar;mdl:KV7;"), "");                     // case-sensitive
  EXPECT_EQ(roster::ModelOfDeviceId("MFG:Tolvar;MDL:KV7"), "");                      // no semicolon
  EXPECT_EQ(roster::ModelOfDeviceId("MFG:Tolvar;"), "");
  EXPECT_EQ(roster::ModelOfDeviceId(""), "");
  EXPECT_EQ(roster::ModelOfDeviceId("MDL:;"), "");
}

}  // namespace
