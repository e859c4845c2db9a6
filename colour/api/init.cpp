// Generation-4 initialisation, reset, close and colour-space announcement.
// Legacy model numbers are translated to a generation-3 block and built by
// the legacy builder; every other number takes the table path.
#include <cstring>

#include "colour/api/tintmatch.h"
#include "colour/context/closecontext.h"
#include "colour/context/legacycontext.h"
#include "colour/context/lutcontext.h"
#include "colour/context/wc4compare.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/params/legacyparams.h"
#include "platform/log.h"
#include "platform/qzapi.h"

using colour::WC4Params;
using colour::WCContext;

namespace colour {
namespace {

// Output kind and RGB fast path of a legacy context.
void DeriveOutputKind(const DerivedParams& d, WCContext* c) {
  // RGB output (rgbOutput 1) sets the fast-path flag and returns before the switch, so no
  // conversion method can change the kind.
  c->derivedParams.xrgbFastPath = d.params.rgbOutput == 1 ? 1 : 0;
  if (c->derivedParams.xrgbFastPath == 1) {
    c->outputKind = kOutputRgb;
    return;
  }
  switch (c->derivedParams.conversionMethod) {
    case kConvertCurves:
      // The curves method gives black-only output only when bit 0 of the ink-set override is set
      // and the stored generation-4 block's mono mode is nonzero, which is why InitLegacy copies
      // that block before calling here.
      c->outputKind = ((d.params.inkSetOverride & 1) != 0 && c->wc4Params.monoMode != 0) ? kOutputBlack
                                                                                         : kOutputFourInks;
      break;
    case kConvertFourInkLattice: c->outputKind = d.params.inkMode == 1 ? kOutputBlack : kOutputFourInks; break;
    case kConvertSixInkLattice: c->outputKind = kOutputSixInks; break;
    case kConvertSevenInkLattice: c->outputKind = kOutputSevenInks; break;
    default: c->outputKind = kOutputFourInks; break;
  }
  // Model code 2816 with ink mode 2 forces RGB output after the switch, overriding whatever ink
  // kind the method chose.
  if (d.params.modelCode == 2816 && d.params.inkMode == 2) c->outputKind = kOutputRgb;
}

int16_t InitLegacy(WCContext** handle, const WC4Params& params) {
  DerivedParams d;
  std::memset(&d, 0, sizeof d);
  TranslateWC4Params(params, &d.params);
  const int16_t status = InitContext(handle, &d);
  if (status != 0) return status;
  WCContext* c = *handle;
  // Copied before DeriveOutputKind reads its mono mode, and kept for WC4Reset to compare against.
  std::memcpy(&c->wc4Params, &params, sizeof params);
  // Result 1 needs colour adjustment on in the translated block and exactly 1 in the caller's
  // block, and a correction method other than none for the class.
  const int16_t result = (d.params.colourAdjust != 0 && params.colourAdjust == 1 &&
                          c->derivedParams.correctionMethod != kCorrectNoneForClass)
                             ? 1
                             : 0;
  DeriveOutputKind(c->derivedParams, c);
  return result;
}

int16_t InitTablePath(WCContext** handle, const WC4Params& params) {
  WC4DerivedParams d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(&d.params, &params, sizeof params);
  const int16_t status = InitLutContext(handle, &d);
  if (status != 0) return status;
  // The table path checks no correction method: result 1 just when colourAdjust is 1.
  return params.colourAdjust == 1 ? 1 : 0;
}

}  // namespace
}  // namespace colour

using namespace colour;

QZ_EXPORT int16_t QZ_API WC4Init(WCContext** handle, const WC4Params* params) {
  if (handle == nullptr) return kStatusBadArgument;
  *handle = nullptr;
  if (params == nullptr) return kStatusBadArgument;
  const bool legacy = IsLegacyModelNumber(params->modelNumber);
  QZ_LOG("tintmatch", "WC4Init: model %d, %s path", params->modelNumber, legacy ? "legacy" : "table");
  const int16_t result = legacy ? InitLegacy(handle, *params) : InitTablePath(handle, *params);
  // A negative status clears the handle, so a failed build hands back no context and its result is
  // never stored.
  if (result < 0) {
    QZ_LOG("tintmatch", "WC4Init: status %d", result);
    *handle = nullptr;
    return result;
  }
  QZ_LOG("tintmatch", "WC4Init: context %p, output kind %d, result %d", static_cast<void*>(*handle),
         (*handle)->outputKind, result);
  (*handle)->initResult = result;
  return result;
}

QZ_EXPORT void QZ_API WC4Close(WCContext* context) { CloseContext(context); }

QZ_EXPORT int16_t QZ_API WC4Reset(WCContext** handle, const WC4Params* params) {
  if (handle == nullptr || *handle == nullptr) return kStatusBadArgument;
  WCContext* c = *handle;
  // An unchanged block keeps the context and returns the stored result with bit 1 set, for example
  // 1 becomes 3 and 0 becomes 2.
  if (SameWC4Params(params, &c->wc4Params) == 1) return static_cast<int16_t>(c->initResult | 2);
  CloseContext(c);
  *handle = nullptr;
  // WC4Init nulls the handle again, so after a failed rebuild the handle holds no context.
  return WC4Init(handle, params);
}

QZ_EXPORT int16_t QZ_API WC4InitColorConversion(WCContext* context, int32_t space, void* /*unused*/) {
  if (context == nullptr) return kStatusBadArgument;
  // The space is stored before the check, so a rejected space still stays recorded; success
  // returns the output kind.
  context->inputColorSpace = space;
  if (CheckInputColorSpace(static_cast<uint32_t>(space)) != kStatusOk) return kStatusBadArgument;
  return context->outputKind;
}
