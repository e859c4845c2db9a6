// Launching inkwatch for a printer, and the driver filter of the list.
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/log.h"
#include "platform/namedobj.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui/msgbox.h"
#include "status/roster/prnroster.h"
#include "status/shared/aliases.h"
#include "status/shared/locate.h"
#include "status/shared/regpaths.h"

namespace roster {

using namespace platform;

// Builds "<inkwatch path> <port>;<driver>;<printer>;" from the record's fixed buffers. For
// example, port "LPT1:", driver "D" and printer "P" give "<path> LPT1:;D;P;". An empty port or
// driver yields an empty string, which LaunchStatusMonitor treats as nothing to start. An empty
// printer name still passes.
std::string StatusMonitorCommandLine(const PrinterRecord& printer) {
  const std::string_view port = common::BufferText(printer.port, sizeof printer.port);
  const std::string_view driver = common::BufferText(printer.driver, sizeof printer.driver);
  const std::string_view name = common::BufferText(printer.printer, sizeof printer.printer);
  if (port.empty() || driver.empty()) return std::string();
  // A port of a vendor port monitor is passed by its alias, when it has or
  // gets one.
  std::string pass(port);
  // The lookup calls take a C string, so the port view is copied into a std::string first.
  const std::string portText(port);
  // Only a result of exactly 1 asks for an alias. A failed lookup or an empty alias leaves the
  // plain port in pass.
  if (qzstatus::FindVendorMonitorPort(portText.c_str()) == 1) {
    std::string alias;
    LONG error = 0;
    if (qzstatus::GetPortAlias(qzstatus::AliasProgram::kRoster, &alias, portText.c_str(), &error) != 0 &&
        !alias.empty()) {
      pass = alias;
    }
  }
  return qzstatus::SystemFilePath(kInkwatchFile) + " " + pass + ";" + std::string(driver) + ";" + std::string(name) +
         ";";
}

void LaunchStatusMonitor(const PrinterRecord* printer) {
  // A misplaced monitor file shows the error box and returns, even when printer is null, so
  // nothing is ever started in that case.
  if (qzstatus::IsMisplaced(kInkwatchFile)) {
    // At most one such box at a time across prnroster.
    if (HANDLE other = OpenMutexA(SYNCHRONIZE, false, qzstatus::kRosterMutex)) {
      CloseHandle(other);
      return;
    }
    HANDLE mutex = CreateMutexA(nullptr, true, qzstatus::kRosterMutex);
    const std::string caption = UiString(res::kCaption), text = UiString(res::kInkwatchMissing);
    MessageBoxA(TheRoster().display, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    // If CreateMutexA fails, the box still shows, only without the guard.
    if (mutex != nullptr) {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
    return;
  }
  if (printer == nullptr) return;
  const std::string line = StatusMonitorCommandLine(*printer);
  if (line.empty()) return;
  QZ_LOG("prnroster", "starting %s", line.c_str());
  // CreateProcessA may write into its command-line buffer, so it gets a writable, NUL-terminated
  // copy rather than line.c_str().
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION info{};
  if (CreateProcessA(nullptr, text.data(), nullptr, nullptr, false, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                     &info)) {
    // Both handles are closed at once, because the child is neither waited on nor tracked. A
    // failed start is silent.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
}

int IsRasterDriverPrinter(const char* driver) {
  if (driver == nullptr) return 0;
  const std::string path = std::string(qzstatus::regpath::kDrivers) + "\\" + driver;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return 0;
  // The buffer holds 257 bytes but only 256 are offered to the query. The last byte therefore
  // stays zero, and strcmp finds a terminator even if the stored string has none.
  char value[257] = {0};
  uint32_t size = 256, type = 0;
  const LONG got = RegQueryValueExA(key, "Driver", nullptr, &type, reinterpret_cast<uint8_t*>(value), &size);
  RegCloseKey(key);
  if (got != 0 || type != REG_SZ) return 0;
  // The result is 1 only for a REG_SZ "Driver" value equal to kRasterDriverFile. A missing key,
  // another type or a failed read all give 0.
  return std::strcmp(value, kRasterDriverFile) == 0 ? 1 : 0;
}

}  // namespace roster
