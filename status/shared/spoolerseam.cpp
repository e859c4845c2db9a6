// No spooler face exists in the platform layer yet: the job counts read as
// none and no job can be cancelled.
#include "status/shared/spoolerseam.h"

#include "platform/handle.h"

namespace qzstatus {

bool SpoolerEnumPrinters(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t* needed, uint32_t* returned) {
  if (needed != nullptr) *needed = 0;
  if (returned != nullptr) *returned = 0;
  platform::SetLastError(platform::ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}

bool SpoolerCancelJob(const char*, uint32_t) {
  platform::SetLastError(platform::ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}

}  // namespace qzstatus
