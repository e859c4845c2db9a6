// The kernel-forms limit in the halftoning tests: a scope that sets it and
// puts the one before back at its end (also when an assertion ends a test
// early), and the levels a test runs its rows at. And the kernel tests' round of a kernel's fast
// forms against its C++ form, which says what it ran and what it could not.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "halftone/engine/kernels.h"
#include "libbase/kernelforms.h"

namespace halftone_test {

class KernelFormsScope {
 public:
  KernelFormsScope() = default;
  explicit KernelFormsScope(libbase::KernelForms widest) { Set(widest); }
  ~KernelFormsScope() { libbase::LimitKernelForms(before_); }
  KernelFormsScope(const KernelFormsScope&) = delete;
  KernelFormsScope& operator=(const KernelFormsScope&) = delete;
  void Set(libbase::KernelForms widest) { libbase::LimitKernelForms(widest); }

 private:
  libbase::KernelForms before_ = libbase::KernelFormsLimit();
};

// AVX-512, AVX2 and baseline (the vector fillers at their widest, at AVX2,
// and none, the hand-laid chains with the first two; the kernel tests take
// each form alone), on every processor and in every build: where the
// processor or the build lacks a level, a set-up takes the widest below
// it, so that a test makes the same passes everywhere.
inline std::vector<libbase::KernelForms> KernelLevelsDown() {
  return {libbase::KernelForms::kAvx512, libbase::KernelForms::kAvx2, libbase::KernelForms::kBaseline};
}

// Each level's own form of a kernel (formAt(level) differs from the level
// below's), checked by check(form) where the processor has the level; then
// the levels it ran and those the processor lacks go to the test's
// properties and its output, and a test that ran none is skipped with the
// reason.
template <typename FormAt, typename Check>
void CheckEachFastFormAt(const std::string& kernel, FormAt formAt, Check check) {
  std::string ran, lacked;
  const auto add = [](std::string* to, libbase::KernelForms level) {
    if (!to->empty()) to->push_back(' ');
    to->append(libbase::KernelFormsName(level));
  };
  for (int l = 1; l <= static_cast<int>(libbase::kWidestKernelForms); ++l) {
    const auto level = static_cast<libbase::KernelForms>(l);
    const auto form = formAt(level);
    if (form == nullptr || form == formAt(static_cast<libbase::KernelForms>(l - 1))) continue;
    if (level > halftone::WidestKernelForms()) {
      add(&lacked, level);
      continue;
    }
    SCOPED_TRACE(std::string("form ") + libbase::KernelFormsName(level));
    check(form);
    add(&ran, level);
  }
  ::testing::Test::RecordProperty("forms_ran", ran.empty() ? "none" : ran);
  ::testing::Test::RecordProperty("forms_lacked", lacked.empty() ? "none" : lacked);
  std::printf("[ forms    ] %s: ran %s; the processor lacks %s\n", kernel.c_str(), ran.empty() ? "none" : ran.c_str(),
              lacked.empty() ? "none" : lacked.c_str());
#if !defined(QZ_X86_64_FORMS)
  GTEST_SKIP() << kernel << ": this build has the C++ forms alone (no x86-64 forms)";
#else
  if (ran.empty()) GTEST_SKIP() << kernel << ": the processor lacks every fast form (" << lacked << ")";
#endif
}
// The same for a kernel of the rows' kernels: formOf(RowKernels).
template <typename FormOf, typename Check>
void CheckEachFastForm(const std::string& kernel, FormOf formOf, Check check) {
  CheckEachFastFormAt(
      kernel, [&](libbase::KernelForms level) { return formOf(halftone::RowKernelsOf(level)); }, check);
}

}  // namespace halftone_test
