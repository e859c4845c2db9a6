// A kernel per test with USBBIDI.SYS in its system directory, printers
// bound to it by a registry fixture, and the device face's calls in short
// forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/kernel/iomanager.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/kernel/tests/testdevice.h"
#include "usbport/driver/ioctl.h"
#include "usbport/driver/usbbidi.h"

namespace usbbiditest {

// The vendor and product of the printer the tests plug in.
constexpr uint16_t kOurs = 0x1A2B;
constexpr uint16_t kProduct = 0x7001;

using platform::kernel::IoFile;
using platform::kernel::NTSTATUS;

// The USB instance name of bus 1, root port P.
std::string Instance(int port);
std::string DeviceId(uint16_t vendor, uint16_t product, int port);

struct Answer {
  NTSTATUS status = 0;
  uint32_t count = 0;
  std::vector<uint8_t> out;  // the whole output buffer as it came back
};

class DriverTest : public kerneltest::KernelTest {
 protected:
  void SetUp() override;

  // A test device that lives until the kernel has stopped (the bus lets go
  // of its devices at the stop).
  kerneltest::TestDevice& NewDevice(uint16_t vendor = 0x1A2B, uint16_t product = 0x7001) {
    return devices_.emplace_back(vendor, product);
  }
  std::list<kerneltest::TestDevice> devices_;

  // Binds the device instance to driver node USB\<node> with "FriendlyName"
  // (none when empty), and optional further lines for the node.
  void Bind(const std::string& deviceId, const std::string& node, const std::string& friendlyName,
            const std::string& moreNodeLines = "");
  // A printer of ours on root port `port`, bound to node 000<port-1> as USBPRN0<port>.
  std::string PlugBound(kerneltest::TestDevice& device, int port = 1);
  std::string Path(int port) const { return "1-" + std::to_string(port); }

  IoFile* OpenPort(const std::string& port, NTSTATUS* status = nullptr);
  Answer Ioctl(IoFile* file, uint32_t code, std::vector<uint8_t> in, uint32_t outLength);
  // The PnP state of the printer on `port`.
  platform::kernel::PnpStackInfo Stack(uint16_t vendor, uint16_t product, int port);
  // The driver's record of the device on `path` (the test's window on the
  // outstanding-transfer count and the pipes), or null.
  usbbidi::PortDeviceExtension* ExtensionAt(const std::string& path);
  // A 32-bit value of the Enum key of a device ("BrelStatus"); -1 when missing.
  int64_t EnumDword(const std::string& deviceId, const std::string& value);
};

// The 8 setup bytes of a request as the device saw it.
std::vector<uint8_t> SetupBytes(const platform::usb::UsbSetup& s);
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace usbbiditest
