// The conversion modules of tintmatch, written once as a table of rows:
// which output kind each serves, its input layout, what it writes, and its
// entry. The generation-4 entry points choose their module from it, and the
// module tests and the benchmarks walk it. The kernels behind the entries
// are declared in fourink.h, sixink.h, sevenink.h and grayblack.h.
#pragma once

#include <cstdint>
#include <span>

#include "colour/params/context.h"

namespace colour {

// How a module is called.
enum class ModuleForm : uint8_t {
  kPacked,       // (source, destination, count, lead, trail, stride, context)
  kBlack,        // the same with a read-only context: a gray line to one byte a pixel
  kKPlane,       // a kBlack module writing the K plane of a line call
  kInksPacked,   // (source, destination, count, stride, context)
  kFourPlanes,   // (source, C, M, Y, K, count, lead, trail, stride, context)
  kSixPlanes,    // (source, C ... extra 2, count, two words not read, stride, context)
  kSevenPlanes,  // (source, C ... extra 3, count, two words not read, stride, context)
};

using PackedModuleFn = void (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, WCContext*);
using BlackModuleFn = void (*)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, const WCContext*);
using InksModuleFn = void (*)(const uint8_t*, uint8_t*, int16_t, int32_t, WCContext*);
using FourPlanesModuleFn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int16_t, int16_t, int16_t,
                                    int32_t, WCContext*);
using SixPlanesModuleFn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int16_t,
                                   int16_t, int16_t, int32_t, WCContext*);
using SevenPlanesModuleFn = void (*)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*,
                                     uint8_t*, int16_t, int32_t, int32_t, int32_t, WCContext*);

// The output of a line module: one plane per ink.
inline constexpr int32_t kPlanesOutput = -1;

struct ConversionModule {
  const char* name;
  int16_t kind;   // OutputKind of the contexts it serves
  int32_t input;  // WCPixelType of the source
  // What it writes: a packed WCPixelType (for colour-matched RGB the layout
  // of its own bytes, whichever RGB type the caller names), or
  // kPlanesOutput.
  int32_t output;
  uint8_t outBytes;  // bytes of one output pixel (1 for a plane)
  uint8_t planes;    // line modules: bit i set for each plane (ink order) written
  bool fastPath;     // serves only contexts whose xrgbFastPath is 1
  ModuleForm form;
  // The entry: the one field of the form.
  PackedModuleFn packed = nullptr;
  BlackModuleFn black = nullptr;
  InksModuleFn inks = nullptr;
  FourPlanesModuleFn fourPlanes = nullptr;
  SixPlanesModuleFn sixPlanes = nullptr;
  SevenPlanesModuleFn sevenPlanes = nullptr;
};

// Every module, run modules before line modules.
std::span<const ConversionModule> ConversionModules();

// The module of a run conversion of a context of this kind from `input` to
// packed `output`; null when none converts it (nothing is written then). A
// colour-matched RGB context takes its module by input alone (every RGB
// output type), from the fast-path rows when `fastPath`.
const ConversionModule* FindRunModule(int16_t kind, int32_t input, int32_t output, bool fastPath);

// The module of a line conversion of a context of this kind; null when none.
const ConversionModule* FindLineModule(int16_t kind, int32_t input);

// Calls the module on `count` pixels from source (stride bytes apart) into
// destination[0] (packed) or destination[plane] (line modules), with no
// lead or trail skip.
void RunModule(const ConversionModule& module, const uint8_t* source, uint8_t* const* destination, int16_t count,
               int32_t stride, WCContext* context);

// Says on the debug channel which module a context converts with, each time
// that changes (per thread; one test when the channel is off). A closed
// context is forgotten, so a new one at its address is logged again.
void LogModuleChoice(const WCContext* context, const ConversionModule* module);
void ForgetModuleChoice(const WCContext* context);

}  // namespace colour
