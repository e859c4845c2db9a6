// qzinstall: what the package's printer installer leaves on a Windows 98
// machine, written into the system root, and what it asks of the running
// programs (README: "qzinstall"). Subcommands:
//
//   qzinstall printer NAME --port PORT [--driver DRIVER]
//     adds (or updates) the spooler printer NAME on PORT, then makes it the
//     default as the installer does: "PRNHOOK.DLL" of the system directory,
//     its export SetDefaultPrinter called with the installer's four
//     arguments. It lists the printers afterwards.
//   qzinstall quit
//     posts the registered message "QZINST_QUITREQUEST" to prnroster's tray
//     window (found by its class and title), the installer's request that it
//     end. Exit status 0 when posted, 1 when there is no such window or the
//     post failed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atom.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/window.h"

namespace {

using namespace platform;

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr char kDefaultDriver[] = "QZ Printer";
constexpr int kShowNormal = 1;

int Usage() {
  std::fprintf(stderr,
               "usage: qzinstall printer NAME --port PORT [--driver DRIVER]\n"
               "       qzinstall quit\n");
  return 2;
}

// A printer name is one key below Printers (the spooler's rule).
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() < 256 && name.find('\\') == std::string::npos;
}

bool SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                        static_cast<uint32_t>(value.size() + 1)) == 0;
}

// The printer's key with its name, port and driver; a new printer starts
// without attributes, an existing one keeps its own.
bool WritePrinter(const std::string& name, const std::string& port, const std::string& driver) {
  HKEY key = nullptr;
  const std::string path = std::string(kPrintersKey) + "\\" + name;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return false;
  }
  bool ok = SetString(key, "Name", name) && SetString(key, "Port", port) && SetString(key, "Printer Driver", driver);
  uint32_t type = 0, size = 0;
  if (ok && RegQueryValueExA(key, "Attributes", nullptr, &type, nullptr, &size) != 0) {
    const uint8_t zero[4] = {};
    ok = RegSetValueExA(key, "Attributes", 0, REG_DWORD, zero, sizeof zero) == 0;
  }
  RegCloseKey(key);
  return ok;
}

void ListPrinters() {
  uint32_t needed = 0, returned = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<uint8_t> buffer(needed);
  if (needed == 0 || !EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned)) {
    return;
  }
  for (uint32_t i = 0; i < returned; ++i) {
    PRINTER_INFO_2A row;
    std::memcpy(&row, buffer.data() + i * sizeof row, sizeof row);
    std::printf("printer %s on %s attributes 0x%08x%s\n", row.pPrinterName != nullptr ? row.pPrinterName : "",
                row.pPortName != nullptr ? row.pPortName : "(none)", row.Attributes,
                (row.Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0 ? " default" : "");
  }
}

int Printer(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string name = args[0];
  std::string port, driver = kDefaultDriver;
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--port") {
      port = args[i + 1];
    } else if (args[i] == "--driver") {
      driver = args[i + 1];
    } else {
      return Usage();
    }
  }
  if (port.empty()) return Usage();
  if (!PlainName(name)) {
    std::fprintf(stderr, "qzinstall: %s is not a printer name\n", name.c_str());
    return 1;
  }
  if (!WritePrinter(name, port, driver)) {
    std::fprintf(stderr, "qzinstall: the printer's key cannot be written (error %u)\n", GetLastError());
    return 1;
  }
  std::printf("printer %s added on %s with driver %s\n", name.c_str(), port.c_str(), driver.c_str());
  HMODULE hook = LoadLibraryA("PRNHOOK.DLL");
  if (hook == nullptr) {
    std::fprintf(stderr, "qzinstall: PRNHOOK.DLL cannot be loaded (error %u)\n", GetLastError());
    return 1;
  }
  using SetDefaultPrinterFn = int (*)(HWND, HINSTANCE, const char*, int);
  auto setDefault = reinterpret_cast<SetDefaultPrinterFn>(GetProcAddress(hook, "SetDefaultPrinter"));
  int result = 0;
  if (setDefault != nullptr) result = setDefault(nullptr, nullptr, name.c_str(), kShowNormal);
  FreeLibrary(hook);
  if (setDefault == nullptr) {
    std::fprintf(stderr, "qzinstall: PRNHOOK.DLL has no SetDefaultPrinter\n");
    return 1;
  }
  std::printf("PRNHOOK.DLL SetDefaultPrinter(\"%s\") returned %d\n", name.c_str(), result);
  ListPrinters();
  return result != 0 ? 0 : 1;
}

int Quit(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage();
  const UINT message = RegisterWindowMessageA("QZINST_QUITREQUEST");
  HWND tray = FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Printer Monitor US");
  if (message == 0 || tray == nullptr) {
    std::fprintf(stderr, "qzinstall: prnroster is not running\n");
    return 1;
  }
  if (!PostMessageA(tray, message, 0, 0)) {
    std::fprintf(stderr, "qzinstall: the quit request could not be posted\n");
    return 1;
  }
  std::printf("quit request posted\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "printer") return Printer(args);
  if (command == "quit") return Quit(args);
  return Usage();
}
