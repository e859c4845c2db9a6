// portcourier at scale: N simulated printers (one qzprinter serving
// USBPRN01..NN), portcourier watching every one of them as inkwatch would,
// on the real clock. For each N it prints portcourier's CPU (from /proc)
// per poll and as a share of one core, the simulator's CPU, how many of the
// replies the printers gave came back as records, and the latency
// from a change on a printer to the record that carries it; then each
// figure as a ratio to the first run (normally N = 1).
//
// With --bus the N printers are USB printers on the kernel host's bus
// instead, each installed as the package's installer does (a driver node
// per printer, qzinstall) and served by USBBIDI.SYS, which names them
// USBPRN01..NN as they arrive; the simulator's CPU is then the kernel
// host's (the bus, the printers and the driver all run in it), and a
// change is put on a printer with `qzroot usb fault PATH status=...`.
// Up to 8 printers sit on bus 1's root ports (1-1 .. 1-8); more sit behind
// hubs (1-P.Q, then 1-P.Q.R), which the bus makes as they are needed.
//
//   courier_scale [--bus] [--ports 1,16,64,256] [--seconds S] [--interval MS] [--changes K]
//
// Defaults: 1,16,64 ports, 30 s measured per run, 2000 ms interval, 3
// changes. A run that does not come up, or that loses records, ends with 1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/ownfolder.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"
#include "testsupport/process.h"

using namespace platform;
using testsupport::Child;

namespace {

constexpr uint32_t kStartWaitMs = 60000;
const char* const kDriver = "QZ Bench Driver";
const char* const kModel = "QZ-D100";
const char* const kDeviceId = "MFG:Tolvar;CMD:QZRaster3,BSCC;MDL:QZ-D100;CLS:PRINTER;DES:QZ Bench;STA:0;";
const char* const kStatus = "PID:QZ-D100;DJS:0;DBS:READY;CIL:K54,C61,M70,Y82;DWS:0;DOC:0;DSC:0;CHD:1;SPS:0;LVR:1.02;";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitForText(const std::string& file, const std::string& needle, uint32_t ms) {
  const uint32_t start = GetTickCount();
  while (ReadAll(file).find(needle) == std::string::npos) {
    if (static_cast<uint32_t>(GetTickCount() - start) >= ms) return false;
    Sleep(20);
  }
  return true;
}

// CPU time of a process (all its threads), in seconds.
double CpuSeconds(pid_t pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream in(stat.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields after the name start with the state (field 3); utime is 14.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string PortName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "USBPRN%02d", i);
  return name;
}

std::string PrinterName(int i) { return "QZ Bench " + std::to_string(i); }

// Printer i of n on bus 1: its root ports while they suffice, else behind
// as few levels of 8-port hubs as hold n ("1-P.Q", "1-P.Q.R", ...).
std::string BusPath(int i, int n) {
  int depth = 1;
  for (long fits = 8; fits < n; fits *= 8) ++depth;
  std::vector<int> ports(static_cast<size_t>(depth));
  for (int rest = i - 1, d = depth - 1; d >= 0; --d, rest /= 8) ports[static_cast<size_t>(d)] = 1 + rest % 8;
  std::string path = "1-";
  for (size_t d = 0; d < ports.size(); ++d) {
    if (d != 0) path += '.';
    path += static_cast<char>('0' + ports[d]);
  }
  return path;
}

struct Figures {
  int ports = 0;
  double seconds = 0;
  double cpu = 0;      // portcourier's CPU seconds in the window
  double hostCpu = 0;  // qzprinter's
  long records = 0;    // CS_DATA records in the window
  long replies = 0;    // replies the printers gave in the window
  long minPerPort = 0;
  double latencyMs = 0;  // the largest change-to-record time
  double cpuPerPollMs() const { return records > 0 ? cpu * 1000.0 / static_cast<double>(records) : 0; }
  double share() const { return seconds > 0 ? 100.0 * cpu / seconds : 0; }
};

struct Options {
  bool bus = false;
  std::vector<int> ports = {1, 16, 64};
  double seconds = 30;
  uint32_t interval = 2000;
  int changes = 3;
};

bool SendStart(int i, uint32_t interval) {
  qzstatus::WatchRequest r;
  r.interval = interval;
  r.flags = 0x00480000;  // USB and infrared COM ports allowed
  r.printer = PrinterName(i);
  r.model = kModel;
  r.command = qzstatus::BuildStatusCommand("SSR=PID,DJS,DBS,CIL,DWS,DOC,DSC,CHD,SPS,OPT,LVR,HCU,MID;");
  std::vector<uint8_t> record;
  return qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, qzstatus::watch::kStart, kDriver,
                                    PortName(i) + ":", qzstatus::BuildWatchRequest(r), &record) &&
         qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record);
}

bool SendStop(int i) {
  std::vector<uint8_t> record;
  return qzstatus::BuildSlotMessage(qzstatus::SlotForm::kNoTrailingNul, qzstatus::watch::kStop, kDriver,
                                    PortName(i) + ":", {}, &record) &&
         qzstatus::WriteSlotRecord(qzstatus::kSmToCom, record);
}

struct Record {
  uint16_t code = 0;
  int port = 0;  // 1..N, 0 when not one of ours
  std::string text;
};

// The next record within `ms`; false when none came.
bool NextRecord(HANDLE slot, uint32_t ms, Record* out) {
  SetMailslotInfo(slot, ms);
  std::vector<uint8_t> buffer(qzstatus::kMaxSlotMessage);
  uint32_t read = 0;
  if (!ReadFile(slot, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr) || read == 0) return false;
  buffer.resize(read);
  auto m = qzstatus::ParseSlotMessage(buffer);
  *out = Record{};
  if (!m) return true;
  out->code = m->code;
  std::string port(m->port);
  if (port.size() > 6 && port.compare(0, 6, "USBPRN") == 0) out->port = std::atoi(port.c_str() + 6);
  out->text.assign(m->block.begin(), m->block.end());
  return true;
}

// Replies per port the printers gave between two ticks (reads that got
// bytes: one per poll once a port holds data). `ports` gives the port of
// each name the log uses (the port's own, or on the bus the bus path).
std::map<int, long> CommandsLogged(const std::string& log, uint32_t from, uint32_t to,
                                   const std::map<std::string, int>& ports) {
  std::map<int, long> counts;
  std::istringstream in(ReadAll(log));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    unsigned long tick = 0;
    std::string port, event;
    long wanted = 0, got = 0;
    if (!(f >> tick >> port >> event) || event != "read" || !(f >> wanted >> got) || got <= 0) continue;
    if (static_cast<uint32_t>(tick - from) > static_cast<uint32_t>(to - from)) continue;
    auto it = ports.find(port);
    if (it != ports.end()) ++counts[it->second];
  }
  return counts;
}

// A tool of this build run to its end, its output in `outFile`: its exit
// code, -1 when it did not end within the wait (it is then killed).
int RunTool(const std::string& path, const std::vector<std::string>& args, const std::string& outFile) {
  Child tool(path, args, {}, outFile);
  return tool.started() ? tool.Wait(kStartWaitMs) : -1;
}

// The kernel host, ended at scope exit as a power-off (`qzroot kernel
// stop`), killed only when that does not end it.
struct KernelHost {
  std::unique_ptr<Child> program;
  uint32_t stopWaitMs = kStartWaitMs;
  bool stoppedCleanly = false;
  void Stop() {
    if (!program || stoppedCleanly) return;
    const std::string none = "/dev/null";
    stoppedCleanly = RunTool(QZROOT_PATH, {"kernel", "stop"}, none) == 0 && program->Wait(stopWaitMs) == 0;
  }
  ~KernelHost() { Stop(); }
};

// The USB class key's driver node `node` ("0000"): its "FriendlyName", or
// "" while it has none.
std::string FriendlyName(const std::string& node) {
  HKEY key = nullptr;
  const std::string path = "System\\CurrentControlSet\\Services\\Class\\USB\\" + node;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char text[128] = {};
  uint32_t size = sizeof text - 1;
  uint32_t type = 0;
  const bool ok = RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<uint8_t*>(text), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_SZ;
  RegCloseKey(key);
  return ok ? std::string(text) : "";
}

// The bus printers' profile: the bench printer with a USB printer's keys
// (the build's vendor, product 0001; a bulk IN transfer waits for a reply,
// as on a real printer).
std::string BusProfile() {
  return std::string("usb-product = 0001\nusb-release = 0100\ndevice-id = ") + kDeviceId + "\nstatus = " + kStatus +
         "\nempty-read = hold\n";
}

// The package, a driver node per printer, the kernel host and the N
// printers plugged; true once usbbidi has named them USBPRN01..NN.
// `paths[port]` is then the bus path of each port, `logPorts` the port of
// each bus path.
bool StartBus(const std::string& root, int n, const std::string& log, KernelHost* kernel,
              std::vector<std::string>* paths, std::map<std::string, int>* logPorts) {
  const std::string out = root + "/tool.out";
  if (RunTool(QZINSTALL_PATH, {"package"}, out) != 0) {
    std::fprintf(stderr, "courier_scale: qzinstall package failed\n");
    return false;
  }
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04X", static_cast<unsigned>(QZ_USB_VENDOR_ID));
  std::vector<std::string> nodes(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    if (RunTool(QZINSTALL_PATH,
                {"device", "--vid", vendor, "--pid", "0001", "--bus-path", BusPath(i, n), "--desc", PrinterName(i)},
                out) != 0) {
      std::fprintf(stderr, "courier_scale: qzinstall device failed: %s\n", ReadAll(out).c_str());
      return false;
    }
    // "driver node USB\NNNN (USBPRN, Multiple) bound to ..."
    const std::string said = ReadAll(out);
    const size_t at = said.find("driver node USB\\");
    if (at == std::string::npos) return false;
    nodes[static_cast<size_t>(i)] = said.substr(at + 16, 4);
  }
  kernel->program = std::make_unique<Child>(QZKERNEL_PATH, std::vector<std::string>{"--log", log}, Child::Environment{},
                                            root + "/qzkernel.out");
  kernel->stopWaitMs = kStartWaitMs + 100u * static_cast<uint32_t>(n);
  if (kernel->program->pid() <= 0 || !WaitForText(root + "/qzkernel.out", "ready", kStartWaitMs)) {
    std::fprintf(stderr, "courier_scale: the kernel host did not start\n");
    return false;
  }
  const std::string profile = root + "/bus.profile";
  std::ofstream(profile) << BusProfile();
  for (int i = 1; i <= n; ++i) {
    if (RunTool(QZROOT_PATH, {"usb", "plug", profile, "--bus-path", BusPath(i, n)}, out) != 0) {
      std::fprintf(stderr, "courier_scale: qzroot usb plug %s failed\n", BusPath(i, n).c_str());
      return false;
    }
  }
  // usbbidi names each printer at its arrival: every name USBPRN01..NN
  // once.
  paths->assign(static_cast<size_t>(n) + 1, "");
  const uint32_t start = GetTickCount();
  for (int i = 1; i <= n; ++i) {
    std::string name;
    while ((name = FriendlyName(nodes[static_cast<size_t>(i)])).empty()) {
      if (GetTickCount() - start > kStartWaitMs + 1000u * static_cast<uint32_t>(n)) {
        std::fprintf(stderr, "courier_scale: the printer on %s got no port\n", BusPath(i, n).c_str());
        return false;
      }
      Sleep(50);
    }
    const int port = name.compare(0, 6, "USBPRN") == 0 ? std::atoi(name.c_str() + 6) : 0;
    if (port < 1 || port > n || PortName(port) != name || !(*paths)[static_cast<size_t>(port)].empty()) {
      std::fprintf(stderr, "courier_scale: the printer on %s got the port %s\n", BusPath(i, n).c_str(), name.c_str());
      return false;
    }
    (*paths)[static_cast<size_t>(port)] = BusPath(i, n);
    (*logPorts)[BusPath(i, n)] = port;
  }
  return true;
}

bool RunOne(const Options& o, int n, Figures* fig) {
  fig->ports = n;
  const std::string root = common::MakeScratchFolder("courier-scale");
  if (root.empty()) {
    std::fprintf(stderr, "courier_scale: cannot make a scratch folder in $TMPDIR (default /tmp)\n");
    return false;
  }
  setenv("QZ_ROOT", root.c_str(), 1);
  struct Cleanup {
    std::string root;
    ~Cleanup() {
      std::error_code e;
      std::filesystem::remove_all(root, e);
    }
  } cleanup{root};
  {
    Child init(QZROOT_PATH, {"init", "--from", QZ_BUILD_ROOT}, {}, "/dev/null");
    if (init.Wait(kStartWaitMs) != 0) {
      std::fprintf(stderr, "courier_scale: qzroot init failed\n");
      return false;
    }
  }
  std::string reg = "REGEDIT4\n\n";
  for (int i = 1; i <= n; ++i) {
    reg += "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\" + PrinterName(i) + "]\n";
    reg += "\"Name\"=\"" + PrinterName(i) + "\"\n\"Port\"=\"" + PortName(i) + ":\"\n";
    reg += std::string("\"Printer Driver\"=\"") + kDriver + "\"\n\"Attributes\"=dword:00000840\n\n";
    // On the bus, the port key the port monitor made when the printer was
    // installed (usbbidi's enumerator waits for it at each start).
    if (o.bus)
      reg += "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Ports\\" + PortName(i) + "]\n@=\"\"\n\n";
  }
  std::string error;
  if (RegImportText(reg, false, &error) != 0) {
    std::fprintf(stderr, "courier_scale: the printers: %s\n", error.c_str());
    return false;
  }
  // The printers: one qzprinter serving every port, or the kernel host's
  // bus with usbbidi.
  KernelHost kernel;
  std::unique_ptr<Child> sim;
  std::vector<std::string> busPaths;    // port -> bus path
  std::map<std::string, int> logPorts;  // the log's name of a printer -> port
  const std::string log = root + (o.bus ? "/qzkernel.log" : "/qzprinter.log");
  if (o.bus) {
    if (!StartBus(root, n, log, &kernel, &busPaths, &logPorts)) return false;
  } else {
    const std::string profile = root + "/bench.profile";
    std::ofstream(profile) << "device-id = " << kDeviceId << "\nstatus = " << kStatus << "\n";
    std::vector<std::string> args = {"--log", log};
    for (int i = 1; i <= n; ++i) {
      args.push_back(PortName(i) + "=" + profile);
      logPorts[PortName(i)] = i;
    }
    sim = std::make_unique<Child>(QZPRINTER_PATH, args, Child::Environment{}, root + "/qzprinter.out");
    if (!WaitForText(root + "/qzprinter.out", "ready", kStartWaitMs)) {
      std::fprintf(stderr, "courier_scale: qzprinter did not start\n");
      return false;
    }
  }
  const pid_t hostPid = o.bus ? kernel.program->pid() : sim->pid();

  HANDLE reply = CreateMailslotA(qzstatus::kComToSm, 0, 0, nullptr);
  if (reply == INVALID_HANDLE_VALUE) return false;
  std::string line = "C:\\WINDOWS\\SYSTEM\\PORTCOURIER.EXE SM;";
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  PROCESS_INFORMATION courier{};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &si, &courier)) {
    CloseHandle(reply);
    return false;
  }
  bool ok = true;
  Record r;
  if (!NextRecord(reply, kStartWaitMs, &r)) {
    std::fprintf(stderr, "courier_scale: no ready code\n");
    ok = false;
  }
  // A request that finds portcourier's queue full (it holds about ten) is
  // sent again; the records that come meanwhile are read off, or the
  // polling threads would wait on this program's full slot, and the window
  // thread, which takes a stop only once the port's cycle has ended, with
  // them.
  auto send = [&](const std::function<bool()>& once, const char* what, int port) {
    const uint32_t sendStart = GetTickCount();
    while (!once()) {
      if (GetTickCount() - sendStart >= kStartWaitMs) {
        std::fprintf(stderr, "courier_scale: the %s of %s could not be sent\n", what, PortName(port).c_str());
        return false;
      }
      for (const uint32_t drainStart = GetTickCount(); GetTickCount() - drainStart < 50 && NextRecord(reply, 10, &r);) {
      }
    }
    return true;
  };
  for (int i = 1; ok && i <= n; ++i) ok = send([&] { return SendStart(i, o.interval); }, "start", i);
  // Every port's first data record, then the measured window.
  std::vector<long> perPort(static_cast<size_t>(n) + 1, 0);
  int first = 0;
  const uint32_t setupStart = GetTickCount();
  while (ok && first < n) {
    if (!NextRecord(reply, kStartWaitMs, &r) || GetTickCount() - setupStart > 4 * kStartWaitMs) {
      std::fprintf(stderr, "courier_scale: only %d of %s answered\n", first, common::Counted(n, "port").c_str());
      ok = false;
      break;
    }
    if (r.code == qzstatus::courier::kData && r.port >= 1 && r.port <= n && perPort[r.port]++ == 0) ++first;
  }
  if (ok) {
    std::fill(perPort.begin(), perPort.end(), 0);
    const pid_t pid = static_cast<pid_t>(courier.dwProcessId);
    const double cpu0 = CpuSeconds(pid);
    const double host0 = CpuSeconds(hostPid);
    const uint32_t t0 = GetTickCount();
    const uint32_t windowMs = static_cast<uint32_t>(o.seconds * 1000);
    // Changes on printers spread over the ports, one at a time, each
    // waited for until its record came.
    int changesMade = 0;
    int pending = 0;  // the port whose change is awaited
    uint32_t changedAt = 0;
    std::string expect;
    for (;;) {
      const uint32_t now = GetTickCount();
      const uint32_t spent = now - t0;
      if (spent >= windowMs) break;
      if (pending == 0 && changesMade < o.changes &&
          spent >= windowMs * static_cast<uint32_t>(changesMade + 1) / static_cast<uint32_t>(o.changes + 2)) {
        const int port = 1 + (changesMade * 37) % n;
        expect = "DJS:" + std::to_string(changesMade + 1) + ";";
        std::string status = kStatus;
        status.replace(status.find("DJS:0;"), 6, expect);
        // On the bus the printer's profile takes the new reply on top.
        const int rc = o.bus ? RunTool(QZROOT_PATH,
                                       {"usb", "fault", busPaths[static_cast<size_t>(port)], "status=" + status},
                                       "/dev/null")
                             : RunTool(QZPRINTER_PATH, {"ctl", "set", PortName(port), "status=" + status}, "/dev/null");
        if (rc != 0) {
          std::fprintf(stderr, "courier_scale: the change on %s failed\n", PortName(port).c_str());
          ok = false;
          break;
        }
        changedAt = GetTickCount();
        pending = port;
        ++changesMade;
      }
      if (!NextRecord(reply, windowMs - spent, &r)) continue;
      if (r.code != qzstatus::courier::kData || r.port < 1 || r.port > n) continue;
      ++perPort[r.port];
      ++fig->records;
      if (pending == r.port && r.text.find(expect) != std::string::npos) {
        fig->latencyMs = std::max(fig->latencyMs, static_cast<double>(GetTickCount() - changedAt));
        pending = 0;
      }
    }
    const uint32_t t1 = GetTickCount();
    fig->cpu = CpuSeconds(pid) - cpu0;
    fig->hostCpu = CpuSeconds(hostPid) - host0;
    fig->seconds = static_cast<double>(t1 - t0) / 1000.0;
    if (pending != 0) {
      std::fprintf(stderr, "courier_scale: the change on %s never came back\n", PortName(pending).c_str());
      ok = false;
    }
    fig->minPerPort = *std::min_element(perPort.begin() + 1, perPort.end());
    // A record is in flight at each edge of the window per port at most.
    auto logged = CommandsLogged(log, t0, t1, logPorts);
    for (int i = 1; i <= n; ++i) {
      const long c = logged.count(i) != 0 ? logged[i] : 0;
      fig->replies += c;
      if (perPort[i] + 1 < c) {
        std::fprintf(stderr, "courier_scale: %s: %s, %s\n", PortName(i).c_str(),
                     common::Counted(static_cast<uint64_t>(c), "reply", "replies").c_str(),
                     common::Counted(static_cast<uint64_t>(perPort[i]), "record").c_str());
        ok = false;
      }
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (!send([&] { return SendStop(i); }, "stop", i)) ok = false;
  }
  // The stops make it end by itself a second after the last one; records
  // still coming are read off meanwhile. The window thread stops one watch
  // after the other (each thread ends with its stop command): a second
  // each at most is allowed.
  const uint32_t stopStart = GetTickCount();
  const uint32_t stopWaitMs = kStartWaitMs + 1000u * static_cast<uint32_t>(n);
  while (WaitForSingleObject(courier.hProcess, 0) != WAIT_OBJECT_0 && GetTickCount() - stopStart < stopWaitMs) {
    NextRecord(reply, 50, &r);
  }
  if (WaitForSingleObject(courier.hProcess, 0) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "courier_scale: portcourier did not end\n");
    TerminateProcess(courier.hProcess, 1);
    WaitForSingleObject(courier.hProcess, kStartWaitMs);
    ok = false;
  }
  CloseHandle(courier.hProcess);
  CloseHandle(courier.hThread);
  CloseHandle(reply);
  if (o.bus) {
    kernel.Stop();
    if (!kernel.stoppedCleanly) {
      std::fprintf(stderr, "courier_scale: the kernel host did not stop\n");
      ok = false;
    }
  } else {
    RunTool(QZPRINTER_PATH, {"ctl", "stop"}, "/dev/null");
    sim->Wait(kStartWaitMs);
  }
  return ok;
}

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    uint64_t v = 0;
    if (!common::cli::ParseNumber(item, 999, &v) || v < 1) return {};
    out.push_back(static_cast<int>(v));
  }
  return out;
}

constexpr const char* kUsage =
    "usage: courier_scale [--bus] [--ports 1,16,64,256] [--seconds S] [--interval MS] [--changes K]\n";

constexpr const char* kHelp =
    "courier_scale: portcourier watching N printers at once, on the real clock. For\n"
    "each N it makes a fresh root, one qzprinter serving USBPRN01..NN (or, with\n"
    "--bus, N USB printers on the kernel host's bus, served by usbbidi), starts\n"
    "PORTCOURIER.EXE as inkwatch does and asks for a watch of every port; then it\n"
    "prints portcourier's CPU per poll and as a share of a core, the host's CPU,\n"
    "the records received against the replies the printers gave, and the longest\n"
    "time from a change on a printer to the record that carries it. Each run makes\n"
    "its own system root (its QZ_ROOT is a new folder $TMPDIR/courier-scale-XXXXXX,\n"
    "TMPDIR default /tmp, removed at the end).\n"
    "\n"
    "usage: courier_scale [--bus] [--ports 1,16,64,256] [--seconds S] [--interval MS] [--changes K]\n"
    "\n"
    "Options:\n"
    "  --bus            USB printers on the kernel host's simulated bus (default: qzprinter)\n"
    "  --ports LIST     the printer counts, one run each, 1 to 999 (default 1,16,64)\n"
    "  --seconds S      the measured window of each run, in seconds (default 30)\n"
    "  --interval MS    the watch requests' poll interval in ms, 1 or more (default 2000)\n"
    "  --changes K      status changes put on printers in each window, 0 or more (default 3)\n"
    "  --help           this text\n"
    "  --version        the package version\n"
    "\n"
    "Exit 0 when every run came up and every reply arrived as a record, 1\n"
    "otherwise, 2 for a bad command line.\n"
    "\n"
    "Example:\n"
    "  build/release/bench/courier_scale --bus --ports 1,16 --seconds 10\n";

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "courier_scale", kHelp, &exitCode)) return exitCode;
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--bus") {
      o.bus = true;
      continue;
    }
    if (key != "--ports" && key != "--seconds" && key != "--interval" && key != "--changes") {
      return common::cli::UsageError("courier_scale", "unknown option " + key, kUsage);
    }
    if (i + 1 >= argc) return common::cli::UsageError("courier_scale", key + " needs a value", kUsage);
    const std::string value = argv[++i];
    uint64_t v = 0;
    if (key == "--ports") {
      o.ports = ParseList(value);
      if (o.ports.empty()) {
        return common::cli::UsageError("courier_scale",
                                       "--ports takes counts from 1 to 999 separated by commas, not " + value, kUsage);
      }
    } else if (key == "--seconds") {
      char* end = nullptr;
      o.seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(o.seconds > 0) || o.seconds > 86400) {
        return common::cli::UsageError("courier_scale", "--seconds takes a time above 0 s, not " + value, kUsage);
      }
    } else if (key == "--interval") {
      if (!common::cli::ParseNumber(value, 0xFFFFFFFF, &v) || v == 0) {
        return common::cli::UsageError("courier_scale", "--interval takes milliseconds, 1 or more, not " + value,
                                       kUsage);
      }
      o.interval = static_cast<uint32_t>(v);
    } else {
      if (!common::cli::ParseNumber(value, 1000, &v)) {
        return common::cli::UsageError("courier_scale", "--changes takes a number from 0 to 1000, not " + value,
                                       kUsage);
      }
      o.changes = static_cast<int>(v);
    }
  }
  // The real clock: CPU per poll is what a user's machine pays.
  unsetenv("QZ_TIME_SCALE");
  hooks::UseEnvironmentClock();
  std::printf("%s, interval %u ms, %.0f s measured per run\n",
              o.bus ? "USB printers on the kernel host's bus (host: qzkernel)" : "one qzprinter (host: qzprinter)",
              o.interval, o.seconds);
  std::printf("%6s %9s %8s %10s %8s %9s %9s %8s %11s\n", "ports", "records", "replies", "cpu/poll", "core", "host/poll",
              "host", "min/port", "latency");
  std::vector<Figures> all;
  int result = 0;
  for (int n : o.ports) {
    Figures f;
    if (!RunOne(o, n, &f)) result = 1;
    const double hostPerPoll = f.records > 0 ? f.hostCpu * 1000.0 / static_cast<double>(f.records) : 0;
    std::printf("%6d %9ld %8ld %8.3fms %7.2f%% %7.3fms %8.2f%% %8ld %9.0fms\n", f.ports, f.records, f.replies,
                f.cpuPerPollMs(), f.share(), hostPerPoll, f.seconds > 0 ? 100.0 * f.hostCpu / f.seconds : 0,
                f.minPerPort, f.latencyMs);
    std::fflush(stdout);
    all.push_back(f);
  }
  // The ratios to the first run. Its CPU time is counted in the kernel's
  // clock ticks: a run that used less than one has no figure to divide by.
  if (!all.empty() && all[0].records > 0) {
    if (all[0].cpu > 0) {
      std::printf("ratios to the %d-port run: ports, cpu/poll, core share\n", all[0].ports);
      for (const auto& f : all) {
        std::printf("%6d %8.2fx %8.2fx\n", f.ports, f.cpuPerPollMs() / all[0].cpuPerPollMs(),
                    f.share() / all[0].share());
      }
    } else {
      std::printf(
          "no ratios: the %d-port run's CPU time was below what /proc counts (one tick, %.0f ms); a longer\n"
          "--seconds gives it one\n",
          all[0].ports, 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
  }
  return result;
}
