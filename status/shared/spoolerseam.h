// The spooler calls the status programs make, in one place: the local
// printers at level 2 (job counts), and opening a printer to cancel one of
// its jobs.
#pragma once

#include <cstdint>

namespace qzstatus {

// EnumPrinters (local, level 2) into the caller's buffer; false with
// ERROR_INSUFFICIENT_BUFFER and *needed when it is short.
bool SpoolerEnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                         uint32_t* returned);
// OpenPrinter, SetJob with JOB_CONTROL_CANCEL, ClosePrinter; false when the
// printer cannot be opened.
bool SpoolerCancelJob(const char* printer, uint32_t jobId);

}  // namespace qzstatus
