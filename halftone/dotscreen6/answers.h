// dotscreen6's matrix answers and its plane-bits query.
//
// The answers list the planes with a matrix id, in the order of the answer
// plane count (1: 0 to 7; 4: 3, 2, 1, 0, 4, 5, 6, 7; 6: 3, 2, 1, 0, 5, 4, 6,
// 7; 7: 3, 2, 1, 0, 6, 5, 4, 7; 8: 3, 2, 1, 0, 7, 6, 5, 4; chosen for the
// other counts: 2, 3 and 5 as 4, any other as 1), each once. Thresholds are
// linearised through the plane's first curve (RemapThresholds, inverted
// when the handle's invert flag is set).
//
// Callers rely on:
// - Every size is worked from the plane shapes on the running build (a
//   dither record is 8 bytes and one native pointer per layer), and no
//   answer writes more than its size query reports.
// - An answer's record count is the answer plane count, but never more
//   than the records that follow it.
// - The threshold copy reads no more of the caller's buffer than the
//   dither answer's size, and copies only into records whose shape is the
//   handle's.
#pragma once

#include <cstdint>

#include "colour/params/wc4params.h"
#include "halftone/dotscreen6/records.h"

namespace dotscreen6 {

// The planes the answers list, in order; returns how many.
int AnswerPlanes(const HalftoneHandle& h, int planes[kPlanes]);

int32_t HsAnswerSize(const HalftoneHandle& h);
int16_t WriteHsAnswer(const HalftoneHandle& h, uint8_t* buffer);
int32_t DitherAnswerSize(const HalftoneHandle& h);
int16_t WriteDitherAnswer(const HalftoneHandle& h, uint8_t* buffer);
int16_t CopyThresholdArray(const HalftoneHandle& h, const uint8_t* buffer, uint32_t guard);

// The plane-bits answer for a print mode into 164 bytes.
int16_t GetBinParm(uint32_t selector, const colour::WC4Params& params, uint8_t* buffer);

}  // namespace dotscreen6
