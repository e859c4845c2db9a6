// Fuzz target: the device-host frame decoders. A frame that decodes is
// encoded again and must give the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/src/devframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::devframe;
  common::Bytes packet(data, size);
  RequestFrame request;
  if (DecodeRequest(packet, &request)) {
    ValidDeviceRequest(request);
    auto again = EncodeRequest(request.kind, request.flags, request.id, request.code, request.input,
                               request.outputLength);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  ReplyFrame reply;
  if (DecodeReply(packet, &reply)) {
    auto again = EncodeReply(reply.kind, reply.id, reply.status, reply.information, reply.data);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  return 0;
}
