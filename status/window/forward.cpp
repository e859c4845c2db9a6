// portcourier's answers on COMtosm, rewritten into statcore's request codes.
#include <string>

#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

uint16_t RewriteCourierCode(uint16_t code, const char* driver, int32_t* hasData) {
  namespace c = qzstatus::courier;
  *hasData = 0;
  switch (code) {
    case c::kData:
      *hasData = 1;
      return 4096;
    case c::kPortUnusable:
    case c::kOpenFailed:
      return ModelInGroup(driver, qzstatus::kGroupCode268) ? 268 : 257;
    case c::kNoAnswer: return 257;
    case c::kModelMismatch: return 287;
    case c::kState32: return 286;
    case c::kNoReply: return 264;
    case c::kBidiOff: return 277;
    case c::kLptUsb: return 278;
    case c::kState1: return 265;
    case c::kNoAnswerUsb: return 268;
    default: return 0;
  }
}

void ForwardCourierMessage(common::Bytes message) {
  std::optional<qzstatus::SlotMessageView> view = qzstatus::ParseSlotMessage(message);
  if (!view) return;
  const std::string driver(view->driver);
  const std::string port(view->port);
  MonitoredPort* record = FindMonitoredPort(port.c_str());
  if (record == nullptr) return;
  int32_t hasData = 0;
  const uint16_t rewritten = RewriteCourierCode(view->code, driver.c_str(), &hasData);
  if (rewritten == 0) return;
  record->hasData = hasData;
  std::array<uint8_t, qzstatus::kMaxSlotMessage> copy{};
  std::copy(message.begin(), message.begin() + std::min(message.size(), copy.size()), copy.begin());
  common::StoreLe16(common::FirstMut<2>(copy, 2), rewritten);
  const QzsNamesPair pair{port.c_str(), driver.c_str()};
  CallStatusAnalysis(copy, &pair);
}

}  // namespace inkwatch
