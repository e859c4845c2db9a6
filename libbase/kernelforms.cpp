#include "libbase/kernelforms.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace libbase {

namespace {

constexpr KernelForms kAllForms[] = {KernelForms::kBaseline, KernelForms::kScalar, KernelForms::kAvx2,
                                     KernelForms::kAvx512};

// -1 until the first use reads the environment. Threads that race to read
// it all read the same.
std::atomic<int> limit{-1};

KernelForms FromEnvironment() {
  KernelForms forms = kWidestKernelForms;
  if (const char* name = std::getenv("QZ_KERNEL_FORMS")) KernelFormsNamed(name, &forms);
  return forms;
}

}  // namespace

KernelForms KernelFormsLimit() {
  int l = limit.load(std::memory_order_relaxed);
  if (l < 0) {
    l = static_cast<int>(FromEnvironment());
    limit.store(l, std::memory_order_relaxed);
  }
  return static_cast<KernelForms>(l);
}

void LimitKernelForms(KernelForms widest) { limit.store(static_cast<int>(widest), std::memory_order_relaxed); }

const char* KernelFormsName(KernelForms forms) {
  switch (forms) {
    case KernelForms::kBaseline: return "baseline";
    case KernelForms::kScalar: return "scalar";
    case KernelForms::kAvx2: return "avx2";
    case KernelForms::kAvx512: return "avx512";
  }
  return "";
}

bool KernelFormsNamed(const char* name, KernelForms* forms) {
  for (KernelForms f : kAllForms) {
    if (std::strcmp(name, KernelFormsName(f)) == 0) {
      *forms = f;
      return true;
    }
  }
  // The scalar level's former name, which settings may still hold.
  if (std::strcmp(name, "handlaid") == 0) {
    *forms = KernelForms::kScalar;
    return true;
  }
  return false;
}

}  // namespace libbase
