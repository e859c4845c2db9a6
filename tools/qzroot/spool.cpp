// qzroot spool: the spooler's job table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/spooler.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

// The spooler's job table: add a job (its id), list the jobs and the
// cancelled ones, cancel one through the spooler.
int Spool(const Args& args, const Usage& usage) {
  // Each full form is matched on its word and its argument count together. A known word with the
  // wrong count falls through to the usage messages at the end.
  if (args.size() == 3 && args[0] == "add-job") {
    uint32_t id = AddSpoolJob(args[1].c_str(), args[2].c_str());
    // An id of 0 means the job was not added, and GetLastError gives the reason. An unknown
    // printer gets its own message.
    if (id == 0) {
      const uint32_t error = GetLastError();
      if (error == ERROR_INVALID_PRINTER_NAME) {
        std::fprintf(stderr, "qzroot: no printer \"%s\" in the spooler (error %u)\n", args[1].c_str(), error);
      } else {
        std::fprintf(stderr, "qzroot: the job for \"%s\" cannot be added: %s\n", args[1].c_str(),
                     ErrorWords(error).c_str());
      }
      return 1;
    }
    std::printf("%u\n", id);
    return 0;
  }
  if (args.size() == 1 && args[0] == "jobs") {
    for (const SpoolJob& j : ListSpoolJobs()) {
      std::printf("job %u \"%s\" \"%s\"\n", j.id, j.printer.c_str(), j.document.c_str());
    }
    for (const SpoolJob& j : ListCancelledJobs()) {
      std::printf("cancelled %u \"%s\" \"%s\"\n", j.id, j.printer.c_str(), j.document.c_str());
    }
    return 0;
  }
  if (args.size() == 3 && args[0] == "cancel") {
    char* end = nullptr;
    unsigned long id = std::strtoul(args[2].c_str(), &end, 10);
    // Rejects an empty number, trailing characters and values above UINT32_MAX; for example, "12x"
    // leaves end at 'x' and is refused.
    if (end == args[2].c_str() || *end != '\0' || id > UINT32_MAX) {
      return usage.Bad("spool cancel takes a job number, not " + args[2], "spool cancel");
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterA(args[1].c_str(), &printer, nullptr)) {
      std::fprintf(stderr, "qzroot: no printer \"%s\"\n", args[1].c_str());
      return 1;
    }
    // The printer is closed before the result is checked, so the handle is released on both paths.
    // Any failure is reported as no such job, and the test expects this when an already cancelled
    // id is cancelled again.
    bool ok = SetJobA(printer, static_cast<uint32_t>(id), 0, nullptr, JOB_CONTROL_CANCEL);
    ClosePrinter(printer);
    if (!ok) {
      std::fprintf(stderr, "qzroot: no job %lu on \"%s\"\n", id, args[1].c_str());
      return 1;
    }
    std::printf("cancelled %lu\n", id);
    return 0;
  }
  // This is reached only when no full form matched. The first word then picks which form's usage
  // is shown.
  if (args.empty()) return usage.Bad("spool needs add-job, jobs or cancel", "spool");
  if (args[0] == "add-job") return usage.Bad("spool add-job takes PRINTER DOCUMENT", "spool add-job");
  if (args[0] == "jobs") return usage.Bad("spool jobs takes no arguments", "spool jobs");
  if (args[0] == "cancel") return usage.Bad("spool cancel takes PRINTER ID", "spool cancel");
  return usage.Bad("unknown spool command " + args[0], "spool");
}

}  // namespace qzroot
