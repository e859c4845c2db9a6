// One malformed (or well-formed) type-20 body through both parsers, shared
// by the mutation test and the fuzz target: the first byte chooses the
// parser and its setting, the rest is the body. True when the answer is 0
// or -128 and, after the record is released, no block is left.
#pragma once

#include <cstdint>
#include <memory>

#include "common/bytes.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "platform/memory.h"

namespace dotscreen6_test {

inline bool ExerciseRecord(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  const long live = platform::hooks::LiveBlocks();
  const uint8_t choice = data[0];
  const common::Bytes body(data + 1, size - 1);
  int16_t status;
  auto handle = std::make_unique<dotscreen6::HalftoneHandle>();
  if ((choice & 1) == 0) {
    // Tone curves for 4 to 8 planes.
    status = dotscreen6::ParseToneCurves(body, 4 + (choice >> 1) % 5, handle.get());
  } else {
    // A matrix at width mode 0 to 3.
    handle->planes[0].widthMode = static_cast<int16_t>((choice >> 1) & 3);
    status = dotscreen6::ParsePlaneMatrix(body, &handle->planes[0]);
  }
  const bool refusedCleanly = status != dotscreen6::kInvalid || platform::hooks::LiveBlocks() == live;
  for (dotscreen6::PlaneSetup& p : handle->planes) {
    dotscreen6::ReleasePlaneCurves(&p);
    dotscreen6::ReleasePlaneMatrix(&p);
  }
  return (status == dotscreen6::kOk || status == dotscreen6::kInvalid) && refusedCleanly &&
         platform::hooks::LiveBlocks() == live;
}

}  // namespace dotscreen6_test
