// qzroot windows, post and end-session: the root's top-level windows, a
// message posted to them, the end of a session.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/windowcore.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

int Windows() {
  for (const auto& w : ListTopLevelWindows()) {
    std::printf("%s %u %s %s\n", FormatHwnd(w.hwnd).c_str(), w.processId, Quote(w.className).c_str(),
                Quote(w.title).c_str());
  }
  return 0;
}

int Post(const Args& args, const Usage& usage) {
  size_t at = 0;
  HWND target = nullptr;
  bool find = false;
  if (!args.empty() && args[0] == "broadcast") {
    target = HWND_BROADCAST;
    at = 1;
  } else if (!args.empty() && args[0] == "--find") {
    if (args.size() < 3) return usage.Bad("--find takes CLASS TITLE", "post");
    find = true;
    at = 3;
  } else if (!args.empty() && ParseHwnd(args[0], &target)) {
    at = 1;
  } else {
    return usage.Bad(args.empty() ? std::string("post needs a target: HWND, broadcast or --find CLASS TITLE")
                                  : "not a window: " + args[0] + " (an HWND in hex, broadcast or --find CLASS TITLE)",
                     "post");
  }
  if (args.size() <= at) return usage.Bad("post needs a MESSAGE", "post");
  if (args.size() > at + 3) return usage.Bad("post takes at most MESSAGE WPARAM LPARAM after the target", "post");
  uint64_t numbers[3] = {0, 0, 0};
  for (size_t i = at; i < args.size(); ++i) {
    if (!Number(args[i], &numbers[i - at])) return usage.Bad("not a number: " + args[i], "post");
  }
  if (numbers[0] > 0xFFFFFFFFu) return usage.Bad("not a message number: " + args[at], "post");
  if (find) {
    target = FindWindowA(args[1].c_str(), args[2].c_str());
    if (target == nullptr) {
      std::fprintf(stderr, "qzroot: no window of class \"%s\" with the title \"%s\"\n", args[1].c_str(),
                   args[2].c_str());
      return 1;
    }
  }
  if (!PostMessageA(target, static_cast<UINT>(numbers[0]), static_cast<WPARAM>(numbers[1]),
                    static_cast<LPARAM>(numbers[2]))) {
    std::fprintf(stderr, "qzroot: the post failed: %s\n", ErrorWords(GetLastError()).c_str());
    return 1;
  }
  return 0;
}

// As Windows ends a session: every top-level window is asked whether it
// may end, then told whether the session ends; when all agreed their
// processes are ended. The answers are waited for on the real clock, as
// every wait on another process is: under a scaled clock the platform's
// 5 s for a sent message's answer would be a fraction of a second, which
// a busy window goes past.
int EndSession() {
  setenv("QZ_TIME_SCALE", "1", 1);
  hooks::UseEnvironmentClock();
  auto windows = ListTopLevelWindows();
  bool all = true;
  for (const auto& w : windows) {
    LRESULT answer = SendMessageA(w.hwnd, WM_QUERYENDSESSION, 0, 0);
    std::printf("%s %s answers %ld\n", FormatHwnd(w.hwnd).c_str(), Quote(w.title).c_str(), static_cast<long>(answer));
    all = all && answer != 0;
  }
  for (const auto& w : windows) SendMessageA(w.hwnd, WM_ENDSESSION, all ? 1 : 0, 0);
  if (all) {
    for (const auto& w : windows) {
      if (w.processId != static_cast<uint32_t>(getpid())) kill(static_cast<pid_t>(w.processId), SIGTERM);
    }
  }
  std::printf("session %s\n", all ? "ended" : "goes on");
  return 0;
}

}  // namespace qzroot
