// BIDIPORT.DLL, the USB port monitor stand-in: its export and the extra
// exports tests read.
//
// It fills the Windows 95 port-monitor table (platform/portmonitor.h) and
// talks only through the device face, to "\\.\" + the port name, so the
// simulator's USBPRNnn devices and the kernel host's are the same to it:
// - EnumPorts (levels 1 and 2), with the size probe of the interface, lists
//   sorted (ASCII case ignored, each name once) the ports of the USB port
//   driver's device-assignment keys (HKLM "SOFTWARE\Corvane\USB\Tarvel\"
//   + port), making each one's missing printer-port key
//   "System\CurrentControlSet\Control\Print\Ports\" + port, and the
//   USBPRNnn devices served in the root (QueryDosDevice) without such a key;
// - OpenPort opens the device; StartDocPort (levels 1 and 2), EndDocPort and
//   ClosePort as usual;
// - SetPortTimeOuts keeps the read and write constants (the per-byte
//   multipliers are not used); before it, 500 ms and 1000 ms;
// - ReadPort waits at most the read constant and gives 0 bytes with success
//   when nothing came; WritePort writes pieces of at most 4096 bytes, each
//   bounded by the write constant, and stops at a piece the device did not
//   take whole;
// - GetPrinterDataFromPort with control id 17 is device control 17 with the
//   device's 2-byte length word dropped: the ID text;
// - OpenPortEx, AddPort, ConfigurePort and DeletePort fail with
//   ERROR_NOT_SUPPORTED.
// With QZ_BIDIPORT_LOG set to a file, it appends "<pid> loaded" when its
// table is taken and "<pid> unloaded" when the library goes.
#pragma once

#include <cstdint>

#include "platform/portmonitor.h"
#include "platform/qzapi.h"

// Entry indexes of BidiportCallCount: the table's order, then the
// initialisation.
inline constexpr uint32_t kBidiportInitializeEntry = 13;

extern "C" {
QZ_EXPORT platform::BOOL QZ_API InitializeMonitorEx(char* registryRoot, platform::MONITOR* monitor);

QZ_EXPORT uint32_t QZ_API BidiportCallCount(uint32_t entry);
// False while no SetPortTimeOuts came.
QZ_EXPORT platform::BOOL QZ_API BidiportLastTimeouts(platform::COMMTIMEOUTS* timeouts);
QZ_EXPORT void QZ_API BidiportLastOpenName(char* name, uint32_t size);
QZ_EXPORT uint32_t QZ_API BidiportLastDocLevel();
QZ_EXPORT void QZ_API BidiportResetCounters();
}

using BidiportCallCountFn = uint32_t(QZ_API*)(uint32_t);
using BidiportLastTimeoutsFn = platform::BOOL(QZ_API*)(platform::COMMTIMEOUTS*);
using BidiportLastOpenNameFn = void(QZ_API*)(char*, uint32_t);
using BidiportLastDocLevelFn = uint32_t(QZ_API*)();
using BidiportResetCountersFn = void(QZ_API*)();
