// The device interface against a started printer: every code, the USB
// requests each one makes (setup packets byte for byte), the stopped and
// removed states, short buffers, the port-mode sequences, the pass-through
// kinds, pipe reset and abort, claim and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/usb/bus.h"
#include "usbport/driver/tests/fixture.h"

namespace usbbiditest {
namespace {

using namespace platform::kernel;
using namespace usbbidi;
using kerneltest::TestDevice;

// The printer's device ID: a length word of 0x0010 (itself included), then 14 bytes.
const char kIdText[] = "MFG:QZ;MDL:X1;";
// Builds the 16-byte ID the printer answers. Byte 0 stays 0 and byte 1 is 0x10, so the length word
// reads 0x0010 high byte first. The 14 text bytes follow, with no terminator.
std::vector<uint8_t> DeviceIdBytes() {
  std::vector<uint8_t> id(16, 0);
  id[1] = 0x10;
  std::memcpy(id.data() + 2, kIdText, 14);
  return id;
}

// Parses pairs of hex digits and drops a trailing odd digit, so "c1000000000000" yields the 7
// bytes of a short setup packet.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class Ioctls : public DriverTest {
 public:
  // Registers the answers before the plug: the class device-ID read (0xA1, 0); status (0xA1, 1)
  // returning 0x18; the class reset (0x21, 2); the vendor mode inquiry (0xC1, 0) returning 0x07;
  // and the vendor mode read (0xC1, 1) returning 0x02. Vendor mode sets (0x41, 2) are answered for
  // modes 0, 2, 3, 4 and 5 only, so mode 9 goes unanswered.
  void SetUp() override {
    DriverTest::SetUp();
    printer_ = &NewDevice();
    TestDevice& p = *printer_;
    p.Answer(0xA1, 0, 0, 0, DeviceIdBytes());
    p.Answer(0xA1, 1, 0, 0, {0x18});
    p.Answer(0x21, 2, 0, 0, {});
    p.Answer(0xC1, 0, 0, 0, {0x07});
    p.Answer(0xC1, 1, 0, 0, {0x02});
    for (uint16_t mode : {0, 2, 3, 4, 5}) p.Answer(0x41, 2, mode, 0, {});
    PlugBound(p);
    // USBPRN01 is the friendly name PlugBound gives the printer on port 1.
    file_ = OpenPort("USBPRN01");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    // The handle is closed before the kernel test base tears down.
    if (file_ != nullptr) IoCloseFile(file_);
    DriverTest::TearDown();
  }
  // The setup packets the printer saw since the last call.
  std::vector<std::string> NewSetups() {
    // seen_ counts the packets earlier calls already returned. Each call yields only the packets
    // after that mark, then moves the mark to the end.
    auto all = printer_->Setups();
    std::vector<std::string> out;
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(Hex(SetupBytes(all[i])));
    seen_ = all.size();
    return out;
  }
  Answer Call(uint32_t code, std::vector<uint8_t> in, uint32_t out) {
    // Drains earlier packets, so NewSetups after the call shows only what this code sent.
    NewSetups();
    return Ioctl(file_, code, std::move(in), out);
  }
  PortDeviceExtension* PortExtension() { return ExtensionAt(Path(1)); }

  TestDevice* printer_ = nullptr;
  IoFile* file_ = nullptr;
  size_t seen_ = 0;
};

// One device-control call and what it must give back. Status and count are compared exactly,
// output only as a prefix, and setups as the full list of packets the call sent.
struct Row {
  const char* name;
  uint32_t code;
  std::string in;  // hex
  uint32_t out;
  NTSTATUS status;
  uint32_t count;
  std::string output;  // hex of the output's first bytes
  std::vector<std::string> setups;
};

template <size_t N>
void CheckRowsOf(Ioctls* t, const Row (&rows)[N]);

// The device-ID answer as hex: "0010" for the length word, then the 14 text bytes, 32 digits in
// all.
const std::string kIdHex = "0010" + Hex(std::vector<uint8_t>(kIdText, kIdText + 14));

// Each row's code, answer and the setup packets it made.
template <size_t N>
void CheckRowsOf(Ioctls* t, const Row (&rows)[N]) {
  // Output is compared only up to the expected string's length: an empty string checks nothing,
  // and "0010" checks only the first two bytes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Answer a = t->Call(r.code, Bytes(r.in), r.out);
    EXPECT_EQ(a.status, r.status);
    EXPECT_EQ(a.count, r.count);
    EXPECT_EQ(Hex(a.out).substr(0, r.output.size()), r.output);
    EXPECT_EQ(t->NewSetups(), r.setups);
  }
}

TEST_F(Ioctls, EveryCodeOfTheTable) {
  // With a 64-byte output, the device-ID read asks with wLength 0x0040 ("4000" in the packet) and
  // counts 16 from the length word, with zeros after. The size code counts 16 even with a 2-byte
  // output. Max packet size writes 64 as a 4-byte little-endian word yet counts 1. The pipe resets
  // count 0, but their 4 output bytes read zero instead of 0xEE.
  const Row rows[] = {
      {"reset (7)", IOCTL_LEGACY_RESET, "", 0, STATUS_SUCCESS, 0, "", {"2102000000000000"}},
      {"send reset", IOCTL_UBD_SEND_RESET, "", 0, STATUS_SUCCESS, 0, "", {"2102000000000000"}},
      {"device id (17)", IOCTL_LEGACY_DEVICE_ID, "", 64, STATUS_SUCCESS, 16, kIdHex + "0000", {"a100000000004000"}},
      {"par device id", IOCTL_PAR_QUERY_DEVICE_ID, "", 16, STATUS_SUCCESS, 16, kIdHex, {"a100000000001000"}},
      {"device id, short output",
       IOCTL_UBD_GET_DEVICE_ID,
       "",
       8,
       STATUS_SUCCESS,
       8,
       kIdHex.substr(0, 16),
       {"a100000000000800"}},
      {"device id size", IOCTL_PAR_QUERY_DEVICE_ID_SIZE, "", 2, STATUS_SUCCESS, 16, "0010", {"a100000000000200"}},
      {"device id size, zero-filled",
       IOCTL_PAR_QUERY_DEVICE_ID_SIZE,
       "",
       6,
       STATUS_SUCCESS,
       16,
       "001000000000",
       {"a100000000000200"}},
      {"par status", IOCTL_PAR_QUERY_INFORMATION, "", 4, STATUS_SUCCESS, 4, "18000000", {"a101000000000100"}},
      {"status", IOCTL_UBD_GET_STATUS, "", 8, STATUS_SUCCESS, 4, "18000000", {"a101000000000100"}},
      {"device count", IOCTL_UBD_GET_DEVICE_COUNT, "", 4, STATUS_SUCCESS, 4, "01000000", {}},
      {"nop", IOCTL_UBD_NOP, "", 0, STATUS_SUCCESS, 0, "", {}},
      {"cancel pipe", IOCTL_UBD_CANCEL_PIPE, "", 0, STATUS_SUCCESS, 0, "", {}},
      {"inquire port modes", IOCTL_UBD_INQUIRE_PORT_MODES, "", 1, STATUS_SUCCESS, 1, "07", {"c100000000000100"}},
      {"get port mode", IOCTL_UBD_GET_PORT_MODE, "", 1, STATUS_SUCCESS, 1, "02", {"c101000000000100"}},
      {"max packet size: 4 bytes written, count 1",
       IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE,
       "",
       4,
       STATUS_SUCCESS,
       1,
       "40000000",
       {}},
      {"abort output", IOCTL_UBD_ABORT_OUTPUT, "", 0, STATUS_SUCCESS, 0, "", {}},
      {"abort input", IOCTL_UBD_ABORT_INPUT, "", 0, STATUS_SUCCESS, 0, "", {}},
      {"reset output", IOCTL_UBD_RESET_OUTPUT, "", 4, STATUS_SUCCESS, 0, "00000000", {}},
      {"reset input", IOCTL_UBD_RESET_INPUT, "", 4, STATUS_SUCCESS, 0, "00000000", {}},
      {"claim while open", IOCTL_UBD_CLAIM, "", 0, STATUS_DEVICE_BUSY, 0, "", {}},
  };
  CheckRowsOf(this, rows);
}

TEST_F(Ioctls, CodesNotInTheTableAreInvalid) {
  // Each code must fail as invalid before any USB request is made, and the 8-byte output must stay
  // uncounted.
  for (uint32_t code : {0u, 1u, 0x160000u, 0x160008u, 0x222004u, 0x222040u, 0x22204Cu, 0x222001u, 0x22E000u}) {
    SCOPED_TRACE(code);
    Answer a = Call(code, {}, 8);
    EXPECT_EQ(a.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(NewSetups().empty());
  }
}

// Every code of the table, plus 0x222004, which the table refuses. In the stopped and removed
// tests it too gets the device-state error, so that state is checked before the code.
const uint32_t kAllCodes[] = {IOCTL_LEGACY_RESET,
                              IOCTL_LEGACY_DEVICE_ID,
                              IOCTL_PAR_QUERY_INFORMATION,
                              IOCTL_PAR_QUERY_DEVICE_ID,
                              IOCTL_PAR_QUERY_DEVICE_ID_SIZE,
                              IOCTL_UBD_GET_DEVICE_COUNT,
                              IOCTL_UBD_NOP,
                              IOCTL_UBD_GET_STATUS,
                              IOCTL_UBD_SEND_RESET,
                              IOCTL_UBD_ABORT_OUTPUT,
                              IOCTL_UBD_RESET_OUTPUT,
                              IOCTL_UBD_CANCEL_PIPE,
                              IOCTL_UBD_GET_DEVICE_ID,
                              IOCTL_UBD_GET_PORT_MODE,
                              IOCTL_UBD_SET_PORT_MODE,
                              IOCTL_UBD_INQUIRE_PORT_MODES,
                              IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE,
                              IOCTL_UBD_PASS_THROUGH,
                              IOCTL_UBD_ABORT_INPUT,
                              IOCTL_UBD_RESET_INPUT,
                              IOCTL_UBD_CLAIM,
                              IOCTL_UBD_RELEASE,
                              0x222004u};

TEST_F(Ioctls, EveryCodeFailsWhileStopped) {
  ASSERT_EQ(PnpStop(DeviceId(kOurs, kProduct, 1)), STATUS_SUCCESS);
  for (uint32_t code : kAllCodes) {
    SCOPED_TRACE(code);
    // The input is a whole get-device-descriptor packet and the output is 64 bytes, so
    // pass-through would send a request if the state allowed it.
    Answer a = Call(code, Bytes("8006000100001200"), 64);
    EXPECT_EQ(a.status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(NewSetups().empty());
  }
}

TEST_F(Ioctls, EveryCodeFailsWhileRemoved) {
  // Unplugging removes the device while the fixture's handle is still open.
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  for (uint32_t code : kAllCodes) {
    SCOPED_TRACE(code);
    Answer a = Call(code, Bytes("8006000100001200"), 64);
    EXPECT_EQ(a.status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(NewSetups().empty());
  }
}

TEST_F(Ioctls, ShortBuffersAreRefusedBeforeAnythingIsSent) {
  struct Short {
    const char* name;
    uint32_t code;
    std::string in;
    uint32_t out;
  };
  // Each row is a byte or a packet short. The 4-byte outputs get 3. Vendor in with wLength 4 needs
  // 8 + 4 = 12 outputs and gets 11; vendor out with wLength 4 needs 12 inputs and gets 10. A
  // 7-byte input is no setup packet. The class request to the device recipient (0xA0) is refused
  // for its kind, not its size.
  const Short rows[] = {
      {"par status", IOCTL_PAR_QUERY_INFORMATION, "", 3},
      {"status", IOCTL_UBD_GET_STATUS, "", 3},
      {"device count", IOCTL_UBD_GET_DEVICE_COUNT, "", 3},
      {"max packet size", IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE, "", 3},
      {"device id size", IOCTL_PAR_QUERY_DEVICE_ID_SIZE, "", 1},
      {"get port mode", IOCTL_UBD_GET_PORT_MODE, "", 0},
      {"inquire port modes", IOCTL_UBD_INQUIRE_PORT_MODES, "", 0},
      {"set port mode without input", IOCTL_UBD_SET_PORT_MODE, "", 1},
      {"set port mode without output", IOCTL_UBD_SET_PORT_MODE, "05", 0},
      {"pass-through without a whole setup packet", IOCTL_UBD_PASS_THROUGH, "c1000000000000", 16},
      {"vendor in: 8 + wLength outputs needed", IOCTL_UBD_PASS_THROUGH, "c100000000000400", 11},
      {"vendor out: 8 + wLength inputs needed", IOCTL_UBD_PASS_THROUGH, "41000000000004000102", 16},
      {"class in to the device", IOCTL_UBD_PASS_THROUGH, "a000000000000100", 8},
  };
  for (const Short& r : rows) {
    SCOPED_TRACE(r.name);
    Answer a = Call(r.code, Bytes(r.in), r.out);
    EXPECT_EQ(a.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(a.count, 0u);
    EXPECT_TRUE(NewSetups().empty());
  }
  // The port mode was not touched.
  EXPECT_EQ(PortExtension()->portMode, 0xFF);
}

TEST_F(Ioctls, DeviceIdCountIsTheLengthFieldWithinTheOutput) {
  // A length field larger than the buffer: the count stops at the buffer.
  printer_->Answer(0xA1, 0, 0, 0, Bytes("0100" + Hex(std::vector<uint8_t>(30, 'x'))));
  Answer a = Call(IOCTL_UBD_GET_DEVICE_ID, {}, 16);
  EXPECT_EQ(a.status, STATUS_SUCCESS);
  EXPECT_EQ(a.count, 16u);
  EXPECT_EQ(Hex(a.out).substr(0, 4), "0100");
  // The size code reports the ID's size itself (the device face of a
  // process caps what it hands on at the output's size).
  Answer size = Call(IOCTL_PAR_QUERY_DEVICE_ID_SIZE, {}, 2);
  EXPECT_EQ(size.count, 256u);
  EXPECT_EQ(Hex(size.out), "0100");
  // A failing printer: its status, 0 bytes.
  printer_->FailControl(platform::usb::USBD_STATUS_STALL_PID, 1);
  // A stall on the device-ID read becomes STATUS_UNSUCCESSFUL, and the extension records the
  // USB-side status.
  Answer failed = Call(IOCTL_LEGACY_DEVICE_ID, {}, 16);
  EXPECT_EQ(failed.status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(failed.count, 0u);
  EXPECT_EQ(PortExtension()->lastUsbStatus, static_cast<NTSTATUS>(0xC0000004u));
}

TEST_F(Ioctls, StatusCountIsZeroOnFailure) {
  // Unlike the stall, not responding becomes STATUS_DEVICE_NOT_CONNECTED, and the output is zeroed
  // rather than left at 0xEE.
  printer_->FailControl(platform::usb::USBD_STATUS_DEV_NOT_RESPONDING, 1);
  Answer a = Call(IOCTL_UBD_GET_STATUS, {}, 4);
  EXPECT_EQ(a.status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(Hex(a.out), "00000000");
  // Not responding is kept as the data-error status.
  EXPECT_EQ(PortExtension()->lastUsbStatus, STATUS_DEVICE_DATA_ERROR);
}

TEST_F(Ioctls, PortModeSequences) {
  struct Step {
    const char* name;
    uint32_t code;
    uint8_t mode;
    NTSTATUS status;
    uint32_t count;
    std::vector<std::string> setups;
    uint8_t cache;
  };
  // Packets read type 0x41, request 2, then the mode in wValue's low byte: "4102030000000000" sets
  // mode 3. A mode equal to the cache sends nothing. Otherwise the mode-0 request goes first
  // unless the cache is 0, then the mode itself unless it is 0. From the start's 0xFF, mode 3
  // therefore sends 0 and then 3. Success counts 1 and failure counts 0.
  const Step steps[] = {
      {"first set after start: 0 first",
       IOCTL_UBD_SET_PORT_MODE,
       3,
       STATUS_SUCCESS,
       1,
       {"4102000000000000", "4102030000000000"},
       3},
      {"the cached mode again: nothing sent", IOCTL_UBD_SET_PORT_MODE, 3, STATUS_SUCCESS, 1, {}, 3},
      {"to 0: only the wValue 0 request", IOCTL_UBD_SET_PORT_MODE, 0, STATUS_SUCCESS, 1, {"4102000000000000"}, 0},
      {"0 again: nothing", IOCTL_UBD_SET_PORT_MODE, 0, STATUS_SUCCESS, 1, {}, 0},
      {"from 0: only the mode", IOCTL_UBD_SET_PORT_MODE, 5, STATUS_SUCCESS, 1, {"4102050000000000"}, 5},
      {"get: the printer's mode becomes the cache",
       IOCTL_UBD_GET_PORT_MODE,
       0,
       STATUS_SUCCESS,
       1,
       {"c101000000000100"},
       2},
      {"set to the mode read: nothing", IOCTL_UBD_SET_PORT_MODE, 2, STATUS_SUCCESS, 1, {}, 2},
      {"soft reset: mode 0", IOCTL_UBD_SEND_RESET, 0, STATUS_SUCCESS, 0, {"2102000000000000"}, 0},
      {"after the reset, 0 sends nothing", IOCTL_UBD_SET_PORT_MODE, 0, STATUS_SUCCESS, 1, {}, 0},
      {"a mode the printer refuses", IOCTL_UBD_SET_PORT_MODE, 9, STATUS_UNSUCCESSFUL, 0, {"4102090000000000"}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> in;
    // Only the set code carries the mode byte; the get and reset steps send no input.
    if (s.code == IOCTL_UBD_SET_PORT_MODE) in = {s.mode};
    Answer a = Call(s.code, in, 1);
    EXPECT_EQ(a.status, s.status);
    EXPECT_EQ(a.count, s.count);
    EXPECT_EQ(NewSetups(), s.setups);
    EXPECT_EQ(PortExtension()->portMode, s.cache);
  }
}

TEST_F(Ioctls, AFailedPortModeRequestKeepsTheCache) {
  // Brings the cache to 2 before the failures.
  ASSERT_EQ(Call(IOCTL_UBD_SET_PORT_MODE, {2}, 1).status, STATUS_SUCCESS);
  // The wValue 0 request fails: the cache stays 2, so a retry sends it again.
  printer_->FailControl(platform::usb::USBD_STATUS_STALL_PID, 1);
  Answer a = Call(IOCTL_UBD_SET_PORT_MODE, {4}, 1);
  EXPECT_EQ(a.status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(NewSetups(), std::vector<std::string>{"4102000000000000"});
  EXPECT_EQ(PortExtension()->portMode, 2);
  a = Call(IOCTL_UBD_SET_PORT_MODE, {4}, 1);
  EXPECT_EQ(a.status, STATUS_SUCCESS);
  EXPECT_EQ(NewSetups(), (std::vector<std::string>{"4102000000000000", "4102040000000000"}));
  // A failed get keeps the cache; byte 0 shows it, the count is 0.
  printer_->FailControl(platform::usb::USBD_STATUS_STALL_PID, 1);
  a = Call(IOCTL_UBD_GET_PORT_MODE, {}, 1);
  EXPECT_EQ(a.status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(Hex(a.out), "04");
  EXPECT_EQ(PortExtension()->portMode, 4);
}

TEST_F(Ioctls, PassThroughKinds) {
  // Answers for the pass-through rows. The descriptor answers are registered under wValue 0x0400
  // and 0x0500 and the set-descriptor answer under 0x0102, the values the driver sends rather than
  // the caller's.
  printer_->Answer(0xC1, 0x55, 0x1234, 0, {1, 2, 3, 4});
  printer_->Answer(0x40, 0x66, 1, 2, {});
  printer_->Answer(0x81, 6, 0x0400, 0, {9, 4, 0, 0, 2, 7, 1, 2, 0});
  printer_->Answer(0x82, 6, 0x0500, 0, {7, 5, 0x82, 2, 64, 0, 0});
  printer_->Answer(0x00, 7, 0x0102, 0, {});
  printer_->Answer(0x02, 1, 0, 0x82, {});
  printer_->Answer(0x00, 3, 1, 0, {});
  // The TestDevice's own 18-byte device descriptor, which the first row expects back in full.
  const std::string dd = Hex(printer_->deviceDescriptor);
  // An interface descriptor asked with wValue 0 goes out with 0x0400, and an endpoint one with
  // 0x0500. A set-descriptor with wValue 0x0302 goes out with 0x0102, its high byte replaced by 1.
  // Vendor in puts the setup packet, then the 4 data bytes, in the output but counts only the 4.
  // Vendor out counts the 3 data bytes behind its packet.
  const Row rows[] = {
      {"get device descriptor",
       IOCTL_UBD_PASS_THROUGH,
       "8006000100001200",
       64,
       STATUS_SUCCESS,
       18,
       dd,
       {"8006000100001200"}},
      {"get device descriptor, 16-byte output",
       IOCTL_UBD_PASS_THROUGH,
       "8006000100001200",
       16,
       STATUS_NO_MEMORY,
       0,
       "",
       {}},
      {"get interface descriptor",
       IOCTL_UBD_PASS_THROUGH,
       "8106000000000900",
       9,
       STATUS_SUCCESS,
       9,
       "090400000207010200",
       {"8106000400000900"}},
      {"get endpoint descriptor",
       IOCTL_UBD_PASS_THROUGH,
       "8206000000000700",
       7,
       STATUS_SUCCESS,
       7,
       "07058202400000",
       {"8206000500000700"}},
      {"vendor in to the interface",
       IOCTL_UBD_PASS_THROUGH,
       "c155341200000400",
       12,
       STATUS_SUCCESS,
       4,
       "c15534120000040001020304",
       {"c155341200000400"}},
      {"vendor out to the device",
       IOCTL_UBD_PASS_THROUGH,
       "4066010002000300aabbcc",
       0,
       STATUS_SUCCESS,
       3,
       "",
       {"4066010002000300"}},
      {"class request the printer refuses",
       IOCTL_UBD_PASS_THROUGH,
       "a105000000000100",
       9,
       STATUS_UNSUCCESSFUL,
       0,
       "",
       {"a105000000000100"}},
      {"clear feature to an endpoint",
       IOCTL_UBD_PASS_THROUGH,
       "0201000082000000",
       8,
       STATUS_SUCCESS,
       0,
       "",
       {"0201000082000000"}},
      {"set feature to the device",
       IOCTL_UBD_PASS_THROUGH,
       "0003010000000000",
       8,
       STATUS_SUCCESS,
       0,
       "",
       {"0003010000000000"}},
      {"set descriptor: type 1, the low byte of wValue",
       IOCTL_UBD_PASS_THROUGH,
       "0007020300000400a1a2a3a4",
       12,
       STATUS_SUCCESS,
       0,
       "",
       {"0007020100000400"}},
      {"set descriptor longer than the output",
       IOCTL_UBD_PASS_THROUGH,
       "0007020300000400a1a2a3a4",
       3,
       STATUS_NO_MEMORY,
       0,
       "",
       {}},
      {"set descriptor whose data is not there",
       IOCTL_UBD_PASS_THROUGH,
       "0007020300000400a1a2",
       12,
       STATUS_INVALID_PARAMETER,
       0,
       "",
       {}},
      {"another standard request", IOCTL_UBD_PASS_THROUGH, "8000000000000200", 16, STATUS_INVALID_PARAMETER, 0, "", {}},
      {"reserved type: nothing sent", IOCTL_UBD_PASS_THROUGH, "e000000000000000", 8, STATUS_SUCCESS, 0, "", {}},
      {"standard, recipient 3", IOCTL_UBD_PASS_THROUGH, "8306000100001200", 64, STATUS_INVALID_PARAMETER, 0, "", {}},
      {"class, recipient 3", IOCTL_UBD_PASS_THROUGH, "a300000000000000", 8, STATUS_INVALID_PARAMETER, 0, "", {}},
      {"vendor, recipient 4", IOCTL_UBD_PASS_THROUGH, "c400000000000000", 8, STATUS_INVALID_PARAMETER, 0, "", {}},
      {"reserved type, recipient 3",
       IOCTL_UBD_PASS_THROUGH,
       "6300000000000000",
       8,
       STATUS_INVALID_PARAMETER,
       0,
       "",
       {}},
  };
  // Type bits 6-5 equal to 3 are reserved: with recipient 0 (0xE0) the call succeeds without a
  // request, but with recipient 3 (0x63) it is refused, like any recipient above 2.
  CheckRowsOf(this, rows);
}

TEST_F(Ioctls, PassThroughGetDescriptorCopiesNoFurtherThanItMay) {
  struct Case {
    std::vector<uint8_t> answer;
    uint32_t out;
    uint32_t copied;
  };
  // The copy stops at the smallest of wLength, bLength and the bytes received. big claims 40 but
  // 18 were asked, so 18 are copied; small claims 5, so 5; shortAnswer delivers only 4, so 4.
  std::vector<uint8_t> big(18, 0x11);
  big[0] = 40;  // claims more than the 18 bytes asked for
  std::vector<uint8_t> small(18, 0x22);
  small[0] = 5;
  std::vector<uint8_t> shortAnswer = {18, 1, 0x10, 0x01};  // 4 bytes come
  const Case cases[] = {{big, 64, 18}, {big, 20, 18}, {small, 64, 5}, {shortAnswer, 64, 4}};
  for (const Case& c : cases) {
    printer_->Answer(0x80, 6, 0x0100, 0, c.answer);
    Answer a = Call(IOCTL_UBD_PASS_THROUGH, Bytes("8006000100001200"), c.out);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.count, c.copied);
    EXPECT_EQ(Hex(a.out).substr(0, 2 * c.copied),
              Hex(std::vector<uint8_t>(c.answer.begin(), c.answer.begin() + c.copied)));
    // Behind the copy the buffer holds what it held: the setup packet's
    // remains, then zeros.
    const uint32_t end = std::max<uint32_t>(c.copied, 8);
    EXPECT_EQ(Hex(a.out).substr(2 * end), std::string(2 * (c.out - end), '0'));
  }
}

TEST_F(Ioctls, ResetIsRefusedWhileATransferIsInProgress) {
  PortDeviceExtension* x = PortExtension();
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->outSlot, kNoSlot);
  // A request in transfer on the OUT pipe (as the bulk path records it).
  IRP* busy = reinterpret_cast<IRP*>(static_cast<uintptr_t>(0x1000));
  x->pipes[x->outSlot].currentRequest = busy;
  Answer a = Call(IOCTL_UBD_RESET_OUTPUT, {}, 4);
  EXPECT_EQ(a.status, STATUS_PIPE_BUSY);
  // The refused reset still counts 4 and writes a nonzero word, where a successful reset counts 0
  // and leaves zeros.
  EXPECT_EQ(a.count, 4u);
  EXPECT_EQ(Hex(a.out), "ae0000c0");
  // The IN pipe is free; abort takes no such check.
  EXPECT_EQ(Call(IOCTL_UBD_RESET_INPUT, {}, 4).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(IOCTL_UBD_ABORT_OUTPUT, {}, 0).status, STATUS_SUCCESS);
  x->pipes[x->outSlot].currentRequest = nullptr;
  EXPECT_EQ(Call(IOCTL_UBD_RESET_OUTPUT, {}, 4).status, STATUS_SUCCESS);
}

TEST_F(Ioctls, ClaimAndRelease) {
  // The handle's open holds the port: a claim fails; after a release the
  // claim succeeds, and a second claim fails.
  EXPECT_EQ(Call(IOCTL_UBD_CLAIM, {}, 0).status, STATUS_DEVICE_BUSY);
  EXPECT_EQ(Call(IOCTL_UBD_RELEASE, {}, 0).status, STATUS_SUCCESS);
  // Release clears the open flag that made the first claim fail.
  EXPECT_EQ(Flags(PortExtension()) & kFlagOpen, 0);
  EXPECT_EQ(Call(IOCTL_UBD_CLAIM, {}, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(Call(IOCTL_UBD_CLAIM, {}, 0).status, STATUS_DEVICE_BUSY);
}

TEST_F(Ioctls, EveryAllocationFailureOfTheCodesIsNoMemory) {
  printer_->Answer(0xC1, 0x55, 0, 0, {1});
  struct Case {
    const char* name;
    uint32_t code;
    std::string in;
    uint32_t out;
    int allocations;  // pool blocks the code takes
  };
  const Case cases[] = {
      {"reset", IOCTL_UBD_SEND_RESET, "", 0, 1},
      {"device id", IOCTL_UBD_GET_DEVICE_ID, "", 16, 1},
      {"device id size", IOCTL_PAR_QUERY_DEVICE_ID_SIZE, "", 2, 1},
      {"status", IOCTL_UBD_GET_STATUS, "", 4, 1},
      {"get port mode", IOCTL_UBD_GET_PORT_MODE, "", 1, 1},
      {"set port mode", IOCTL_UBD_SET_PORT_MODE, "03", 1, 1},
      {"inquire port modes", IOCTL_UBD_INQUIRE_PORT_MODES, "", 1, 1},
      {"abort output", IOCTL_UBD_ABORT_OUTPUT, "", 0, 1},
      {"abort input", IOCTL_UBD_ABORT_INPUT, "", 0, 1},
      {"reset output", IOCTL_UBD_RESET_OUTPUT, "", 4, 1},
      {"reset input", IOCTL_UBD_RESET_INPUT, "", 4, 1},
      {"pass-through vendor", IOCTL_UBD_PASS_THROUGH, "c155000000000100", 9, 1},
      {"pass-through feature", IOCTL_UBD_PASS_THROUGH, "0003010000000000", 8, 1},
      {"pass-through get descriptor", IOCTL_UBD_PASS_THROUGH, "8006000100001200", 18, 2},
      {"pass-through set descriptor", IOCTL_UBD_PASS_THROUGH, "0007000000000100aa", 9, 2},
  };
  for (const Case& c : cases) {
    // Fails the n-th pool allocation made with the driver's allocator and tag, trying each block a
    // code takes in turn. The hook is reset right after the call, so later allocations succeed.
    for (int n = 1; n <= c.allocations; ++n) {
      SCOPED_TRACE(std::string(c.name) + " allocation " + std::to_string(n));
      platform::hooks::FailAllocationAt(n, kPoolAllocator, kPoolTag);
      Answer a = Call(c.code, Bytes(c.in), c.out);
      platform::hooks::FailAllocationAt(0);
      EXPECT_EQ(a.status, STATUS_NO_MEMORY);
      // The pipe-reset codes still count their 4 output bytes when the allocation fails; every
      // other code counts 0.
      EXPECT_EQ(a.count, c.code == IOCTL_UBD_RESET_OUTPUT || c.code == IOCTL_UBD_RESET_INPUT ? 4u : 0u);
      // A failed allocation sends no USB request at all.
      EXPECT_TRUE(NewSetups().empty());
    }
  }
}

}  // namespace
}  // namespace usbbiditest
