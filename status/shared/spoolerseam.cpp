// The status programs' spooler calls, over the platform's spooler face.
#include "status/shared/spoolerseam.h"

#include "platform/spooler.h"

namespace qzstatus {

bool SpoolerEnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                         uint32_t* returned) {
  // A null server name with local flags asks for the printers on this machine.
  return platform::EnumPrintersA(flags, nullptr, level, buffer, size, needed, returned);
}

bool SpoolerCancelJob(const char* printer, uint32_t jobId) {
  platform::HANDLE handle = nullptr;
  // When the printer cannot be opened, no cancel is tried.
  if (!platform::OpenPrinterA(printer, &handle, nullptr)) return false;
  const bool cancelled = platform::SetJobA(handle, jobId, 0, nullptr, platform::JOB_CONTROL_CANCEL);
  // The printer is closed whether or not the cancel worked, and SetJob's result is returned.
  platform::ClosePrinter(handle);
  return cancelled;
}

}  // namespace qzstatus
