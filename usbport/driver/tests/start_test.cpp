// The start's reading of the printer's descriptors, bounded by what came
// back; the configuration's interfaces and pipes; the allocation failures
// of the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/memory.h"
#include "platform/usb/bus.h"
#include "usbport/driver/tests/fixture.h"

namespace usbbiditest {
namespace {

using namespace platform::kernel;
using namespace usbbidi;
using kerneltest::TestDevice;

struct Endpoint {
  uint8_t address;
  uint8_t type;  // 2 bulk, 3 interrupt
  uint16_t packet;
};

// A configuration descriptor: interface i holds endpoints[i]; `pad` bytes
// of an unknown descriptor type (0x24) after the last one.
std::vector<uint8_t> Config(const std::vector<std::vector<Endpoint>>& interfaces, size_t pad = 0) {
  // Configuration header: bLength 9, type 2, wTotalLength filled in at the end, interface count,
  // configuration value 1, attributes 0xC0, power 1.
  std::vector<uint8_t> c = {9, 2, 0, 0, static_cast<uint8_t>(interfaces.size()), 1, 0, 0xC0, 1};
  for (size_t i = 0; i < interfaces.size(); ++i) {
    // Interface descriptor with number i, alternate setting 0, and its endpoint count; class 7,
    // subclass 1, protocol 2.
    c.insert(c.end(), {9, 4, static_cast<uint8_t>(i), 0, static_cast<uint8_t>(interfaces[i].size()), 7, 1, 2, 0});
    for (const Endpoint& e : interfaces[i]) {
      // Endpoint descriptor: address, attributes (the transfer type), wMaxPacketSize low byte
      // first, and interval 0.
      c.insert(c.end(),
               {7, 5, e.address, e.type, static_cast<uint8_t>(e.packet), static_cast<uint8_t>(e.packet >> 8), 0});
    }
  }
  // Padding comes in blocks of at most 255 bytes because bLength is one byte. A leftover of one
  // byte is dropped, since a descriptor needs a length and a type. Example: pad 233 gives a single
  // 233-byte block.
  while (pad > 0) {
    const size_t n = std::min<size_t>(pad, 255);
    if (n < 2) break;
    std::vector<uint8_t> d(n, 0);
    d[0] = static_cast<uint8_t>(n);
    d[1] = 0x24;
    c.insert(c.end(), d.begin(), d.end());
    pad -= n;
  }
  // wTotalLength comes from the finished size, low byte first; with one two-pipe interface the
  // size is 9+9+14=32 before padding.
  c[2] = static_cast<uint8_t>(c.size());
  c[3] = static_cast<uint8_t>(c.size() >> 8);
  return c;
}

const std::vector<Endpoint> kPrinterPipes = {{0x01, 2, 64}, {0x82, 2, 64}};

class Start : public DriverTest {
 protected:
  // Plugs the printer unbound, applies `prepare` to it, then binds and
  // starts it; the start's status.
  // Each printer has a product of its own (so a device id of its own).
  TestDevice& Next() { return NewDevice(kOurs, static_cast<uint16_t>(kProduct + devices_.size())); }
  NTSTATUS StartWith(TestDevice& printer, const std::function<void(TestDevice&)>& prepare) {
    // idProduct is read from bytes 10 and 11 of the device descriptor, low byte first.
    const uint16_t product = static_cast<uint16_t>(printer.deviceDescriptor[10] | printer.deviceDescriptor[11] << 8);
    Plug(printer, Path(1));
    prepare(printer);
    // Setups sent before binding are counted here, so SetupsSinceStart returns only the start's
    // own requests.
    seen_ = printer.Setups().size();
    Bind(DeviceId(kOurs, product, 1), "0000", "USBPRN01");
    return PnpStart(DeviceId(kOurs, product, 1));
  }
  std::vector<std::string> SetupsSinceStart(TestDevice& printer) {
    auto all = printer.Setups();
    std::vector<std::string> out;
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(Hex(SetupBytes(all[i])));
    return out;
  }
  uint32_t MaxPacket() {
    IoFile* file = OpenPort("USBPRN01");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return 0;
    Answer a = Ioctl(file, IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE, {}, 4);
    IoCloseFile(file);
    // Only the low two of the four answered bytes are read.
    return static_cast<uint32_t>(a.out[0] | a.out[1] << 8);
  }
  size_t seen_ = 0;
};

TEST_F(Start, DeviceDescriptorAnswersAroundTheBounds) {
  struct Case {
    const char* name;
    size_t bytes;
    uint8_t bLength;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"18 bytes, bLength 18", 18, 18, STATUS_SUCCESS},
      {"17 bytes", 17, 18, STATUS_UNSUCCESSFUL},
      {"18 bytes, bLength 17", 18, 17, STATUS_UNSUCCESSFUL},
      {"18 bytes, bLength 19", 18, 19, STATUS_UNSUCCESSFUL},
      {"nothing", 0, 0, STATUS_UNSUCCESSFUL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice& printer = Next();
    NTSTATUS status = StartWith(printer, [&](TestDevice& p) {
      std::vector<uint8_t> d = p.deviceDescriptor;
      d.resize(c.bytes);
      // bLength is the first byte; an empty answer has none to set.
      if (!d.empty()) d[0] = c.bLength;
      p.Answer(0x80, 6, 0x0100, 0, d);
    });
    EXPECT_EQ(status, c.status);
    NTSTATUS open = 0;
    IoFile* file = OpenPort("USBPRN01", &open);
    // A port whose start failed refuses an open with STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(open, NT_SUCCESS(c.status) ? STATUS_SUCCESS : STATUS_DEVICE_DATA_ERROR);
    if (file != nullptr) IoCloseFile(file);
    ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  }
}

TEST_F(Start, ConfigurationDescriptorAnswersAroundTheBounds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> config;
    size_t answered;  // bytes the printer gives of it
    NTSTATUS status;
    std::vector<std::string> reads;  // the configuration reads' setups
  };
  // 32 bytes of descriptors plus 233 bytes of padding give 265 bytes, the length of the first
  // read: "0901" in its setup is wLength 0x0109, which is 265.
  std::vector<uint8_t> fits = Config({kPrinterPipes}, 265 - 32);
  // 266 bytes is one more than the first read returns, so wTotalLength makes the driver read again
  // with wLength 0x010A ("0a01").
  std::vector<uint8_t> over = Config({kPrinterPipes}, 266 - 32);
  // wTotalLength is 8, smaller than the 9-byte header itself.
  std::vector<uint8_t> tiny = {9, 2, 8, 0, 1, 1, 0, 0xC0, 1};
  const Case cases[] = {
      {"265 bytes: one read", fits, fits.size(), STATUS_SUCCESS, {"8006000200000901"}},
      {"266 bytes: read again in full", over, over.size(), STATUS_SUCCESS, {"8006000200000901", "8006000200000a01"}},
      {"266 bytes, the second read short", over, 265, STATUS_UNSUCCESSFUL, {"8006000200000901", "8006000200000a01"}},
      {"a short first read", fits, 100, STATUS_UNSUCCESSFUL, {"8006000200000901"}},
      {"wTotalLength 8", tiny, tiny.size(), STATUS_UNSUCCESSFUL, {"8006000200000901"}},
      {"8 bytes come", fits, 8, STATUS_UNSUCCESSFUL, {"8006000200000901"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice& printer = Next();
    NTSTATUS status = StartWith(printer, [&](TestDevice& p) {
      p.configDescriptor = std::vector<uint8_t>(c.config.begin(), c.config.begin() + c.answered);
    });
    EXPECT_EQ(status, c.status);
    auto setups = SetupsSinceStart(printer);
    ASSERT_GE(setups.size(), 1u);
    // The configuration reads (a started printer is then asked for its device ID).
    std::vector<std::string> reads;
    // setups[0] is skipped, and only configuration GET_DESCRIPTOR setups (prefix 80060002) are
    // kept, so the device-ID read after a good start is left out.
    for (size_t i = 1; i < setups.size(); ++i) {
      if (setups[i].rfind("80060002", 0) == 0) reads.push_back(setups[i]);
    }
    EXPECT_EQ(reads, c.reads);
    PortDeviceExtension* x = ExtensionAt(Path(1));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->configurationDescriptor != nullptr, NT_SUCCESS(c.status)) << "a failed start keeps no copy";
    ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  }
}

TEST_F(Start, InterfacesAndPipes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> config;
    NTSTATUS status;
    uint32_t maxPacket;
    bool out;
    bool in;
  };
  std::vector<uint8_t> gap = Config({kPrinterPipes, {}});
  // Offset 9+9+14 is where interface 1's descriptor begins, after the header, interface 0 and its
  // two endpoints; +2 is its bInterfaceNumber.
  gap[9 + 9 + 14 + 2] = 2;  // the second interface calls itself 2: interface 1 is missing
  std::vector<uint8_t> stop = Config({kPrinterPipes, {}});
  stop[9 + 9 + 14] = 0;  // a bLength of 0 ends the walk before interface 1
  // Three bulk OUT pipes; the last one, with 512, sets the packet size.
  std::vector<uint8_t> lastOut(Config({{{0x01, 2, 64}, {0x82, 2, 64}, {0x03, 2, 512}}}));
  const Case cases[] = {
      {"the printer's interface", Config({kPrinterPipes}), STATUS_SUCCESS, 64, true, true},
      {"every bulk OUT pipe sets the packet size", lastOut, STATUS_SUCCESS, 512, true, true},
      {"6 interfaces", Config({kPrinterPipes, {}, {}, {}, {}, {}}), STATUS_SUCCESS, 64, true, true},
      {"7 interfaces", Config({kPrinterPipes, {}, {}, {}, {}, {}, {}}), STATUS_NO_MEMORY, 0, false, false},
      {"7 pipes", Config({{{1, 2, 64}, {0x82, 2, 64}, {3, 2, 64}, {4, 2, 64}}, {{5, 2, 64}, {6, 2, 64}, {7, 2, 64}}}),
       STATUS_SUCCESS, 64, true, true},
      {"8 pipes",
       Config({{{1, 2, 64}, {0x82, 2, 64}, {3, 2, 64}, {4, 2, 64}}, {{5, 2, 64}, {6, 2, 64}, {7, 2, 64}, {8, 2, 64}}}),
       STATUS_INSUFFICIENT_RESOURCES, 0, false, false},
      {"interface 1 missing", gap, STATUS_UNSUCCESSFUL, 0, false, false},
      {"a zero bLength ends the walk", stop, STATUS_UNSUCCESSFUL, 0, false, false},
      {"bulk pipes of interface 1 are not served", Config({{{0x81, 3, 8}}, kPrinterPipes}), STATUS_SUCCESS, 0, false,
       false},
      {"an interrupt pipe is not a bulk pipe", Config({{{0x01, 3, 8}, {0x82, 2, 64}}}), STATUS_SUCCESS, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDevice& printer = Next();
    EXPECT_EQ(StartWith(printer, [&](TestDevice& p) { p.configDescriptor = c.config; }), c.status);
    if (NT_SUCCESS(c.status)) {
      EXPECT_EQ(MaxPacket(), c.maxPacket);
      PortDeviceExtension* x = ExtensionAt(Path(1));
      ASSERT_NE(x, nullptr);
      EXPECT_EQ(x->outSlot != kNoSlot, c.out);
      EXPECT_EQ(x->inSlot != kNoSlot, c.in);
      if (c.out) {
        ASSERT_NE(x->interfaceInformation[0], nullptr);
        // The OUT slot's record indexes interface 0's pipe list, and that pipe must have a handle.
        EXPECT_NE(x->interfaceInformation[0]->Pipes[x->pipes[x->outSlot].pipeIndex].PipeHandle, nullptr);
      }
      // A configuration without a bulk OUT pipe has none to abort or reset.
      IoFile* file = OpenPort("USBPRN01");
      ASSERT_NE(file, nullptr);
      Answer abort = Ioctl(file, IOCTL_UBD_ABORT_OUTPUT, {}, 0);
      EXPECT_EQ(abort.status, c.out ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
      // Without an OUT pipe, reset still fills its four output bytes, which the next check
      // compares.
      Answer reset = Ioctl(file, IOCTL_UBD_RESET_OUTPUT, {}, 4);
      if (!c.out) {
        EXPECT_EQ(reset.status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(reset.count, 4u);
        EXPECT_EQ(Hex(reset.out), "010000c0");
      }
      IoCloseFile(file);
    } else {
      NTSTATUS open = 0;
      EXPECT_EQ(OpenPort("USBPRN01", &open), nullptr);
    }
    ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  }
}

TEST_F(Start, EveryAllocationFailureOfTheStartIsNoMemory) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  // The start is then repeated on a stopped, bound printer, with live blocks of the driver's tag
  // counted as the baseline.
  ASSERT_EQ(PnpStop(id), STATUS_SUCCESS);
  const long before = platform::kernel::hooks::PoolLiveBlocks(kPoolTag);
  int failures = 0;
  for (int n = 1; n < 50; ++n) {
    // Fails the nth tagged allocation for n = 1, 2, … until a start gets through. Each failure
    // must return STATUS_NO_MEMORY and free every block it took.
    platform::hooks::FailAllocationAt(n, kPoolAllocator, kPoolTag);
    NTSTATUS status = PnpStart(id);
    platform::hooks::FailAllocationAt(0);
    if (NT_SUCCESS(status)) break;
    ++failures;
    EXPECT_EQ(status, STATUS_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(platform::kernel::hooks::PoolLiveBlocks(kPoolTag), before) << "allocation " << n;
  }
  // Device descriptor, its read, configuration buffer, its read, the copy,
  // the interface copy: each one failed once.
  EXPECT_EQ(failures, 6);
  // The platform's select-configuration block too.
  ASSERT_EQ(PnpStop(id), STATUS_SUCCESS);
  // The first allocation under the platform's "USBD" tag fails, and the start maps that failure to
  // STATUS_NO_MEMORY as well.
  platform::hooks::FailAllocationAt(1, kPoolAllocator, PoolTag("USBD"));
  EXPECT_EQ(PnpStart(id), STATUS_NO_MEMORY);
  platform::hooks::FailAllocationAt(0);
  EXPECT_EQ(PnpStart(id), STATUS_SUCCESS);
}

}  // namespace
}  // namespace usbbiditest
