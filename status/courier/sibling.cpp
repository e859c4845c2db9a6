// The sibling driver family. Until its detection exists the coexistence
// mode is 0, so its monitor is never asked and a failed open is retried
// only on parallel ports.
#include "status/courier/sibling.h"

#include "status/courier/courier.h"

namespace courier {

using namespace platform;

namespace {
constexpr uint32_t kRetryWindowMs = 1000;
}  // namespace

int DetectSiblingDriver() { return kCoexistNone; }

int QuerySiblingMonitor(PortHandle*, PortState*, const char*, uint8_t*, uint32_t* length, QueryKind, const char*) {
  *length = 0;
  return -1;
}

uint16_t OpenPortWithRetry(PortState* state, QueryKind kind, PortHandle* handle, const char* port, const char* printer) {
  // Infrared ports and the stop form are not retried; mode 0 retries
  // parallel ports only.
  if (state->type == PORT_IRCOM || kind == QUERY_STOP) return cs::kOpenFailed;
  if (State().coexistence == kCoexistNone && state->type != PORT_LPT) return cs::kOpenFailed;
  return RetryOpen(state, port, printer, handle, kRetryWindowMs) != 0 ? 0 : cs::kOpenFailed;
}

uint16_t OpenForDeviceIdWithRetry(PortState* state, uint8_t*, PortHandle* handle, const char* port, uint32_t* length,
                                  const char* printer) {
  *length = 0;
  if (State().coexistence == kCoexistNone && state->type != PORT_LPT) return cs::kOpenFailed;
  return RetryOpen(state, port, printer, handle, kRetryWindowMs) != 0 ? 0 : cs::kOpenFailed;
}

int SiblingWatchesModel(const char*, const std::string&, PortState*) { return 0; }

void SetSiblingSsrClearFlag(const char*, PortState*) {}

}  // namespace courier
