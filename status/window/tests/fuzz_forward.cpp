// Fuzz target: arbitrary slot messages handed to ForwardCourierMessage, as
// if read from COMtosm. The first byte picks whether the port the message
// names has a record (so that the rewriting is reached as well).
#include <cstddef>
#include <cstdint>
#include <string>

#include "status/shared/records.h"
#include "status/window/inkwatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  inkwatch::ResetState();
  common::Bytes message(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    if (auto view = qzstatus::ParseSlotMessage(message)) {
      inkwatch::CreateMonitoredPort(std::string(view->port).c_str(), std::string(view->driver).c_str());
    }
  }
  inkwatch::ForwardCourierMessage(message);
  return 0;
}
