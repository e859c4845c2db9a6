// The simulated printer on the USB bus: descriptors, class and vendor
// requests, bulk transfers with the model's replies, faults, the log; and
// the profile's bus keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "outside/printersim/tests/capture.h"
#include "outside/printersim/usb/usbprinter.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/kernel/tests/urbs.h"
#include "platform/usb/bus.h"
#include "testsupport/bytes.h"

namespace {

using namespace platform::kernel;
using namespace platform::usb;
using kerneltest::SendUrb;
using printersim::PrinterProfile;

// Fails the test with the parser's message if the text does not parse, but still returns p.
PrinterProfile Profile(const std::string& text) {
  PrinterProfile p;
  std::string error;
  EXPECT_TRUE(printersim::ParseProfile(text, &p, &error)) << error;
  return p;
}

// The test below relies on "ST" producing 11 bytes.
std::vector<uint8_t> Command(const std::string& text) { return testsupport::StatusCommandBytes(text); }

class UsbPrinterTest : public kerneltest::KernelTest {
 protected:
  // Plugs the printer in at bus path 1-1 and takes a referenced device object, which TearDown
  // gives back.
  void Start(const std::string& profile) {
    printer_ = std::make_unique<printersim::UsbPrinter>("1-1", Profile(profile), log_.log());
    UsbPlugOptions options;
    options.path = "1-1";
    std::string path, error;
    ASSERT_TRUE(UsbPlug(printer_->ops(), printer_->context(), options, &path, &error)) << error;
    pdo_ = UsbPhysicalDevice("1-1");
    ASSERT_NE(pdo_, nullptr);
  }
  // The device object reference goes first and the printer last, so the bus never calls a backend
  // that has already been destroyed.
  void TearDown() override {
    if (pdo_ != nullptr) ObDereferenceObject(pdo_);
    KernelTest::TearDown();  // unplugs before the printer goes
    printer_.reset();
  }
  // Selects the first interface of the generated configuration and keeps its two bulk pipes; any
  // test that uses the pipes must call this after Start.
  void Configure() {
    auto c = kerneltest::ConfigureFirstInterface(pdo_,
                                                 printersim::GeneratedConfigDescriptor(printer_->model().profile()));
    ASSERT_EQ(c.status, STATUS_SUCCESS);
    out_ = c.out;
    in_ = c.in;
  }
  // Sends one class or vendor request with a zeroed buffer of length bytes, then shrinks data to
  // the count the device reported, e.g. 256 asked and 21 given leaves 21.
  NTSTATUS Control(USHORT function, ULONG flags, UCHAR request, USHORT value, std::vector<uint8_t>* data, ULONG length,
                   URB* urb) {
    data->assign(length, 0);
    UsbBuildVendorRequest(urb, function, flags, 0, request, value, 0, data->data(), nullptr, length);
    NTSTATUS s = SendUrb(pdo_, urb);
    data->resize(urb->UrbControlVendorClassRequest.TransferBufferLength);
    return s;
  }
  // IN transfers accept short replies; data is cut to the length the bus reports back.
  NTSTATUS Bulk(USBD_PIPE_HANDLE pipe, bool in, std::vector<uint8_t>* data, URB* urb) {
    UsbBuildInterruptOrBulkTransferRequest(urb, pipe, data->data(), nullptr, static_cast<ULONG>(data->size()),
                                           in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
    NTSTATUS s = SendUrb(pdo_, urb);
    data->resize(urb->UrbBulkOrInterruptTransfer.TransferBufferLength);
    return s;
  }
  // Keeps only device 1-1's lines that begin with prefix and drops the four characters "1-1 ".
  std::vector<std::string> Events(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : log_.Events()) {
      if (e.rfind("1-1 " + prefix, 0) == 0) out.push_back(e.substr(4));
    }
    return out;
  }

  printersim::CapturedLog log_;
  std::unique_ptr<printersim::UsbPrinter> printer_;
  DEVICE_OBJECT* pdo_ = nullptr;
  USBD_PIPE_HANDLE out_ = nullptr;
  USBD_PIPE_HANDLE in_ = nullptr;
};

// Product 0042 and release 0105 should show up as the byte pairs 42 00 and 05 01.
TEST_F(UsbPrinterTest, DescriptorsAreGeneratedFromTheProfile) {
  Start("usb-product = 0042\nusb-release = 0105\n");
  URB urb{};
  uint8_t buffer[64] = {};
  UsbBuildGetDescriptorRequest(&urb, 1, 0, 0, buffer, nullptr, 64);
  ASSERT_EQ(SendUrb(pdo_, &urb), STATUS_SUCCESS);
  const uint16_t v = QZ_USB_VENDOR_ID;
  const std::vector<uint8_t> device = {
      18,   1,    0x10, 0x01, 0, 0, 0, 64, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
      0x42, 0x00, 0x05, 0x01, 0, 0, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + urb.UrbControlDescriptorRequest.TransferBufferLength), device);
  // Offset 9 skips the configuration header, so 9+5 is the interface class and 9+7 its protocol.
  UsbBuildGetDescriptorRequest(&urb, 2, 0, 0, buffer, nullptr, 64);
  ASSERT_EQ(SendUrb(pdo_, &urb), STATUS_SUCCESS);
  ASSERT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 32u);
  EXPECT_EQ(buffer[2], 32) << "wTotalLength";
  EXPECT_EQ(buffer[9 + 5], 7) << "printer class";
  EXPECT_EQ(buffer[9 + 7], 2) << "bidirectional";
  // Endpoint index 1 skips the OUT endpoint and lands on the IN one; byte 2 is the endpoint
  // address.
  UsbBuildDescriptorRequest(&urb, URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT, 5, 1, 0, buffer, nullptr, 7);
  ASSERT_EQ(SendUrb(pdo_, &urb), STATUS_SUCCESS);
  EXPECT_EQ(buffer[2], 0x82) << "the second endpoint descriptor";
  // Answer handles no type-3 descriptors, so this request stalls.
  UsbBuildGetDescriptorRequest(&urb, 3, 1, 0x0409, buffer, nullptr, 64);
  EXPECT_EQ(SendUrb(pdo_, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID) << "no string descriptors";
  char id[64];
  // The device ID combines the build's vendor, the profile's product and the root hub path.
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_0042\\1&1USB&ROOT_HUB", QZ_USB_VENDOR_ID);
  EXPECT_EQ(UsbListDevices()[0].deviceId, id);
}

TEST_F(UsbPrinterTest, ClassAndVendorRequestsAndTheirSetupPackets) {
  Start("device-id = MFG:Tolvar;MDL:QZ1;\nusb-status-byte = 24\nusb-port-modes = 5\n");
  URB urb{};
  std::vector<uint8_t> data;
  // GET_DEVICE_ID: the length word counts itself: 19 + 2 = 0x15.
  ASSERT_EQ(Control(URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0, 0, &data, 256,
                    &urb),
            STATUS_SUCCESS);
  std::vector<uint8_t> id = {0x00, 0x15};
  for (char c : std::string("MFG:Tolvar;MDL:QZ1;")) id.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(data, id);
  ASSERT_EQ(Control(URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 2, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x15})) << "the two length bytes alone";
  // Request 1 returns the profile's usb-status-byte, 24.
  ASSERT_EQ(Control(URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 1, 0, &data, 1, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, std::vector<uint8_t>{24});
  ASSERT_EQ(Control(URB_FUNCTION_CLASS_INTERFACE, 0, 2, 0, &data, 0, &urb), STATUS_SUCCESS);  // soft reset
  // Vendor request 0 reads usb-port-modes; request 2 then stores wValue 3, which request 1 reads
  // back.
  ASSERT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 1, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, std::vector<uint8_t>{5});
  ASSERT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, 0, 2, 3, &data, 0, &urb), STATUS_SUCCESS);  // set port mode 3
  ASSERT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 1, 0, &data, 1, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, std::vector<uint8_t>{3});
  // Request 9 is not a vendor request Answer knows, so it stalls.
  EXPECT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 9, 0, &data, 1, &urb),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
  // The setup packets byte for byte: the bus's own device-descriptor read at
  // the plug first, then each request.
  EXPECT_EQ(Events("setup "), (std::vector<std::string>{
                                  "setup 8006000100001200 00000000 18",
                                  "setup a100000000000001 00000000 21",
                                  "setup a100000000000200 00000000 2",
                                  "setup a101000000000100 00000000 1",
                                  "setup 2102000000000000 00000000 0",
                                  "setup c100000000000100 00000000 1",
                                  "setup 4102030000000000 00000000 0",
                                  "setup c101000000000100 00000000 1",
                                  "setup c109000000000100 c0000004 0",
                              }));
}

TEST_F(UsbPrinterTest, StatusCommandsGetTheModelsReplyOnTheBulkPipes) {
  // The size check below expects write-chunk 0 to let the whole command in at once.
  Start("status = DBS:OK;\nempty-read = hold\nwrite-chunk = 0\n");
  Configure();
  URB read{};
  std::vector<uint8_t> buffer(64);
  // The model has nothing to say and empty-read holds, so this read is parked in pendingIn_.
  UsbBuildInterruptOrBulkTransferRequest(&read, in_, buffer.data(), nullptr, 64,
                                         USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
  auto pending = kerneltest::SendUrbAsync(pdo_, &read);
  EXPECT_FALSE(kerneltest::UrbDone(*pending, 0)) << "nothing to say before a command";
  URB write{};
  std::vector<uint8_t> command = Command("ST");
  // Serving the write also retries the parked read, so the read ends inside the same call.
  ASSERT_EQ(Bulk(out_, false, &command, &write), STATUS_SUCCESS);
  EXPECT_EQ(command.size(), 11u) << "all taken";
  ASSERT_TRUE(kerneltest::UrbDone(*pending));
  ASSERT_EQ(pending->block.Status, STATUS_SUCCESS);
  buffer.resize(read.UrbBulkOrInterruptTransfer.TransferBufferLength);
  // One block: a length word counting itself (2 + 7), then the text.
  EXPECT_EQ(buffer, (std::vector<uint8_t>{0x00, 0x09, 'D', 'B', 'S', ':', 'O', 'K', ';'}));
  // The OUT asked for 11 and moved 11; the IN asked for 64 and moved 9.
  auto transfers = Events("transfer ");
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0], "transfer 01 11 00000000 11 2") << "the OUT, handed down second, ended first";
  EXPECT_EQ(transfers[1], "transfer 82 64 00000000 9 1");
}

TEST_F(UsbPrinterTest, AStallClearsOnlyOnResetPipeAndAbortEndsAPendingRead) {
  // usb-stall = in sets the IN halt when the printer is constructed.
  Start("usb-stall = in\nempty-read = hold\n");
  Configure();
  URB urb{};
  std::vector<uint8_t> b(8);
  // The halt check comes before everything else in Serve, so the read ends at once.
  EXPECT_EQ(Bulk(in_, true, &b, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
  URB pipe{};
  // This abort finds nothing parked and leaves the halt in place.
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_ABORT_PIPE, in_);
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  b.assign(8, 0);
  EXPECT_EQ(Bulk(in_, true, &b, &urb), STATUS_UNSUCCESSFUL) << "still halted";
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_RESET_PIPE, in_);
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  EXPECT_EQ(Events("clear-halt"), std::vector<std::string>{"clear-halt 82"});
  b.assign(8, 0);
  UsbBuildInterruptOrBulkTransferRequest(&urb, in_, b.data(), nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  auto pending = kerneltest::SendUrbAsync(pdo_, &urb);
  EXPECT_FALSE(kerneltest::UrbDone(*pending, 0)) << "no stall now: the read waits";
  // Cancel takes the read out of pendingIn_ and ends it as canceled; the first abort found
  // nothing, so only one cancel line is logged.
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_ABORT_PIPE, in_);
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  ASSERT_TRUE(kerneltest::UrbDone(*pending, 0));
  EXPECT_EQ(pending->block.Status, STATUS_CANCELLED);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_CANCELED);
  EXPECT_EQ(Events("cancel").size(), 1u);
}

TEST_F(UsbPrinterTest, InjectedStatusesArriveUnchanged) {
  Start("");
  Configure();
  std::string error;
  // Each fault gives a status and a count; the control fault adds the IRP status that SendUrb
  // returns.
  ASSERT_TRUE(
      printer_->Apply("usb-fail-in = c0001234 1\nusb-fail-out = c0000030 1\n"
                      "usb-fail-control = c0000011 1 c000009c\n",
                      &error))
      << error;
  URB urb{};
  std::vector<uint8_t> b(8);
  // The IN fault's single count is spent here, and its status arrives unchanged.
  EXPECT_EQ(Bulk(in_, true, &b, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, 0xC0001234u);
  b.assign(8, 0);
  EXPECT_EQ(Bulk(out_, false, &b, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
  std::vector<uint8_t> data;
  EXPECT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 1, &urb),
            STATUS_DEVICE_DATA_ERROR)
      << "the IRP status given with it";
  EXPECT_EQ(urb.UrbHeader.Status, 0xC0000011u);
  // The count of 1 is spent, so the same request now returns the port modes.
  EXPECT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 1, &urb), STATUS_SUCCESS)
      << "one request only";
  // unplugged sits in the model's profile, and Answer checks it only after the fault counts.
  ASSERT_TRUE(printer_->Apply("unplugged = 1\n", &error));
  EXPECT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 1, &urb),
            STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
}

TEST_F(UsbPrinterTest, HeldWritesShortDataAndOwnAnswers) {
  // The control line answers vendor IN request 5 with value 1 and index 0 with two bytes.
  Start("write-chunk = 3\nusb-hold-out = 1\ndevice-id = MFG:X;\ncontrol c1 05 0001 0000 = a1b2\n");
  Configure();
  std::string error;
  ASSERT_TRUE(printer_->Apply("usb-short-control = 4\n", &error)) << error;  // after the plug's own reads
  URB urb{};
  std::vector<uint8_t> b = {1, 2, 3, 4, 5};
  // usb-hold-out parks this write in keptOut_ until ReleaseHeld.
  UsbBuildInterruptOrBulkTransferRequest(&urb, out_, b.data(), nullptr, 5, 0);
  auto held = kerneltest::SendUrbAsync(pdo_, &urb);
  EXPECT_FALSE(kerneltest::UrbDone(*held, 0));
  EXPECT_EQ(printer_->kept(), 1u);
  // The model is given all 5 bytes and takes 3.
  printer_->ReleaseHeld();
  ASSERT_TRUE(kerneltest::UrbDone(*held));
  EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 3u) << "the write chunk";
  std::vector<uint8_t> data;
  // "MFG:X;" is 6 bytes plus the 2-byte word, giving 0x0008; the short-control limit keeps the
  // first 4.
  ASSERT_EQ(Control(URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 0, &data, 64, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x08, 'M', 'F'})) << "short data";
  // The profile's answer takes priority over standard handling and gives 2 of the 8 bytes asked,
  // which is under the 4-byte cut.
  ASSERT_EQ(Control(URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 5, 1, &data, 8, &urb), STATUS_SUCCESS);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xA1, 0xB2}));
}

TEST_F(UsbPrinterTest, TheBusLetsGoOfAnUnpluggedPrinter) {
  Start("");
  // The test's own reference is dropped before unplugging, and pdo_ is cleared so TearDown skips
  // it.
  ObDereferenceObject(pdo_);
  pdo_ = nullptr;
  // Unplugging calls the backend's Release, which logs "unplug" and sets released.
  EXPECT_TRUE(UsbUnplug("1-1"));
  EXPECT_TRUE(printer_->released());
  EXPECT_EQ(log_.Events().back(), "1-1 unplug");
}

TEST(UsbProfileKeys, ParseFormatAndRefuse) {
  PrinterProfile p;
  std::string error;
  ASSERT_TRUE(
      printersim::ParseProfile("usb-vendor = 0x1A2B\nusb-product = 7\nusb-instance = MYPRINTER\n"
                               "usb-port = 1-3.4\nusb-fail-in = C0000030 2\nusb-stall = out\n"
                               "control C1 0 0 0 = 01\ncontrol c1 00 0000 0000 = stall\n",
                               &p, &error))
      << error;
  EXPECT_EQ(p.usbVendor, 0x1A2B);
  EXPECT_EQ(p.usbProduct, 7);
  EXPECT_EQ(p.usbFailIn.status, 0xC0000030u);
  EXPECT_EQ(p.usbFailIn.count, 2u);
  ASSERT_EQ(p.usbControls.size(), 1u) << "the later line replaces the earlier";
  EXPECT_TRUE(p.usbControls[0].stall);
  // The formatted output is lowercase hex at fixed widths and keeps only the later control line.
  EXPECT_EQ(printersim::FormatProfile(p),
            "usb-vendor = 1a2b\nusb-product = 0007\nusb-instance = MYPRINTER\nusb-port = 1-3.4\n"
            "usb-fail-in = c0000030 2\nusb-stall = out\ncontrol c1 00 0000 0000 = stall\n");
  for (const char* bad : {"usb-vendor = 12345", "usb-instance = A\\B", "usb-port = one", "usb-fail-out = 1",
                          "usb-status-byte = 256", "control c1 00 0000 = 00", "control zz 00 0000 0000 = 00",
                          "usb-stall = both", "control c1 00 0000 0000 = 0g"}) {
    PrinterProfile q;
    EXPECT_FALSE(printersim::ParseProfile(bad, &q, &error)) << bad;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
}

}  // namespace
