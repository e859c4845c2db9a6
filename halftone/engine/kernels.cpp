// The levels of the rows' kernels, each the forms of the level below with
// its own added, worked out once; and the choice of a set-up.
#include "halftone/engine/kernels.h"

namespace halftone {

namespace {

// There are four levels, one per kernel-forms value. RowKernelsOf and ChosenRowKernels index this
// array by the value cast to int.
constexpr int kLevels = 4;

struct Levels {
  RowKernels level[kLevels];
  libbase::KernelForms processor;
  // Each level starts as a copy of the level below and then adds its own forms, so a form that a
  // level lacks stays the lower one's. Because k is value-initialised, any member no Add call sets
  // stays null or false.
  Levels() {
    RowKernels k{};
    k.forms = libbase::KernelForms::kBaseline;
    k.noiseAhead = FillNoiseAhead;
    k.noiseErrors = FillNoiseErrors;
    k.noiseCells = FillNoiseCells;
    k.noiseChain2[0] = NoiseChain2Pixels<-1>;
    k.noiseChain2[1] = NoiseChain2Pixels<+1>;
    k.errorRow = FillErrorRow;
    level[0] = k;
    AddHandLaidForms(&k);
    k.forms = libbase::KernelForms::kScalar;
    level[1] = k;
    AddAvx2Forms(&k);
    AddAvx2DitherForms(&k);
    k.forms = libbase::KernelForms::kAvx2;
    level[2] = k;
    AddAvx512Forms(&k);
    k.forms = libbase::KernelForms::kAvx512;
    level[3] = k;
    // The processor is probed once, when the static is built. The kernel-forms limit, by contrast,
    // is read again on each ChosenRowKernels call.
    processor = WidestKernelForms();
  }
};

// A function-local static, built on the first call and shared by every caller after that.
const Levels& TheLevels() {
  static const Levels levels;
  return levels;
}

}  // namespace

libbase::KernelForms WidestKernelForms() {
#if defined(QZ_X86_64_FORMS)
  // AVX-512 counts only when F, BW and VL are all present. A processor that has only F falls
  // through to the AVX2 test.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    return libbase::KernelForms::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? libbase::KernelForms::kAvx2 : libbase::KernelForms::kScalar;
#else
  return libbase::KernelForms::kBaseline;
#endif
}

const RowKernels& RowKernelsOf(libbase::KernelForms level) { return TheLevels().level[static_cast<int>(level)]; }

const RowKernels& ChosenRowKernels() {
  const Levels& l = TheLevels();
  const libbase::KernelForms limit = libbase::KernelFormsLimit();
  // This takes the lower of the configured limit and what the processor has.
  return l.level[static_cast<int>(limit < l.processor ? limit : l.processor)];
}

}  // namespace halftone
