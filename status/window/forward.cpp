// portcourier's answers on COMtosm, rewritten into statcore's request codes.
#include <string>

#include "status/shared/courierstatus.h"
#include "status/shared/records.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

// Reports hasData through the out-parameter. It returns the grouped statcore code when the facts
// have one and the driver's model is in kGroupCode268, else the plain code; the caller drops a 0.
uint16_t RewriteCourierCode(uint16_t code, const char* driver, int32_t* hasData) {
  const qzstatus::WindowFacts& facts = qzstatus::CourierStatusOf(code).window;
  *hasData = facts.hasData ? 1 : 0;
  if (facts.statcoreGrouped != 0 && ModelInGroup(driver, qzstatus::kGroupCode268)) return facts.statcoreGrouped;
  return facts.statcore;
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
  // The message is dropped silently when it does not parse, the port is not monitored, or the code
  // rewrites to 0.
  if (rewritten == 0) return;
  record->hasData = hasData;
  std::array<uint8_t, qzstatus::kMaxSlotMessage> copy{};
  // The message is copied into a fixed buffer, cut at its size with the rest zero. The rewritten
  // code then replaces the word at offset 2 before statcore sees it.
  std::copy(message.begin(), message.begin() + std::min(message.size(), copy.size()), copy.begin());
  common::StoreLe16(common::FirstMut<2>(copy, 2), rewritten);
  const QzsNamesPair pair{port.c_str(), driver.c_str()};
  CallStatusAnalysis(copy, &pair);
}

}  // namespace inkwatch
