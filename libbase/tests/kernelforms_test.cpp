/*
 * Tests that the four kernel-form levels and their names convert both ways. It also checks that
 * the former name "handlaid" reads as the scalar level, and that other names are refused without
 * touching the output; these include an empty name, upper case, a trailing space and near misses.
 * The last test checks that the limit reads back as whatever LimitKernelForms last set, and it
 * restores the limit it found.
 */
#include <gtest/gtest.h>

#include <string>

#include "libbase/kernelforms.h"

namespace {

using libbase::KernelForms;

TEST(KernelForms, EachLevelHasOneNameAndOtherNamesAreRefused) {
  const struct {
    const char* name;
    KernelForms forms;
  } kNamed[] = {{"baseline", KernelForms::kBaseline},
                {"scalar", KernelForms::kScalar},
                {"avx2", KernelForms::kAvx2},
                {"avx512", KernelForms::kAvx512}};
  for (const auto& n : kNamed) {
    EXPECT_EQ(std::string(libbase::KernelFormsName(n.forms)), n.name);
    KernelForms got = KernelForms::kAvx512;
    // The output starts at a level other than the expected one, so a lookup that left it untouched
    // could not pass.
    if (n.forms == KernelForms::kAvx512) got = KernelForms::kBaseline;
    EXPECT_TRUE(libbase::KernelFormsNamed(n.name, &got)) << n.name;
    EXPECT_EQ(got, n.forms) << n.name;
  }
  for (const char* other : {"", "AVX2", "avx", "sse2", "avx512 ", "onepixel", "portable"}) {
    // A refused name must leave this starting value in place.
    KernelForms got = KernelForms::kScalar;
    EXPECT_FALSE(libbase::KernelFormsNamed(other, &got)) << "'" << other << "'";
    EXPECT_EQ(got, KernelForms::kScalar) << "'" << other << "'";
  }
}

TEST(KernelForms, TheScalarLevelsFormerNameStillNamesIt) {
  KernelForms got = KernelForms::kAvx512;
  EXPECT_TRUE(libbase::KernelFormsNamed("handlaid", &got));
  EXPECT_EQ(got, KernelForms::kScalar);
  EXPECT_EQ(std::string(libbase::KernelFormsName(KernelForms::kScalar)), "scalar");
}

TEST(KernelForms, TheLimitIsWhatWasLastSet) {
  const KernelForms before = libbase::KernelFormsLimit();
  // The levels are set out of ascending order, so each call must replace the limit outright rather
  // than only raise or lower it.
  for (KernelForms f : {KernelForms::kBaseline, KernelForms::kAvx512, KernelForms::kScalar, KernelForms::kAvx2}) {
    libbase::LimitKernelForms(f);
    EXPECT_EQ(libbase::KernelFormsLimit(), f);
  }
  libbase::LimitKernelForms(before);
  EXPECT_EQ(libbase::KernelFormsLimit(), before);
}

}  // namespace
