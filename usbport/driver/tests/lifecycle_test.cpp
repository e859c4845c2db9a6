// The driver's life with a printer: arrival, start, refusal, stop, removal,
// surprise removal while open and the printer's return, power, unload.
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "platform/memory.h"
#include "platform/usb/bus.h"
#include "usbport/driver/tests/fixture.h"

namespace usbbiditest {
namespace {

using namespace platform::kernel;
using kerneltest::TestDevice;

class Lifecycle : public DriverTest {};

uint32_t DeviceCount(DriverTest*, Answer a) {
  EXPECT_EQ(a.status, STATUS_SUCCESS);
  EXPECT_EQ(a.count, 4u);
  return static_cast<uint32_t>(a.out[0] | a.out[1] << 8 | a.out[2] << 16 | a.out[3] << 24);
}

TEST_F(Lifecycle, ArrivalNamesTheDeviceAfterThePortAndStartsIt) {
  TestDevice& printer = NewDevice();
  Bind(DeviceId(kOurs, kProduct, 1), "0000", "USBPRN01");
  // The value is imported before the plug, so the start finds 0x10 already there and must keep it
  // while setting bit 0.
  kerneltest::ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + DeviceId(kOurs, kProduct, 1) +
                             "]\n\"BrelStatus\"=dword:00000010\n");
  Plug(printer, Path(1));
  PnpStackInfo info = Stack(kOurs, kProduct, 1);
  EXPECT_EQ(info.state, PnpState::Started);
  ASSERT_FALSE(info.objects.empty());
  EXPECT_NE(info.objects[0].find("\\Device\\USBPRN01"), std::string::npos) << info.objects[0];
  EXPECT_EQ(IoResolveLink("USBPRN01"), "\\Device\\USBPRN01");
  // Bit 0 set, the other bits kept.
  EXPECT_EQ(EnumDword(DeviceId(kOurs, kProduct, 1), "BrelStatus"), 0x11);
  EXPECT_EQ(hooks::LoadedDrivers(), std::vector<std::string>{"USBBIDI.SYS"});
  // After the bus's own read, the start read the device descriptor (18
  // bytes), the configuration descriptor into 265 bytes, configured the
  // printer, and asked for the device ID's length (for the printer node).
  auto setups = printer.Setups();
  // Four control setups in all: index 0 is the bus's read, indexes 1 to 3 are the driver's start.
  ASSERT_EQ(setups.size(), 4u);
  EXPECT_EQ(Hex(SetupBytes(setups[1])), "8006000100001200");
  EXPECT_EQ(Hex(SetupBytes(setups[2])), "8006000200000901");
  EXPECT_EQ(Hex(SetupBytes(setups[3])), "a100000000000200");
  EXPECT_EQ(printer.configuration(), 1);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  // The handle opened through the link reaches the started device, which reports one device.
  EXPECT_EQ(DeviceCount(this, Ioctl(file, usbbidi::IOCTL_UBD_GET_DEVICE_COUNT, {}, 4)), 1u);
  IoCloseFile(file);
}

TEST_F(Lifecycle, ArrivalWithoutFriendlyNameMakesNoDevice) {
  TestDevice& printer = NewDevice();
  Bind(DeviceId(kOurs, kProduct, 1), "0000", "");
  Plug(printer, Path(1));
  // An empty friendly name fails the add itself, so no object, no link and no BrelStatus value (-1
  // here, against 0x11 after a normal arrival) follow.
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, PnpState::AddFailed);
  EXPECT_EQ(IoResolveLink("USBPRN01"), "");
  EXPECT_EQ(EnumDword(DeviceId(kOurs, kProduct, 1), "BrelStatus"), -1);
}

TEST_F(Lifecycle, ArrivalRefusesAPortNameTooLongForTheNameBuffers) {
  // "\DosDevices\" (12) + 51 characters + NUL fill the 64 wide characters;
  // one more is refused.
  TestDevice& a = NewDevice(kOurs, 0x7001);
  TestDevice& b = NewDevice(kOurs, 0x7002);
  Bind(DeviceId(kOurs, 0x7001, 1), "0000", std::string(51, 'P'));
  // 52 characters make 12 + 52 + 1 = 65 wide characters, one past the 64; distinct product IDs,
  // paths and instance keys keep the two arrivals apart.
  Bind(DeviceId(kOurs, 0x7002, 2), "0001", std::string(52, 'Q'));
  Plug(a, Path(1));
  Plug(b, Path(2));
  EXPECT_EQ(Stack(kOurs, 0x7001, 1).state, PnpState::Started);
  EXPECT_EQ(Stack(kOurs, 0x7002, 2).state, PnpState::AddFailed);
}

TEST_F(Lifecycle, AnotherVendorsPrinterIsRefusedAtStart) {
  TestDevice& other = NewDevice(0x04B8, 0x0005);
  PlugBound(other);
  PnpStackInfo info = Stack(0x04B8, 0x0005, 1);
  // Only the vendor differs from a normal arrival, so the start's vendor check is what fails it.
  EXPECT_EQ(info.state, PnpState::StartFailed);
  EXPECT_EQ(info.lastStatus, STATUS_UNSUCCESSFUL);
  NTSTATUS status = 0;
  // The open is refused with a device error, not served by a device that never started.
  EXPECT_EQ(OpenPort("USBPRN01", &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_DATA_ERROR);
}

TEST_F(Lifecycle, AFailedDeviceDescriptorReadKeepsTheDeviceStopped) {
  TestDevice& printer = NewDevice();
  // Plugged before it is bound, so the driver's read is the one that fails.
  Plug(printer, Path(1));
  Bind(DeviceId(kOurs, kProduct, 1), "0000", "USBPRN01");
  // Armed with a count of 1, so the start just below stalls while the retry further down reads
  // normally.
  printer.FailControl(platform::usb::USBD_STATUS_STALL_PID, 1);
  EXPECT_EQ(PnpStart(DeviceId(kOurs, kProduct, 1)), STATUS_UNSUCCESSFUL);
  PnpStackInfo info = Stack(kOurs, kProduct, 1);
  EXPECT_EQ(info.state, PnpState::StartFailed);
  EXPECT_EQ(info.lastStatus, STATUS_UNSUCCESSFUL);
  NTSTATUS status = 0;
  EXPECT_EQ(OpenPort("USBPRN01", &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_DATA_ERROR);
  // A start again succeeds.
  EXPECT_EQ(PnpStart(DeviceId(kOurs, kProduct, 1)), STATUS_SUCCESS);
  IoFile* file = OpenPort("USBPRN01", &status);
  ASSERT_NE(file, nullptr);
  IoCloseFile(file);
}

TEST_F(Lifecycle, OneOpenAtATime) {
  TestDevice& printer = NewDevice();
  PlugBound(printer);
  IoFile* first = OpenPort("USBPRN01");
  ASSERT_NE(first, nullptr);
  NTSTATUS status = 0;
  // The lower-case name reaches the same device, so it is refused as busy rather than not found.
  EXPECT_EQ(OpenPort("usbprn01", &status), nullptr);
  EXPECT_EQ(status, STATUS_DEVICE_BUSY);
  IoCloseFile(first);
  // After the first close the same name opens again.
  IoFile* again = OpenPort("USBPRN01", &status);
  EXPECT_NE(again, nullptr);
  if (again != nullptr) IoCloseFile(again);
}

TEST_F(Lifecycle, SurpriseRemovalWhileOpenThenReturnUnderTheSamePortName) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  // After the unplug, both a data-returning ioctl and a no-op on the still-open handle fail with
  // the same device error.
  EXPECT_EQ(Ioctl(file, usbbidi::IOCTL_UBD_GET_DEVICE_COUNT, {}, 4).status, STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(Ioctl(file, usbbidi::IOCTL_UBD_NOP, {}, 0).status, STATUS_DEVICE_DATA_ERROR);
  // Removal leaves BrelStatus at 0.
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 0);
  // The object and its link stay while the handle is open.
  EXPECT_EQ(IoResolveLink("USBPRN01"), "\\Device\\USBPRN01");

  TestDevice& back = NewDevice();
  // The new device on the same path has the same device ID, so it comes back under the same port
  // name and the old handle works again.
  Plug(back, Path(1));
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, PnpState::Started);
  // Bit 0 is set again on the 0 the removal left.
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 1);
  EXPECT_EQ(DeviceCount(this, Ioctl(file, usbbidi::IOCTL_UBD_GET_DEVICE_COUNT, {}, 4)), 1u);
  // Scripts the device's reply to the control request behind the status ioctl; the single byte
  // comes back widened to four bytes, 18 00 00 00.
  back.Answer(0xA1, 1, 0, 0, {0x18});
  Answer a = Ioctl(file, usbbidi::IOCTL_UBD_GET_STATUS, {}, 4);
  EXPECT_EQ(a.status, STATUS_SUCCESS);
  EXPECT_EQ(Hex(a.out), "18000000");
  IoCloseFile(file);
  // Still served after the close: the printer is there.
  EXPECT_EQ(IoResolveLink("USBPRN01"), "\\Device\\USBPRN01");
}

TEST_F(Lifecycle, SurpriseRemovalWhileOpenThenCloseDeletesObjectAndLink) {
  TestDevice& printer = NewDevice();
  PlugBound(printer);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  EXPECT_EQ(IoResolveLink("USBPRN01"), "\\Device\\USBPRN01");
  // The driver stays loaded while the removed device still has an open handle.
  EXPECT_EQ(hooks::LoadedDrivers().size(), 1u);
  IoCloseFile(file);
  // Only the last close after a surprise removal deletes the link and the object, and with them
  // the driver.
  EXPECT_EQ(IoResolveLink("USBPRN01"), "");
  EXPECT_EQ(hooks::LiveDeviceObjects(), 0);
  // The driver went with its last device.
  EXPECT_TRUE(hooks::LoadedDrivers().empty());
}

TEST_F(Lifecycle, TheDriverIsUnloadedAfterItsLastDeviceAndLoadedAgain) {
  TestDevice& printer = NewDevice();
  PlugBound(printer);
  ASSERT_EQ(hooks::LoadedDrivers().size(), 1u);
  ASSERT_TRUE(platform::usb::UsbUnplug(Path(1)));
  // With no handle open, the unplug alone removes the device and unloads the driver at once.
  EXPECT_TRUE(hooks::LoadedDrivers().empty());
  EXPECT_EQ(IoResolveLink("USBPRN01"), "");
  TestDevice& again = NewDevice();
  // A fresh arrival loads the driver again and starts the device as before.
  Plug(again, Path(1));
  EXPECT_EQ(hooks::LoadedDrivers().size(), 1u);
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, PnpState::Started);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DeviceCount(this, Ioctl(file, usbbidi::IOCTL_UBD_GET_DEVICE_COUNT, {}, 4)), 1u);
  IoCloseFile(file);
}

TEST_F(Lifecycle, TwoPrintersUnderOnePortNameLeaveTheLiveOneAlone) {
  TestDevice& first = NewDevice(kOurs, 0x7001);
  TestDevice& second = NewDevice(kOurs, 0x7002);
  Bind(DeviceId(kOurs, 0x7001, 1), "0000", "USBPRN01");
  Bind(DeviceId(kOurs, 0x7002, 2), "0001", "USBPRN01");
  Plug(first, Path(1));
  Plug(second, Path(2));
  // The second arrival finds the name taken and fails its add; the first stays started and
  // reachable.
  EXPECT_EQ(Stack(kOurs, 0x7002, 2).state, PnpState::AddFailed);
  EXPECT_EQ(Stack(kOurs, 0x7001, 1).state, PnpState::Started);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DeviceCount(this, Ioctl(file, usbbidi::IOCTL_UBD_GET_DEVICE_COUNT, {}, 4)), 1u);
  IoCloseFile(file);
}

TEST_F(Lifecycle, QueryRemoveIsRefusedWhileOpenAndRemovalDeletesAClosedDevice) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  // The removal request is refused while a handle is open, and the device stays started.
  EXPECT_EQ(PnpRemove(id), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Stack(kOurs, kProduct, 1).state, PnpState::Started);
  IoCloseFile(file);
  // Once closed, removal succeeds and clears the link, BrelStatus and the loaded driver.
  EXPECT_EQ(PnpRemove(id), STATUS_SUCCESS);
  EXPECT_EQ(IoResolveLink("USBPRN01"), "");
  EXPECT_EQ(EnumDword(id, "BrelStatus"), 0);
  EXPECT_TRUE(hooks::LoadedDrivers().empty());
}

TEST_F(Lifecycle, StopUnconfiguresAndAStartConfiguresAgain) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  // The stop drops the printer to configuration 0 while the handle stays open; ioctls on it then
  // fail until a new start sets configuration 1 again.
  ASSERT_EQ(PnpStop(id), STATUS_SUCCESS);
  EXPECT_EQ(printer.configuration(), 0);
  EXPECT_EQ(Ioctl(file, usbbidi::IOCTL_UBD_NOP, {}, 0).status, STATUS_DEVICE_DATA_ERROR);
  ASSERT_EQ(PnpStart(id), STATUS_SUCCESS);
  EXPECT_EQ(printer.configuration(), 1);
  EXPECT_EQ(Ioctl(file, usbbidi::IOCTL_UBD_NOP, {}, 0).status, STATUS_SUCCESS);
  IoCloseFile(file);
}

TEST_F(Lifecycle, QueryPowerIsVetoedWhileTransfersAreOutstanding) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  usbbidi::PortDeviceExtension* x = ExtensionAt(Path(1));
  ASSERT_NE(x, nullptr);
  POWER_STATE d3;
  d3.DeviceState = PowerDeviceD3;
  EXPECT_EQ(PnpQueryPower(id, DevicePowerState, d3).status, STATUS_SUCCESS);
  // The test writes the extension's transfer count directly, with a sequentially consistent store,
  // to stand in for one transfer in flight.
  __atomic_store_n(&x->outstandingTransfers, static_cast<USHORT>(1), __ATOMIC_SEQ_CST);
  PowerResult vetoed = PnpQueryPower(id, DevicePowerState, d3);
  EXPECT_EQ(vetoed.status, STATUS_UNSUCCESSFUL);
  // Even the vetoed query sets startedNext.
  EXPECT_TRUE(vetoed.startedNext);
  // Only query-power looks at the count.
  EXPECT_EQ(PnpSetPower(id, DevicePowerState, d3).status, STATUS_SUCCESS);
  __atomic_store_n(&x->outstandingTransfers, static_cast<USHORT>(0), __ATOMIC_SEQ_CST);
  // With the count back to 0 the same query passes again.
  EXPECT_EQ(PnpQueryPower(id, DevicePowerState, d3).status, STATUS_SUCCESS);
}

TEST_F(Lifecycle, ARemovedDeviceRefusesPowerRequestsButSystemSetPower) {
  TestDevice& printer = NewDevice();
  const std::string id = DeviceId(kOurs, kProduct, 1);
  PlugBound(printer);
  IoFile* file = OpenPort("USBPRN01");
  ASSERT_NE(file, nullptr);
  usbbidi::PortDeviceExtension* x = ExtensionAt(Path(1));
  ASSERT_NE(x, nullptr);
  // Removed, as a surprise removal leaves it while open.
  usbbidi::SetFlags(x, usbbidi::kFlagRemoved);
  POWER_STATE d0;
  d0.DeviceState = PowerDeviceD0;
  POWER_STATE s1;
  s1.SystemState = PowerSystemWorking;
  EXPECT_EQ(PnpQueryPower(id, DevicePowerState, d0).status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(PnpSetPower(id, DevicePowerState, d0).status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(PnpQueryPower(id, SystemPowerState, s1).status, STATUS_UNSUCCESSFUL);
  // Of the four requests, only the system set-power passes on a removed device.
  EXPECT_EQ(PnpSetPower(id, SystemPowerState, s1).status, STATUS_SUCCESS);
  // The flag is cleared before the close, so the handle closes on a device not marked removed.
  usbbidi::ClearFlags(x, usbbidi::kFlagRemoved);
  IoCloseFile(file);
}

}  // namespace
}  // namespace usbbiditest
