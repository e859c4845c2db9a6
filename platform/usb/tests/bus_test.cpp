// The USB layer: transfer blocks sent straight to a physical device object
// of a test device without a driver, plugs and paths, statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/devnode.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/kernel/tests/urbs.h"
#include "platform/usb/bus.h"

namespace {

using namespace platform::kernel;
using namespace platform::usb;

using kerneltest::SendUrb;
using kerneltest::SendUrbAsync;
using kerneltest::UrbDone;

// Plugs the test device at 1-1 and holds a reference to its physical device object; TearDown drops
// it unless a test already did and set pdo_ to null.
class Bus : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(Plug(device_), "1-1");
    pdo_ = UsbPhysicalDevice("1-1");
    ASSERT_NE(pdo_, nullptr);
  }
  void TearDown() override {
    // UnplugEndsTransfersInProgress drops the reference itself and clears pdo_.
    if (pdo_ != nullptr) ObDereferenceObject(pdo_);
    KernelTest::TearDown();
  }

  // Selects the device's one configuration; the interface record stays in urb_.
  void Configure(ULONG maxTransfer = 0) {
    auto* config = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(device_.configDescriptor.data());
    // Interface 0 with every other field a wildcard, searched from the configuration descriptor
    // itself.
    list_[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(config, config, 0, -1, -1, -1, -1);
    ASSERT_NE(list_[0].InterfaceDescriptor, nullptr);
    // list_[1] stays zeroed and ends the list.
    select_ = USBD_CreateConfigurationRequestEx(config, list_);
    ASSERT_NE(select_, nullptr);
    // Replaces the preset default with the requested size; 0 again asks SelectConfiguration for
    // the default.
    for (ULONG i = 0; i < list_[0].Interface->NumberOfPipes; ++i) {
      list_[0].Interface->Pipes[i].MaximumTransferSize = maxTransfer;
    }
    ASSERT_EQ(SendUrb(pdo_, select_), STATUS_SUCCESS);
    // Pipes follow the endpoint descriptors' order: 0x01 out, then 0x82 in.
    out_ = list_[0].Interface->Pipes[0].PipeHandle;
    in_ = list_[0].Interface->Pipes[1].PipeHandle;
  }
  // The request comes from the pool; tests free it once they have read its records, which live
  // inside it.
  void FreeSelect() {
    if (select_ != nullptr) ExFreePool(select_);
    select_ = nullptr;
  }

  kerneltest::TestDevice device_;
  DEVICE_OBJECT* pdo_ = nullptr;
  USBD_INTERFACE_LIST_ENTRY list_[2] = {};
  URB* select_ = nullptr;
  USBD_PIPE_HANDLE out_ = nullptr;
  USBD_PIPE_HANDLE in_ = nullptr;
};

// Each case checks the setup packet the test device saw last; SendUrb's result is ignored, since
// the device may stall a request it does not know.
TEST_F(Bus, ControlBlocksBecomeTheirSetupPackets) {
  struct Case {
    const char* what;
    void (*build)(URB*, uint8_t*);
    UsbSetup setup;
  };
  // E.g. the interface descriptor case: 0x80 in, standard type, recipient 1 gives 0x81.
  const Case cases[] = {
      {"device descriptor",
       [](URB* u, uint8_t* b) { UsbBuildGetDescriptorRequest(u, 1, 0, 0, b, nullptr, 18); },
       {0x80, 6, 0x0100, 0, 18}},
      {"interface descriptor",
       [](URB* u, uint8_t* b) {
         UsbBuildDescriptorRequest(u, URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, 4, 0, 0, b, nullptr, 9);
       },
       {0x81, 6, 0x0400, 0, 9}},
      {"endpoint descriptor",
       [](URB* u, uint8_t* b) {
         UsbBuildDescriptorRequest(u, URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT, 5, 1, 0, b, nullptr, 7);
       },
       {0x82, 6, 0x0501, 0, 7}},
      {"set descriptor",
       [](URB* u, uint8_t* b) {
         UsbBuildDescriptorRequest(u, URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, 1, 2, 0, b, nullptr, 4);
       },
       {0x00, 7, 0x0102, 0, 4}},
      {"set feature to endpoint",
       [](URB* u, uint8_t*) { UsbBuildFeatureRequest(u, URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, 0, 0x82); },
       {0x02, 3, 0, 0x82, 0}},
      {"clear feature to interface",
       [](URB* u, uint8_t*) { UsbBuildFeatureRequest(u, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE, 1, 0); },
       {0x01, 1, 1, 0, 0}},
      {"class interface in",
       [](URB* u, uint8_t* b) {
         UsbBuildVendorRequest(u, URB_FUNCTION_CLASS_INTERFACE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0,
                               0, 0, 0, b, nullptr, 8);
       },
       {0xA1, 0, 0, 0, 8}},
      {"class interface out",
       [](URB* u, uint8_t*) {
         UsbBuildVendorRequest(u, URB_FUNCTION_CLASS_INTERFACE, 0, 0, 2, 0, 0, nullptr, nullptr, 0);
       },
       {0x21, 2, 0, 0, 0}},
      {"vendor device in",
       [](URB* u, uint8_t* b) {
         // 0x80 in, 0x40 vendor, recipient 0 gives 0xC0.
         UsbBuildVendorRequest(u, URB_FUNCTION_VENDOR_DEVICE, USBD_TRANSFER_DIRECTION_IN, 0, 1, 0, 0, b, nullptr, 1);
       },
       {0xC0, 1, 0, 0, 1}},
      {"vendor endpoint out",
       [](URB* u, uint8_t*) {
         // 0x40 vendor with recipient 2 gives 0x42; Value 7 and Index 1 become wValue and wIndex.
         UsbBuildVendorRequest(u, URB_FUNCTION_VENDOR_ENDPOINT, 0, 0, 5, 7, 1, nullptr, nullptr, 0);
       },
       {0x42, 5, 7, 1, 0}},
  };
  for (const Case& c : cases) {
    URB urb{};
    uint8_t buffer[32] = {};
    c.build(&urb, buffer);
    SendUrb(pdo_, &urb);
    auto setups = device_.Setups();
    ASSERT_FALSE(setups.empty());
    const UsbSetup& s = setups.back();
    EXPECT_EQ(s.bmRequestType, c.setup.bmRequestType) << c.what;
    EXPECT_EQ(s.bRequest, c.setup.bRequest) << c.what;
    EXPECT_EQ(s.wValue, c.setup.wValue) << c.what;
    EXPECT_EQ(s.wIndex, c.setup.wIndex) << c.what;
    EXPECT_EQ(s.wLength, c.setup.wLength) << c.what;
  }
}

TEST_F(Bus, AnswersStallsAndInjectedStatuses) {
  URB urb{};
  uint8_t buffer[64] = {};
  UsbBuildGetDescriptorRequest(&urb, 1, 0, 0, buffer, nullptr, 64);
  EXPECT_EQ(SendUrb(pdo_, &urb), STATUS_SUCCESS);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
  // RunControl keeps the backend's count, so the length shrinks from 64 to 18.
  EXPECT_EQ(urb.UrbControlDescriptorRequest.TransferBufferLength, 18u) << "the device's answer, short of the buffer";
  EXPECT_EQ(buffer[8], 0x2B);
  UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN, 0, 9, 0, 0, buffer, nullptr,
                        1);
  // UsbIrpStatus maps a stall to STATUS_UNSUCCESSFUL.
  EXPECT_EQ(SendUrb(pdo_, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID) << "a request the device does not know stalls";
  device_.FailControl(0xC0001234u);
  UsbBuildGetDescriptorRequest(&urb, 1, 0, 0, buffer, nullptr, 18);
  EXPECT_EQ(SendUrb(pdo_, &urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, 0xC0001234u) << "arrives unchanged";
  // An IRP status given with the result wins over the mapping from the USB status.
  device_.FailControl(USBD_STATUS_DEV_NOT_RESPONDING, 1, STATUS_DEVICE_DATA_ERROR);
  UsbBuildGetDescriptorRequest(&urb, 1, 0, 0, buffer, nullptr, 18);
  EXPECT_EQ(SendUrb(pdo_, &urb), STATUS_DEVICE_DATA_ERROR) << "the IRP status given with it";
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
}

TEST_F(Bus, SelectConfigurationFillsTheRecordsAndUnconfigures) {
  Configure(4096);
  USBD_INTERFACE_INFORMATION* info = list_[0].Interface;
  EXPECT_EQ(device_.configuration(), 1);
  EXPECT_EQ(info->Length, GET_USBD_INTERFACE_SIZE(2));
  EXPECT_EQ(info->Class, 7);
  EXPECT_EQ(info->SubClass, 1);
  EXPECT_EQ(info->Protocol, 2);
  EXPECT_NE(info->InterfaceHandle, nullptr);
  ASSERT_EQ(info->NumberOfPipes, 2u);
  EXPECT_EQ(info->Pipes[0].EndpointAddress, 0x01) << "endpoint order";
  EXPECT_EQ(info->Pipes[1].EndpointAddress, 0x82);
  EXPECT_EQ(info->Pipes[1].PipeType, UsbdPipeTypeBulk);
  EXPECT_EQ(info->Pipes[1].MaximumPacketSize, 64);
  EXPECT_EQ(info->Pipes[1].MaximumTransferSize, 4096u);
  EXPECT_NE(out_, nullptr);
  EXPECT_NE(out_, in_);
  EXPECT_NE(select_->UrbSelectConfiguration.ConfigurationHandle, nullptr);
  FreeSelect();
  URB unconfigure{};
  // A null descriptor unconfigures the device.
  UsbBuildSelectConfigurationRequest(&unconfigure, sizeof(URB_SELECT_CONFIGURATION), nullptr);
  EXPECT_EQ(SendUrb(pdo_, &unconfigure), STATUS_SUCCESS);
  EXPECT_EQ(device_.configuration(), 0);
  URB bulk{};
  uint8_t b[4];
  UsbBuildInterruptOrBulkTransferRequest(&bulk, out_, b, nullptr, 4, 0);
  // The pipes were dropped, so the old handle is refused inline.
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER) << "the old pipe handle is gone";
}

TEST_F(Bus, APipeCarriesAtMostItsMaximumTransferSize) {
  Configure(0);  // 0 asks for the default, 4096
  EXPECT_EQ(list_[0].Interface->Pipes[0].MaximumTransferSize, 4096u);
  std::vector<uint8_t> data(4097, 0x11);
  URB bulk{};
  UsbBuildInterruptOrBulkTransferRequest(&bulk, out_, data.data(), nullptr, 4097, 0);
  // BulkTransfer refuses 4097 bytes before anything is submitted.
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(device_.Written().empty()) << "never reached the device";
  UsbBuildInterruptOrBulkTransferRequest(&bulk, out_, data.data(), nullptr, 4096, 0);
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_SUCCESS);
  EXPECT_EQ(bulk.UrbBulkOrInterruptTransfer.TransferBufferLength, 4096u);
  // A direction that does not match the pipe is malformed.
  UsbBuildInterruptOrBulkTransferRequest(&bulk, out_, data.data(), nullptr, 4, USBD_TRANSFER_DIRECTION_IN);
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_INVALID_PARAMETER);
  FreeSelect();
}

TEST_F(Bus, AStalledEndpointStaysHaltedUntilResetPipe) {
  Configure();
  device_.Stall(0x82);
  URB bulk{};
  uint8_t b[8];
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  // Detach saw the halted status and marked the pipe halted.
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
  const size_t logged = device_.Log().size();
  // The halted pipe answers this one in BulkTransfer without the backend, so the device's log does
  // not grow.
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_ENDPOINT_HALTED);
  EXPECT_EQ(device_.Log().size(), logged) << "the halted pipe answers itself";
  URB pipe{};
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_ABORT_PIPE, in_);
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_UNSUCCESSFUL) << "an abort clears no halt";
  // The reset calls the backend's clear_halt and clears the pipe's flag.
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_RESET_PIPE, in_);
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  EXPECT_EQ(device_.clearHalts(), 1);
  // Three bytes on an 8-byte read, allowed by USBD_SHORT_TRANSFER_OK.
  device_.PushReply({1, 2, 3});
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8,
                                         USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_SUCCESS);
  EXPECT_EQ(bulk.UrbBulkOrInterruptTransfer.TransferBufferLength, 3u);
  FreeSelect();
}

TEST_F(Bus, AbortEndsAPendingRead) {
  Configure();
  URB bulk{};
  uint8_t b[8];
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  auto read = SendUrbAsync(pdo_, &bulk);
  EXPECT_EQ(read->returned, STATUS_PENDING);
  // Waits until the backend holds the read, so the abort below meets it.
  ASSERT_TRUE(device_.WaitPending(1));
  EXPECT_FALSE(UrbDone(*read, 0)) << "stays pending while the device says nothing";
  URB pipe{};
  UsbBuildPipeRequest(&pipe, URB_FUNCTION_ABORT_PIPE, in_);
  // The abort waits for the transfers it met, so the read has completed by the time SendUrb
  // returns.
  EXPECT_EQ(SendUrb(pdo_, &pipe), STATUS_SUCCESS);
  EXPECT_TRUE(UrbDone(*read, 0)) << "the abort waited for it";
  EXPECT_EQ(read->block.Status, STATUS_CANCELLED);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_CANCELED);
  FreeSelect();
}

TEST_F(Bus, UnplugEndsTransfersInProgress) {
  Configure();
  FreeSelect();
  URB bulk{};
  uint8_t b[8];
  UsbBuildInterruptOrBulkTransferRequest(&bulk, in_, b, nullptr, 8, USBD_TRANSFER_DIRECTION_IN);
  auto read = SendUrbAsync(pdo_, &bulk);
  ASSERT_TRUE(device_.WaitPending(1));
  // Detach turns the failure of an unplugged transfer into "not responding", which maps to
  // STATUS_DEVICE_NOT_CONNECTED.
  EXPECT_TRUE(UsbUnplug("1-1"));
  ASSERT_TRUE(UrbDone(*read, 0));
  EXPECT_EQ(read->block.Status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(bulk.UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
  // Plug and Play removed the object: a later request never reaches it.
  EXPECT_EQ(SendUrb(pdo_, &bulk), STATUS_DELETE_PENDING);
  EXPECT_FALSE(device_.released()) << "the test still holds the object";
  ObDereferenceObject(pdo_);
  pdo_ = nullptr;
  // The device is released only once the last reference to its object is dropped.
  EXPECT_TRUE(device_.released());
}

// What a completion routine saw of the bus: it asked another thread for
// the bus's listing, which takes the bus's lock, and waited for it.
struct ListedInRoutine {
  bool called = false;
  bool listed = false;
  std::promise<size_t> devices;
  std::thread lister;
};

// If the completing thread held the bus lock, UsbListDevices on the other thread would block on it
// and the wait would end by its bound with listed false.
NTSTATUS ListInRoutine(DEVICE_OBJECT*, IRP*, void* context) {
  auto* seen = static_cast<ListedInRoutine*>(context);
  seen->called = true;
  std::future<size_t> devices = seen->devices.get_future();
  // The test joins this thread after the IRP completes, so seen outlives it.
  seen->lister = std::thread([seen] { seen->devices.set_value(UsbListDevices().size()); });
  // The bound only keeps a held lock from hanging the test.
  seen->listed = devices.wait_for(std::chrono::seconds(10)) == std::future_status::ready && devices.get() == 1;
  return STATUS_SUCCESS;
}

TEST_F(Bus, CompletionRoutinesRunWithNoLockOfTheBusHeld) {
  Configure();
  FreeSelect();
  struct Case {
    const char* what;
    void (*build)(URB*, USBD_PIPE_HANDLE, uint8_t*);
  };
  const Case cases[] = {
      {"bulk transfer",
       [](URB* u, USBD_PIPE_HANDLE p, uint8_t* b) { UsbBuildInterruptOrBulkTransferRequest(u, p, b, nullptr, 4, 0); }},
      {"reset pipe", [](URB* u, USBD_PIPE_HANDLE p, uint8_t*) { UsbBuildPipeRequest(u, URB_FUNCTION_RESET_PIPE, p); }},
      {"abort pipe", [](URB* u, USBD_PIPE_HANDLE p, uint8_t*) { UsbBuildPipeRequest(u, URB_FUNCTION_ABORT_PIPE, p); }},
      {"unconfigure",
       [](URB* u, USBD_PIPE_HANDLE, uint8_t*) {
         UsbBuildSelectConfigurationRequest(u, sizeof(URB_SELECT_CONFIGURATION), nullptr);
       }},
  };
  // The pipe cases are refused for an unknown handle, while unconfigure goes through
  // SelectConfiguration's cancel, wait and locks.
  const auto unknown = reinterpret_cast<USBD_PIPE_HANDLE>(static_cast<uintptr_t>(0x7777));
  for (const Case& c : cases) {
    URB urb{};
    uint8_t b[4] = {};
    c.build(&urb, unknown, b);
    ListedInRoutine seen;
    KEVENT event;
    IO_STATUS_BLOCK block{};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // TRUE builds an internal device control request, the only code HandleUrb takes.
    IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo_, nullptr, 0, nullptr, 0, TRUE, &event,
                                             &block);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    // The routine is called on success, error and cancel alike.
    IoSetCompletionRoutine(irp, ListInRoutine, &seen, TRUE, TRUE, TRUE);
    IoCallDriver(pdo_, irp);
    if (seen.lister.joinable()) seen.lister.join();
    EXPECT_TRUE(seen.called) << c.what;
    EXPECT_TRUE(seen.listed) << c.what << ": the listing waited for the bus's lock";
  }
}

TEST_F(Bus, InstanceNamesFollowThePortsThroughHubs) {
  kerneltest::TestDevice deep(0x1A2B, 0x0002);
  // Plugging below port 4 of 1-3 also lists the hub at 1-3, hence three devices with the
  // fixture's.
  ASSERT_EQ(Plug(deep, "1-3.4"), "1-3.4");
  auto devices = UsbListDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].path, "1-3");
  EXPECT_TRUE(devices[1].hub);
  // Instance names are built from the port numbers of the device and its hubs up to the root hub.
  EXPECT_EQ(devices[1].instance, "1&3USB&ROOT_HUB");
  EXPECT_EQ(devices[2].deviceId, "USB\\VID_1A2B&PID_0002\\1&4USB&3USB&ROOT_HUB");
  const uint32_t hub = devices[1].devnode;
  EXPECT_EQ(DevnodeParent(devices[2].devnode), hub);
  EXPECT_EQ(DevnodeDeviceId(DevnodeParent(hub)), "USB\\ROOT_HUB\\1");
  EXPECT_EQ(DevnodeParent(DevnodeParent(hub)), DevnodeRoot());
  EXPECT_EQ(devices[0].instance, "1&1USB&ROOT_HUB");
  EXPECT_TRUE(UsbUnplug("1-3"));
  // Unplugging the hub also removes the device below it and its devnode.
  EXPECT_EQ(UsbListDevices().size(), 1u) << "a hub takes the devices below it";
  EXPECT_EQ(DevnodeFind("USB\\VID_1A2B&PID_0002\\1&4USB&3USB&ROOT_HUB"), 0u);
  kerneltest::TestDevice named(0x1A2B, 0x0003);
  // A given instance name replaces the one built from the ports.
  ASSERT_EQ(Plug(named, "2-1", "MYPRINTER"), "2-1");
  EXPECT_NE(DevnodeFind("USB\\VID_1A2B&PID_0003\\MYPRINTER"), 0u);
  EXPECT_NE(DevnodeFind("USB\\ROOT_HUB\\2"), 0u);
  EXPECT_TRUE(UsbUnplug("2-1"));
}

TEST_F(Bus, PlugRefusesTakenAndBadPathsAndSilentDevices) {
  kerneltest::TestDevice other(0x1A2B, 0x0004);
  std::string path, error;
  UsbPlugOptions options;
  // 1-1 is taken by the fixture's device; every other path in the list is refused too.
  for (const char* bad : {"1-1", "1-9", "0-1", "1-", "x", "1-1.2.3.4.5.6.7", "1-10"}) {
    options.path = bad;
    EXPECT_FALSE(UsbPlug(other.ops(), other.context(), options, &path, &error)) << bad;
  }
  // An empty path takes the first free root port: 1-1 is taken, so 1-2.
  options.path = "";
  ASSERT_TRUE(UsbPlug(other.ops(), other.context(), options, &path, &error)) << error;
  EXPECT_EQ(path, "1-2") << "the first free root port";
  options.path = "1-5";
  // The null backend answers every control request with "not responding".
  EXPECT_FALSE(UsbPlug(NullBackend(), nullptr, options, &path, &error)) << "the null backend answers nothing";
  EXPECT_EQ(error, "the device descriptor cannot be read");
  EXPECT_TRUE(UsbUnplug("1-2"));
  // The device at 1-2 is already gone, so a second unplug fails.
  EXPECT_FALSE(UsbUnplug("1-2"));
}

}  // namespace
