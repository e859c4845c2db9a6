// Fuzz target: the printer identifier from any device ID text. Only the
// two statuses come back, the identifier and the description stay inside
// their bounds, and the heap is back where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cm/vmm.h"
#include "usbport/driver/pnp.h"
#include "usbport/driver/usbbidi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace usbbidi;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  char id[kIdPrinterPnpSize];
  char description[kDescriptionBufferSize] = {};
  const long before = platform::cm::hooks::VmmHeapLiveBlocks();
  NTSTATUS status = UBD_GetIdPrinterPNP(id, description, text.data());
  if (status != STATUS_SUCCESS && status != STATUS_UNSUCCESSFUL) std::abort();
  if (status == STATUS_SUCCESS && strnlen(id, sizeof id) > kIdPrinterPnpSize - 1) std::abort();
  if (strnlen(description, sizeof description) >= kDescriptionLimit) std::abort();
  if (platform::cm::hooks::VmmHeapLiveBlocks() != before) std::abort();
  // The child name from the identifier never passes its buffer.
  if (status == STATUS_SUCCESS) {
    char child[kEnumBufferSize];
    std::vector<char> usbId(text);
    FormChildIdentifier(id, usbId.data(), child, sizeof child);
  }
  return 0;
}
