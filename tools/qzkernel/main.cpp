// qzkernel: the kernel host of a system root (tools/qzkernel/host.h).
//
//   qzkernel [--usb=sim|null] [--log FILE]
//
// Prints "ready" once it serves, and ends (exit 0, printing "stopped", after
// `pool "Wdm " left N` when drivers leaked pool blocks) on a stop request
// (`qzroot kernel stop`) or SIGTERM/SIGINT, like a power-off; a second host
// for the root, or a refused runtime folder, ends it with 1.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tools/qzkernel/host.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}

int Usage() {
  std::fprintf(stderr, "usage: qzkernel [--usb=sim|null] [--log FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qzkernel::HostOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--usb=sim") {
      options.simulatedBus = true;
    } else if (a == "--usb=null") {
      options.simulatedBus = false;
    } else if (a == "--usb=libusb") {
      std::fprintf(stderr, "qzkernel: this build has no libusb backend\n");
      return 1;
    } else if (a == "--log" && i + 1 < argc) {
      options.logFile = argv[++i];
    } else {
      return Usage();
    }
  }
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
