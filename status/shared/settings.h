// The settings of inkwatch and prnroster: the options key they share, the
// values a log-on start needs, the one Startup shortcut both keep, the
// per-printer LargeInkTank option, the printers read from the registry,
// their job counts, and where the resource library UIPARTS.DLL is found.
//
// Registry failures are silent: a value that cannot be read keeps its
// default, one that cannot be written is skipped.
//
// The shortcut rule (StartupRegistration): the shortcut and "ResTitle"
// exist while inkwatch's StartUp is set with at least one remembered port,
// or prnroster's StartUpLST is set; neither program removes them while the
// other's option holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/shelllink.h"
#include "platform/spooler.h"
#include "status/shared/statcore_api.h"

namespace qzstatus {

inline constexpr char kShortcutName[] = "QZ Printer Status Monitor.lnk";
inline constexpr char kLauncherFile[] = "STATLAUNCH.EXE";
inline constexpr char kLauncherKeyword[] = "ExecSM";
inline constexpr char kResourceLibrary[] = "UIPARTS.DLL";
inline constexpr int kMaxResParams = 25;

using MonitorOptions = QzsMonitorOptions;

// All fields at their defaults: 0, OrgX and OrgY -1, LargeInkTank -1.
MonitorOptions DefaultOptions();
// Opens (or creates) the options key and reads Printing, AlwaysTop,
// InkChange, PhotoInk, StartUp, StartUpLST, OrgX and OrgY, in that order,
// each keeping the record's value when it cannot be read.
void LoadOptions(MonitorOptions* options);
// Writes Printing, AlwaysTop, InkChange, PhotoInk, StartUp, OrgX and OrgY
// (never StartUpLST).
void SaveOptions(const MonitorOptions* options);

// "LPT" and a digit in any case becomes "LPT" in capitals, with ":"
// appended when nothing follows the digit; a name beginning "USBPRN" in
// any case gets that prefix in capitals; other names stay. In place,
// within the string's own length (at most 255 characters).
int NormalizePortName(char* port, size_t size);
std::string NormalizedPortName(const std::string& port);

// A remembered request: port, driver and printer, each followed by ";".
std::string RequestString(const QzsRequest& request);

// inkwatch's start-up parameters: nine LPT strings (LPT1 to LPT9) and up to
// sixteen USB entries in ascending order of port number.
inline constexpr int kLptEntries = 9;
inline constexpr int kUsbEntries = 16;
inline constexpr size_t kStartupString = 512;
struct StartupTables {
  std::array<std::array<char, kStartupString>, kLptEntries> lpt{};
  struct UsbEntry {
    int32_t number = 0;
    std::array<char, kStartupString> text{};
  };
  std::array<UsbEntry, kUsbEntries> usb{};
  int fill = 0;
};
void ClearLptStartup(StartupTables* tables);
// A port "LPTn:" (n 1 to 9, after normalising) stores the request in entry n.
void RememberLptStartup(StartupTables* tables, const QzsRequest& request);
// A port beginning "USBPRN" (after normalising) rewrites its entry, or is
// inserted by its number; a seventeenth entry pushes out the highest.
void RememberUsbStartup(StartupTables* tables, const QzsRequest& request);

// inkwatch: after a port-only start (request mode 0) nothing happens (0).
// Otherwise the "ResParams" values, "ResTitle" and the shortcut follow the
// StartUp option and the tables (1).
int UpdateStartupRegistration(int requestMode, MonitorOptions* options, StartupTables* tables);
// Deletes "ResParams" and "ResParams2" to "ResParams25". The USB fill count
// is kept: the table's entries are never dropped, so every entry is written
// again by the next registration (resetting it would let the same port be
// added twice).
void DeleteResParams(platform::HKEY optionsKey, StartupTables* tables);

// prnroster's StartUpLST, with the shortcut rule.
void SaveStartupOption(const int32_t* value);
void LoadStartupOption(int32_t* value);

// The shortcut in the Startup folder, to the launcher in the system
// directory with the arguments "ExecSM;<name>;". CreateStartupShortcut
// returns 0 when the folder or the system directory is unknown, else the
// save's result.
platform::HRESULT CreateStartupShortcut(const char* name);
void DeleteStartupShortcut(const char* name);
// HKEY_CURRENT_USER "Shell Folders" "Startup", at most 261 bytes.
int GetStartupFolder(char* buffer, uint32_t size);

// 1 when the value exists with the given type and fits the buffer; string
// values are then terminated within it.
int ReadRegistryValue(platform::HKEY root, const char* subKey, const char* name, uint32_t type, void* buffer,
                      uint32_t size);

// The printer's LargeInkTank, or -1 when its key or value is missing.
int32_t ReadLargeInkTank(const char* printer);
// PurgePrinterKeys, then writes the value (creating the key).
void WriteLargeInkTank(const char* printer, int32_t value);
// Deletes the "QZ Status" sub key of every per-printer key whose printer is
// no longer installed.
void PurgePrinterKeys();

// One printer row of EnumPrintersFromRegistry: the spooler's level-2
// printer information, native (its string fields point into the caller's
// buffer). Printer name, port, driver, attributes and job count are filled,
// everything else is 0.
using PrinterInfo2 = platform::PRINTER_INFO_2A;
using platform::PRINTER_ENUM_LOCAL;
inline constexpr uint32_t PRINTER_ATTRIBUTE_DIRECT = 0x2;
// The string block of one row: name, driver, port, 256 bytes each.
inline constexpr size_t kPrinterStrings = 768;
inline constexpr size_t kPrinterRowSize = sizeof(PrinterInfo2) + kPrinterStrings;  // 852 in a 32-bit build

// The printers of "System\...\Print\Printers": flags 2 (local) and level 2
// only. The buffer needs n x kPrinterRowSize bytes for n printer keys; a
// shorter one fails with ERROR_INSUFFICIENT_BUFFER and *needed. Rows are
// packed (a printer whose four values cannot all be read gets none); with
// no direct-printing printer among them, the job counts come from the
// spooler.
int EnumPrintersFromRegistry(uint32_t flags, const char* name, uint32_t level, uint8_t* buffer, uint32_t size,
                             uint32_t* needed, uint32_t* returned);
// Reads the rows into `storage` (4096 bytes first, once more with the size
// asked for); false on any other failure.
bool ReadPrinterRows(std::vector<uint8_t>* storage, uint32_t* count);
inline const PrinterInfo2* PrinterRows(const std::vector<uint8_t>& storage) {
  return reinterpret_cast<const PrinterInfo2*>(storage.data());
}

// The spooler's job count of the last printer of that name, 0 when none.
int32_t GetPrinterJobCount(const char* name);

// UIPARTS.DLL from the system directory; null when it is missing there (a
// copy elsewhere counts as missing) or does not load.
platform::HMODULE LoadResourceLibrary();

}  // namespace qzstatus
