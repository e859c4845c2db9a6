// qzroot: the system root's one tool. Plain text out, one item a line.
//
//   qzroot [--root DIR] init [--from BUILDROOT]
//   qzroot reg export [KEY]
//   qzroot reg import [--volatile] FILE      (FILE "-": standard input)
//   qzroot reg set KEY NAME VALUE            (VALUE in the text form: "text", dword:hhhhhhhh, hex:bb,...)
//   qzroot reg delete KEY [NAME]
//   qzroot slot listen NAME... [--count N] [--for MS]
//   qzroot slot send NAME HEX
//   qzroot restart
//
// The root is QZ_ROOT (or --root). Slot names may be given in full or by
// the part after "\\.\mailslot\USQZSTATUSMONITOR\".
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/runtime.h"
#include "status/shared/describe.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"

using namespace platform;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qzroot [--root DIR] COMMAND\n"
               "  init [--from BUILDROOT]\n"
               "  reg export [KEY] | reg import [--volatile] FILE | reg set KEY NAME VALUE | reg delete KEY [NAME]\n"
               "  slot listen NAME... [--count N] [--for MS] | slot send NAME HEX\n"
               "  restart\n");
  return 2;
}

bool MakeDirs(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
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

std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char two[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    out += two;
  }
  return out;
}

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

int Restart() {
  std::vector<pid_t> live = runtime::LiveProcesses();
  std::vector<pid_t> others;
  for (pid_t p : live) {
    if (p != getpid()) others.push_back(p);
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
  runtime::ClearRuntimeFolder();
  std::printf("restarted\n");
  return 0;
}

}  // namespace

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
  return Usage();
}
