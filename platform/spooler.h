// The spooler: a face over the printer keys of the registry and a job
// table in the root's database.
//
// Callers rely on:
// - Printers are the sub keys of HKLM
//   "System\CurrentControlSet\Control\Print\Printers", with "Name" (the
//   key's name when missing), "Port", "Printer Driver" and "Attributes"
//   (REG_DWORD). Printer names compare without regard to ASCII case, as
//   registry key names do; a name is one key, never a path.
// - OpenPrinterA needs the printer's key (else ERROR_INVALID_PRINTER_NAME);
//   the defaults, when given, are accepted and not used. ClosePrinter
//   closes the handle.
// - SetJobA with JOB_CONTROL_CANCEL (level 0) removes a job of the handle's
//   printer and records the cancel; a job that is not there (or belongs to
//   another printer) fails with ERROR_INVALID_PARAMETER. Other commands and
//   levels fail with ERROR_INVALID_PARAMETER / ERROR_INVALID_LEVEL.
// - EnumPrintersA (PRINTER_ENUM_LOCAL, level 2) fills native PRINTER_INFO_2A
//   rows at the buffer's start, in the registry's key order, with their
//   strings after the rows in the same buffer; strings a printer does not
//   have are null. The job count of a row comes from the job table. A
//   buffer too short (and a size query with none) fails with
//   ERROR_INSUFFICIENT_BUFFER and *needed holds the size; nothing is
//   written then.
// - GetPrinterA and SetPrinterA work at level 5 (name, port, attributes);
//   GetPrinterA's size rule is EnumPrintersA's. SetPrinterA (command 0)
//   writes the port and the attributes; PRINTER_ATTRIBUTE_DEFAULT is held
//   by one printer at a time, so setting it clears it on the former default.
//   A registry write that fails fails the call with the registry's error as
//   the last error (the writes before it stay).
// - Jobs: AddSpoolJob gives a job id (from 1 up, never reused in a root);
//   the job table and the record of cancels live as long as the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;

inline constexpr uint32_t PRINTER_ENUM_LOCAL = 0x2;
inline constexpr uint32_t JOB_CONTROL_CANCEL = 3;
inline constexpr uint32_t PRINTER_ATTRIBUTE_DEFAULT = 0x4;

struct PRINTER_DEFAULTSA {
  char* pDatatype;
  void* pDevMode;
  uint32_t DesiredAccess;
};

struct PRINTER_INFO_2A {
  char* pServerName;
  char* pPrinterName;
  char* pShareName;
  char* pPortName;
  char* pDriverName;
  char* pComment;
  char* pLocation;
  void* pDevMode;
  char* pSepFile;
  char* pPrintProcessor;
  char* pDatatype;
  char* pParameters;
  void* pSecurityDescriptor;
  uint32_t Attributes;
  uint32_t Priority;
  uint32_t DefaultPriority;
  uint32_t StartTime;
  uint32_t UntilTime;
  uint32_t Status;
  uint32_t cJobs;
  uint32_t AveragePPM;
};

struct PRINTER_INFO_5A {
  char* pPrinterName;
  char* pPortName;
  uint32_t Attributes;
  uint32_t DeviceNotSelectedTimeout;
  uint32_t TransmissionRetryTimeout;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PRINTER_INFO_2A) == 84);
static_assert(sizeof(PRINTER_INFO_5A) == 20);
#endif

bool OpenPrinterA(const char* printerName, HANDLE* printer, const PRINTER_DEFAULTSA* defaults);
bool ClosePrinter(HANDLE printer);
bool SetJobA(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t* job, uint32_t command);
bool EnumPrintersA(uint32_t flags, const char* name, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                   uint32_t* returned);
bool GetPrinterA(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed);
bool SetPrinterA(HANDLE printer, uint32_t level, const uint8_t* info, uint32_t command);

// ---- the job table (qzroot spool, the stand-ins, tests) ----

struct SpoolJob {
  uint32_t id = 0;
  std::string printer;
  std::string document;
};

// Adds a job for an existing printer; its id, or 0 (ERROR_INVALID_PRINTER_NAME
// for a printer that is not there, ERROR_BADDB when the table cannot be used).
uint32_t AddSpoolJob(const char* printer, const char* document);
// A job that printed leaves the table (no cancel is recorded); false when
// it is not there.
bool EndSpoolJob(uint32_t id);
// The jobs in id order; the cancelled jobs in the order they were cancelled.
std::vector<SpoolJob> ListSpoolJobs();
std::vector<SpoolJob> ListCancelledJobs();

namespace hooks {
// The n-th GetPrinterA or SetPrinterA call from now (1 = the next) fails
// with `error` and changes nothing; 0 switches it off.
void FailPrinterCallAt(long n, uint32_t error);
// Printer handles of this copy of the layer opened and not yet closed.
long OpenPrinters();
}  // namespace hooks

}  // namespace platform
