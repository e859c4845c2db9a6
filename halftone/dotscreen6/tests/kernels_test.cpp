// The history row's chain of three and four runs: its hand-laid form
// against its C++ form, in both directions, with bytes side by side and
// with a pixel stride, on a state of random entries, offsets, matrix
// thresholds and curve and random input and cells: the same sums and
// histories (the buffers whole) and the same chain state after the
// pixels. Says whether it ran the hand-laid form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "halftone/dotscreen6/diffusionstate.h"
#include "halftone/tests/kernelforms.h"
#include "testsupport/random.h"

namespace {

using dotscreen6::HistoryChain;
using dotscreen6::HistoryChainFn;
using dotscreen6::HistoryState;
using testsupport::Rng;

template <int kRuns, int kDir>
HistoryChainFn ChainAt(libbase::KernelForms level) {
  const HistoryChainFn laid = dotscreen6::HandLaidHistoryChain(kRuns, kDir);
  return level >= libbase::KernelForms::kScalar && laid != nullptr ? laid : dotscreen6::HistoryChainPixels<kRuns, kDir>;
}

// A state whose entries of both directions, run offsets, matrix row and
// curve are random within what the set-up makes of them, the thresholds
// near enough to the sums that every run is picked.
void FillRandomState(Rng& rng, HistoryState* w) {
  for (auto& side : w->wide) {
    for (dotscreen6::HistoryWide& e : side) {
      for (int k = 0; k < dotscreen6::kMaxRuns; ++k) {
        const uint64_t use = rng.Below(2) == 0 ? 0 : 0xFFFFFFFFu;
        const uint64_t threshold = dotscreen6::kBias + rng.Below(8192) - 4096;
        e.packed[k] = use | threshold << 32;
        const uint64_t weight = 7 * rng.Below(1024);
        e.carry[k] = (uint64_t{rng.Below(256)} << dotscreen6::kWideShift) | weight << 32;
      }
    }
  }
  w->runs.above[1] = 0;
  w->runs.above[2] = rng.Below(3000);
  w->runs.above[3] = w->runs.above[2] + rng.Below(3000);
  for (int32_t& m : w->matrix) m = 16 * static_cast<int32_t>(rng.Below(256));
  for (int64_t& c : w->curve) c = rng.Below(4096) + (dotscreen6::kBias - 7 * (dotscreen6::kBias >> 4));
  w->curve[0] -= dotscreen6::kNever;
}

template <int kRuns, int kDir>
void CheckHistoryChain(HistoryChainFn laid) {
  Rng rng(0x4157 + 16 * kRuns + kDir);
  auto want = std::make_unique<HistoryState>();
  auto got = std::make_unique<HistoryState>();
  for (const int32_t count : {1, 2, 3, 7, 16, 17, 100, 511, 512}) {
    for (const int32_t stride : {1, 3}) {
      std::memset(want.get(), 0, sizeof(HistoryState));
      FillRandomState(rng, want.get());
      // Every chained pixel reads the next one's input and cell.
      std::vector<uint8_t> input(static_cast<size_t>((count + 1) * stride));
      for (uint8_t& v : input) v = rng.Below(5) == 0 ? 0 : rng.Byte();
      std::vector<int16_t> cells(static_cast<size_t>(count + 1));
      for (int16_t& c : cells) c = static_cast<int16_t>(static_cast<int32_t>(rng.Below(8001)) - 4000);
      HistoryChain start{};
      start.in = kDir > 0 ? input.data() : input.data() + count * stride;
      start.cell = kDir > 0 ? cells.data() : cells.data() + count;
      start.v = want->curve[*start.in] + start.cell[0] + 7 * (dotscreen6::kBias >> 4);
      const uint64_t use = rng.Below(2) == 0 ? 0 : 0xFFFFFFFFu;
      start.carry = (uint64_t{rng.Below(256)} << dotscreen6::kWideShift) | uint64_t{7 * rng.Below(1024)} << 32;
      start.packed = use | uint64_t{dotscreen6::kBias + rng.Below(8192) - 4096} << 32;
      start.fraction = rng.Below(16);
      start.j = rng.Below(dotscreen6::kWideMatrix + 1);
      std::memcpy(got.get(), want.get(), sizeof(HistoryState));
      HistoryChain wantChain = start, gotChain = start;
      const ptrdiff_t step = kDir * stride;
      dotscreen6::HistoryChainPixels<kRuns, kDir>(want.get(), &wantChain, count, step);
      laid(got.get(), &gotChain, count, step);
      const std::string where = std::to_string(count) + " pixels, stride " + std::to_string(stride);
      ASSERT_EQ(0, std::memcmp(got->sums, want->sums, sizeof want->sums)) << where;
      // The hand-laid form also stores the history before the first pixel
      // in the slot before pixel 0's.
      got->history[dotscreen6::kHistoryBefore - 1] = want->history[dotscreen6::kHistoryBefore - 1];
      ASSERT_EQ(0, std::memcmp(got->history, want->history, sizeof want->history)) << where;
      EXPECT_EQ(gotChain.v, wantChain.v) << where;
      EXPECT_EQ(gotChain.carry, wantChain.carry) << where;
      EXPECT_EQ(gotChain.packed, wantChain.packed) << where;
      EXPECT_EQ(gotChain.fraction, wantChain.fraction) << where;
      EXPECT_EQ(gotChain.j, wantChain.j) << where;
      EXPECT_EQ(gotChain.in, wantChain.in) << where;
      EXPECT_EQ(gotChain.cell, wantChain.cell) << where;
    }
  }
}

TEST(KernelForms, HistoryChainOfThreeRunsLeftToRightMatchesTheCxxForm) {
  halftone_test::CheckEachFastFormAt("history chain, three runs, left to right", ChainAt<3, +1>,
                                     CheckHistoryChain<3, +1>);
}

TEST(KernelForms, HistoryChainOfThreeRunsRightToLeftMatchesTheCxxForm) {
  halftone_test::CheckEachFastFormAt("history chain, three runs, right to left", ChainAt<3, -1>,
                                     CheckHistoryChain<3, -1>);
}

TEST(KernelForms, HistoryChainOfFourRunsLeftToRightMatchesTheCxxForm) {
  halftone_test::CheckEachFastFormAt("history chain, four runs, left to right", ChainAt<4, +1>,
                                     CheckHistoryChain<4, +1>);
}

TEST(KernelForms, HistoryChainOfFourRunsRightToLeftMatchesTheCxxForm) {
  halftone_test::CheckEachFastFormAt("history chain, four runs, right to left", ChainAt<4, -1>,
                                     CheckHistoryChain<4, -1>);
}

}  // namespace
