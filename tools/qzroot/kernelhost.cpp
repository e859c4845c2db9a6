/*
 * Runs the root's kernel host as a detached child process and talks to it through the devhost
 * endpoint named qzkernel::kHostName. KernelStart forks and execs the host program, then polls
 * HostAlive until the endpoint answers or the child dies. CallKernel sends one request of a kind
 * and code and reads back a status and text. KernelStop sends the stop request and polls until the
 * endpoint is gone. Kernel maps each command-line verb to one of these paths, and whether a host
 * is alive is always judged by the endpoint, never by the process.
 */
#include "tools/qzroot/kernelhost.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/root.h"
#include "platform/sync.h"
#include "tools/qzkernel/control.h"
#include "tools/qzroot/commands.h"

namespace qzroot {

using namespace platform;

namespace {

// The kernel host's program: beside this one in the build.
std::string KernelHostProgram() {
  // A non-empty QZ_KERNEL_HOST overrides the program path; an empty value counts as unset.
  if (const char* given = std::getenv("QZ_KERNEL_HOST"); given != nullptr && *given != '\0') return given;
  char self[PATH_MAX];
  // readlink writes no terminating NUL, so one byte is kept free for the NUL set below. On failure
  // the bare name qzkernel is returned.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "qzkernel";
  self[n] = '\0';
  std::string dir(self);
  // The program's own folder plus /qzkernel; for example /opt/b/qzroot gives /opt/b/qzkernel.
  return dir.substr(0, dir.rfind('/')) + "/qzkernel";
}

int KernelStart(const Args& args, const Usage& usage) {
  std::vector<std::string> hostArgs;
  // Only the two --usb forms are accepted, and each one is passed to the host in the given order.
  // No arguments at all leaves the choice to the host.
  for (const auto& a : args) {
    if (a != "--usb=sim" && a != "--usb=null") {
      return usage.Bad("kernel start takes only --usb=sim or --usb=null, not " + a, "kernel start");
    }
    hostArgs.push_back(a);
  }
  // At most one host per root: a host whose endpoint already answers is not started twice.
  if (devhost::HostAlive(qzkernel::kHostName)) {
    std::fprintf(stderr, "qzroot: a kernel host runs for this root already\n");
    return 1;
  }
  const std::string program = KernelHostProgram();
  const std::string out = RootDirectory() + "/qzkernel.out";
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The host outlives this command, like a booted machine: a session of
    // its own, its output in the root.
    setsid();
    // The child's standard input reads /dev/null, and its stdout and stderr are appended to
    // qzkernel.out in the root. If either open fails, the inherited descriptor is kept.
    int null = open("/dev/null", O_RDONLY);
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    // hostArgs is a non-const copy in the child, so data() gives the char* that execv's argv needs
    // without a cast.
    for (auto& a : hostArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Exit code 127 marks a failed exec; the parent's waitpid loop then reports the early end.
    _exit(127);
  }
  // Polls every 10 ms. The unsigned tick difference stays correct across a tick-counter wrap, and
  // 20000 ticks without the endpoint means the host never came up.
  const uint32_t start = GetTickCount();
  while (!devhost::HostAlive(qzkernel::kHostName)) {
    int status = 0;
    // WNOHANG keeps the poll from blocking; seeing the child's pid here means it exited before its
    // endpoint appeared.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "qzroot: the kernel host ended at its start (see %s)\n", out.c_str());
      return 1;
    }
    if (GetTickCount() - start > 20000) {
      std::fprintf(stderr, "qzroot: the kernel host did not come up\n");
      // A child that neither answered nor exited is killed, so a failed start leaves no stray host
      // behind.
      kill(pid, SIGKILL);
      return 1;
    }
    Sleep(10);
  }
  std::printf("kernel started %d\n", static_cast<int>(pid));
  return 0;
}

}  // namespace

// The reply is capped at 65536 bytes with a 120000 wait. A failed CallHost is always reported as a
// missing host, whatever the cause. On success the reply's status decides the exit code.
int CallKernel(uint16_t kind, uint32_t code, const std::string& input, bool print, std::string* text) {
  devhost::HostReply reply;
  common::Bytes bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  if (!devhost::CallHost(qzkernel::kHostName, kind, code, bytes, 65536, &reply, 120000)) {
    std::fprintf(stderr, "qzroot: no kernel host runs for the root %s: qzroot kernel start starts one\n",
                 RootDirectory().c_str());
    return 1;
  }
  std::string out(reply.data.begin(), reply.data.end());
  // text is filled before the status check, so callers also get the host's error text on a failing
  // status.
  if (text != nullptr) *text = out;
  if (!NtSuccess(reply.status)) {
    std::fprintf(stderr, "qzroot: the kernel host says %08x %s\n", reply.status, out.c_str());
    return 1;
  }
  // Output is printed only on success and only when print is set, written raw with no added
  // newline.
  if (print) std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int KernelStop() {
  // The stop request prints nothing. The function then waits up to 60000 ticks for the endpoint to
  // disappear, so on success the host is really gone.
  if (int rc = CallKernel(qzkernel::kStop, 0, "", false)) return rc;
  const uint32_t start = GetTickCount();
  while (devhost::HostAlive(qzkernel::kHostName)) {
    if (GetTickCount() - start > 60000) {
      std::fprintf(stderr, "qzroot: the kernel host did not stop\n");
      return 1;
    }
    Sleep(10);
  }
  std::printf("kernel stopped\n");
  return 0;
}

int Kernel(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("kernel needs start, stop, devnodes, pnp or power", "kernel");
  const std::string& verb = args[0];
  // KernelStart sees only the arguments after start.
  if (verb == "start") return KernelStart(std::vector<std::string>(args.begin() + 1, args.end()), usage);
  if (verb == "stop")
    return args.size() == 1 ? KernelStop() : usage.Bad("kernel stop takes no arguments", "kernel stop");
  if (verb == "devnodes") {
    return args.size() == 1 ? CallKernel(qzkernel::kDevnodes, 0, "")
                            : usage.Bad("kernel devnodes takes no arguments", "kernel devnodes");
  }
  if (verb == "pnp") {
    // pnp list takes no device; every other pnp verb needs exactly one DEVICE, which is sent as
    // the request's input text.
    if (args.size() == 2 && args[1] == "list") return CallKernel(qzkernel::kPnp, qzkernel::kPnpList, "");
    if (args.size() != 3) return usage.Bad("kernel pnp takes list, or stop|start|restart|remove DEVICE", "kernel pnp");
    uint32_t code;
    if (args[1] == "stop") {
      code = qzkernel::kPnpStop;
    } else if (args[1] == "start") {
      code = qzkernel::kPnpStart;
    } else if (args[1] == "restart") {
      code = qzkernel::kPnpRestart;
    } else if (args[1] == "remove") {
      code = qzkernel::kPnpRemove;
    } else {
      return usage.Bad("unknown Plug and Play verb " + args[1] + " (stop, start, restart or remove)", "kernel pnp");
    }
    return CallKernel(qzkernel::kPnp, code, args[2]);
  }
  if (verb == "power") {
    if (args.size() != 4 || (args[1] != "query" && args[1] != "set")) {
      return usage.Bad("kernel power takes query|set DEVICE STATE", "kernel power");
    }
    // The code is 1 for query and 2 for set. The input is DEVICE and STATE joined by a newline,
    // e.g. "usb1\nD3".
    return CallKernel(qzkernel::kPower, args[1] == "query" ? 1 : 2, args[2] + "\n" + args[3]);
  }
  return usage.Bad("unknown kernel command " + verb, "kernel");
}

}  // namespace qzroot
