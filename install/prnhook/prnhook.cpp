// Makes a printer the default through the spooler's level-5 information.
#include "install/prnhook/prnhook.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/spooler.h"

using namespace platform;

QZ_EXPORT int QZ_API SetDefaultPrinter(HWND, HINSTANCE, const char* printerName, int) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(printerName, &printer, nullptr)) return 0;
  // A failed step is reported as 0 rather than hidden behind the close's
  // result: the installer must not take an unchanged default for a set one.
  bool done = false;
  uint32_t needed = 0;
  // The size query fails by design; only its answer of "too short" with a
  // size of a whole record counts.
  if (!GetPrinterA(printer, 5, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
      needed >= sizeof(PRINTER_INFO_5A)) {
    auto* info = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed));
    if (info != nullptr) {
      if (GetPrinterA(printer, 5, info, needed, &needed)) {
        PRINTER_INFO_5A row;
        std::memcpy(&row, info, sizeof row);
        row.Attributes |= PRINTER_ATTRIBUTE_DEFAULT;
        std::memcpy(info, &row, sizeof row);
        done = SetPrinterA(printer, 5, info, 0);
      }
      HeapFree(GetProcessHeap(), 0, info);
    }
  }
  const bool closed = ClosePrinter(printer);
  return done && closed ? 1 : 0;
}
