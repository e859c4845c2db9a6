// parload loaded by the virtual-device loader in a root of the test's own:
// its block, its init with "LPT.VXD" present and missing, its exit with and
// without a prior init, the exact debug strings and the loader's record of
// what parload asked of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/root.h"
#include "usbport/vxd/parload.h"

namespace {

using namespace platform::vxd;
namespace fs = std::filesystem;
using Kind = VxdRequest::Kind;

constexpr char kInit[] = "VOROVUZ: Dynamic Init\n\r";
constexpr char kExit[] = "VOROVUZ: Dynamic Exit\n\r";
constexpr char kLptInit[] = "LPT: dynamic init\n";
constexpr char kLptExit[] = "LPT: dynamic exit\n";

class Parload : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(QZ_PARLOAD_VXD, root_.SystemDirectory() + "/PARLOAD.VXD");
    // Reset before and after each test, so the exact request counts below cover only this test's
    // calls.
    hooks::ResetVxdLoader();
  }
  void TearDown() override { hooks::ResetVxdLoader(); }
  void InstallLpt() { fs::copy_file(QZ_LPT_VXD, root_.SystemDirectory() + "/LPT.VXD"); }
  std::string DebugLog() const {
    // Binary mode keeps the "\n\r" endings byte for byte, so the log compares exactly with the
    // strings above.
    std::ifstream in(root_.path() + "/debug.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testsupport::TempRoot root_{"parload"};
};

TEST_F(Parload, ItsBlockCarriesTheNameNumberAndControlProcedure) {
  const VXD_DDB* ddb = nullptr;
  InstallLpt();
  // Flags 0 loads parload without its dynamic init, so nothing is logged and LPT is not loaded by
  // this call.
  ASSERT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", 0, &ddb, nullptr), 0u);
  ASSERT_NE(ddb, nullptr) << "found as the one _DDB export";
  EXPECT_EQ(ddb->next, nullptr);
  EXPECT_EQ(ddb->sdkVersion, 0x0400);
  EXPECT_EQ(ddb->requestedDeviceNumber, 0x1602);
  EXPECT_EQ(ddb->majorVersion, 1);
  EXPECT_EQ(ddb->minorVersion, 0);
  EXPECT_EQ(ddb->flags, 0);
  EXPECT_EQ(std::string(ddb->name, 8), "VOROVUZ ");
  // The block's UNDEFINED_INIT_ORDER is expected to read as this value.
  EXPECT_EQ(ddb->initOrder, 0x80000000u);
  ASSERT_NE(ddb->controlProc, nullptr);
  EXPECT_EQ(ddb->v86ApiProc, nullptr);
  EXPECT_EQ(ddb->pmApiProc, nullptr);
  EXPECT_EQ(ddb->serviceTable, nullptr);
  EXPECT_EQ(ddb->serviceCount, 0u);
  // These values are expected to take the control procedure's default branch, which returns 1 and
  // writes nothing.
  for (uint32_t message : {0u, 0x05u, 0x1Au, 0x1Du, 0xFFFFu}) {
    EXPECT_EQ(ddb->controlProc(message), 1) << "any other message succeeds: " << message;
  }
  EXPECT_EQ(DebugLog(), "") << "and does nothing";
}

TEST_F(Parload, InitLoadsTheParallelPortDeviceAndExitUnloadsIt) {
  InstallLpt();
  ASSERT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), 0u);
  auto loaded = ListLoadedVxds();
  // parload appears first and LPT second, the one its init brought in.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].name, "VOROVUZ");
  EXPECT_EQ(loaded[1].name, "LPT");
  EXPECT_EQ(DebugLog(), std::string(kInit) + kLptInit);

  ASSERT_EQ(VXDLDR_UnloadDevice(-1, "VOROVUZ"), 0u);
  EXPECT_TRUE(ListLoadedVxds().empty());
  // parload logs its exit text before it asks for LPT's unload, so kExit comes before kLptExit.
  EXPECT_EQ(DebugLog(), std::string(kInit) + kLptInit + kExit + kLptExit);

  const auto r = hooks::VxdRequests();
  ASSERT_EQ(r.size(), 4u);
  // A request is recorded when it is answered: parload's own load ends last.
  EXPECT_TRUE(r[0].kind == Kind::Load && r[0].name == "Lpt.vxd" && r[0].flags == VXDLDR_INIT_DEVICE && r[0].result == 0)
      << "parload asks for Lpt.vxd with the init flag";
  EXPECT_TRUE(r[1].kind == Kind::Load && r[1].name == "PARLOAD.VXD" && r[1].result == 0);
  EXPECT_TRUE(r[2].kind == Kind::Unload && r[2].name == "LPT" && r[2].deviceNumber == -1 && r[2].result == 0)
      << "and unloads it by name";
  EXPECT_TRUE(r[3].kind == Kind::Unload && r[3].name == "VOROVUZ" && r[3].result == 0);

  // Loaded again, it loads the device again.
  ASSERT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), 0u);
  EXPECT_EQ(ListLoadedVxds().size(), 2u);
}

TEST_F(Parload, WithoutTheParallelPortDeviceItsInitFailsAndItIsNotLoaded) {
  // With LPT.VXD missing, the nested load fails, OnDynamicInit returns 0, and the loader refuses
  // parload as a whole.
  EXPECT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), VXDLDR_ERR_DEVICE_REFUSED);
  EXPECT_TRUE(ListLoadedVxds().empty());
  EXPECT_EQ(DebugLog(), kInit);
  const auto r = hooks::VxdRequests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].kind == Kind::Load && r[0].name == "Lpt.vxd" && r[0].result == VXDLDR_ERR_FILE_OPEN_ERROR);
  EXPECT_TRUE(r[1].kind == Kind::Load && r[1].name == "PARLOAD.VXD" && r[1].result == VXDLDR_ERR_DEVICE_REFUSED);
}

TEST_F(Parload, ExitWithoutASuccessfulInitUnloadsNothing) {
  InstallLpt();
  // Loaded without its init, then unloaded: its kept values are 0.
  ASSERT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", 0, nullptr, nullptr), 0u);
  ASSERT_EQ(VXDLDR_LoadDevice("LPT.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), 0u) << "loaded by someone else";
  // This unloads by 0x1602, the block's requested device number. The exit runs and logs, but
  // because its kept block is still null, LPT is left loaded.
  ASSERT_EQ(VXDLDR_UnloadDevice(0x1602, nullptr), 0u) << "the exit always succeeds";
  auto loaded = ListLoadedVxds();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].name, "LPT") << "parload did not load it, so it leaves it";
  EXPECT_EQ(DebugLog(), std::string(kLptInit) + kExit);
  const auto r = hooks::VxdRequests();
  // The three requests are parload's load, LPT's load and parload's unload by number.
  ASSERT_EQ(r.size(), 3u) << "no unload request of parload's own";
  EXPECT_EQ(r[2].deviceNumber, 0x1602);
}

TEST_F(Parload, AFailedUnloadOfTheDeviceDoesNotFailTheExit) {
  InstallLpt();
  ASSERT_EQ(VXDLDR_LoadDevice("PARLOAD.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), 0u);
  // parload's kept block and handle are still set, so its exit still asks for LPT and gets
  // no-such-device. The exit returns 1 anyway.
  ASSERT_EQ(VXDLDR_UnloadDevice(-1, "LPT"), 0u) << "someone unloads LPT first";
  ASSERT_EQ(VXDLDR_UnloadDevice(-1, "VOROVUZ"), 0u);
  const auto r = hooks::VxdRequests();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_TRUE(r[3].kind == Kind::Unload && r[3].name == "LPT" && r[3].result == VXDLDR_ERR_NO_SUCH_DEVICE);
  EXPECT_TRUE(r[4].kind == Kind::Unload && r[4].name == "VOROVUZ" && r[4].result == 0);
  EXPECT_TRUE(ListLoadedVxds().empty());
}

}  // namespace
