// The lookup-table method's interpolation and its block forms: the
// tetrahedron table against the stated tests, the scalar interpolation and
// every block form on planes of the coordinate cube (lutexhaustive.h; the
// program lut_exhaustive checks the whole cube), and the choice of the form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "colour/kernels/lutbatch.h"
#include "lutexhaustive.h"

namespace {

using namespace colour;

TEST(LutTetra, TheOrderBitsPickTheStatedEntryForEveryOrderAndTie) {
  // Fractions from {0, 1, 2} give every strict order and every tie.
  for (int f0 = 0; f0 < 3; ++f0)
    for (int f1 = 0; f1 < 3; ++f1)
      for (int f2 = 0; f2 < 3; ++f2) {
        EXPECT_EQ(kTetraOfOrder[TetraOrderBits(f0, f1, f2)], lutcheck::StatedEntry(f0, f1, f2))
            << f0 << " " << f1 << " " << f2;
      }
  // The worked ties: f0 = f1 = f2 takes entry 0, f1 = f2 < f0 entry 2,
  // f0 = f1 > f2 entry 4.
  EXPECT_EQ(kTetraOfOrder[TetraOrderBits(5, 5, 5)], 0);
  EXPECT_EQ(kTetraOfOrder[TetraOrderBits(9, 5, 5)], 2);
  EXPECT_EQ(kTetraOfOrder[TetraOrderBits(9, 9, 5)], 4);
}

// Planes g0 of the cube: on a node, beside one, inside cells, the last two.
const std::vector<int> kPlanes = {0, 1, 100, 254, 255};

TEST(LutInterpolation, PlanesOfTheCubeMatchThePlainModel) {
  for (const auto& list : lutcheck::NodeLists()) {
    lutcheck::Table t(list, 5, static_cast<uint32_t>(list.size()));
    EXPECT_EQ(lutcheck::ScalarMismatches(t, kPlanes), 0) << list.size() << " nodes";
  }
}

TEST(LutInterpolation, EveryBlockFormMatchesThePlainModelOnPlanesOfTheCube) {
  const auto lists = lutcheck::NodeLists();
  for (LutPath path : {LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    if (!LutPathAvailable(path)) continue;
    lutcheck::Table t4(lists[3], 4, 7), t7(lists[4], 7, 9), t32(lists[5], 6, 3);
    EXPECT_EQ(lutcheck::KeysMismatches(t4, LutKeysOf(path), 4, kPlanes), 0) << LutPathName(path);
    EXPECT_EQ(lutcheck::KeysMismatches(t7, LutKeysOf(path), 7, kPlanes), 0) << LutPathName(path);
    EXPECT_EQ(lutcheck::KeysMismatches(t32, LutKeysOf(path), 6, {0, 101, 255}), 0) << LutPathName(path);
    // Four channels of a seven-channel table.
    EXPECT_EQ(lutcheck::KeysMismatches(t7, LutKeysOf(path), 4, {128}), 0) << LutPathName(path);
  }
}

// Each form is taken at its kernel-forms limit where the build and the
// processor have it; where they do not, that limit takes another.
TEST(LutPath, TheWidestAvailableFormIsChosenAndUnavailableOnesRefused) {
  const libbase::KernelForms before = libbase::KernelFormsLimit();
  EXPECT_TRUE(LutPathAvailable(LutPath::kOnePixel));
  EXPECT_TRUE(LutPathAvailable(LutPath::kPortable));
  EXPECT_EQ(LutKeysOf(LutPath::kOnePixel), nullptr);
  for (LutPath p : {LutPath::kOnePixel, LutPath::kPortable, LutPath::kAvx2, LutPath::kAvx512}) {
    const bool available = LutPathAvailable(p);
    libbase::LimitKernelForms(LutPathLimit(p));
    EXPECT_EQ(CurrentLutPath() == p, available) << LutPathName(p);
    if (available) {
      EXPECT_EQ(CurrentLutPath(), p);
      if (p != LutPath::kOnePixel) {
        EXPECT_NE(LutKeysOf(p), nullptr) << LutPathName(p);
      }
    }
  }
  libbase::LimitKernelForms(before);
  if (std::getenv("QZ_KERNEL_FORMS") == nullptr) {
    const LutPath widest = LutPathAvailable(LutPath::kAvx512) ? LutPath::kAvx512
                           : LutPathAvailable(LutPath::kAvx2) ? LutPath::kAvx2
                                                              : LutPath::kOnePixel;
    EXPECT_EQ(CurrentLutPath(), widest);
  }
}

}  // namespace
