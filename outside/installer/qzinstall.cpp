// qzinstall, what the package's printer installer leaves on a machine and
// asks of the running programs. Subcommands:
//   quit   posts the registered message "QZINST_QUITREQUEST" to prnroster's
//          tray window (found by its class and title), the installer's
//          request that it end. Exit status 0 when posted, 1 when there is
//          no such window or the post failed.
#include <cstdio>
#include <string>

#include "platform/atom.h"
#include "platform/root.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  using namespace platform;
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command != "quit" || argc != 2) {
    std::fprintf(stderr, "usage: qzinstall quit\n");
    return 2;
  }
  const UINT message = RegisterWindowMessageA("QZINST_QUITREQUEST");
  HWND tray = FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Printer Monitor US");
  if (message == 0 || tray == nullptr) {
    std::fprintf(stderr, "qzinstall: prnroster is not running\n");
    return 1;
  }
  if (!PostMessageA(tray, message, 0, 0)) {
    std::fprintf(stderr, "qzinstall: the quit request could not be posted\n");
    return 1;
  }
  std::printf("quit request posted\n");
  return 0;
}
