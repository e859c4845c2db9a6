/*
 * Sets up the driver tests. SetUp links the built USBBIDI.SYS into the kernel's system directory.
 * Bind writes registry text that ties a device instance to a class node naming that driver, and
 * PlugBound binds a test printer and plugs it. The other helpers shorten device-control calls,
 * stack and extension lookups, Enum-key reads and byte formatting.
 */
#include "usbport/driver/tests/fixture.h"

#include <unistd.h>

#include <cstdio>

#include "platform/registry.h"
#include "platform/usb/bus.h"

namespace usbbiditest {

using namespace platform::kernel;

// Port 3 gives "1&3USB&ROOT_HUB".
std::string Instance(int port) { return "1&" + std::to_string(port) + "USB&ROOT_HUB"; }

std::string DeviceId(uint16_t vendor, uint16_t product, int port) {
  char id[64];
  // Vendor and product print as four uppercase hex digits: 0x1A2B and 0x7001 on port 1 give
  // USB\VID_1A2B&PID_7001\1&1USB&ROOT_HUB.
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\", vendor, product);
  return id + Instance(port);
}

// Backslashes and quotes get a backslash for registry text, so USB\0000 is written USB\\0000.
static std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

void DriverTest::SetUp() {
  KernelTest::SetUp();
  std::string target = root_->SystemDirectory() + "/USBBIDI.SYS";
  // symlink fails if the file already exists; the assertion then ends SetUp.
  ASSERT_EQ(symlink(QZ_USBBIDI_PATH, target.c_str()), 0);
}

void DriverTest::Bind(const std::string& deviceId, const std::string& node, const std::string& friendlyName,
                      const std::string& moreNodeLines) {
  // An assigned node's device has "BrelStatus" (its first arrival wrote it).
  std::string text = "[HKEY_LOCAL_MACHINE\\Enum\\" + deviceId + "]\n\"Driver\"=\"" + Escape("USB\\" + node) + "\"\n" +
                     (friendlyName.empty() ? "" : "\"BrelStatus\"=dword:00000000\n") +
                     "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\" + node +
                     "]\n\"NTMPDriver\"=\"USBBIDI.SYS\"\n";
  if (!friendlyName.empty()) text += "\"FriendlyName\"=\"" + friendlyName + "\"\n";
  // These lines come after the class node's section header, so they become values of that node.
  text += moreNodeLines;
  kerneltest::ImportRegistry(text);
}

std::string DriverTest::PlugBound(kerneltest::TestDevice& device, int port) {
  // idVendor and idProduct sit little-endian at descriptor bytes 8-9 and 10-11; bytes 0x2B, 0x1A
  // give 0x1A2B.
  const uint16_t vendor = static_cast<uint16_t>(device.deviceDescriptor[8] | device.deviceDescriptor[9] << 8);
  const uint16_t product = static_cast<uint16_t>(device.deviceDescriptor[10] | device.deviceDescriptor[11] << 8);
  // Port 1 gives node 0000 and name USBPRN01; port 2 gives 0001 and USBPRN02.
  Bind(DeviceId(vendor, product, port), "000" + std::to_string(port - 1), "USBPRN0" + std::to_string(port));
  // The binding is already in the registry when the device arrives.
  return Plug(device, Path(port));
}

IoFile* DriverTest::OpenPort(const std::string& port, NTSTATUS* status) { return Open(port, status); }

Answer DriverTest::Ioctl(IoFile* file, uint32_t code, std::vector<uint8_t> in, uint32_t outLength) {
  Answer a;
  // Bytes the driver leaves unwritten keep 0xEE, so tests can see how far it wrote.
  a.out.assign(outLength, 0xEE);
  uint32_t count = 0;
  a.status = IoDeviceControl(file, code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                             a.out.empty() ? nullptr : a.out.data(), outLength, &count, 20000);
  a.count = count;
  return a;
}

PnpStackInfo DriverTest::Stack(uint16_t vendor, uint16_t product, int port) {
  PnpStackInfo info;
  // A missing stack only fails the expectation; the default-constructed info is returned.
  EXPECT_TRUE(PnpFindStack(DeviceId(vendor, product, port), &info));
  return info;
}

usbbidi::PortDeviceExtension* DriverTest::ExtensionAt(const std::string& path) {
  DEVICE_OBJECT* pdo = platform::usb::UsbPhysicalDevice(path);
  if (pdo == nullptr) return nullptr;
  DEVICE_OBJECT* fdo = pdo->AttachedDevice;
  // The PDO reference from the lookup is released once AttachedDevice has been read.
  ObDereferenceObject(pdo);
  return fdo != nullptr ? static_cast<usbbidi::PortDeviceExtension*>(fdo->DeviceExtension) : nullptr;
}

int64_t DriverTest::EnumDword(const std::string& deviceId, const std::string& value) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, ("Enum\\" + deviceId).c_str(), 0, platform::KEY_READ,
                              &key) != 0) {
    return -1;
  }
  uint32_t data = 0;
  uint32_t size = sizeof data;
  uint32_t type = 0;
  // Reads at most 4 bytes and does not check the type. The 64-bit result keeps a stored 0xFFFFFFFF
  // apart from the -1 returned for a missing key or value.
  long rc = platform::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(&data), &size);
  platform::RegCloseKey(key);
  return rc == 0 ? static_cast<int64_t>(data) : -1;
}

// Words go low byte first: wValue 0x0100 becomes 00 01.
std::vector<uint8_t> SetupBytes(const platform::usb::UsbSetup& s) {
  return {s.bmRequestType,
          s.bRequest,
          static_cast<uint8_t>(s.wValue),
          static_cast<uint8_t>(s.wValue >> 8),
          static_cast<uint8_t>(s.wIndex),
          static_cast<uint8_t>(s.wIndex >> 8),
          static_cast<uint8_t>(s.wLength),
          static_cast<uint8_t>(s.wLength >> 8)};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

}  // namespace usbbiditest
