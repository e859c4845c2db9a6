// printerstatus: the status side as a user watches it. It makes a fresh
// system root, writes the demo printer into it, starts the simulated
// printer, plays inkwatch's part towards PORTCOURIER.EXE (COMtosm, " SM;",
// the ready code, a start-watch request), prints every record that comes
// back and the PrinterStatus tree, puts a fault on the printer, stops the
// watch and shows the stop command in the simulator's log and
// portcourier's end (docs/status-road.md). With
// --usbbidi the demo printer is installed with qzinstall (the package and a
// driver node for the printer on bus path 1-1), plugged into a kernel host's
// simulated bus and served by USBBIDI.SYS; portcourier then watches it
// through BIDIPORT.DLL and the driver, the unplug is the bus's, and the
// printer's log is the kernel host's bus log.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/ownfolder.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/sync.h"
#include "status/shared/codes.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"
#include "testsupport/process.h"

using namespace platform;
using testsupport::Child;

namespace {

// Every wait here is for something that must come (a program's start or
// end, a record, a log line), so each is bounded generously in real time:
// a minute, however the clock is scaled. A start, an end or a disk sync
// does not run faster with the clock, and a loaded machine can take
// seconds over one.
uint32_t RealMinuteMs() { return RealSecondsOnClock(60); }

constexpr char kUsage[] =
    "usage: printerstatus [--port USBPRN01:|LPT1:|COM3:] [--polls N] [--fault none|unplug|busy|silent]\n"
    "                     [--keep-root DIR]\n"
    "       printerstatus --usbbidi [--polls N] [--fault none|unplug] [--keep-root DIR]\n";

constexpr char kAbout[] =
    "printerstatus: the status side as a user watches it. It makes a fresh system root, writes the demo\n"
    "printer into it on a port served by the simulated printer (qzprinter), starts PORTCOURIER.EXE as\n"
    "inkwatch would and asks it to watch the printer, prints every status record that comes back and the\n"
    "PrinterStatus tree of the registry, puts a fault on the printer and prints what it gives, then stops\n"
    "the watch and shows the stop command in the printer's log and portcourier's end.\n\n";

constexpr char kDetails[] =
    "       printerstatus --help | --version\n\n"
    "  --port PORT      the demo printer's port: USBPRN01: (default), LPT1: or COM3:\n"
    "  --polls N        the status records printed before the fault, 1 to 100 (default 3)\n"
    "  --fault FAULT    what then happens to the printer: unplug (default), busy (its opens are refused),\n"
    "                   silent (it answers no status command) or none\n"
    "  --keep-root DIR  the root is DIR, kept afterwards: a folder that does not exist or is empty, or one\n"
    "                   that printerstatus made earlier (it marks it), which is made anew; anything else\n"
    "                   is refused and left as it is. Without it, a new folder $TMPDIR/printerstatus-XXXXXX\n"
    "                   (TMPDIR default /tmp), removed at the end. QZ_ROOT is not used.\n"
    "  --usbbidi        the printer on a kernel host's simulated USB bus instead, installed with qzinstall\n"
    "                   and served by USBBIDI.SYS; portcourier reaches it through BIDIPORT.DLL (port\n"
    "                   USBPRN01: only; fault unplug or none)\n\n"
    "The programs run on the platform clock scaled by QZ_TIME_SCALE (default here 0.1: ten times faster).\n"
    "Exit 0 when the road ran, 1 when a step failed or the --keep-root folder is refused, 2 for a command\n"
    "line that cannot be read. SIGINT (Ctrl+C), SIGTERM or SIGHUP ends every program the run started and\n"
    "removes the scratch root; the exit code is then 128 + the signal.\n\n"
    "Example:\n"
    "  build/release/tools/printerstatus --port LPT1: --polls 2 --fault busy\n";

int Bad(const std::string& why) { return common::cli::UsageError("printerstatus", why, kUsage); }

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// "key = value" lines; "#" starts a comment line.
std::map<std::string, std::string> ReadSettings(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

// Waits (bounded) until `file` holds a line containing `needle` after the
// first `skip` lines; that line.
bool WaitForLine(const std::string& file, const std::string& needle, size_t skip, std::string* found, uint32_t ms) {
  const uint32_t start = GetTickCount();
  for (;;) {
    std::string text;
    if (ReadText(file, &text)) {
      std::istringstream in(text);
      std::string line;
      for (size_t n = 0; std::getline(in, line); ++n) {
        if (n >= skip && line.find(needle) != std::string::npos) {
          *found = line;
          return true;
        }
      }
    }
    if (static_cast<uint32_t>(GetTickCount() - start) >= ms) return false;
    Sleep(50);
  }
}

size_t LineCount(const std::string& file) {
  std::string text;
  if (!ReadText(file, &text)) return 0;
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// The next record on the slot, waiting at most `ms`; empty when none came.
std::vector<uint8_t> NextRecord(HANDLE slot, uint32_t ms) {
  SetMailslotInfo(slot, ms);
  std::vector<uint8_t> buffer(qzstatus::kMaxSlotMessage);
  uint32_t read = 0;
  if (!ReadFile(slot, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) return {};
  buffer.resize(read);
  return buffer;
}

uint16_t RecordCode(const std::vector<uint8_t>& record) {
  auto m = qzstatus::ParseSlotMessage(record);
  return m ? m->code : 0;
}

void PrintRecord(const char* what, const std::vector<uint8_t>& record) {
  std::printf("%s: %s\n", what, qzstatus::DescribeRecord(qzstatus::kComToSm, record).c_str());
}

// `qzprinter ctl set PORT KEY=VALUE...`; true when it succeeded.
bool Control(const std::string& device, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"ctl", "set", device};
  args.insert(args.end(), keys.begin(), keys.end());
  Child ctl(QZPRINTER_PATH, args, {}, "/dev/null");
  return ctl.started() && ctl.Wait(RealMinuteMs()) == 0;
}

bool SendWatch(uint16_t command, const std::string& driver, const std::string& port,
               const qzstatus::WatchRequest* request) {
  std::vector<uint8_t> block;
  if (request != nullptr) block = qzstatus::BuildWatchRequest(*request);
  std::vector<uint8_t> record;
  return qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, command, driver, port, block, &record) &&
         qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record);
}

// The simulator's device name for a port: the port less its ":".
std::string DeviceName(const std::string& port) { return port.substr(0, port.find(':')); }

struct Options {
  std::string port = "USBPRN01:";
  int polls = 3;
  std::string fault = "unplug";
  std::string keepRoot;
  bool usbbidi = false;
  std::string scratch;  // the root without --keep-root, made by the supervisor
};

// qzroot or qzinstall with `args`, its output shown; true when it ended
// with 0.
bool RunTool(const char* path, const std::vector<std::string>& args, const std::string& outFile) {
  Child tool(path, args, {}, outFile);
  const bool ok = tool.started() && tool.Wait(RealMinuteMs()) == 0;
  std::string text;
  if (ReadText(outFile, &text)) std::printf("%s", text.c_str());
  return ok;
}

// The bus profile of the demo printer: the shipped "qz" printer's bus keys
// with the demo's device ID and status reply.
std::string BusProfile(const std::string& demoProfile) {
  std::string qz;
  if (!ReadText(std::string(QZ_PROFILE_DIR) + "/qz.profile", &qz)) return "";
  std::istringstream in(qz);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("device-id", 0) == 0 || line.rfind("status", 0) == 0) continue;
    out += line + "\n";
  }
  return out + demoProfile;
}

int Run(const Options& o) {
  // A kept root is taken before anything else is done: a folder the user
  // did not give over to this tool is left exactly as it is.
  if (!o.keepRoot.empty()) {
    std::string why;
    if (!common::TakeOwnFolder("printerstatus", o.keepRoot, &why)) {
      std::fprintf(stderr, "printerstatus: --keep-root: %s\n", why.c_str());
      return 1;
    }
  }
  const std::string data = QZ_PRINTERSTATUS_DATA;
  std::string regText, profileText, watchText;
  if (!ReadText(data + "/demo.reg", &regText) || !ReadText(data + "/demo.profile", &profileText) ||
      !ReadText(data + "/demo.watch", &watchText)) {
    std::fprintf(stderr, "printerstatus: the demo data in %s cannot be read\n", data.c_str());
    return 1;
  }
  auto watch = ReadSettings(watchText);
  const std::string printer = watch["printer " + o.port];
  if (printer.empty()) {
    std::fprintf(stderr, "printerstatus: the demo has no printer on %s\n", o.port.c_str());
    return 2;
  }

  // 1. A fresh root with the build's system directory and the demo printer:
  // the supervisor's scratch folder (it removes it however the run ends),
  // or the kept one.
  std::string root = o.keepRoot.empty() ? o.scratch : o.keepRoot;
  root = std::filesystem::absolute(root).string();
  setenv("QZ_ROOT", root.c_str(), 1);
  // The run keeps its logic on a faster clock unless one is chosen.
  if (getenv("QZ_TIME_SCALE") == nullptr) setenv("QZ_TIME_SCALE", "0.1", 1);
  hooks::UseEnvironmentClock();
  std::printf("root %s (clock scale %s)\n", root.c_str(), getenv("QZ_TIME_SCALE"));
  {
    Child init(QZROOT_PATH, {"init", "--from", QZ_BUILD_ROOT}, {}, "/dev/null");
    if (!init.started() || init.Wait(RealMinuteMs()) != 0) {
      std::fprintf(stderr, "printerstatus: qzroot init failed\n");
      return 1;
    }
  }
  std::string error;
  if (RegImportText(regText, false, &error) != 0) {
    std::fprintf(stderr, "printerstatus: demo.reg: %s\n", error.c_str());
    return 1;
  }
  std::printf("printer \"%s\" on %s, driver \"%s\"\n", printer.c_str(), o.port.c_str(), watch["driver"].c_str());

  // The simulated printer, serving the port; or, with usbbidi, the
  // package and the printer's driver node, the kernel host and the printer
  // on its bus.
  const std::string logFile = root + (o.usbbidi ? "/qzkernel.log" : "/qzprinter.log");
  const std::string profileFile = root + "/demo.profile";
  const std::string tool = root + "/tool.out";
  std::unique_ptr<Child> sim;
  std::unique_ptr<Child> kernel;
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04X", static_cast<unsigned>(QZ_USB_VENDOR_ID));
  if (o.usbbidi) {
    std::ofstream(profileFile) << BusProfile(profileText);
    if (!RunTool(QZINSTALL_PATH, {"package"}, tool) ||
        !RunTool(QZINSTALL_PATH,
                 {"device", "--vid", vendor, "--pid", "0001", "--bus-path", "1-1", "--desc", "QZ Demo 100"}, tool)) {
      std::fprintf(stderr, "printerstatus: qzinstall failed\n");
      return 1;
    }
    kernel = std::make_unique<Child>(QZKERNEL_PATH, std::vector<std::string>{"--log", logFile}, Child::Environment{},
                                     root + "/qzkernel.out");
    std::string ready;
    if (!kernel->started() || !WaitForLine(root + "/qzkernel.out", "ready", 0, &ready, RealMinuteMs())) {
      std::fprintf(stderr, "printerstatus: the kernel host did not start\n");
      return 1;
    }
    std::printf("the kernel host runs\n");
    if (!RunTool(QZROOT_PATH, {"usb", "plug", profileFile, "--bus-path", "1-1"}, tool)) {
      std::fprintf(stderr, "printerstatus: the printer cannot be plugged\n");
      return 1;
    }
    std::printf("usbbidi serves %s\n", DeviceName(o.port).c_str());
  } else {
    std::ofstream(profileFile) << profileText;
    sim = std::make_unique<Child>(QZPRINTER_PATH,
                                  std::vector<std::string>{"--log", logFile, DeviceName(o.port) + "=" + profileFile},
                                  Child::Environment{}, root + "/qzprinter.out");
    std::string ready;
    if (!sim->started() || !WaitForLine(root + "/qzprinter.out", "ready", 0, &ready, RealMinuteMs())) {
      std::fprintf(stderr, "printerstatus: the simulated printer did not start\n");
      return 1;
    }
    std::printf("qzprinter serves %s\n", DeviceName(o.port).c_str());
  }

  // 2. inkwatch's part: its reply slot, portcourier started, the ready code.
  HANDLE reply = CreateMailslotA(qzstatus::kComToSm, 0, 0, nullptr);
  if (reply == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "printerstatus: cannot create COMtosm\n");
    return 1;
  }
  std::string line = "C:\\WINDOWS\\SYSTEM\\PORTCOURIER.EXE SM;";
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  PROCESS_INFORMATION courier{};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &si, &courier)) {
    std::fprintf(stderr, "printerstatus: PORTCOURIER.EXE cannot be started (%u)\n", GetLastError());
    return 1;
  }
  std::printf("started PORTCOURIER.EXE \" SM;\"\n");
  int result = 0;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "printerstatus: %s\n", what);
    result = 1;
  };
  std::vector<uint8_t> record = NextRecord(reply, RealMinuteMs());
  if (record.empty()) {
    fail("no ready code from portcourier");
  } else {
    PrintRecord("ready", record);
    qzstatus::WatchRequest request;
    request.interval = static_cast<uint32_t>(std::strtoul(watch["interval"].c_str(), nullptr, 0));
    request.flags = static_cast<uint32_t>(std::strtoul(watch["flags"].c_str(), nullptr, 0));
    request.printer = printer;
    request.model = watch["model"];
    request.command = qzstatus::BuildStatusCommand(watch["command"]);
    if (!SendWatch(qzstatus::watch::kStart, watch["driver"], o.port, &request)) fail("the watch request was not taken");
    std::printf("sent: %s\n",
                qzstatus::DescribeRecord(qzstatus::kSmToCom,
                                         [&] {
                                           std::vector<uint8_t> r;
                                           qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul,
                                                                      qzstatus::watch::kStart, watch["driver"], o.port,
                                                                      qzstatus::BuildWatchRequest(request), &r);
                                           return r;
                                         }())
                    .c_str());
    // 3. The polls, each record decoded; then the store.
    for (int i = 1; result == 0 && i <= o.polls; ++i) {
      record = NextRecord(reply, RealMinuteMs());
      if (record.empty()) {
        fail("no record from the watch");
        break;
      }
      PrintRecord(("poll " + std::to_string(i)).c_str(), record);
    }
    std::string tree;
    if (RegExportText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus",
                      &tree) == 0) {
      std::printf("the PrinterStatus tree:\n%s", tree.c_str());
    }
    // The fault, and the code it gives. A silent printer answers no status
    // command; portcourier keeps the data it holds until the watch starts
    // again (inkwatch's WATCH_RESTART), which makes it ask anew.
    if (result == 0 && o.fault != "none") {
      const std::vector<std::string> keys = o.fault == "unplug" ? std::vector<std::string>{"unplugged=1"}
                                            : o.fault == "busy" ? std::vector<std::string>{"refuse-open=100000"}
                                                                : std::vector<std::string>{"silent=1"};
      if (o.usbbidi) {
        if (!RunTool(QZROOT_PATH, {"usb", "unplug", "1-1"}, tool)) fail("qzroot usb unplug failed");
        std::printf("fault unplug: qzroot usb unplug 1-1\n");
      } else {
        if (!Control(DeviceName(o.port), keys)) fail("qzprinter ctl failed");
        std::printf("fault %s: qzprinter ctl set %s %s\n", o.fault.c_str(), DeviceName(o.port).c_str(),
                    keys[0].c_str());
      }
      if (o.fault == "silent") {
        if (!SendWatch(qzstatus::watch::kRestart, watch["driver"], o.port, &request)) fail("the restart was not taken");
        std::printf("sent: WATCH_RESTART for %s\n", o.port.c_str());
      }
      for (int i = 0; result == 0 && i < 20; ++i) {
        record = NextRecord(reply, RealMinuteMs());
        if (record.empty()) {
          fail("no record after the fault");
          break;
        }
        if (RecordCode(record) != qzstatus::courier::kData) {
          PrintRecord("the fault gives", record);
          break;
        }
      }
      // The printer back to normal, so that the stop command reaches it.
      const std::vector<std::string> clear = o.fault == "unplug" ? std::vector<std::string>{"unplugged=0"}
                                             : o.fault == "busy" ? std::vector<std::string>{"refuse-open=0"}
                                                                 : std::vector<std::string>{"silent=0"};
      if (o.usbbidi) {
        // Plugged again into the same bus path: the same port name.
        if (!RunTool(QZROOT_PATH, {"usb", "plug", profileFile, "--bus-path", "1-1"}, tool))
          fail("qzroot usb plug failed");
        std::printf("fault cleared: qzroot usb plug demo.profile --bus-path 1-1\n");
      } else {
        if (!Control(DeviceName(o.port), clear)) fail("qzprinter ctl failed");
        std::printf("fault cleared: qzprinter ctl set %s %s\n", DeviceName(o.port).c_str(), clear[0].c_str());
      }
    }
    // 4. The stop: the stop command in the printer's log, and the end.
    const size_t logged = LineCount(logFile);
    if (!SendWatch(qzstatus::watch::kStop, watch["driver"], o.port, nullptr)) fail("the stop request was not taken");
    std::printf("sent: WATCH_STOP for %s\n", o.port.c_str());
    std::string stopLine;
    if (WaitForLine(logFile, " stop-command ", logged, &stopLine, RealMinuteMs())) {
      std::printf("the printer's log: %s\n", stopLine.c_str());
    } else {
      fail("no stop command in the printer's log");
    }
  }
  uint32_t code = 0;
  if (WaitForSingleObject(courier.hProcess, RealMinuteMs()) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(courier.hProcess, &code)) {
    std::printf("portcourier ended with exit code %u\n", code);
  } else {
    TerminateProcess(courier.hProcess, 1);
    WaitForSingleObject(courier.hProcess, RealMinuteMs());
    fail("portcourier did not end");
  }
  CloseHandle(courier.hProcess);
  CloseHandle(courier.hThread);
  CloseHandle(reply);
  if (o.usbbidi) {
    Child stop(QZROOT_PATH, {"kernel", "stop"}, {}, "/dev/null");
    stop.Wait(RealMinuteMs());
    const int kernelCode = kernel->Wait(RealMinuteMs());
    std::printf("the kernel host ended with exit code %d\n", kernelCode);
    if (kernelCode != 0) result = 1;
  } else {
    Child stop(QZPRINTER_PATH, {"ctl", "stop"}, {}, "/dev/null");
    stop.Wait(RealMinuteMs());
    const int simCode = sim->Wait(RealMinuteMs());
    std::printf("qzprinter ended with exit code %d\n", simCode);
  }
  if (!o.keepRoot.empty()) std::printf("the root stays in %s\n", root.c_str());
  return result;
}

// ---- the supervisor ----
// The run goes in a child process that leads a process group of its own;
// this process waits for it, as the subreaper of everything the run starts.
// A SIGINT, SIGTERM or SIGHUP to this process (Ctrl+C in a terminal reaches
// it alone: the run's group is not the terminal's) ends the whole group
// with a bounded stop (SIGTERM, up to 5 s, then SIGKILL); every program of
// the run is reaped, and the scratch root goes.

void Nothing(int) {}

// Reaps what is left of the run for at most `ms` real milliseconds; true
// when nothing is left.
bool ReapAll(int ms) {
  for (int waited = 0;; waited += 20) {
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
    }
    if (reaped < 0 && errno == ECHILD) return true;
    if (waited >= ms) return false;
    struct timespec step = {0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

// Ends the run's group: `first` to every member, up to 5 s for them to go,
// then SIGKILL. The leader is waited for but not reaped before the first
// signal, so its id, which names the group, cannot have been taken anew.
void EndGroup(pid_t group, int first) {
  kill(-group, first);
  if (ReapAll(5000)) return;
  kill(-group, SIGKILL);
  ReapAll(5000);
}

int Supervise(Options o) {
  if (o.keepRoot.empty()) {
    o.scratch = common::MakeScratchFolder("printerstatus");
    if (o.scratch.empty()) {
      std::fprintf(stderr, "printerstatus: cannot make a scratch folder in $TMPDIR (default /tmp): %s\n",
                   std::strerror(errno));
      return 1;
    }
  }
  auto removeScratch = [&] {
    std::error_code e;
    if (!o.scratch.empty()) std::filesystem::remove_all(o.scratch, e);
  };
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The signals are taken from a blocked set by sigwaitinfo, so none is
  // missed between two looks; SIGCHLD tells that the run, or a program it
  // left behind, ended.
  struct sigaction nothing = {};
  nothing.sa_handler = Nothing;
  sigemptyset(&nothing.sa_mask);
  sigaction(SIGCHLD, &nothing, nullptr);
  sigset_t watched, before;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal this process was started to ignore (nohup's SIGHUP, a
    // background job's SIGINT) stays ignored, by the run too.
    struct sigaction given = {};
    if (sigaction(signal, nullptr, &given) == 0 && given.sa_handler == SIG_IGN) continue;
    sigaddset(&watched, signal);
  }
  sigprocmask(SIG_BLOCK, &watched, &before);
  std::fflush(nullptr);
  const pid_t run = fork();
  if (run < 0) {
    std::fprintf(stderr, "printerstatus: cannot start the run: %s\n", std::strerror(errno));
    removeScratch();
    return 1;
  }
  if (run == 0) {
    setpgid(0, 0);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGCHLD, &plain, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // A reader on a pipe sees each line as it comes.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::exit(Run(o));
  }
  setpgid(run, run);  // also here, so that the group exists before a signal is passed on
  int code = 1;
  for (;;) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == run) {
      code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      // Whatever of the run is still up goes with it.
      EndGroup(run, SIGKILL);
      break;
    }
    siginfo_t got = {};
    const int signal = sigwaitinfo(&watched, &got);
    if (signal < 0 || signal == SIGCHLD) continue;
    EndGroup(run, SIGTERM);
    std::fprintf(stderr, "printerstatus: ended by signal %d: every program of the run ended%s\n", signal,
                 o.scratch.empty() ? "" : ", the scratch root removed");
    code = 128 + signal;
    break;
  }
  removeScratch();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "printerstatus", std::string(kAbout) + kUsage + kDetails,
                                       &answered)) {
    return answered;
  }
  Options o;
  bool faultGiven = false, portGiven = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& key = args[i];
    if (key == "--usbbidi") {  // a flag without a value
      o.usbbidi = true;
      continue;
    }
    if (key != "--port" && key != "--polls" && key != "--fault" && key != "--keep-root") {
      return Bad("unknown option " + key);
    }
    if (i + 1 >= args.size()) return Bad(key + " needs a value");
    const std::string& value = args[++i];
    if (key == "--port") {
      if (value != "USBPRN01:" && value != "LPT1:" && value != "COM3:") {
        return Bad("--port takes USBPRN01:, LPT1: or COM3:, not " + value);
      }
      o.port = value;
      portGiven = true;
    } else if (key == "--polls") {
      uint64_t n = 0;
      if (!common::cli::ParseNumber(value, 100, &n) || n == 0) {
        return Bad("--polls takes a number from 1 to 100, not " + value);
      }
      o.polls = static_cast<int>(n);
    } else if (key == "--fault") {
      if (value != "none" && value != "unplug" && value != "busy" && value != "silent") {
        return Bad("--fault takes none, unplug, busy or silent, not " + value);
      }
      o.fault = value;
      faultGiven = true;
    } else {
      if (value.empty()) return Bad("--keep-root needs a folder");
      o.keepRoot = value;
    }
  }
  if (o.usbbidi && portGiven && o.port != "USBPRN01:") return Bad("--usbbidi watches USBPRN01: only, not " + o.port);
  if (o.usbbidi && faultGiven && o.fault != "none" && o.fault != "unplug") {
    return Bad("--usbbidi takes --fault none or unplug, not " + o.fault);
  }
  return Supervise(o);
}
