// bidiremove, the USB port package's uninstaller: it asks the user, refuses
// while a printer of the package is connected, warns while one is still
// installed, deletes the package's registry layout, program files and INF
// files (a file in use is deleted at the next start of Windows) and offers
// a restart. Every registry and file step writes one debugger line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "platform/registry.h"

namespace uninst {

// Buffer sizes of the run, with their terminating NUL: values are read into
// kValueSize bytes, "FriendlyName", "DeviceKey", "ProviderName" and
// "idPrinterPNP" into kShortValueSize, "ID" into kIdValueSize where the
// device entries are removed; paths are built in kPathSize characters. A
// value or path that does not fit is never cut (a cut name would name
// another key or file): its step is traced and passed over.
inline constexpr size_t kValueSize = 383;
inline constexpr size_t kShortValueSize = 39;
inline constexpr size_t kIdValueSize = 50;
inline constexpr size_t kPathSize = 383;

inline constexpr const char* kDriverFile = "USBBIDI.SYS";
inline constexpr const char* kMonitorName = "BIDIPORT";

// The string resources of the program.
enum Message : uint32_t {
  kCaptionDeletion = 1,
  kAskRemove = 2,
  kCaptionConfirmation = 3,
  kAskCancelInstalled = 5,
  kConnected = 6,
  kCaptionRestart = 7,
  kAskRestart = 8,
};

// The values of one run.
struct Run {
  platform::HINSTANCE instance = nullptr;  // where the messages are
  int pass = 0;                            // 1 check pass, 2 delete pass, 3 afterwards
  int connected = 0;                       // devices of the package in the running device list
  int configured = 0;                      // printer device nodes of the package
  bool prefixKnown = false;
  std::string prefix;  // the first matching driver node's "ProviderName"
};

// The whole removal; true when it ran to the end (exit code 0), false when
// the user cancelled or a check stopped it (exit code 5).
bool UninstallDriver(Run& run, const char* driverFile, const char* monitorName);
// The keys and values of one driver node's device below `deviceKey`
// ("Enum\USB\" + ID); always true.
bool RemoveDeviceEntries(Run& run, platform::HKEY deviceKey, platform::HKEY driverNode);
// Deletes the key at `path` below HKEY_LOCAL_MACHINE (with everything below
// it, or only when it has no sub key); true when it was deleted.
bool DeleteRegistryKey(const char* path, bool onlyIfEmpty);
// Looks in the values of the key at `keyPath` for the first whose name's
// first `prefixLength` characters equal `text`'s, ignoring case; with an
// output buffer large enough the name is copied out, otherwise in pass 2 the
// value is deleted (other passes only trace it). True when one was found.
bool DeleteMatchingValue(const Run& run, const char* text, size_t prefixLength, const char* keyPath, char* output,
                         size_t outputSize);
// Deletes a file; one in use is handed to MoveFileAtReboot. True when it
// was deleted or scheduled.
bool DeleteFileOrBucket(const char* path);
// Has the file moved (newPath) or deleted (null) at the next restart: by
// the platform's delayed move, or, where the platform refuses it, by a line
// in the "[Rename]" section of the Windows directory's WININIT.INI. True
// when scheduled.
bool MoveFileAtReboot(const char* path, const char* newPath);
// True for the package's INF files (read whole from `path`).
bool IsVendorUsbInf(const char* path);
bool IsVendorUsbInfText(std::string_view text);
// The text of WININIT.INI with `line` placed in its rename section: right
// after the first "[Rename]\r\n", else "[RENAME]\r\n", else "[rename]\r\n";
// without one, "[Rename]\r\n" and the line are appended.
std::string InsertRenameLine(std::string_view file, std::string_view line);
// One debugger line, formatted as printf formats.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace uninst
