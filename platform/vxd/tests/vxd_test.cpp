// The virtual-device loader: loads with and without init, refusals, unloads
// by name and number, the request and control records, files in use, and
// `qzroot vxd` through a control endpoint that serves the loader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/devhost.h"
#include "platform/files.h"
#include "platform/vxd/vxd.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform::vxd;
namespace fs = std::filesystem;

// Reads a whole file as bytes; DebugLog compares the debugger log exactly through it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Vxd : public ::testing::Test {
 protected:
  // Each test starts with LPT.VXD copied into the root's system directory and with no devices or
  // records from earlier tests.
  void SetUp() override {
    Install(QZ_LPT_VXD, "LPT.VXD");
    hooks::ResetVxdLoader();
  }
  // Resetting again closes every device, so no test leaves a module open on its file.
  void TearDown() override { hooks::ResetVxdLoader(); }
  void Install(const char* built, const char* name) {
    fs::copy_file(built, root_.SystemDirectory() + "/" + name, fs::copy_options::overwrite_existing);
  }
  std::string DebugLog() const { return Slurp(root_.path() + "/debug.log"); }
  testsupport::TempRoot root_{"vxd"};
};

TEST_F(Vxd, LoadsWithInitAndUnloadsByName) {
  const VXD_DDB* ddb = nullptr;
  VxdHandle handle = 0;
  // The lower-case name finds LPT.VXD, and the flag makes the loader send the init message whose
  // line the test then expects in the debug log.
  ASSERT_EQ(VXDLDR_LoadDevice("lpt.vxd", VXDLDR_INIT_DEVICE, &ddb, &handle), 0u) << "found ignoring case";
  ASSERT_NE(ddb, nullptr);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(DeviceName(*ddb), "LPT");
  EXPECT_EQ(DebugLog(), "LPT: dynamic init\n");
  auto loaded = ListLoadedVxds();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].name, "LPT");
  EXPECT_EQ(loaded[0].file, "lpt.vxd");
  EXPECT_EQ(loaded[0].handle, handle);
  // While loaded, the file is marked in use, so deleting it fails.
  EXPECT_FALSE(platform::DeleteFileA("C:\\WINDOWS\\SYSTEM\\LPT.VXD")) << "a loaded VxD's file is in use";

  // A second load of the same name fails before any init, which is why only two control messages
  // are recorded below.
  EXPECT_EQ(VXDLDR_LoadDevice("LPT.VXD", VXDLDR_INIT_DEVICE, nullptr, nullptr), VXDLDR_ERR_DUPLICATE_DEVICE);
  EXPECT_EQ(VXDLDR_UnloadDevice(-1, " lpt "), 0u) << "by name: blanks trimmed, case ignored";
  EXPECT_EQ(DebugLog(), "LPT: dynamic init\nLPT: dynamic exit\n");
  EXPECT_TRUE(ListLoadedVxds().empty());
  // The device is gone, so the same name now selects nothing.
  EXPECT_EQ(VXDLDR_UnloadDevice(-1, "LPT"), VXDLDR_ERR_NO_SUCH_DEVICE);

  using K = VxdRequest::Kind;
  const auto requests = hooks::VxdRequests();
  ASSERT_EQ(requests.size(), 4u);
  // Requests are recorded in answer order; flags 1 is VXDLDR_INIT_DEVICE and device number 0 is
  // LPT's requested number.
  EXPECT_TRUE(requests[0].kind == K::Load && requests[0].name == "lpt.vxd" && requests[0].flags == 1 &&
              requests[0].deviceNumber == 0 && requests[0].result == 0);
  EXPECT_TRUE(requests[1].kind == K::Load && requests[1].result == VXDLDR_ERR_DUPLICATE_DEVICE);
  EXPECT_TRUE(requests[2].kind == K::Unload && requests[2].name == " lpt " && requests[2].deviceNumber == -1 &&
              requests[2].result == 0);
  EXPECT_TRUE(requests[3].kind == K::Unload && requests[3].result == VXDLDR_ERR_NO_SUCH_DEVICE);
  const auto controls = hooks::VxdControls();
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_TRUE(controls[0].device == "LPT" && controls[0].message == SYS_DYNAMIC_DEVICE_INIT && controls[0].success);
  EXPECT_TRUE(controls[1].device == "LPT" && controls[1].message == SYS_DYNAMIC_DEVICE_EXIT && controls[1].success);
  EXPECT_TRUE(platform::DeleteFileA("C:\\WINDOWS\\SYSTEM\\LPT.VXD")) << "free once unloaded";
}

TEST_F(Vxd, LoadsWithoutInitAndUnloadsByNumber) {
  Install(QZ_TESTVXD_STUCK, "STUCK.VXD");
  Install(QZ_TESTVXD_REFUSE, "REFUSE.VXD");
  ASSERT_EQ(VXDLDR_LoadDevice("STUCK.VXD", 0, nullptr, nullptr), 0u);
  // Without VXDLDR_INIT_DEVICE no control message is sent.
  EXPECT_TRUE(hooks::VxdControls().empty()) << "no init without the flag";
  // 0x7F01 is REFUSE's number, but REFUSE is only installed, not loaded.
  EXPECT_EQ(VXDLDR_UnloadDevice(0x7F01, nullptr), VXDLDR_ERR_NO_SUCH_DEVICE) << "another number";
  // 0x7F02 is STUCK's number; its control procedure answers 0 to the exit, so the unload fails.
  EXPECT_EQ(VXDLDR_UnloadDevice(0x7F02, nullptr), VXDLDR_ERR_DEVICE_UNLOADABLE) << "its exit fails";
  EXPECT_EQ(ListLoadedVxds().size(), 1u) << "and it stays";
  EXPECT_EQ(VXDLDR_LoadDevice("LPT.VXD", 0, nullptr, nullptr), 0u);
  // LPT asks for number 0, UNDEFINED_DEVICE_ID, which the unload never matches.
  EXPECT_EQ(VXDLDR_UnloadDevice(UNDEFINED_DEVICE_ID, nullptr), VXDLDR_ERR_NO_SUCH_DEVICE)
      << "number 0 selects nothing, though LPT has it";
  EXPECT_EQ(ListLoadedVxds().size(), 2u);
  CloseAllVxds();
  EXPECT_TRUE(ListLoadedVxds().empty());
  // The one record is STUCK's failed exit; CloseAllVxds adds none.
  EXPECT_EQ(hooks::VxdControls().size(), 1u) << "closing at power-off sends nothing";
}

TEST_F(Vxd, RefusesFilesThatAreNoDevicesAndDevicesThatRefuse) {
  Install(QZ_TESTVXD_REFUSE, "REFUSE.VXD");
  Install(QZ_TESTVXD_TWO, "TWO.VXD");
  Install(QZ_TESTVXD_NONE, "NONE.VXD");
  // Set to a non-null block and handle 7 so that each case shows the loader clearing both outputs.
  const VXD_DDB* ddb = reinterpret_cast<const VXD_DDB*>(1);
  VxdHandle handle = 7;
  struct Case {
    const char* file;
    uint32_t error;
  };
  // The parent-relative name is not found in the system directory; TWO.VXD exports two blocks,
  // NONE.VXD none, and REFUSE.VXD answers 0 to its init.
  for (const Case& c : {Case{"MISSING.VXD", VXDLDR_ERR_FILE_OPEN_ERROR},
                        Case{"..\\LPT.VXD", VXDLDR_ERR_FILE_OPEN_ERROR}, Case{"TWO.VXD", VXDLDR_ERR_BAD_DEVICE_FILE},
                        Case{"NONE.VXD", VXDLDR_ERR_BAD_DEVICE_FILE}, Case{"REFUSE.VXD", VXDLDR_ERR_DEVICE_REFUSED}}) {
    EXPECT_EQ(VXDLDR_LoadDevice(c.file, VXDLDR_INIT_DEVICE, &ddb, &handle), c.error) << c.file;
    EXPECT_EQ(ddb, nullptr);
    EXPECT_EQ(handle, 0u);
  }
  EXPECT_TRUE(ListLoadedVxds().empty());
  EXPECT_TRUE(platform::DeleteFileA("C:\\WINDOWS\\SYSTEM\\REFUSE.VXD")) << "a refused device is closed again";
  const auto controls = hooks::VxdControls();
  // Only REFUSE.VXD got as far as a control message, and it failed.
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_FALSE(controls[0].success);
}

// A control endpoint under the kernel host's name that serves only the
// loader's kinds, as the kernel host does.
class LoaderHost {
 public:
  // Serves the loader on the endpoint named qzkernel from this process, so the qzroot child
  // reaches this process's loader and debug log.
  LoaderHost() : host_("qzkernel") {
    ok_ = host_.ServeControl([](const platform::devhost::RequestPtr& r) {
      // Kinds the loader does not serve are completed with a non-zero status and no data.
      if (!ServeVxdControl(r)) r->Complete(0xC0000010u, 0);
    });
  }
  bool ok() const { return ok_; }

 private:
  platform::devhost::DeviceHost host_;
  // Whether ServeControl succeeded; the test asserts it before running qzroot.
  bool ok_ = false;
};

struct CommandResult {
  int code;
  std::vector<std::string> lines;
};

// Runs qzroot with the given arguments and QZ_TIME_SCALE set to 0.1, collects each output line
// until the child's output ends, then waits for its exit code.
CommandResult Qzroot(const std::vector<std::string>& args) {
  testsupport::Child c(QZROOT_PATH, args, {{"QZ_TIME_SCALE", "0.1"}});
  CommandResult r;
  std::string line;
  while (c.ReadLine(&line)) r.lines.push_back(line);
  r.code = c.Wait();
  return r;
}

TEST_F(Vxd, QzrootSpeaksToTheKernelHostsLoader) {
  // Before any host exists the command exits with code 1.
  CommandResult none = Qzroot({"vxd", "list"});
  EXPECT_EQ(none.code, 1) << "no kernel host";
  LoaderHost host;
  ASSERT_TRUE(host.ok());
  CommandResult r = Qzroot({"vxd", "load", "lpt.vxd"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].rfind("loaded lpt.vxd as LPT device 0x0000 handle ", 0), 0u) << r.lines[0];
  // The handle is the last word of the load line, and the listing must show the same one.
  const std::string number = r.lines[0].substr(r.lines[0].rfind(' ') + 1);
  r = Qzroot({"vxd", "list"});
  EXPECT_EQ(r.lines, std::vector<std::string>{"LPT lpt.vxd device 0x0000 handle " + number});
  // NONE.VXD is not installed in this test, so the load fails with error 3,
  // VXDLDR_ERR_FILE_OPEN_ERROR.
  r = Qzroot({"vxd", "load", "NONE.VXD"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines, std::vector<std::string>{"refused NONE.VXD: error 3 (no such file, or it cannot be loaded)"});
  r = Qzroot({"vxd", "unload", "LPT"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lines, std::vector<std::string>{"unloaded LPT"});
  // 0x7f01 names no loaded device, giving error 8, VXDLDR_ERR_NO_SUCH_DEVICE.
  r = Qzroot({"vxd", "unload", "--number", "0x7f01"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines, std::vector<std::string>{"refused 0x7f01: error 8 (no such device loaded)"});
  // The load and unload ran in this process's loader, so LPT's init and exit appear in the test's
  // own debug log.
  EXPECT_EQ(DebugLog(), "LPT: dynamic init\nLPT: dynamic exit\n");
  // With nothing loaded the listing prints no lines.
  EXPECT_EQ(Qzroot({"vxd", "list"}).lines, std::vector<std::string>{});
}

}  // namespace
