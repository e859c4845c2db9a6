// Fuzz target: the slot-record readers and the record description, for
// each slot direction.
#include <cstddef>
#include <cstdint>

#include "status/shared/describe.h"
#include "status/shared/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  common::Bytes bytes(data, size);
  if (auto m = qzstatus::ParseSlotMessage(bytes)) {
    volatile size_t sum = m->driver.size() + m->port.size() + m->block.size();
    (void)sum;
  }
  qzstatus::ParseLmSlotMessage(bytes);
  qzstatus::IsDriverNotice(bytes);
  for (const char* slot : {"smtoCOM", "LSTtoCOM", "lmtoCOM", "COMtosm", "LPT1\\COMtolm", "x\\smtodrv"}) {
    qzstatus::DescribeRecord(slot, bytes);
  }
  return 0;
}
