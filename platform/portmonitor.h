// The Windows 95 port-monitor interface: the function table a port monitor
// library fills in its InitializeMonitorEx, and the records its calls use.
// Types only; the USB port monitor stand-in (outside/bidiport) fills the
// table and portcourier calls through it.
//
// Callers rely on:
// - Every entry returns a BOOL (non-zero: success) and reports a failure
//   through the last error (platform/handle.h), which is one per thread
//   for every module of the process.
// - EnumPorts at level 1 or 2 fills PORT_INFO records at the buffer's start
//   with their strings after them in the same buffer; a buffer too small
//   fails with ERROR_INSUFFICIENT_BUFFER and *needed holds the size.
// - Port handles are the monitor's own values, valid from OpenPort to
//   ClosePort.
#pragma once

#include <cstdint>

#include "platform/device.h"
#include "platform/handle.h"
#include "platform/qzapi.h"

namespace platform {

using BOOL = int32_t;

struct PORT_INFO_1 {
  char* pName;
};

inline constexpr uint32_t PORT_TYPE_WRITE = 0x1;
inline constexpr uint32_t PORT_TYPE_READ = 0x2;

struct PORT_INFO_2 {
  char* pPortName;
  char* pMonitorName;
  char* pDescription;
  uint32_t fPortType;
  uint32_t Reserved;
};

struct DOC_INFO_2 {
  char* pDocName;
  char* pOutputFile;
  char* pDatatype;
  uint32_t dwMode;
  uint32_t JobId;
};

// The 13 entries, in table order. The window arguments are window handles
// the monitor may show dialogs for; no caller here passes one.
struct MONITOR {
  BOOL(QZ_API* pfnEnumPorts)
  (char* name, uint32_t level, uint8_t* ports, uint32_t size, uint32_t* needed, uint32_t* returned);
  BOOL(QZ_API* pfnOpenPort)(char* name, HANDLE* port);
  BOOL(QZ_API* pfnOpenPortEx)(char* portName, char* printerName, HANDLE* port, MONITOR* monitor);
  BOOL(QZ_API* pfnStartDocPort)(HANDLE port, char* printerName, uint32_t jobId, uint32_t level, uint8_t* docInfo);
  BOOL(QZ_API* pfnWritePort)(HANDLE port, uint8_t* buffer, uint32_t size, uint32_t* written);
  BOOL(QZ_API* pfnReadPort)(HANDLE port, uint8_t* buffer, uint32_t size, uint32_t* read);
  BOOL(QZ_API* pfnEndDocPort)(HANDLE port);
  BOOL(QZ_API* pfnClosePort)(HANDLE port);
  BOOL(QZ_API* pfnAddPort)(char* name, void* window, char* monitorName);
  BOOL(QZ_API* pfnConfigurePort)(char* name, void* window, char* portName);
  BOOL(QZ_API* pfnDeletePort)(char* name, void* window, char* portName);
  BOOL(QZ_API* pfnGetPrinterDataFromPort)
  (HANDLE port, uint32_t controlId, char16_t* valueName, void* inBuffer, uint32_t inSize, void* outBuffer,
   uint32_t outSize, uint32_t* returned);
  BOOL(QZ_API* pfnSetPortTimeOuts)(HANDLE port, COMMTIMEOUTS* timeouts, uint32_t reserved);
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MONITOR) == 52);
static_assert(sizeof(PORT_INFO_2) == 20);
static_assert(sizeof(DOC_INFO_2) == 20);
#endif

using InitializeMonitorExFn = BOOL(QZ_API*)(char* registryRoot, MONITOR* monitor);

}  // namespace platform
