// A kernel per test: a scratch root, KernelStart and KernelStop, and the
// checks every kernel test ends with (no "Wdm " pool, no IRP, no device
// object, no open file left). The toy driver is installed on request and
// bound to a device instance through an Enum key and a driver node.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/kernel/iomanager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/tests/testdevice.h"
#include "platform/kernel/tests/toypass.h"
#include "testsupport/root.h"

namespace kerneltest {

inline constexpr platform::kernel::ULONG kWdmTag = platform::kernel::PoolTag("Wdm ");

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // TOYPASS.SYS in the system directory, bound to `deviceId` ("USB\VID_..\inst")
  // through driver node "USB\<node>".
  void InstallToy(const std::string& deviceId, const std::string& node = "0000");
  // Plugs `device` at `path` ("1-1" unless given); returns the path.
  std::string Plug(TestDevice& device, const std::string& path = "1-1", const std::string& instance = "");
  // Opens a name through the I/O manager; null on failure (the status in *status).
  platform::kernel::IoFile* Open(const std::string& name, platform::kernel::NTSTATUS* status = nullptr);

  std::unique_ptr<testsupport::TempRoot> root_;
};

// A REGEDIT4 text applied to the registry (a test failure when malformed).
void ImportRegistry(const std::string& text);
// TOYPASS.SYS in `systemDirectory`, bound to `deviceId` ("USB\VID_..\inst")
// through driver node "USB\<node>" of the current root's registry.
void InstallToyDriver(const std::string& systemDirectory, const std::string& deviceId,
                      const std::string& node = "0000");

}  // namespace kerneltest
