// The exported entry points of dotscreen6.
#include "halftone/dotscreen6/answers.h"
#include "halftone/dotscreen6/dotscreen6.h"
#include "halftone/dotscreen6/manager.h"

using dotscreen6::HalftoneHandle;

// Forwards the out-parameter to Ht2Open and returns its status unchanged.
QZ_EXPORT int16_t QZ_API HT2Open(HalftoneHandle** handle) { return dotscreen6::Ht2Open(handle); }

QZ_EXPORT int16_t QZ_API HT2Init(const colour::WC4Params* params, HalftoneHandle* handle) {
  // A null parameter block is refused before it is dereferenced, because Ht2Init takes the
  // parameters by reference.
  if (params == nullptr) return dotscreen6::kInvalid;
  return dotscreen6::Ht2Init(*params, handle);
}

QZ_EXPORT int16_t QZ_API HT2Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane,
                                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t xOffset,
                                   uint16_t /*tail*/, uint16_t /*reserved*/, uint16_t lineNumber,
                                   HalftoneHandle* handle) {
  // The tail and reserved arguments exist only in the exported signature and are not passed on;
  // the others go to Ht2Binary in the same order.
  return dotscreen6::Ht2Binary(input, output, layoutCode, plane, count, leftSkip, rightSkip, xOffset, lineNumber,
                               handle);
}

QZ_EXPORT void QZ_API HT2Close(HalftoneHandle* handle) { dotscreen6::Ht2Close(handle); }

namespace {

// The answer of an open handle, or `refused`.
template <typename T, typename Answer>
T OfOpenHandle(HalftoneHandle* handle, T refused, Answer answer) {
  // The answer is called only when OpenHandle gives a non-null handle; otherwise `refused` is
  // returned and the answer never runs.
  const HalftoneHandle* h = dotscreen6::OpenHandle(handle);
  return h == nullptr ? refused : answer(*h);
}

}  // namespace

QZ_EXPORT int32_t QZ_API HT2GetHSDitherMatrixSize(HalftoneHandle* handle) {
  // A refused handle gives a size of 0 rather than an error code, so a caller sizing its buffer
  // from this gets 0.
  return OfOpenHandle<int32_t>(handle, 0, dotscreen6::HsAnswerSize);
}

QZ_EXPORT int16_t QZ_API HT2GetHSDitherMatrix(uint8_t* buffer, HalftoneHandle* handle) {
  // The lambda captures the buffer so that the shared helper needs to pass only the handle.
  return OfOpenHandle<int16_t>(handle, dotscreen6::kInvalid,
                               [buffer](const HalftoneHandle& h) { return dotscreen6::WriteHsAnswer(h, buffer); });
}

QZ_EXPORT int32_t QZ_API HT2GetDitherMatrixSize(HalftoneHandle* handle) {
  return OfOpenHandle<int32_t>(handle, 0, dotscreen6::DitherAnswerSize);
}

QZ_EXPORT int16_t QZ_API HT2GetDitherMatrix(uint8_t* buffer, HalftoneHandle* handle) {
  return OfOpenHandle<int16_t>(handle, dotscreen6::kInvalid,
                               [buffer](const HalftoneHandle& h) { return dotscreen6::WriteDitherAnswer(h, buffer); });
}

QZ_EXPORT int16_t QZ_API HT2GetDitherMatrixThresholdArray(uint8_t* buffer, uint32_t guard, HalftoneHandle* handle) {
  return OfOpenHandle<int16_t>(handle, dotscreen6::kInvalid, [buffer, guard](const HalftoneHandle& h) {
    // The guard value goes to CopyThresholdArray untouched.
    return dotscreen6::CopyThresholdArray(h, buffer, guard);
  });
}

QZ_EXPORT int16_t QZ_API HT2GetBinParm(uint32_t selector, const colour::WC4Params* params, uint8_t* buffer) {
  // This is the same null check as HT2Init; the parameter query needs no handle.
  if (params == nullptr) return dotscreen6::kInvalid;
  return dotscreen6::GetBinParm(selector, *params, buffer);
}
