// qzroot: the system root's one tool. Plain text out, one item a line. Its
// commands, with what each does, are the table kCommands below: the usage
// and --help are printed from it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "common/cli.h"
#include "common/text.h"
#include "common/wholefile.h"
#include "data/gen/versionwriter.h"
#include "platform/atom.h"
#include "platform/clock.h"
#include "platform/devhost.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "platform/spooler.h"
#include "platform/sync.h"
#include "platform/ui/controlsocket.h"
#include "platform/version.h"
#include "platform/vxd/vxd.h"
#include "platform/windowcore.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "tools/qzkernel/control.h"

using namespace platform;

int KernelStop();

namespace {

// One command: its form (the words after "qzroot") and what it does.
struct Command {
  const char* form;
  const char* meaning;
};

constexpr Command kCommands[] = {
    {"init [--from BUILDROOT]",
     "makes the root: its folders, the registry and the Startup folder's \"Shell Folders\" value; with --from, "
     "links every file of BUILDROOT's system directory (build/release/root) into the root's"},
    {"reg export [KEY]", "KEY and everything below it (without KEY: every root) as REGEDIT4 text"},
    {"reg import [--volatile] FILE",
     "applies a REGEDIT4 file (\"-\": standard input), all or nothing; --volatile makes the keys it creates "
     "volatile"},
    {"reg set KEY NAME VALUE",
     "one value; VALUE \"text\", dword:hhhhhhhh or hex:bb,...; NAME @ is the key's unnamed value"},
    {"reg delete KEY [NAME]", "the value NAME, or without NAME the key with its sub keys"},
    {"slot listen NAME... [--count N] [--for MS]",
     "creates the slots, prints \"listening\", then one line per record (TICK SLOT HEX SUMMARY); ends after N "
     "records or MS ms (default: neither, it runs until stopped)"},
    {"slot send NAME HEX", "writes one record to the slot; exit 1 when the slot has no reader"},
    {"run PROGRAM [TAIL]",
     "starts PROGRAM of the system directory with the exact command-line TAIL, prints \"started PID\", waits "
     "for its end, prints \"exit CODE\""},
    {"windows", "the root's top-level windows: HWND PID \"CLASS\" \"TITLE\""},
    {"post HWND|broadcast|--find CLASS TITLE MESSAGE [WPARAM [LPARAM]]",
     "posts a window message (numbers decimal or 0x hex; WPARAM and LPARAM default 0)"},
    {"end-session",
     "asks every top-level window whether the session may end, tells them the answer, and when all agreed "
     "ends their processes"},
    {"restart",
     "the simulated restart: the kernel host stopped first; refused while another process of the root lives; "
     "volatile keys, atoms and the runtime folder cleared, WININIT.INI and delayed moves carried out"},
    {"version show FILE", "the version block of a file: fixed A.B.C.D, translation, FileVersion"},
    {"version write FILE --file-version TEXT [--translation LLLLCCCC[,LLLLCCCC...]|none]",
     "appends or replaces FILE's version block (translation default 040904E4)"},
    {"spool add-job PRINTER DOCUMENT", "adds a spooler job for an existing printer; prints its id"},
    {"spool jobs", "the spooler's jobs, then the cancelled ones"},
    {"spool cancel PRINTER ID", "cancels a job through the spooler"},
    {"delayed-moves accept|refuse|list",
     "whether moves at the next restart are accepted (a fresh root refuses them); list: the recorded moves"},
    {"ui PID|PROGRAM COMMAND",
     "one command to a running program's control socket: dump, snap FILE [HWND], key KEYS, click ID, "
     "command ID, tab N, tray dblclick|rclick, popup ID, msgbox ANSWER, close"},
    {"ui screen FILE", "a PNG of the X display's whole screen"},
    {"kernel start [--usb=sim|null]",
     "starts the root's kernel host (qzkernel, beside qzroot) with a simulated USB bus (sim, the default) or "
     "none; its output goes to $QZ_ROOT/qzkernel.out"},
    {"kernel stop", "the kernel host's power-off; waits for its end"},
    {"kernel devnodes", "the devnode tree: HANDLE PARENT DEVICE-ID, with the nodes' keys"},
    {"kernel pnp list", "each device stack: DEVICE-ID STATE STATUS DRIVER"},
    {"kernel pnp stop|start|restart|remove DEVICE", "a Plug and Play verb on a device (its ID or bus path)"},
    {"kernel power query|set DEVICE D0..D3|S0..S5", "a query-power or set-power request to a device"},
    {"usb plug PROFILE [--bus-path B-P[.P...]]",
     "plugs a simulated printer (a shipped profile by name, such as qz or kv7-ready, or a profile file) into "
     "the bus, at the path given, the profile's usb-port or the first free port of bus 1"},
    {"usb unplug PATH", "unplugs the device at PATH and everything behind it"},
    {"usb devices", "PATH DEVICE-ID BACKEND STATE per plugged device"},
    {"usb log [PATH]", "the bus traffic log, of one device or of all"},
    {"usb fault PATH KEY=VALUE...", "applies profile keys on top of the printer's profile"},
    {"usb release PATH", "lets the bulk OUT transfers that usb-hold-out keeps go on"},
    {"dev ioctl NAME CODE [HEX] [--out N]",
     "device control on \\\\.\\NAME with the input HEX and an output buffer of N bytes (default 0): prints "
     "status 0xNTSTATUS count N data HEX"},
    {"dev read NAME N [--timeout MS]",
     "a read of N bytes (MS the total time-out; default none, the device face's 30 s cap)"},
    {"dev write NAME HEX", "a write of the bytes"},
    {"vxd load FILE [--no-init]", "loads a VxD of the system directory, with its dynamic init unless --no-init"},
    {"vxd unload NAME|--number N", "unloads a loaded VxD by its name or device number"},
    {"vxd list", "the loaded VxDs"},
};

constexpr char kAbout[] =
    "qzroot: the system root's one tool: registry, mailslots, processes, windows, spooler, kernel host, USB bus\n"
    "and devices of one root, from the command line. Plain text out, one item a line; exit 0 done, 1 failed,\n"
    "2 for a command line that cannot be read.\n\n";

constexpr char kNotes[] =
    "Slot names are given in full (\\\\.\\mailslot\\...) or as the part after\n"
    "\\\\.\\mailslot\\USQZSTATUSMONITOR\\ (COMtosm, LPT1\\COMtolm). Keys use the long root names\n"
    "(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_DYN_DATA) or HKLM, HKCU, HKDD.\n\n"
    "Example:\n"
    "  export QZ_ROOT=$(mktemp -d)\n"
    "  qzroot init --from build/release/root\n"
    "  qzroot reg set 'HKCU\\Software\\Example' Greeting '\"hello\"'\n"
    "  qzroot reg export 'HKCU\\Software\\Example'\n";

// The first line of every usage text.
constexpr char kUsageHead[] = "usage: qzroot [--root DIR] COMMAND [ARGUMENTS]\n";

// The forms of the commands whose form begins with `family` (every command
// when it is empty), one a line.
std::string Forms(const std::string& family) {
  std::string out;
  for (const Command& c : kCommands) {
    const std::string form = c.form;
    if (family.empty() || form == family || form.rfind(family + " ", 0) == 0) out += "       qzroot " + form + "\n";
  }
  return out;
}

// `text` broken into lines of at most `width` characters after `indent`.
std::string Wrapped(const std::string& text, const std::string& indent, size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    if (!line.empty() && line.size() + 1 + w.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

std::string HelpText() {
  std::string out = kAbout;
  out += kUsageHead;
  out += "       qzroot --help | --version\n\n";
  out += "  --root DIR\n      works on the root DIR (as QZ_ROOT=DIR does)\n\n";
  out += common::cli::kRootHelp;
  out += "\nCommands:\n";
  for (const Command& c : kCommands) {
    out += std::string("  ") + c.form + "\n";
    out += Wrapped(c.meaning, "      ", 94);
  }
  out += "\n";
  out += kNotes;
  return out;
}

// A command line that cannot be read: what is wrong, then the forms of the
// command family it belongs to (all of them when `family` is empty). Exit 2.
int Bad(const std::string& why, const std::string& family = "") {
  std::string usage = kUsageHead;
  if (family.empty()) {
    std::string words;
    for (const Command& c : kCommands) {
      const std::string form = c.form, word = form.substr(0, form.find(' '));
      if (words.find(" " + word + ",") == std::string::npos) words += " " + word + ",";
    }
    words.pop_back();
    usage += Wrapped("COMMAND is one of" + words, "       ", 90);
  } else {
    usage += Forms(family);
  }
  usage += "(qzroot --help tells what every command does)\n";
  return common::cli::UsageError("qzroot", why, usage);
}

// A Windows error code in words, with the code.
std::string ErrorWords(uint32_t code) {
  const char* words = nullptr;
  switch (code) {
    case ERROR_FILE_NOT_FOUND: words = "not found"; break;
    case ERROR_PATH_NOT_FOUND: words = "no such path"; break;
    case ERROR_ACCESS_DENIED: words = "access denied"; break;
    case ERROR_INVALID_PARAMETER: words = "bad argument"; break;
    case ERROR_BADDB: words = "the registry database cannot be used"; break;
    case ERROR_KEY_DELETED: words = "the key was deleted meanwhile"; break;
    default: break;
  }
  const std::string number = "error " + std::to_string(code);
  return words != nullptr ? std::string(words) + " (" + number + ")" : number;
}

// Whether the command line named the root (QZ_ROOT or --root); without
// either, the platform's default root is used, and `init` says so.
bool g_rootNamed = false;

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

// Whether `path` is a folder.
bool IsFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Init(const std::vector<std::string>& args) {
  std::string from;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--from") {
      if (i + 1 >= args.size()) return Bad("--from needs a build's root folder", "init");
      from = args[++i];
    } else {
      return Bad("init takes only --from BUILDROOT, not " + args[i], "init");
    }
  }
  const std::string root = RootDirectory();
  // Everything is checked before anything is made, and a root this command
  // began is removed again when a later step fails: a failed init leaves no
  // half-made root behind.
  const std::string source = from.empty() ? std::string() : from + "/windows/system";
  if (!from.empty() && !IsFolder(source)) {
    std::fprintf(stderr, "qzroot: no system directory in %s (%s is missing; a build's root is build/PRESET/root)\n",
                 from.c_str(), source.c_str());
    return 1;
  }
  struct stat before{};
  const bool existed = lstat(root.c_str(), &before) == 0;
  auto failed = [&]() {
    if (!existed) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
    return 1;
  };
  const std::string startup = WindowsDirectory() + "/Start Menu/Programs/StartUp";
  if (!MakeDirs(SystemDirectory()) || !MakeDirs(startup)) {
    std::fprintf(stderr, "qzroot: cannot make the root's folders in %s: %s\n", root.c_str(), std::strerror(errno));
    return failed();
  }
  if (!from.empty()) {
    DIR* dir = opendir(source.c_str());
    if (dir == nullptr) {
      std::fprintf(stderr, "qzroot: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
      return failed();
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
        std::fprintf(stderr, "qzroot: cannot link %s into the system directory: %s\n", name.c_str(),
                     std::strerror(errno));
        closedir(dir);
        return failed();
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
    std::fprintf(stderr, "qzroot: the registry of %s cannot be written: %s\n", root.c_str(),
                 ErrorWords(static_cast<uint32_t>(rc)).c_str());
    return failed();
  }
  if (g_rootNamed) {
    std::printf("root %s\n", root.c_str());
  } else {
    std::printf("root %s (the default root: neither QZ_ROOT nor --root names one)\n", root.c_str());
  }
  return 0;
}

// The text of FILE ("-": standard input), or false with the reason.
bool ReadAll(const std::string& file, std::string* text, std::string* why) {
  std::stringstream s;
  if (file == "-") {
    s << std::cin.rdbuf();
  } else {
    struct stat st{};
    if (stat(file.c_str(), &st) != 0) {
      *why = errno == ENOENT ? "no file " + file : "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      *why = file + " is a folder, not a file";
      return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *why = "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
    s << in.rdbuf();
  }
  *text = s.str();
  return true;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

constexpr char kKeyRoots[] = "a key begins with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_DYN_DATA, HKLM, HKCU or HKDD";

// A registry call's failure on KEY (NAME: a value of it) in words.
std::string RegistryFailure(LONG rc, const std::string& key, const std::string& name = "") {
  if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) {
    return name.empty() ? "no key " + key : "no value " + name + " in " + key;
  }
  if (rc == static_cast<LONG>(ERROR_INVALID_PARAMETER)) return "not a key: " + key + " (" + kKeyRoots + ")";
  if (rc == static_cast<LONG>(ERROR_ACCESS_DENIED)) return "a root key cannot be deleted: " + key;
  return key + ": " + ErrorWords(static_cast<uint32_t>(rc));
}

// A parse error of the text form without its "line N: ", for text that
// was built from the command line.
std::string WithoutLine(const std::string& error) {
  if (error.rfind("line ", 0) == 0) {
    const size_t colon = error.find(": ");
    if (colon != std::string::npos) return error.substr(colon + 2);
  }
  return error;
}

int Reg(const std::vector<std::string>& args) {
  if (args.empty()) return Bad("reg needs export, import, set or delete", "reg");
  const std::string& verb = args[0];
  if (verb == "export") {
    if (args.size() > 2) return Bad("reg export takes at most one KEY", "reg export");
    const std::string key = args.size() == 2 ? args[1] : std::string();
    std::string text;
    LONG rc = RegExportText(key, &text);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, key).c_str());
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
        return Bad("reg import takes one FILE, not also " + args[i], "reg import");
      }
    }
    if (file.empty()) return Bad("reg import needs a FILE (\"-\": standard input)", "reg import");
    std::string text, why;
    if (!ReadAll(file, &text, &why)) {
      std::fprintf(stderr, "qzroot: %s\n", why.c_str());
      return 1;
    }
    std::string error;
    LONG rc = RegImportText(text, vol, &error);
    if (rc != 0) {
      const std::string shown = file == "-" ? "standard input" : file;
      if (!error.empty()) {
        std::fprintf(stderr, "qzroot: %s: %s (nothing of it applied)\n", shown.c_str(), error.c_str());
      } else {
        std::fprintf(stderr, "qzroot: %s cannot be applied: %s\n", shown.c_str(),
                     ErrorWords(static_cast<uint32_t>(rc)).c_str());
      }
      return 1;
    }
    return 0;
  }
  if (verb == "set") {
    if (args.size() != 4) return Bad("reg set takes KEY NAME VALUE", "reg set");
    for (size_t i = 1; i < 4; ++i) {
      if (args[i].find_first_of("\r\n") != std::string::npos) return Bad("KEY, NAME and VALUE hold no line break", "reg set");
    }
    const std::string name = args[2] == "@" ? std::string("@") : Quote(args[2]);
    const std::string text = "REGEDIT4\n[" + args[1] + "]\n" + name + "=" + args[3] + "\n";
    // The key and the value form are checked before the registry is
    // touched, and named as the command line gave them.
    std::vector<RegTextOp> ops;
    std::string error;
    if (!ParseRegText(text, &ops, &error)) {
      const std::string why = WithoutLine(error);
      if (why.rfind("unknown root", 0) == 0 || why.rfind("a key line", 0) == 0) {
        std::fprintf(stderr, "qzroot: not a key: %s (%s)\n", args[1].c_str(), kKeyRoots);
      } else {
        const std::string detail = why == "unknown value form" ? std::string() : ": " + why;
        std::fprintf(stderr, "qzroot: bad value form %s%s (VALUE is \"text\", dword:hhhhhhhh or hex:bb,...)\n",
                     args[3].c_str(), detail.c_str());
      }
      return 1;
    }
    LONG rc = RegImportText(text, false, &error);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1]).c_str());
      return 1;
    }
    return 0;
  }
  if (verb == "delete") {
    if (args.size() != 2 && args.size() != 3) return Bad("reg delete takes KEY [NAME]", "reg delete");
    HKEY key = nullptr;
    LONG rc = RegOpenPath(args[1], false, &key);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1]).c_str());
      return 1;
    }
    if (args.size() == 3) {
      rc = RegDeleteValueA(key, args[2] == "@" ? "" : args[2].c_str());
    } else {
      rc = RegDeleteKeyA(key, "");
    }
    RegCloseKey(key);
    if (rc != 0) {
      std::fprintf(stderr, "qzroot: %s\n", RegistryFailure(rc, args[1], args.size() == 3 ? args[2] : "").c_str());
      return 1;
    }
    return 0;
  }
  return Bad("unknown reg command " + verb, "reg");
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
  if (args.empty()) return Bad("slot needs listen or send", "slot");
  if (args[0] == "send") {
    if (args.size() != 3) return Bad("slot send takes NAME HEX", "slot send");
    std::vector<uint8_t> bytes;
    if (!ParseHex(args[2], &bytes)) return Bad("not hex bytes: " + args[2], "slot send");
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
      std::fprintf(stderr, "qzroot: the write to %s failed: %s\n", args[1].c_str(), ErrorWords(GetLastError()).c_str());
      return 1;
    }
    return 0;
  }
  if (args[0] == "listen") {
    std::vector<std::string> names;
    long count = -1;
    long forMs = -1;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--count" || args[i] == "--for") {
        uint64_t n = 0;
        if (i + 1 >= args.size() || !common::cli::ParseNumber(args[i + 1], 0x7FFFFFFF, &n)) {
          return Bad(args[i] + " takes a number" + (i + 1 < args.size() ? ", not " + args[i + 1] : std::string()),
                     "slot listen");
        }
        (args[i] == "--count" ? count : forMs) = static_cast<long>(n);
        ++i;
      } else {
        names.push_back(args[i]);
      }
    }
    if (names.empty()) return Bad("slot listen needs at least one slot NAME", "slot listen");
    std::vector<HANDLE> slots;
    for (const auto& n : names) {
      HANDLE h = CreateMailslotA(SlotName(n).c_str(), 0, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qzroot: cannot create the slot %s: %s\n", n.c_str(), ErrorWords(GetLastError()).c_str());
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
  return Bad("unknown slot command " + args[0], "slot");
}

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Bad("run takes PROGRAM [TAIL] (the tail as one argument)", "run");
  std::string line = "C:\\WINDOWS\\SYSTEM\\" + args[0];
  if (args.size() == 2) line += args[1];  // the exact tail, leading blanks included
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &info)) {
    const uint32_t error = GetLastError();
    std::fprintf(stderr, "qzroot: cannot start %s: %s\n", args[0].c_str(),
                 error == ERROR_FILE_NOT_FOUND ? "no such program in the system directory (error 2)"
                                               : ErrorWords(error).c_str());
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
  bool find = false;
  if (!args.empty() && args[0] == "broadcast") {
    target = HWND_BROADCAST;
    at = 1;
  } else if (!args.empty() && args[0] == "--find") {
    if (args.size() < 3) return Bad("--find takes CLASS TITLE", "post");
    find = true;
    at = 3;
  } else if (!args.empty() && ParseHwnd(args[0], &target)) {
    at = 1;
  } else {
    return Bad(args.empty() ? std::string("post needs a target: HWND, broadcast or --find CLASS TITLE")
                            : "not a window: " + args[0] + " (an HWND in hex, broadcast or --find CLASS TITLE)",
               "post");
  }
  if (args.size() <= at) return Bad("post needs a MESSAGE", "post");
  if (args.size() > at + 3) return Bad("post takes at most MESSAGE WPARAM LPARAM after the target", "post");
  uint64_t numbers[3] = {0, 0, 0};
  for (size_t i = at; i < args.size(); ++i) {
    if (!Number(args[i], &numbers[i - at])) return Bad("not a number: " + args[i], "post");
  }
  if (numbers[0] > 0xFFFFFFFFu) return Bad("not a message number: " + args[at], "post");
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

int Version(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "show") {
    const std::string& file = args[1];
    struct stat st{};
    if (stat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "qzroot: %s\n",
                   errno == ENOENT ? ("no file " + file).c_str()
                                   : ("cannot read " + file + ": " + std::strerror(errno)).c_str());
      return 1;
    }
    if (S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "qzroot: %s is a folder, not a file\n", file.c_str());
      return 1;
    }
    std::vector<uint8_t> block;
    if (!ReadVersionBlock(file, &block)) {
      std::fprintf(stderr, "qzroot: %s holds no version information (no sound version block at its end)\n",
                   file.c_str());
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
  if (!args.empty() && args[0] == "write") {
    if (args.size() < 2) return Bad("version write needs a FILE", "version write");
    qzdata::VersionFields f;
    bool haveVersion = false;
    for (size_t i = 2; i < args.size(); i += 2) {
      if (args[i] != "--file-version" && args[i] != "--translation") {
        return Bad("unknown option of version write: " + args[i], "version write");
      }
      if (i + 1 >= args.size()) return Bad(args[i] + " needs a value", "version write");
      const std::string badTranslation =
          "--translation takes LLLLCCCC (hex), several joined by \",\", or none; not " + args[i + 1];
      if (args[i] == "--file-version") {
        f.fileVersion = args[i + 1];
        haveVersion = true;
      } else if (args[i] == "--translation") {
        // LLLLCCCC, or several joined by "," (a value longer than four bytes).
        std::string list = args[i + 1];
        size_t comma = list.find(',');
        if (!qzdata::ParseTranslation(list.substr(0, comma), &f.translation)) {
          return Bad(badTranslation, "version write");
        }
        while (comma != std::string::npos && f.translation) {
          list = list.substr(comma + 1);
          comma = list.find(',');
          std::optional<std::pair<uint16_t, uint16_t>> more;
          if (!qzdata::ParseTranslation(list.substr(0, comma), &more) || !more) {
            return Bad(badTranslation, "version write");
          }
          f.moreTranslations.push_back(*more);
        }
      }
    }
    if (!haveVersion) return Bad("version write needs --file-version TEXT", "version write");
    std::vector<uint8_t> content;
    common::ReadWholeFile(args[1], &content);  // a missing file stamps as empty
    if (!qzdata::StampFile(args[1], content, qzdata::BuildVersionBlock(f))) {
      std::fprintf(stderr, "qzroot: cannot write %s\n", args[1].c_str());
      return 1;
    }
    return 0;
  }
  if (!args.empty() && args[0] == "show") return Bad("version show takes one FILE", "version show");
  return Bad(args.empty() ? std::string("version needs show or write") : "unknown version command " + args[0],
             "version");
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
    std::fprintf(stderr, "qzroot: the volatile keys cannot be dropped: %s\n",
                 ErrorWords(static_cast<uint32_t>(rc)).c_str());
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
      const uint32_t error = GetLastError();
      if (error == ERROR_INVALID_PRINTER_NAME) {
        std::fprintf(stderr, "qzroot: no printer \"%s\" in the spooler (error %u)\n", args[1].c_str(), error);
      } else {
        std::fprintf(stderr, "qzroot: the job for \"%s\" cannot be added: %s\n", args[1].c_str(),
                     ErrorWords(error).c_str());
      }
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
    if (end == args[2].c_str() || *end != '\0' || id > UINT32_MAX) {
      return Bad("spool cancel takes a job number, not " + args[2], "spool cancel");
    }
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
  if (args.empty()) return Bad("spool needs add-job, jobs or cancel", "spool");
  if (args[0] == "add-job") return Bad("spool add-job takes PRINTER DOCUMENT", "spool add-job");
  if (args[0] == "jobs") return Bad("spool jobs takes no arguments", "spool jobs");
  if (args[0] == "cancel") return Bad("spool cancel takes PRINTER ID", "spool cancel");
  return Bad("unknown spool command " + args[0], "spool");
}

int DelayedMoves(const std::vector<std::string>& args) {
  if (args.size() != 1) return Bad("delayed-moves takes one of accept, refuse and list", "delayed-moves");
  if (args[0] == "accept" || args[0] == "refuse") {
    if (!SetDelayedMovesAccepted(args[0] == "accept")) {
      std::fprintf(stderr, "qzroot: the setting cannot be written\n");
      return 1;
    }
    std::printf("delayed moves %s\n", args[0] == "accept" ? "accepted" : "refused");
    return 0;
  }
  if (args[0] != "list") return Bad("delayed-moves takes accept, refuse or list, not " + args[0], "delayed-moves");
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
  if (args.empty()) return Bad("vxd needs load, unload or list", "vxd");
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
    if (!Number(args[2], &number) || number > 0xFFFF) {
      return Bad("--number takes a device number up to 0xFFFF, not " + args[2], "vxd unload");
    }
    kind = vxd::kVxdUnload;
    code = static_cast<uint32_t>(number);
  } else if (args[0] == "list" && args.size() == 1) {
    kind = vxd::kVxdList;
  } else if (args[0] == "load" || args[0] == "unload" || args[0] == "list") {
    return Bad("vxd " + args[0] + " takes " +
                   (args[0] == "load" ? "FILE [--no-init]" : args[0] == "unload" ? "NAME or --number N" : "nothing"),
               "vxd " + args[0]);
  } else {
    return Bad("unknown vxd command " + args[0], "vxd");
  }
  devhost::HostReply reply;
  if (!devhost::CallHost("qzkernel", kind, code,
                         common::Bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0, &reply)) {
    std::fprintf(stderr, "qzroot: no kernel host runs for the root %s: qzroot kernel start starts one\n",
                 RootDirectory().c_str());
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
  if (args.size() < 2) return Bad("ui takes PID|PROGRAM COMMAND, or screen FILE", "ui");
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
    std::fprintf(stderr, "qzroot: no kernel host runs for the root %s: qzroot kernel start starts one\n",
                 RootDirectory().c_str());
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
    if (a != "--usb=sim" && a != "--usb=null") {
      return Bad("kernel start takes only --usb=sim or --usb=null, not " + a, "kernel start");
    }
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
  if (args.empty()) return Bad("kernel needs start, stop, devnodes, pnp or power", "kernel");
  const std::string& verb = args[0];
  if (verb == "start") return KernelStart(std::vector<std::string>(args.begin() + 1, args.end()));
  if (verb == "stop") return args.size() == 1 ? KernelStop() : Bad("kernel stop takes no arguments", "kernel stop");
  if (verb == "devnodes") {
    return args.size() == 1 ? CallKernel(qzkernel::kDevnodes, 0, "")
                            : Bad("kernel devnodes takes no arguments", "kernel devnodes");
  }
  if (verb == "pnp") {
    if (args.size() == 2 && args[1] == "list") return CallKernel(qzkernel::kPnp, qzkernel::kPnpList, "");
    if (args.size() != 3) return Bad("kernel pnp takes list, or stop|start|restart|remove DEVICE", "kernel pnp");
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
      return Bad("unknown Plug and Play verb " + args[1] + " (stop, start, restart or remove)", "kernel pnp");
    }
    return CallKernel(qzkernel::kPnp, code, args[2]);
  }
  if (verb == "power") {
    if (args.size() != 4 || (args[1] != "query" && args[1] != "set")) {
      return Bad("kernel power takes query|set DEVICE STATE", "kernel power");
    }
    return CallKernel(qzkernel::kPower, args[1] == "query" ? 1 : 2, args[2] + "\n" + args[3]);
  }
  return Bad("unknown kernel command " + verb, "kernel");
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
  if (args.empty()) return Bad("usb needs plug, unplug, devices, log, fault or release", "usb");
  const std::string& verb = args[0];
  if (verb == "plug") {
    std::string profile, path, text;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--bus-path") {
        if (i + 1 >= args.size()) return Bad("--bus-path needs a bus path (B-P[.P...], such as 1-1)", "usb plug");
        path = args[++i];
      } else if (profile.empty()) {
        profile = args[i];
      } else {
        return Bad("usb plug takes one PROFILE, not also " + args[i], "usb plug");
      }
    }
    if (profile.empty()) return Bad("usb plug needs a PROFILE", "usb plug");
    if (!ReadProfile(profile, &text)) {
      std::fprintf(stderr,
                   "qzroot: no profile %s (neither a file nor a shipped profile of %s: qz, other-vendor, or a "
                   "preset of presets.txt there)\n",
                   profile.c_str(), QZ_PROFILE_DIR);
      return 1;
    }
    std::string plugged;
    if (int rc = CallKernel(qzkernel::kPlug, 0, path + "\n" + text, false, &plugged)) return rc;
    std::printf("plugged %s", plugged.c_str());
    return 0;
  }
  if (verb == "unplug") {
    if (args.size() != 2) return Bad("usb unplug takes one PATH", "usb unplug");
    if (int rc = CallKernel(qzkernel::kUnplug, 0, args[1], false)) return rc;
    std::printf("unplugged %s\n", args[1].c_str());
    return 0;
  }
  if (verb == "devices") {
    return args.size() == 1 ? CallKernel(qzkernel::kDevices, 0, "") : Bad("usb devices takes no arguments", "usb devices");
  }
  if (verb == "log") {
    return args.size() <= 2 ? CallKernel(qzkernel::kLog, 0, args.size() == 2 ? args[1] : "")
                            : Bad("usb log takes at most one PATH", "usb log");
  }
  if (verb == "release") {
    return args.size() == 2 ? CallKernel(qzkernel::kRelease, 0, args[1]) : Bad("usb release takes one PATH", "usb release");
  }
  if (verb == "fault") {
    if (args.size() < 3) return Bad("usb fault takes PATH KEY=VALUE...", "usb fault");
    std::string lines;
    for (size_t i = 2; i < args.size(); ++i) {
      size_t eq = args[i].find('=');
      if (eq == std::string::npos) return Bad("not KEY=VALUE: " + args[i], "usb fault");
      lines += args[i].substr(0, eq) + " = " + args[i].substr(eq + 1) + "\n";
    }
    return CallKernel(qzkernel::kFault, 0, args[1] + "\n" + lines);
  }
  return Bad("unknown usb command " + verb, "usb");
}

// ---- the device face from the command line ----

void PrintResult(bool ok, uint32_t count, const uint8_t* data, uint32_t n) {
  uint32_t status = hooks::LastDeviceStatus();
  if (!ok && status == 0) status = STATUS_UNSUCCESSFUL;
  std::printf("status 0x%08x count %u data %s\n", status, count, Hex(data, n).c_str());
}

// The largest read or output buffer `dev` asks for.
constexpr uint64_t kMaxDevBytes = 16u << 20;

int Dev(const std::vector<std::string>& args) {
  if (args.empty()) return Bad("dev needs ioctl, read or write", "dev");
  const std::string& verb = args[0];
  if (verb != "read" && verb != "write" && verb != "ioctl") return Bad("unknown dev command " + verb, "dev");
  const std::string family = "dev " + verb;
  if (args.size() < 3) {
    return Bad(family + " takes " +
                   (verb == "read" ? "NAME N [--timeout MS]" : verb == "write" ? "NAME HEX" : "NAME CODE [HEX] [--out N]"),
               family);
  }
  // Every argument is read before the device is opened.
  uint64_t wanted = 0, timeout = 0, code = 0, outSize = 0;
  std::vector<uint8_t> bytes;
  if (verb == "read") {
    if (!common::cli::ParseNumber(args[2], kMaxDevBytes, &wanted, 0)) {
      return Bad("dev read takes a byte count up to 16 MiB, not " + args[2], family);
    }
    if (args.size() == 5 && args[3] == "--timeout") {
      if (!common::cli::ParseNumber(args[4], 0xFFFFFFFFu, &timeout, 0)) {
        return Bad("--timeout takes a number of ms, not " + args[4], family);
      }
    } else if (args.size() != 3) {
      return Bad("dev read takes NAME N [--timeout MS]", family);
    }
  } else if (verb == "write") {
    if (args.size() != 3) return Bad("dev write takes NAME HEX", family);
    if (!ParseHex(args[2], &bytes)) return Bad("not hex bytes: " + args[2], family);
  } else {
    if (!common::cli::ParseNumber(args[2], 0xFFFFFFFFu, &code, 0)) {
      return Bad("not a device-control code: " + args[2], family);
    }
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--out") {
        if (i + 1 >= args.size() || !common::cli::ParseNumber(args[i + 1], kMaxDevBytes, &outSize, 0)) {
          return Bad("--out takes an output size up to 16 MiB", family);
        }
        ++i;
      } else if (!ParseHex(args[i], &bytes)) {
        return Bad("not hex bytes: " + args[i], family);
      }
    }
  }
  const std::string name = "\\\\.\\" + args[1];
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const uint32_t error = GetLastError();
    char codes[64];
    std::snprintf(codes, sizeof codes, " (status 0x%08x, error %u)", hooks::LastDeviceStatus(), error);
    std::string why = ErrorWords(error);
    why = (error == ERROR_FILE_NOT_FOUND ? std::string("no device of that name") : why.substr(0, why.find(" ("))) + codes;
    if (error == ERROR_FILE_NOT_FOUND && !devhost::HostAlive(qzkernel::kHostName)) {
      why += "; no kernel host runs for the root " + RootDirectory() + ": qzroot kernel start starts one";
    }
    std::fprintf(stderr, "qzroot: cannot open %s: %s\n", name.c_str(), why.c_str());
    return 1;
  }
  bool ok = false;
  if (verb == "read") {
    COMMTIMEOUTS t{0, 0, static_cast<uint32_t>(timeout), 0, 0};
    SetCommTimeouts(h, &t);
    std::vector<uint8_t> buffer(wanted);
    uint32_t read = 0;
    ok = ReadFile(h, buffer.data(), static_cast<uint32_t>(wanted), &read, nullptr);
    PrintResult(ok, read, buffer.data(), read);
  } else if (verb == "write") {
    uint32_t written = 0;
    ok = WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
    PrintResult(ok, written, nullptr, 0);
  } else {
    std::vector<uint8_t> output(outSize);
    uint32_t returned = 0;
    ok = DeviceIoControl(h, static_cast<uint32_t>(code), bytes.data(), static_cast<uint32_t>(bytes.size()),
                         output.data(), static_cast<uint32_t>(outSize), &returned, nullptr);
    PrintResult(ok, returned, output.data(), static_cast<uint32_t>(outSize));
  }
  CloseHandle(h);
  return ok ? 0 : 1;
}

#if defined(__SANITIZE_ADDRESS__)
// The tests run qzroot some hundreds of times, each a short command whose
// memory the process end returns. Under the address sanitizer the leak scan
// at exit reads every page of the program's instrumented data, about half of
// each run's time; this tool alone goes without it (ASAN_OPTIONS still
// overrides).
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

// The commands that work without a root: init makes one, version works on
// host files, and ui screen on the X display.
bool NeedsRoot(const std::string& command, const std::vector<std::string>& args) {
  if (command == "init" || command == "version") return false;
  if (command == "ui" && !args.empty() && args[0] == "screen") return false;
  return true;
}

int main(int argc, char** argv) {
  int answered = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzroot", HelpText(), &answered)) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2 || args[1].empty()) return Bad("--root needs a folder");
    setenv("QZ_ROOT", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  const char* named = std::getenv("QZ_ROOT");
  g_rootNamed = named != nullptr && *named != '\0';
  if (args.empty()) return Bad("no command given");
  std::string command = args[0];
  args.erase(args.begin());
  bool known = false;
  for (const Command& c : kCommands) {
    const std::string form = c.form;
    known = known || form.substr(0, form.find(' ')) == command;
  }
  if (!known) return Bad("unknown command " + command);
  if (NeedsRoot(command, args) && common::cli::NoRootAt("qzroot", RootDirectory())) return 1;
  auto none = [&](int (*run)()) { return args.empty() ? run() : Bad(command + " takes no arguments", command); };
  if (command == "init") return Init(args);
  if (command == "reg") return Reg(args);
  if (command == "slot") return Slot(args);
  if (command == "restart") return none(Restart);
  if (command == "run") return Run(args);
  if (command == "windows") return none(Windows);
  if (command == "post") return Post(args);
  if (command == "end-session") return none(EndSession);
  if (command == "version") return Version(args);
  if (command == "spool") return Spool(args);
  if (command == "kernel") return Kernel(args);
  if (command == "usb") return Usb(args);
  if (command == "dev") return Dev(args);
  if (command == "delayed-moves") return DelayedMoves(args);
  if (command == "vxd") return Vxd(args);
  return Ui(args);
}
