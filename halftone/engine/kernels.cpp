// The levels of the rows' kernels, each the forms of the level below with
// its own added, worked out once; and the choice of a set-up.
#include "halftone/engine/kernels.h"

namespace halftone {

namespace {

constexpr int kLevels = 4;

struct Levels {
  RowKernels level[kLevels];
  common::KernelForms processor;
  Levels() {
    RowKernels k{};
    k.forms = common::KernelForms::kBaseline;
    k.noiseAhead = FillNoiseAhead;
    k.noiseErrors = FillNoiseErrors;
    k.noiseCells = FillNoiseCells;
    k.noiseChain2[0] = NoiseChain2Pixels<-1>;
    k.noiseChain2[1] = NoiseChain2Pixels<+1>;
    k.errorRow = FillErrorRow;
    level[0] = k;
    AddHandLaidForms(&k);
    k.forms = common::KernelForms::kHandLaid;
    level[1] = k;
    AddAvx2Forms(&k);
    AddAvx2DitherForms(&k);
    k.forms = common::KernelForms::kAvx2;
    level[2] = k;
    AddAvx512Forms(&k);
    k.forms = common::KernelForms::kAvx512;
    level[3] = k;
    processor = WidestKernelForms();
  }
};

const Levels& TheLevels() {
  static const Levels levels;
  return levels;
}

}  // namespace

common::KernelForms WidestKernelForms() {
#if defined(QZ_X86_64_FORMS)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    return common::KernelForms::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? common::KernelForms::kAvx2 : common::KernelForms::kHandLaid;
#else
  return common::KernelForms::kBaseline;
#endif
}

const RowKernels& RowKernelsOf(common::KernelForms level) { return TheLevels().level[static_cast<int>(level)]; }

const RowKernels& ChosenRowKernels() {
  const Levels& l = TheLevels();
  const common::KernelForms limit = common::KernelFormsLimit();
  return l.level[static_cast<int>(limit < l.processor ? limit : l.processor)];
}

}  // namespace halftone
