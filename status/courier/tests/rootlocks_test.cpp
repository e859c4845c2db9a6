// The root's programs keep the record locks of their registry connections
// while they load libraries that carry the platform layer and open
// connections of their own: the kernel host with usbbidi (a printer
// plugged into its bus), portcourier with the USB port monitor (a USB
// port watched, and the printer list's query of the port). After each, the
// programs still hold SQLite's locks on registry.db and registry.db-shm
// (/proc/locks), another process's connection opened and closed leaves the
// log files where they are, and the store follows the port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "status/courier/tests/outside.h"
#include "testsupport/locks.h"

namespace {

using namespace outsidetest;

class RootLogFiles : public Outside {
 protected:
  // The program holds its connection's locks, and another process's
  // connection leaves the log files in place.
  void Hold(pid_t pid, const char* program, const char* after) {
    for (const char* name : {"registry.db", "registry.db-shm"}) {
      EXPECT_TRUE(testsupport::HoldsRecordLock(pid, root_.path() + "/" + name))
          << program << " holds no lock on " << name << " after " << after;
    }
    std::string ignored;
    EXPECT_EQ(Qzroot({"reg", "export"}, &ignored), 0);
    for (const char* name : {"registry.db-wal", "registry.db-shm"}) {
      EXPECT_TRUE(std::filesystem::exists(root_.path() + "/" + name)) << name << " is gone after " << after;
    }
  }
};

TEST_F(RootLogFiles, StayWhileTheProgramsLoadTheirLibraries) {
  // The whole build's system directory, the USB package and the printer's
  // driver node.
  for (const char* file : {"PORTCOURIER.EXE", "BIDIPORT.DLL"}) {
    std::filesystem::remove(root_.SystemDirectory() + "/" + file);
  }
  ASSERT_EQ(Qzroot({"init", "--from", QZ_BUILD_ROOT}), 0);
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04X", static_cast<unsigned>(QZ_USB_VENDOR_ID));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"package"},
        std::vector<std::string>{"device", "--vid", vendor, "--pid", "0001", "--bus-path", "1-1", "--desc", "QZ"}}) {
    testsupport::Child install(QZINSTALL_PATH, args);
    std::string line;
    while (install.ReadLine(&line)) {
    }
    ASSERT_EQ(install.Wait(), 0) << args[0];
  }
  AddPrinter("P1");

  testsupport::Child kernel(QZKERNEL_PATH, {"--log", root_.path() + "/qzkernel.log"});
  std::string line;
  ASSERT_TRUE(kernel.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  const std::string profile = WriteRootFile("bus.profile",
                                            std::string("usb-vendor = 0x") + vendor +
                                                "\nusb-product = 0001\nusb-release = 0100\n"
                                                "device-id = MFG:Tolvar;CMD:QZRaster3,BSCC;MDL:M1;CLS:PRINTER;\n"
                                                "status = PID:U1;DBS:A;\nempty-read = hold\n");
  ASSERT_EQ(Qzroot({"usb", "plug", profile, "--bus-path", "1-1"}), 0);
  Hold(kernel.pid(), "the kernel host", "the plug");

  StartForInkwatch();
  const pid_t courier = static_cast<pid_t>(started_.back().dwProcessId);
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  std::string text;
  Tree t = SeenAfter("USBPRN01:", cs::kData, &text);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
  Hold(courier, "portcourier", "a USB watch");
  Hold(kernel.pid(), "the kernel host", "a USB watch");
  // The printer list's query of a USB port refreshes the monitor's ports.
  auto request = Request("P1", "M1", wf::kAllowUsb, "SSR=PID,DBS;");
  ASSERT_TRUE(Roster(qzstatus::roster::kUp));
  HANDLE lst = Listen(qzstatus::kComToLst);
  ASSERT_TRUE(Roster(qzstatus::roster::kQueryStatus, "D1", "USBPRN01:", &request));
  EXPECT_NE(NextMessage(lst).first, 0);
  Hold(courier, "portcourier", "a query of the printer list");
  // The store still follows the port: a value changed on the printer.
  ASSERT_EQ(Qzroot({"usb", "unplug", "1-1"}), 0);
  t = SeenAfter("USBPRN01:", cs::kOpenFailed);
  EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "0") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
  ASSERT_TRUE(Roster(qzstatus::roster::kDown));
  Watch(qzstatus::watch::kStop, "USBPRN01:", "P1", 0);
  EXPECT_EQ(ExitCode(courier_), 0);
  EXPECT_EQ(Qzroot({"kernel", "stop"}), 0);
  EXPECT_EQ(kernel.Wait(), 0);
}

}  // namespace
