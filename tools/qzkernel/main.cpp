// qzkernel: the kernel host of a system root (tools/qzkernel/host.h); its
// options are the help text below. Prints "ready" once it serves, and ends (exit 0, printing "stopped", after
// `pool "Wdm " left N` when drivers leaked pool blocks) on a stop request
// (`qzroot kernel stop`) or SIGTERM/SIGINT, like a power-off; a root that
// does not exist, a second host for the root, or a refused runtime folder,
// ends it with 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/cli.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "tools/qzkernel/host.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}

constexpr char kUsage[] = "usage: qzkernel [--usb=sim|null] [--log FILE]\n";

std::string HelpText() {
  return std::string(
             "qzkernel: the kernel host of a system root, one per root: the kernel layer with its USB bus,\n"
             "the Configuration Manager and the virtual-device loader, serving the devices its drivers\n"
             "name to every process of the root. It is started like booting the machine (qzroot kernel\n"
             "start starts it in the background), prints \"ready\" once it serves, and ends with exit 0 on\n"
             "qzroot kernel stop, SIGTERM or SIGINT, like a power-off; a second host for the same root ends\n"
             "with 1.\n\n") +
         kUsage +
         "       qzkernel --help | --version\n\n"
         "  --usb=sim   one USB bus whose devices are simulated printers (the default)\n"
         "  --usb=null  no USB devices\n"
         "  --log FILE  also appends the bus traffic log to FILE (default: kept in memory only)\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample:\n"
         "  QZ_ROOT=$PWD/myroot build/release/tools/qzkernel --log myroot/bus.log\n";
}

int Bad(const std::string& why) { return common::cli::UsageError("qzkernel", why, kUsage); }

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzkernel", HelpText(), &answered)) return answered;
  qzkernel::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--usb=sim") {
      options.simulatedBus = true;
    } else if (a == "--usb=null") {
      options.simulatedBus = false;
    } else if (a == "--log") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Bad("--log needs a FILE");
      options.logFile = argv[++i];
    } else if (a.rfind("--usb", 0) == 0) {
      return Bad("--usb takes sim or null (--usb=sim), not " + a);
    } else {
      return Bad("unknown option " + a);
    }
  }
  if (common::cli::NoRootAt("qzkernel", platform::RootDirectory())) return 1;
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qzkernel::KernelHost host;
  std::string error;
  if (!host.Start(options, &error)) {
    std::fprintf(stderr, "qzkernel: %s\n", error.c_str());
    return 1;
  }
  // A signal asks for the stop as a stop request does.
  std::thread watcher([&host] {
    platform::PollOnClock(g_signalPipe[0], POLLIN, platform::INFINITE);
    host.RequestStop();
  });
  std::printf("ready\n");
  std::fflush(stdout);
  host.Wait();
  OnSignal(0);  // ends the watcher
  watcher.join();
  host.Stop();
  if (host.PoolLeftAtStop() != 0) std::printf("pool \"Wdm \" left %ld\n", host.PoolLeftAtStop());
  std::printf("stopped\n");
  return 0;
}
