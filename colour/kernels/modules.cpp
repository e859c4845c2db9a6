/*
 * Holds every conversion module of tintmatch as one constexpr table, with a lookup for run
 * conversions and one for line conversions, a dispatcher that calls a row through its form, and a
 * per-thread debug log of the module each context uses. Each row is built by a helper that fixes
 * its form and sets only the entry pointer of that form, so RunModule can pick the call from the
 * form alone. Both finders scan the table in order and return the first row that matches, so row
 * order decides ties. The log keeps the last context and module logged on each thread and is
 * silent until that pair changes.
 */
#include "colour/kernels/modules.h"

#include "colour/kernels/fourink.h"
#include "colour/kernels/grayblack.h"
#include "colour/kernels/sevenink.h"
#include "colour/kernels/sixink.h"
#include "colour/params/codes.h"
#include "platform/log.h"

namespace colour {

namespace {

using M = ConversionModule;
using F = ModuleForm;

// Run rows get a plane mask of 0; `fast` marks the rows that FindRunModule returns only when the
// caller asks for the fast path.
constexpr M Packed(const char* name, int16_t kind, int32_t in, int32_t out, uint8_t bytes, PackedModuleFn fn,
                   bool fast = false) {
  M m{name, kind, in, out, bytes, 0, fast, F::kPacked};
  m.packed = fn;
  return m;
}
// Both black rows read gray and write one byte a pixel, and only their `output` differs, so
// FindRunModule picks the inverted or plain kernel from the requested output type.
constexpr M Black(const char* name, int32_t out, BlackModuleFn fn) {
  M m{name, kOutputBlack, kPixelGray, out, 1, 0, false, F::kBlack};
  m.black = fn;
  return m;
}
constexpr M Inks(const char* name, int16_t kind, int32_t in, int32_t out, InksModuleFn fn) {
  // Here outBytes is the output kind value itself, cast to a byte.
  M m{name, kind, in, out, static_cast<uint8_t>(kind), 0, false, F::kInksPacked};
  m.inks = fn;
  return m;
}
// The mask 1u << 3 is bit 3, the K plane in ink order, matching RunModule passing destination[3]
// to this form.
constexpr M KPlane(const char* name, BlackModuleFn fn) {
  M m{name, kOutputBlack, kPixelGray, kPlanesOutput, 1, 1u << 3, false, F::kKPlane};
  m.black = fn;
  return m;
}
constexpr M Four(const char* name, int32_t in, FourPlanesModuleFn fn) {
  // The masks 0x0F, 0x3F and 0x7F set bits 0-3, 0-5 and 0-6, one bit per plane written.
  M m{name, kOutputFourInks, in, kPlanesOutput, 1, 0x0F, false, F::kFourPlanes};
  m.fourPlanes = fn;
  return m;
}
constexpr M Six(const char* name, int32_t in, SixPlanesModuleFn fn) {
  M m{name, kOutputSixInks, in, kPlanesOutput, 1, 0x3F, false, F::kSixPlanes};
  m.sixPlanes = fn;
  return m;
}
constexpr M Seven(const char* name, int32_t in, SevenPlanesModuleFn fn) {
  M m{name, kOutputSevenInks, in, kPlanesOutput, 1, 0x7F, false, F::kSevenPlanes};
  m.sevenPlanes = fn;
  return m;
}

constexpr int16_t kRgbOut = kOutputRgb;
constexpr int16_t kFour = kOutputFourInks;
constexpr int16_t kSix = kOutputSixInks;
constexpr int16_t kSeven = kOutputSevenInks;

// clang-format off
constexpr ConversionModule kModules[] = {
    // Colour-matched RGB: each module writes its input's layout (gray as
    // X, R, G, B); the fast path takes X, R, G, B alone.
    Packed("BgrToRgbOut", kRgbOut, kPixelBgr, kPixelBgr, 3, BgrToRgbOut),
    Packed("BgrxToRgbOut", kRgbOut, kPixelBgrx, kPixelBgrx, 4, BgrxToRgbOut),
    Packed("RgbToRgbOut", kRgbOut, kPixelRgb, kPixelRgb, 3, RgbToRgbOut),
    Packed("XrgbToRgbOut", kRgbOut, kPixelXrgb, kPixelXrgb, 4, XrgbToRgbOut),
    Packed("GrayToRgbOut", kRgbOut, kPixelGray, kPixelXrgb, 4, GrayToRgbOut),
    Packed("XrgbToRgbOutFast", kRgbOut, kPixelXrgb, kPixelXrgb, 4, XrgbToRgbOutFast, true),
    // Black only, from gray; type 12 has no module.
    Black("GrayToBlackInverted", kPixelGray, GrayToBlackInverted),
    Black("GrayToBlack", kPixelK, GrayToBlack),
    // Four inks packed.
    Packed("XrgbToCmyk", kFour, kPixelXrgb, kPixelCmyk, 4, XrgbToCmyk),
    Packed("GrayToCmyk", kFour, kPixelGray, kPixelCmyk, 4, GrayToCmyk),
    Packed("BgrToKymc", kFour, kPixelBgr, kPixelKymc, 4, BgrToKymc),
    Packed("BgrxToKymc", kFour, kPixelBgrx, kPixelKymc, 4, BgrxToKymc),
    Packed("RgbToKymc", kFour, kPixelRgb, kPixelKymc, 4, RgbToKymc),
    Packed("GrayToKymc", kFour, kPixelGray, kPixelKymc, 4, GrayToKymc),
    // Six inks packed.
    Inks("XrgbToSixInks", kSix, kPixelXrgb, kPixelSixInks, XrgbToSixInks),
    Inks("GrayToSixInks", kSix, kPixelGray, kPixelSixInks, GrayToSixInks),
    Inks("BgrToSixInksRev", kSix, kPixelBgr, kPixelSixInksRev, BgrToSixInksRev),
    Inks("BgrxToSixInksRev", kSix, kPixelBgrx, kPixelSixInksRev, BgrxToSixInksRev),
    Inks("RgbToSixInksRev", kSix, kPixelRgb, kPixelSixInksRev, RgbToSixInksRev),
    Inks("GrayToSixInksRev", kSix, kPixelGray, kPixelSixInksRev, GrayToSixInksRev),
    // Seven inks packed.
    Inks("XrgbToSevenInks", kSeven, kPixelXrgb, kPixelSevenInks, XrgbToSevenInks),
    Inks("GrayToSevenInks", kSeven, kPixelGray, kPixelSevenInks, GrayToSevenInks),
    Inks("BgrToSevenInksRev", kSeven, kPixelBgr, kPixelSevenInksRev, BgrToSevenInksRev),
    Inks("BgrxToSevenInksRev", kSeven, kPixelBgrx, kPixelSevenInksRev, BgrxToSevenInksRev),
    Inks("RgbToSevenInksRev", kSeven, kPixelRgb, kPixelSevenInksRev, RgbToSevenInksRev),
    Inks("GrayToSevenInksRev", kSeven, kPixelGray, kPixelSevenInksRev, GrayToSevenInksRev),
    // Line modules: one plane per ink.
    KPlane("GrayToBlack", GrayToBlack),
    Four("BgrLineTo4Planes", kPixelBgr, BgrLineTo4Planes),
    Four("BgrxLineTo4Planes", kPixelBgrx, BgrxLineTo4Planes),
    Four("RgbLineTo4Planes", kPixelRgb, RgbLineTo4Planes),
    Four("XrgbLineTo4Planes", kPixelXrgb, XrgbLineTo4Planes),
    Four("GrayLineTo4Planes", kPixelGray, GrayLineTo4Planes),
    Six("BgrLineTo6Planes", kPixelBgr, BgrLineTo6Planes),
    Six("BgrxLineTo6Planes", kPixelBgrx, BgrxLineTo6Planes),
    Six("RgbLineTo6Planes", kPixelRgb, RgbLineTo6Planes),
    Six("XrgbLineTo6Planes", kPixelXrgb, XrgbLineTo6Planes),
    Six("GrayLineTo6Planes", kPixelGray, GrayLineTo6Planes),
    Seven("BgrLineTo7Planes", kPixelBgr, BgrLineTo7Planes),
    Seven("BgrxLineTo7Planes", kPixelBgrx, BgrxLineTo7Planes),
    Seven("RgbLineTo7Planes", kPixelRgb, RgbLineTo7Planes),
    Seven("XrgbLineTo7Planes", kPixelXrgb, XrgbLineTo7Planes),
    Seven("GrayLineTo7Planes", kPixelGray, GrayLineTo7Planes),
};
// clang-format on

// The last choice logged on this thread.
thread_local const WCContext* g_loggedContext = nullptr;
// Thread-local, so each thread keeps its own last pair and no lock is needed.
thread_local const ConversionModule* g_loggedModule = nullptr;

}  // namespace

std::span<const ConversionModule> ConversionModules() { return kModules; }

void LogModuleChoice(const WCContext* context, const ConversionModule* module) {
  if (!platform::DebugEnabled()) return;
  // The call is skipped only when both context and module equal the last pair logged, so a change
  // in either one logs a line.
  if (context == g_loggedContext && module == g_loggedModule) return;
  g_loggedContext = context;
  g_loggedModule = module;
  QZ_LOG("tintmatch", "context %p: module %s (output kind %d, method %d)", static_cast<const void*>(context),
         module->name, context->outputKind, context->derivedParams.conversionMethod);
}

void ForgetModuleChoice(const WCContext* context) {
  // Clearing the context alone is enough, because the check above needs both members of the pair
  // to match.
  if (context == g_loggedContext) g_loggedContext = nullptr;
}

// Line rows are skipped. An RGB kind matches on input and fast-path flag and ignores `output`;
// other kinds match on `output`. Example: kOutputRgb with kPixelXrgb and fastPath true skips
// XrgbToRgbOut, whose flag is false, and returns XrgbToRgbOutFast. With fastPath true and a
// kPixelBgr input, no row matches and the result is null.
const ConversionModule* FindRunModule(int16_t kind, int32_t input, int32_t output, bool fastPath) {
  for (const ConversionModule& m : kModules) {
    if (m.output == kPlanesOutput || m.kind != kind || m.input != input) continue;
    if (kind == kOutputRgb ? m.fastPath == fastPath : m.output == output) return &m;
  }
  return nullptr;
}

// Only plane rows match here, so GrayToBlack is found as a KPlane row here and as a Black row by
// FindRunModule.
const ConversionModule* FindLineModule(int16_t kind, int32_t input) {
  for (const ConversionModule& m : kModules) {
    if (m.output == kPlanesOutput && m.kind == kind && m.input == input) return &m;
  }
  return nullptr;
}

// Lead and trail are always passed as 0, and the six- and seven-plane forms get 0 for their two
// unread words. Plane forms read destination[0] up to the highest plane they write, and kKPlane
// reads destination[3], so the array must be at least that long. A form outside the enumerators
// matches no case and calls nothing.
void RunModule(const ConversionModule& m, const uint8_t* s, uint8_t* const* d, int16_t n, int32_t st, WCContext* c) {
  switch (m.form) {
    case F::kPacked: m.packed(s, d[0], n, 0, 0, st, c); break;
    case F::kBlack: m.black(s, d[0], n, 0, 0, st, c); break;
    case F::kKPlane: m.black(s, d[3], n, 0, 0, st, c); break;
    case F::kInksPacked: m.inks(s, d[0], n, st, c); break;
    case F::kFourPlanes: m.fourPlanes(s, d[0], d[1], d[2], d[3], n, 0, 0, st, c); break;
    case F::kSixPlanes: m.sixPlanes(s, d[0], d[1], d[2], d[3], d[4], d[5], n, 0, 0, st, c); break;
    case F::kSevenPlanes: m.sevenPlanes(s, d[0], d[1], d[2], d[3], d[4], d[5], d[6], n, 0, 0, st, c); break;
  }
}

}  // namespace colour
