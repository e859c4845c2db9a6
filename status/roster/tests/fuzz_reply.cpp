// Fuzz target: prnroster's status reply decoder, with every column set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "status/roster/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the table outlives each call; unnamed slots stay zero-initialised.
  static roster::InkName inks[roster::kInkNames] = {{"BK", "Black"}, {"CL", "Colour"}};
  roster::ReplySink sink;
  sink.loadString = [](void*, int id) { return std::to_string(id); };
  sink.putStatus = [](void*, const std::string&, int severity) {
    // Only severities 0, 2 and 4 pass; any other value traps.
    if (severity != 0 && severity != 2 && severity != 4) __builtin_trap();
  };
  sink.putCartridge = [](void*, const std::string&) {};
  sink.listOwner = true;
  sink.setInk = [](void*, const std::string&) {};
  sink.setOther = [](void*, const std::string&) {};
  sink.readInkCell = [](void*) { return std::string("1404"); };
  roster::ReplyFacts facts;
  facts.inks = inks;
  // The first byte also sets the facts: bit 0 the large-tank model, the upper seven bits the
  // option (0x05 gives true and 2); empty input gives false and 0.
  facts.largeTankModel = size > 0 && (data[0] & 1) != 0;
  facts.largeTankOption = size > 0 ? data[0] >> 1 : 0;
  roster::DecodeStatusReply(std::string_view(reinterpret_cast<const char*>(data), size), facts, sink);
  return 0;
}
