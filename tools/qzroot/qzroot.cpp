// qzroot: the system root's one tool. Plain text out, one item a line.
//
//   qzroot [--root DIR] init [--from BUILDROOT]
//   qzroot reg export [KEY]
//   qzroot reg import [--volatile] FILE      (FILE "-": standard input)
//   qzroot reg set KEY NAME VALUE            (VALUE in the text form: "text", dword:hhhhhhhh, hex:bb,...)
//   qzroot reg delete KEY [NAME]
//   qzroot slot listen NAME... [--count N] [--for MS]
//   qzroot slot send NAME HEX
//   qzroot run PROGRAM [TAIL]                (PROGRAM in the system directory; prints its exit code)
//   qzroot windows
//   qzroot post (HWND|broadcast|--find CLASS TITLE) MESSAGE [WPARAM [LPARAM]]
//   qzroot end-session
//   qzroot version show FILE
//   qzroot version write FILE --file-version TEXT [--translation LLLLCCCC[,LLLLCCCC...]|none]
//   qzroot restart
//   qzroot kernel start [--usb=sim|null] | stop | devnodes    (the kernel host, tools/qzkernel)
//   qzroot kernel pnp list | pnp stop|start|restart|remove DEVICE
//   qzroot kernel power query|set DEVICE D0..D3|S0..S5
//   qzroot usb plug PROFILE [--bus-path B-P[.P...]] | unplug PATH | devices | log [PATH]
//   qzroot usb fault PATH KEY=VALUE... | release PATH
//   qzroot dev ioctl NAME CODE [HEX] [--out N] | read NAME N [--timeout MS] | write NAME HEX
//   qzroot delayed-moves accept|refuse|list
//   qzroot vxd load FILE [--no-init] | unload NAME | unload --number N | list
//
// The root is QZ_ROOT (or --root). Slot names may be given in full or by
// the part after "\\.\mailslot\USQZSTATUSMONITOR\".
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/wholefile.h"
#include "data/gen/versionwriter.h"
#include "platform/atom.h"
#include "platform/devhost.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/version.h"
#include "platform/window.h"
#include "platform/ui/control.h"
#include "common/text.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "platform/spooler.h"
#include "platform/vxd/vxd.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "tools/qzkernel/control.h"

using namespace platform;

int KernelStop();

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qzroot [--root DIR] COMMAND\n"
               "  init [--from BUILDROOT]\n"
               "  reg export [KEY] | reg import [--volatile] FILE | reg set KEY NAME VALUE | reg delete KEY [NAME]\n"
               "  slot listen NAME... [--count N] [--for MS] | slot send NAME HEX\n"
               "  run PROGRAM [TAIL] | windows | post (HWND|broadcast|--find CLASS TITLE) MSG [WPARAM [LPARAM]]\n"
               "  end-session | version show FILE | version write FILE --file-version TEXT [--translation X|none]\n"
               "  kernel start [--usb=sim|null] | kernel stop | kernel devnodes\n"
               "  kernel pnp list | kernel pnp stop|start|restart|remove DEVICE\n"
               "  kernel power query|set DEVICE D0..D3|S0..S5\n"
               "  usb plug PROFILE [--bus-path B-P[.P...]] | usb unplug PATH | usb devices | usb log [PATH]\n"
               "  usb fault PATH KEY=VALUE... | usb release PATH\n"
               "  dev ioctl NAME CODE [HEX] [--out N] | dev read NAME N [--timeout MS] | dev write NAME HEX\n"
               "  restart | delayed-moves accept|refuse|list\n"
               "  spool add-job PRINTER DOCUMENT | spool jobs | spool cancel PRINTER ID\n"
               "  vxd load FILE [--no-init] | vxd unload NAME|--number N | vxd list\n"
               "  ui PID|PROGRAM dump | snap FILE [HWND] | key KEYS | click ID | command ID | tab N\n"
               "     | tray dblclick|rclick | popup ID | msgbox ANSWER | close\n"
               "  ui screen FILE\n");
  return 2;
}

// The root's folders: the root itself private (0700), the Windows
// directory's folders 0755, whatever the umask; none through a link out of
// the root.
bool MakeDirs(const std::string& path) {
  return MakeFolders(RootDirectory(), 0700) && MakeFolders(path, 0755);
}

std::string SlotName(const std::string& given) {
  if (IsMailslotName(given.c_str())) return given;
  return std::string(qzstatus::kSlotDirectory) + given;
}

int Init(const std::vector<std::string>& args) {
  std::string from;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) {
      from = args[++i];
    } else {
      return Usage();
    }
  }
  const std::string root = RootDirectory();
  const std::string startup = WindowsDirectory() + "/Start Menu/Programs/StartUp";
  if (!MakeDirs(SystemDirectory()) || !MakeDirs(startup)) {
    std::fprintf(stderr, "qzroot: cannot create %s\n", root.c_str());
    return 1;
  }
  if (!from.empty()) {
    const std::string source = from + "/windows/system";
    DIR* dir = opendir(source.c_str());
    if (dir == nullptr) {
      std::fprintf(stderr, "qzroot: no system directory in %s\n", from.c_str());
      return 1;
    }
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // The system directory was checked above to lie in the root. Its
      // files stay links into the build: they are read through, never
      // written through.
      std::string target = SystemDirectory() + "/" + name;
      unlink(target.c_str());
      char real[PATH_MAX];
      std::string src = source + "/" + name;
      if (realpath(src.c_str(), real) == nullptr || symlink(real, target.c_str()) != 0) {
        std::fprintf(stderr, "qzroot: cannot link %s\n", name.c_str());
        closedir(dir);
        return 1;
      }
    }
    closedir(dir);
  }
  HKEY key = nullptr;
  static const char kStartup[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc == 0) {
    rc = RegSetValueExA(key, "Startup", 0, REG_SZ, reinterpret_cast<const uint8_t*>(kStartup), sizeof kStartup);
    RegCloseKey(key);
  }
  if (rc != 0) {
    std::fprintf(stderr, "qzroot: registry error %d\n", rc);
    return 1;
  }
  std::printf("root %s\n", root.c_str());
  return 0;
}

std::string ReadAll(const std::string& file) {
  std::stringstream s;
  if (file == "-") {
    s << std::cin.rdbuf();
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    s << in.rdbuf();
  }
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

int Reg(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  if (verb == "export") {
    if (args.size() > 2) return Usage();
    std::string text;
    LONG rc = RegExportText(args.size() == 2 ? args[1] : std::string(), &text);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: registry error %d\n", rc);
      return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (verb == "import") {
    bool vol = false;
    std::string file;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--volatile") {
        vol = true;
      } else if (file.empty()) {
        file = args[i];
      } else {
        return Usage();
      }
    }
    if (file.empty()) return Usage();
    std::string error;
    LONG rc = RegImportText(ReadAll(file), vol, &error);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: import failed (%d) %s\n", rc, error.c_str());
      return 1;
    }
    return 0;
  }
  if (verb == "set") {
    if (args.size() != 4) return Usage();
    const std::string name = args[2] == "@" ? std::string("@") : Quote(args[2]);
    std::string text = "REGEDIT4\n[" + args[1] + "]\n" + name + "=" + args[3] + "\n";
    std::string error;
    LONG rc = RegImportText(text, false, &error);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: set failed (%d) %s\n", rc, error.c_str());
      return 1;
    }
    return 0;
  }
  if (verb == "delete") {
    if (args.size() != 2 && args.size() != 3) return Usage();
    HKEY key = nullptr;
    LONG rc = RegOpenPath(args[1], false, &key);
    if (rc == 0) {
      if (args.size() == 3) {
        rc = RegDeleteValueA(key, args[2] == "@" ? "" : args[2].c_str());
      } else {
        rc = RegDeleteKeyA(key, "");
      }
      RegCloseKey(key);
    }
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: delete failed (%d)\n", rc);
      return 1;
    }
    return 0;
  }
  return Usage();
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ',' && c != ':') digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string two = digits.substr(i, 2);
    long v = std::strtol(two.c_str(), &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string Hex(const uint8_t* p, size_t n) { return common::HexLower(std::span<const uint8_t>(p, n)); }

int Slot(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  if (args[0] == "send") {
    if (args.size() != 3) return Usage();
    std::vector<uint8_t> bytes;
    if (!ParseHex(args[2], &bytes)) return Usage();
    HANDLE h = CreateFileA(SlotName(args[1]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "qzroot: no reader on %s\n", args[1].c_str());
      return 1;
    }
    uint32_t written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok) {
      std::fprintf(stderr, "qzroot: write failed (%u)\n", GetLastError());
      return 1;
    }
    return 0;
  }
  if (args[0] == "listen") {
    std::vector<std::string> names;
    long count = -1;
    long forMs = -1;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--count" && i + 1 < args.size()) {
        count = std::atol(args[++i].c_str());
      } else if (args[i] == "--for" && i + 1 < args.size()) {
        forMs = std::atol(args[++i].c_str());
      } else {
        names.push_back(args[i]);
      }
    }
    if (names.empty()) return Usage();
    std::vector<HANDLE> slots;
    for (const auto& n : names) {
      HANDLE h = CreateMailslotA(SlotName(n).c_str(), 0, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qzroot: cannot create %s (%u)\n", n.c_str(), GetLastError());
        return 1;
      }
      slots.push_back(h);
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const uint32_t start = GetTickCount();
    long seen = 0;
    std::vector<uint8_t> buffer(65536);
    while (count < 0 || seen < count) {
      if (forMs >= 0 && GetTickCount() - start >= static_cast<uint32_t>(forMs)) break;
      bool any = false;
      for (size_t i = 0; i < slots.size(); ++i) {
        uint32_t next = MAILSLOT_NO_MESSAGE;
        if (!GetMailslotInfo(slots[i], nullptr, &next, nullptr, nullptr) || next == MAILSLOT_NO_MESSAGE) continue;
        uint32_t read = 0;
        if (!ReadFile(slots[i], buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) continue;
        any = true;
        std::string summary = qzstatus::DescribeRecord(SlotName(names[i]), common::Bytes(buffer.data(), read));
        std::printf("%u %s %s %s\n", GetTickCount(), names[i].c_str(), Hex(buffer.data(), read).c_str(),
                    summary.c_str());
        std::fflush(stdout);
        if (count >= 0 && ++seen >= count) break;
      }
      if (!any) Sleep(10);
    }
    for (HANDLE h : slots) CloseHandle(h);
    return 0;
  }
  return Usage();
}

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  std::string line = "C:\\WINDOWS\\SYSTEM\\" + args[0];
  if (args.size() == 2) line += args[1];  // the exact tail, leading blanks included
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &info)) {
    std::fprintf(stderr, "qzroot: cannot start %s (%u)\n", args[0].c_str(), GetLastError());
    return 1;
  }
  std::printf("started %u\n", info.dwProcessId);
  std::fflush(stdout);
  WaitForSingleObject(info.hProcess, INFINITE);
  uint32_t code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::printf("exit %u\n", code);
  return 0;
}

int Windows() {
  for (const auto& w : ListTopLevelWindows()) {
    std::printf("%s %u %s %s\n", FormatHwnd(w.hwnd).c_str(), w.processId, Quote(w.className).c_str(),
                Quote(w.title).c_str());
  }
  return 0;
}

bool Number(const std::string& text, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && end != text.c_str() && *end == '\0';
}

int Post(const std::vector<std::string>& args) {
  size_t at = 0;
  HWND target = nullptr;
  if (!args.empty() && args[0] == "broadcast") {
    target = HWND_BROADCAST;
    at = 1;
  } else if (args.size() >= 3 && args[0] == "--find") {
    target = FindWindowA(args[1].c_str(), args[2].c_str());
    if (target == nullptr) {
      std::fprintf(stderr, "qzroot: no such window\n");
      return 1;
    }
    at = 3;
  } else if (!args.empty() && ParseHwnd(args[0], &target)) {
    at = 1;
  } else {
    return Usage();
  }
  if (args.size() <= at || args.size() > at + 3) return Usage();
  uint64_t message = 0, wParam = 0, lParam = 0;
  if (!Number(args[at], &message) || (args.size() > at + 1 && !Number(args[at + 1], &wParam)) ||
      (args.size() > at + 2 && !Number(args[at + 2], &lParam))) {
    return Usage();
  }
  if (!PostMessageA(target, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))) {
    std::fprintf(stderr, "qzroot: post failed (%u)\n", GetLastError());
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

int Version(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "show") {
    std::vector<uint8_t> block;
    if (!ReadVersionBlock(args[1], &block)) {
      std::printf("no version information\n");
      return 1;
    }
    size_t offset = 0;
    uint32_t length = 0;
    if (FindVersionValue(block, "\\", &offset, &length) && length >= 16) {
      uint32_t ms = 0, ls = 0;
      common::LoadLe32At(block, offset + 8, &ms);
      common::LoadLe32At(block, offset + 12, &ls);
      std::printf("fixed %u.%u.%u.%u\n", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    }
    std::string table = "040904E4";
    if (FindVersionValue(block, "\\VarFileInfo\\Translation", &offset, &length) && length >= 4) {
      uint16_t lang = 0, cp = 0;
      common::LoadLe16At(block, offset, &lang);
      common::LoadLe16At(block, offset + 2, &cp);
      char text[16];
      std::snprintf(text, sizeof text, "%04X%04X", lang, cp);
      table = text;
      std::printf("translation %s\n", text);
    } else {
      std::printf("translation none\n");
    }
    if (FindVersionValue(block, "\\StringFileInfo\\" + table + "\\FileVersion", &offset, &length)) {
      std::string value(reinterpret_cast<const char*>(block.data() + offset), length);
      std::printf("FileVersion %s\n", value.substr(0, value.find('\0')).c_str());
    }
    return 0;
  }
  if (args.size() >= 4 && args[0] == "write") {
    qzdata::VersionFields f;
    bool haveVersion = false;
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "--file-version") {
        f.fileVersion = args[i + 1];
        haveVersion = true;
      } else if (args[i] == "--translation") {
        // LLLLCCCC, or several joined by "," (a value longer than four bytes).
        std::string list = args[i + 1];
        size_t comma = list.find(',');
        if (!qzdata::ParseTranslation(list.substr(0, comma), &f.translation)) return Usage();
        while (comma != std::string::npos && f.translation) {
          list = list.substr(comma + 1);
          comma = list.find(',');
          std::optional<std::pair<uint16_t, uint16_t>> more;
          if (!qzdata::ParseTranslation(list.substr(0, comma), &more) || !more) return Usage();
          f.moreTranslations.push_back(*more);
        }
      } else {
        return Usage();
      }
    }
    if (!haveVersion || args.size() % 2 != 0) return Usage();
    std::vector<uint8_t> content;
    common::ReadWholeFile(args[1], &content);  // a missing file stamps as empty
    if (!qzdata::StampFile(args[1], content, qzdata::BuildVersionBlock(f))) {
      std::fprintf(stderr, "qzroot: cannot write %s\n", args[1].c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}

int Restart() {
  // A running kernel host is powered off first, as a restart does.
  const bool hostStopped = devhost::HostAlive(qzkernel::kHostName);
  if (hostStopped && KernelStop() != 0) return 1;
  std::vector<pid_t> others;
  const uint32_t start = GetTickCount();
  for (;;) {
    others.clear();
    for (pid_t p : runtime::LiveProcesses()) {
      if (p != getpid()) others.push_back(p);
    }
    // The host's process ends a moment after its endpoint goes.
    if (others.empty() || !hostStopped || GetTickCount() - start > 10000) break;
    Sleep(10);
  }
  if (!others.empty()) {
    for (pid_t p : others) std::fprintf(stderr, "qzroot: process %d of the root still runs\n", p);
    return 1;
  }
  LONG rc = RegDropVolatileState();
  if (rc != 0) {
    std::fprintf(stderr, "qzroot: registry error %d\n", rc);
    return 1;
  }
  if (!ClearAtomTables()) {
    std::fprintf(stderr, "qzroot: the atom tables cannot be emptied\n");
    return 1;
  }
  runtime::ClearRuntimeFolder();
  // The restart that was asked for, then the files Windows handles at its
  // start: WININIT.INI's renames and the accepted delayed moves.
  for (const auto& r : ListExitWindowsRequests()) {
    std::printf("restart request flags 0x%08x reserved 0x%08x from process %u\n", r.flags, r.reserved, r.processId);
  }
  for (const auto& line : RunRestartFileSteps()) std::printf("%s\n", line.c_str());
  if (!ClearExitWindowsRequests()) {
    std::fprintf(stderr, "qzroot: the restart requests cannot be cleared\n");
    return 1;
  }
  std::printf("restarted\n");
  return 0;
}

// The spooler's job table: add a job (its id), list the jobs and the
// cancelled ones, cancel one through the spooler.
int Spool(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "add-job") {
    uint32_t id = AddSpoolJob(args[1].c_str(), args[2].c_str());
    if (id == 0) {
      std::fprintf(stderr, "qzroot: no job for \"%s\" (error %u)\n", args[1].c_str(), GetLastError());
      return 1;
    }
    std::printf("%u\n", id);
    return 0;
  }
  if (args.size() == 1 && args[0] == "jobs") {
    for (const SpoolJob& j : ListSpoolJobs()) {
      std::printf("job %u \"%s\" \"%s\"\n", j.id, j.printer.c_str(), j.document.c_str());
    }
    for (const SpoolJob& j : ListCancelledJobs()) {
      std::printf("cancelled %u \"%s\" \"%s\"\n", j.id, j.printer.c_str(), j.document.c_str());
    }
    return 0;
  }
  if (args.size() == 3 && args[0] == "cancel") {
    char* end = nullptr;
    unsigned long id = std::strtoul(args[2].c_str(), &end, 10);
    if (end == args[2].c_str() || *end != '\0' || id > UINT32_MAX) return Usage();
    HANDLE printer = nullptr;
    if (!OpenPrinterA(args[1].c_str(), &printer, nullptr)) {
      std::fprintf(stderr, "qzroot: no printer \"%s\"\n", args[1].c_str());
      return 1;
    }
    bool ok = SetJobA(printer, static_cast<uint32_t>(id), 0, nullptr, JOB_CONTROL_CANCEL);
    ClosePrinter(printer);
    if (!ok) {
      std::fprintf(stderr, "qzroot: no job %lu on \"%s\"\n", id, args[1].c_str());
      return 1;
    }
    std::printf("cancelled %lu\n", id);
    return 0;
  }
  return Usage();
}

int DelayedMoves(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  if (args[0] == "accept" || args[0] == "refuse") {
    if (!SetDelayedMovesAccepted(args[0] == "accept")) {
      std::fprintf(stderr, "qzroot: the setting cannot be written\n");
      return 1;
    }
    std::printf("delayed moves %s\n", args[0] == "accept" ? "accepted" : "refused");
    return 0;
  }
  if (args[0] != "list") return Usage();
  std::printf("delayed moves %s\n", DelayedMovesAccepted() ? "accepted" : "refused");
  for (const auto& m : ListDelayedMoves()) {
    if (m.newName.empty()) {
      std::printf("delete %s\n", m.existing.c_str());
    } else {
      std::printf("move %s to %s\n", m.existing.c_str(), m.newName.c_str());
    }
  }
  return 0;
}

// The live process of the root that runs PROGRAM (a file name, ASCII case
// ignored), or 0 with a message.
uint32_t ProcessRunning(const std::string& program) {
  const std::vector<pid_t> found = runtime::LiveProcessesRunning(program);
  if (found.size() == 1) return static_cast<uint32_t>(found[0]);
  if (found.empty()) {
    std::fprintf(stderr, "qzroot: no live process of the root runs %s\n", program.c_str());
  } else {
    std::fprintf(stderr, "qzroot: %zu processes run %s; name one by its pid\n", found.size(), program.c_str());
  }
  return 0;
}

// The kernel host's virtual-device loader, through its control endpoint.
int Vxd(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  uint16_t kind = 0;
  uint32_t code = 0;
  std::string input;
  if (args[0] == "load" && (args.size() == 2 || (args.size() == 3 && args[2] == "--no-init"))) {
    kind = vxd::kVxdLoad;
    code = args.size() == 2 ? vxd::VXDLDR_INIT_DEVICE : 0;
    input = args[1];
  } else if (args[0] == "unload" && args.size() == 2) {
    kind = vxd::kVxdUnload;
    code = 0xFFFFFFFFu;  // by name
    input = args[1];
  } else if (args[0] == "unload" && args.size() == 3 && args[1] == "--number") {
    uint64_t number = 0;
    if (!Number(args[2], &number) || number > 0xFFFF) return Usage();
    kind = vxd::kVxdUnload;
    code = static_cast<uint32_t>(number);
  } else if (args[0] == "list" && args.size() == 1) {
    kind = vxd::kVxdList;
  } else {
    return Usage();
  }
  devhost::HostReply reply;
  if (!devhost::CallHost("qzkernel", kind, code,
                         common::Bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0, &reply)) {
    std::fprintf(stderr, "qzroot: no kernel host answers (error %u)\n", GetLastError());
    return 1;
  }
  if (!reply.data.empty()) std::fwrite(reply.data.data(), 1, reply.data.size(), stdout);
  return reply.status == 0 ? 0 : 1;
}

int Ui(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "screen") {
    std::string error;
    if (!ui::CaptureDisplay(args[1], &error)) {
      std::fprintf(stderr, "qzroot: %s\n", error.c_str());
      return 1;
    }
    std::printf("ok\n");
    return 0;
  }
  if (args.size() < 2) return Usage();
  uint32_t pid = 0;
  const std::string& who = args[0];
  if (!who.empty() && who.find_first_not_of("0123456789") == std::string::npos) {
    pid = static_cast<uint32_t>(std::strtoul(who.c_str(), nullptr, 10));
  } else {
    pid = ProcessRunning(who);
    if (pid == 0) return 1;
  }
  std::string command = args[1];
  for (size_t i = 2; i < args.size(); ++i) command += " " + args[i];
  std::string answer, error;
  if (!ui::SendUiCommand(pid, command, &answer, &error)) {
    std::fprintf(stderr, "qzroot: %s\n", error.c_str());
    return 1;
  }
  std::fputs(answer.c_str(), stdout);
  return answer.rfind("error", 0) == 0 || answer.empty() ? 1 : 0;
}

}  // namespace

// ---- the kernel host ----

// One control request to the kernel host; prints its text (or the failure)
// and gives the exit code.
int CallKernel(uint16_t kind, uint32_t code, const std::string& input, bool print = true,
               std::string* text = nullptr) {
  devhost::HostReply reply;
  common::Bytes bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  if (!devhost::CallHost(qzkernel::kHostName, kind, code, bytes, 65536, &reply, 120000)) {
    std::fprintf(stderr, "qzroot: no kernel host runs for this root (%u)\n", GetLastError());
    return 1;
  }
  std::string out(reply.data.begin(), reply.data.end());
  if (text != nullptr) *text = out;
  if (!NtSuccess(reply.status)) {
    std::fprintf(stderr, "qzroot: the kernel host says %08x %s\n", reply.status, out.c_str());
    return 1;
  }
  if (print) std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The kernel host's program: beside this one in the build.
std::string KernelHostProgram() {
  if (const char* given = std::getenv("QZ_KERNEL_HOST"); given != nullptr && *given != '\0') return given;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "qzkernel";
  self[n] = '\0';
  std::string dir(self);
  return dir.substr(0, dir.rfind('/')) + "/qzkernel";
}

int KernelStart(const std::vector<std::string>& args) {
  std::vector<std::string> hostArgs;
  for (const auto& a : args) {
    if (a.rfind("--usb=", 0) != 0) return Usage();
    hostArgs.push_back(a);
  }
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
    int null = open("/dev/null", O_RDONLY);
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : hostArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const uint32_t start = GetTickCount();
  while (!devhost::HostAlive(qzkernel::kHostName)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "qzroot: the kernel host ended at its start (see %s)\n", out.c_str());
      return 1;
    }
    if (GetTickCount() - start > 20000) {
      std::fprintf(stderr, "qzroot: the kernel host did not come up\n");
      kill(pid, SIGKILL);
      return 1;
    }
    Sleep(10);
  }
  std::printf("kernel started %d\n", static_cast<int>(pid));
  return 0;
}

int KernelStop() {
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

int Kernel(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  if (verb == "start") return KernelStart(std::vector<std::string>(args.begin() + 1, args.end()));
  if (verb == "stop") return args.size() == 1 ? KernelStop() : Usage();
  if (verb == "devnodes") return args.size() == 1 ? CallKernel(qzkernel::kDevnodes, 0, "") : Usage();
  if (verb == "pnp") {
    if (args.size() == 2 && args[1] == "list") return CallKernel(qzkernel::kPnp, qzkernel::kPnpList, "");
    if (args.size() != 3) return Usage();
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
      return Usage();
    }
    return CallKernel(qzkernel::kPnp, code, args[2]);
  }
  if (verb == "power") {
    if (args.size() != 4 || (args[1] != "query" && args[1] != "set")) return Usage();
    return CallKernel(qzkernel::kPower, args[1] == "query" ? 1 : 2, args[2] + "\n" + args[3]);
  }
  return Usage();
}

// A profile given by name (a shipped one) or by file.
bool ReadProfile(const std::string& given, std::string* text) {
  std::string path = given;
  if (given.find('/') == std::string::npos && !std::filesystem::exists(given)) {
    path = std::string(QZ_PROFILE_DIR) + "/" + given + ".profile";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Usb(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  if (verb == "plug") {
    std::string profile, path, text;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--bus-path" && i + 1 < args.size()) {
        path = args[++i];
      } else if (profile.empty()) {
        profile = args[i];
      } else {
        return Usage();
      }
    }
    if (profile.empty()) return Usage();
    if (!ReadProfile(profile, &text)) {
      std::fprintf(stderr, "qzroot: no profile %s\n", profile.c_str());
      return 1;
    }
    std::string plugged;
    if (int rc = CallKernel(qzkernel::kPlug, 0, path + "\n" + text, false, &plugged)) return rc;
    std::printf("plugged %s", plugged.c_str());
    return 0;
  }
  if (verb == "unplug") return args.size() == 2 ? CallKernel(qzkernel::kUnplug, 0, args[1]) : Usage();
  if (verb == "devices") return args.size() == 1 ? CallKernel(qzkernel::kDevices, 0, "") : Usage();
  if (verb == "log") return args.size() <= 2 ? CallKernel(qzkernel::kLog, 0, args.size() == 2 ? args[1] : "") : Usage();
  if (verb == "release") return args.size() == 2 ? CallKernel(qzkernel::kRelease, 0, args[1]) : Usage();
  if (verb == "fault") {
    if (args.size() < 3) return Usage();
    std::string lines;
    for (size_t i = 2; i < args.size(); ++i) {
      size_t eq = args[i].find('=');
      if (eq == std::string::npos) return Usage();
      lines += args[i].substr(0, eq) + " = " + args[i].substr(eq + 1) + "\n";
    }
    return CallKernel(qzkernel::kFault, 0, args[1] + "\n" + lines);
  }
  return Usage();
}

// ---- the device face from the command line ----

void PrintResult(bool ok, uint32_t count, const uint8_t* data, uint32_t n) {
  uint32_t status = hooks::LastDeviceStatus();
  if (!ok && status == 0) status = STATUS_UNSUCCESSFUL;
  std::printf("status 0x%08x count %u data %s\n", status, count, Hex(data, n).c_str());
}

int Dev(const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage();
  const std::string& verb = args[0];
  const std::string name = "\\\\.\\" + args[1];
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("status 0x%08x open failed %u\n", hooks::LastDeviceStatus(), GetLastError());
    return 1;
  }
  int rc = 0;
  if (verb == "read") {
    uint32_t wanted = static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 0));
    uint32_t timeout = 0;
    if (args.size() == 5 && args[3] == "--timeout") {
      timeout = static_cast<uint32_t>(std::strtoul(args[4].c_str(), nullptr, 0));
    } else if (args.size() != 3) {
      rc = Usage();
    }
    if (rc == 0) {
      COMMTIMEOUTS t{0, 0, timeout, 0, 0};
      SetCommTimeouts(h, &t);
      std::vector<uint8_t> buffer(wanted);
      uint32_t read = 0;
      bool ok = ReadFile(h, buffer.data(), wanted, &read, nullptr);
      PrintResult(ok, read, buffer.data(), read);
      rc = ok ? 0 : 1;
    }
  } else if (verb == "write") {
    std::vector<uint8_t> bytes;
    if (args.size() != 3 || !ParseHex(args[2], &bytes)) {
      rc = Usage();
    } else {
      uint32_t written = 0;
      bool ok = WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
      PrintResult(ok, written, nullptr, 0);
      rc = ok ? 0 : 1;
    }
  } else if (verb == "ioctl") {
    uint32_t code = static_cast<uint32_t>(std::strtoul(args[2].c_str(), nullptr, 0));
    std::vector<uint8_t> input;
    uint32_t outSize = 0;
    for (size_t i = 3; i < args.size() && rc == 0; ++i) {
      if (args[i] == "--out" && i + 1 < args.size()) {
        outSize = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 0));
      } else if (!ParseHex(args[i], &input)) {
        rc = Usage();
      }
    }
    if (rc == 0) {
      std::vector<uint8_t> output(outSize);
      uint32_t returned = 0;
      bool ok = DeviceIoControl(h, code, input.data(), static_cast<uint32_t>(input.size()), output.data(), outSize,
                                &returned, nullptr);
      PrintResult(ok, returned, output.data(), outSize);
      rc = ok ? 0 : 1;
    }
  } else {
    rc = Usage();
  }
  CloseHandle(h);
  return rc;
}

#if defined(__SANITIZE_ADDRESS__)
// The tests run qzroot some hundreds of times, each a short command whose
// memory the process end returns. Under the address sanitizer the leak scan
// at exit reads every page of the program's instrumented data, about half of
// each run's time; this tool alone goes without it (ASAN_OPTIONS still
// overrides).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--root") {
    setenv("QZ_ROOT", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "init") return Init(args);
  if (command == "reg") return Reg(args);
  if (command == "slot") return Slot(args);
  if (command == "restart") return args.empty() ? Restart() : Usage();
  if (command == "run") return Run(args);
  if (command == "windows") return args.empty() ? Windows() : Usage();
  if (command == "post") return Post(args);
  if (command == "end-session") return args.empty() ? EndSession() : Usage();
  if (command == "version") return Version(args);
  if (command == "spool") return Spool(args);
  if (command == "kernel") return Kernel(args);
  if (command == "usb") return Usb(args);
  if (command == "dev") return Dev(args);
  if (command == "delayed-moves") return DelayedMoves(args);
  if (command == "vxd") return Vxd(args);
  if (command == "ui") return Ui(args);
  return Usage();
}
