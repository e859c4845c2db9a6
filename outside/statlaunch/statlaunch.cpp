// STATLAUNCH.EXE, the log-on launcher that the Startup shortcut of the
// status programs names (a stand-in; nothing starts it at a real log-in).
//
//   STATLAUNCH.EXE ExecSM;<shortcut name>;
//
// It starts INKWATCH.EXE from the system directory once for each
// remembered request ("ResParams", "ResParams2" ... "ResParams25" of the
// options key, in that order), waiting up to 5 s after the first for
// inkwatch's window so that the later ones are handed to it, and starts
// PRNROSTER.EXE "ICON" when "StartUpLST" is 1. Exit code 0 after the
// starts, 2 for another command line.
#include <string>
#include <vector>

#include "common/cli.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/windowcore.h"
#include "platform/winmain.h"
#include "status/shared/locate.h"
#include "status/shared/regpaths.h"
#include "status/shared/settings.h"

namespace {

using namespace platform;

bool Start(const std::string& line) { return qzstatus::StartProgram(line, "statlaunch"); }

void WaitForInkwatchWindow() {
  for (int i = 0; i < 50; ++i) {
    if (FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Status Monitor US") != nullptr) return;
    Sleep(100);
  }
}

constexpr char kUsage[] = "usage: STATLAUNCH.EXE ExecSM;NAME;\n";

constexpr char kHelp[] =
    "STATLAUNCH.EXE: the log-on launcher that the status programs' Startup shortcut names (a stand-in;\n"
    "nothing starts it at a log-in here). It starts INKWATCH.EXE from the system directory once for\n"
    "each remembered request (\"ResParams\", \"ResParams2\" ... \"ResParams25\" of the status programs'\n"
    "options key, in that order), waiting up to 5 s after the first for inkwatch's window so that the\n"
    "later ones are handed to it, and PRNROSTER.EXE ICON when \"StartUpLST\" is 1.\n\n"
    "usage: STATLAUNCH.EXE ExecSM;NAME;\n"
    "       STATLAUNCH.EXE --help | --version\n\n"
    "  ExecSM;NAME;  the shortcut's command line; NAME is the shortcut's name\n\n"
    "Exit 0 after the starts, 2 for another command line.\n\n";

int LaunchMain(HINSTANCE, HINSTANCE, char* commandLine, int) {
  std::string line = commandLine != nullptr ? commandLine : "";
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  if (line == "--help" || line == "-h" || line == "--version") {
    std::string help = std::string(kHelp) + std::string(common::cli::kRootHelp) +
                       "\nExample:\n  qzroot run STATLAUNCH.EXE \" ExecSM;QZ Status;\"\n";
    char program[] = "STATLAUNCH.EXE";
    char* argv[] = {program, line.data(), nullptr};
    int answered = 0;
    common::cli::AnswerHelpOrVersion(2, argv, "STATLAUNCH.EXE", help, &answered);
    return answered;
  }
  const std::string keyword = std::string(qzstatus::kLauncherKeyword) + ";";
  if (line.compare(0, keyword.size(), keyword) != 0) {
    return common::cli::UsageError("STATLAUNCH.EXE", "the command line is ExecSM;NAME;, not \"" + line + "\"", kUsage);
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, qzstatus::regpath::kOptions, 0, KEY_READ, &key) != 0) return 0;
  bool first = true;
  for (int n = 1; n <= qzstatus::kMaxResParams; ++n) {
    const std::string name = n == 1 ? std::string("ResParams") : "ResParams" + std::to_string(n);
    char value[1024] = {0};
    uint32_t type = 0, size = sizeof value - 1;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(value), &size) != 0 ||
        type != REG_SZ) {
      continue;
    }
    if (Start(qzstatus::SystemFilePath("INKWATCH.EXE") + " " + value) && first) {
      WaitForInkwatchWindow();
      first = false;
    }
  }
  uint32_t roster = 0, type = 0, size = sizeof roster;
  if (RegQueryValueExA(key, "StartUpLST", nullptr, &type, reinterpret_cast<uint8_t*>(&roster), &size) == 0 &&
      type == REG_DWORD && roster == 1) {
    Start(qzstatus::SystemFilePath("PRNROSTER.EXE") + " ICON");
  }
  RegCloseKey(key);
  return 0;
}

}  // namespace

QZ_WINMAIN("STATLAUNCH.EXE", nullptr, 0, LaunchMain)
