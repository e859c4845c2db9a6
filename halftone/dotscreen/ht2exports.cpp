// The exported entry points of dotscreen's halftoning manager.
#include "halftone/dotscreen/dotscreen.h"
#include "halftone/dotscreen/manager/answers.h"
#include "halftone/dotscreen/manager/manager.h"
#include "halftone/dotscreen/tables/dottables.h"

using halftone::HalftoneHandle;

// CopyThresholdArray compares the caller's guard with the table seed, so the build fails if the
// published guard and the seed ever differ, rather than every copy being refused at run time.
static_assert(halftone::kDitherMatrixGuard == halftone::dottables::kScrambleSeed,
              "the copy guard is the scrambling seed");

QZ_EXPORT int16_t QZ_API HT2Open(HalftoneHandle** handle) { return halftone::Ht2Open(handle); }

QZ_EXPORT int16_t QZ_API HT2Init(const colour::WC4Params* params, HalftoneHandle* handle) {
  // The print-mode block reaches Ht2Init as raw bytes, not through WC4Params fields.
  return halftone::Ht2Init(reinterpret_cast<const uint8_t*>(params), handle);
}

QZ_EXPORT int16_t QZ_API HT2Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane,
                                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t xOffset,
                                   uint16_t tail, uint16_t reserved, uint16_t lineNumber, HalftoneHandle* handle) {
  // The result word or error code is returned exactly as Ht2Binary gives it.
  return halftone::Ht2Binary(input, output, layoutCode, plane, count, leftSkip, rightSkip, xOffset, tail, reserved,
                             lineNumber, handle);
}

QZ_EXPORT void QZ_API HT2Close(HalftoneHandle* handle) { halftone::Ht2Close(handle); }

QZ_EXPORT int32_t QZ_API HT2GetHSDitherMatrixSize(HalftoneHandle* handle) {
  // When OpenManager gives null, each of the five matrix exports returns 0 or writes nothing.
  const halftone::ManagerFields* m = halftone::OpenManager(handle);
  // The size is the matrixSetSize stored at initialisation, and is 0 when the handle holds a
  // dither set instead.
  return m == nullptr ? 0 : halftone::HsAnswerSize(*m);
}

QZ_EXPORT void QZ_API HT2GetHSDitherMatrix(uint8_t* buffer, HalftoneHandle* handle) {
  const halftone::ManagerFields* m = halftone::OpenManager(handle);
  if (m != nullptr) halftone::WriteHsAnswer(*m, buffer);
}

QZ_EXPORT int32_t QZ_API HT2GetDitherMatrixSize(HalftoneHandle* handle) {
  const halftone::ManagerFields* m = halftone::OpenManager(handle);
  // A handle holding an HS set reports 0 here, as the HS query does for a dither set.
  return m == nullptr ? 0 : halftone::DitherAnswerSize(*m);
}

QZ_EXPORT void QZ_API HT2GetDitherMatrix(uint8_t* buffer, HalftoneHandle* handle) {
  const halftone::ManagerFields* m = halftone::OpenManager(handle);
  if (m != nullptr) halftone::WriteDitherAnswer(*m, buffer);
}

QZ_EXPORT void QZ_API HT2GetDitherMatrixThresholdArray(uint8_t* buffer, uint32_t guard, HalftoneHandle* handle) {
  const halftone::ManagerFields* m = halftone::OpenManager(handle);
  // The guard is tested inside CopyThresholdArray, not here.
  if (m != nullptr) halftone::CopyThresholdArray(*m, buffer, guard);
}
