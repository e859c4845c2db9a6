/*
 * Gives every kernel test a fresh temporary root and a started kernel. On teardown it stops the
 * kernel, checks that the pool, IRP, device-object, open-file and loaded-driver counts have all
 * gone back to empty, and only then deletes the root. The helpers install the toy driver as a
 * symlink plus two registry keys, plug a test USB device, and open names through the I/O manager.
 */
#include "platform/kernel/tests/fixture.h"

#include <unistd.h>

#include "platform/registry.h"
#include "platform/usb/bus.h"

namespace kerneltest {

using namespace platform::kernel;

void ImportRegistry(const std::string& text) {
  std::string error;
  // The REGEDIT4 header is prepended, so callers pass only the sections. A parse error reaches the
  // failure message.
  ASSERT_EQ(platform::RegImportText("REGEDIT4\n" + text, false, &error), 0) << error;
}

void KernelTest::SetUp() {
  root_ = std::make_unique<testsupport::TempRoot>("kernel");
  ASSERT_TRUE(KernelStart());
}

void KernelTest::TearDown() {
  // The kernel is stopped before the counters are read, so each count must reach zero through the
  // shutdown itself.
  KernelStop();
  platform::usb::UsbSetControlCompletionOnThread(false);
  EXPECT_EQ(platform::kernel::hooks::PoolLiveBlocks(kWdmTag), 0) << "\"Wdm \" pool left";
  EXPECT_EQ(platform::kernel::hooks::LiveIrps(), 0);
  EXPECT_EQ(platform::kernel::hooks::LiveDeviceObjects(), 0);
  EXPECT_EQ(platform::kernel::hooks::OpenFiles(), 0);
  EXPECT_TRUE(platform::kernel::hooks::LoadedDrivers().empty());
  // The root is released last, after every check that may still touch the kernel's state.
  root_.reset();
}

void KernelTest::InstallToy(const std::string& deviceId, const std::string& node) {
  InstallToyDriver(root_->SystemDirectory(), deviceId, node);
}

void InstallToyDriver(const std::string& systemDirectory, const std::string& deviceId, const std::string& node) {
  std::string target = systemDirectory + "/TOYPASS.SYS";
  // Any earlier link in the same root is removed first, so that symlink doesn't fail on an
  // existing file. The unlink result is ignored when there is none.
  unlink(target.c_str());
  ASSERT_EQ(symlink(QZ_TOYPASS_PATH, target.c_str()), 0);
  std::string escaped;
  // Each backslash is doubled for the REGEDIT4 string syntax. For example, node "0000" gives
  // USB\\0000 in the imported text.
  for (char c : "USB\\" + node) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  ImportRegistry("[HKEY_LOCAL_MACHINE\\Enum\\" + deviceId + "]\n\"Driver\"=\"" + escaped +
                 "\"\n[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\" + node +
                 "]\n\"NTMPDriver\"=\"TOYPASS.SYS\"\n");
}

std::string KernelTest::Plug(TestDevice& device, const std::string& path, const std::string& instance) {
  platform::usb::UsbPlugOptions options;
  options.path = path;
  options.instance = instance;
  std::string plugged;
  std::string error;
  EXPECT_TRUE(platform::usb::UsbPlug(device.ops(), device.context(), options, &plugged, &error)) << error;
  return plugged;
}

IoFile* KernelTest::Open(const std::string& name, NTSTATUS* status) {
  IoFile* file = nullptr;
  NTSTATUS s = IoOpenFile(name, &file);
  if (status != nullptr) *status = s;
  // Callers get null on any failure status, whatever IoOpenFile left in file.
  return NT_SUCCESS(s) ? file : nullptr;
}

}  // namespace kerneltest
