// bidiremove: started without arguments; exit code 0 when the removal ran
// to the end, 5 when the user cancelled or a check stopped it.
#include "install/uninst/uninst.h"
#include "platform/resourceset.h"
#include "platform/winmain.h"

QZ_DECLARE_RESOURCE_SET(bidiremove)

namespace {

int WinMain(platform::HINSTANCE instance, platform::HINSTANCE, char*, int) {
  uninst::Run run;
  run.instance = instance;
  return uninst::UninstallDriver(run, uninst::kDriverFile, uninst::kMonitorName) ? 0 : 5;
}

}  // namespace

QZ_WINMAIN("bidiremove", qzdata::bidiremove_table, qzdata::bidiremove_count, WinMain)
