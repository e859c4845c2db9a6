// The device face in a process that holds a kernel: the face table on the
// toy driver over the simulated "qz" printer, opened directly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "outside/printersim/tests/capture.h"
#include "outside/printersim/usb/usbprinter.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/usb/bus.h"
#include "tools/qzkernel/tests/facecases.h"

namespace {

// Reads the whole profile file into one string through stream iterators; a file that cannot be
// opened gives an empty string, which ParseProfile then has to reject.
std::string ShippedProfile(const std::string& name) {
  std::ifstream in(std::string(QZ_PROFILE_DIR) + "/" + name + ".profile");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Face : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    printersim::PrinterProfile profile;
    std::string error;
    ASSERT_TRUE(printersim::ParseProfile(ShippedProfile("qz"), &profile, &error)) << error;
    char id[64];
    // The hardware id carries the build's vendor id as four uppercase hex digits with product
    // 0001, and the toy is installed for exactly this id before the printer is plugged.
    std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_0001\\1&1USB&ROOT_HUB", QZ_USB_VENDOR_ID);
    InstallToy(id);
    printer_ = std::make_unique<printersim::UsbPrinter>("1-1", profile, log_.log());
    platform::usb::UsbPlugOptions options;
    options.path = "1-1";
    std::string path;
    ASSERT_TRUE(platform::usb::UsbPlug(printer_->ops(), printer_->context(), options, &path, &error)) << error;
  }
  // The kernel is torn down first, while the printer whose ops and context were handed to the bus
  // still exists.
  void TearDown() override {
    KernelTest::TearDown();
    printer_.reset();
  }

  // Declared before printer_, so it is destroyed after the printer that was built with log_.log().
  printersim::CapturedLog log_;
  std::unique_ptr<printersim::UsbPrinter> printer_;
};

TEST_F(Face, TheTableInTheKernelsOwnProcess) {
  platform::HANDLE h = platform::CreateFileA("\\\\.\\TOY1", platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                             nullptr, platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE) << platform::GetLastError();
  facecases::RunTable(h);
  // Nothing is left pending in the printer once the table's deadline-bound read has run.
  EXPECT_EQ(printer_->kept(), 0u) << "the timed-out read was cancelled in the driver";
  EXPECT_TRUE(log_.Logged("1-1 cancel 4")) << "the read handed down fourth";
  platform::CloseHandle(h);
  // Closing the one handle leaves the kernel with no open file.
  EXPECT_EQ(platform::kernel::hooks::OpenFiles(), 0);
}

}  // namespace
