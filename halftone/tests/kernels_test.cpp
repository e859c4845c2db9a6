// Each fast form of the rows' kernels (kernels.h) against its C++ form, on
// random buffers of lengths around the vector widths, in both directions
// where a kernel has them: the same bytes in the whole buffer (its guards
// beyond the kernel's range too), the same results, and for the chain the
// same state after it. Each test says which forms it ran and which the
// processor lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "halftone/engine/kernels.h"
#include "halftone/engine/noisework.h"
#include "halftone/tests/kernelforms.h"
#include "testsupport/random.h"

namespace {

using halftone::RowKernels;
using halftone_test::CheckEachFastForm;
using testsupport::Rng;

// Around the vector widths (8, 16 and 32 lanes) and the AVX2 pass's tone
// runs of 256.
const int32_t kCounts[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 257, 600};
// Both the reference and the fast form write into buffers of count + kGuard entries that start out
// identical, so each whole-vector comparison also covers the entries past the kernel's range.
constexpr int32_t kGuard = 40;  // entries after (and, for the reversed rows, before) a kernel's range

// The cast keeps only the low 16 bits of Next(), so negative values come out as often as positive
// ones.
int16_t AnyInt16(Rng& rng) { return static_cast<int16_t>(rng.Next()); }

// Every one of the 256 entries, one for each input byte value, takes any 16-bit value from the low
// bits of Next().
std::vector<uint16_t> RandomTone(Rng& rng) {
  std::vector<uint16_t> tone(256);
  for (uint16_t& t : tone) t = static_cast<uint16_t>(rng.Next());
  return tone;
}
// Input bytes, a quarter of them 0.
std::vector<uint8_t> RandomInput(Rng& rng, int32_t count) {
  std::vector<uint8_t> in(static_cast<size_t>(count));
  // Below(4) == 0 forces a zero on top of the zeros Byte() gives on its own, so runs that mix zero
  // and nonzero inputs turn up in every buffer.
  for (uint8_t& v : in) v = rng.Below(4) == 0 ? 0 : rng.Byte();
  return in;
}
// The cells cover the full int16 range, negative values included, as in AnyInt16.
std::vector<int16_t> RandomCells(Rng& rng, int32_t count) {
  std::vector<int16_t> cells(static_cast<size_t>(count));
  for (int16_t& c : cells) c = AnyInt16(rng);
  return cells;
}

TEST(KernelForms, BasesMatchTheCxxForm) {
  CheckEachFastForm(
      "bases", [](const RowKernels& k) { return k.bases; },
      [](halftone::BaseFiller fill) {
        // Each test seeds its own generator with a fixed value, so a failing count repeats with
        // the same buffers on the next run.
        Rng rng(0xBA5E);
        for (const int32_t count : kCounts) {
          const auto tone = RandomTone(rng);
          const auto in = RandomInput(rng, count);
          const auto cells = RandomCells(rng, count);
          // Both vectors hold 0xA5A5 in every entry before the calls, so ASSERT_EQ compares the
          // count results and the kGuard entries after them in one step.
          std::vector<uint16_t> want(static_cast<size_t>(count + kGuard), 0xA5A5), got = want;
          // The C++ form fills want, and that is the reference the fast form must reproduce entry
          // by entry.
          halftone::FillBases(tone.data(), in.data(), cells.data(), count, want.data());
          fill(tone.data(), in.data(), cells.data(), count, got.data());
          ASSERT_EQ(got, want) << count << " pixels";
        }
      });
}

TEST(KernelForms, AheadMatchesTheCxxForm) {
  CheckEachFastForm(
      "ahead", [](const RowKernels& k) { return k.ahead; },
      [](halftone::AheadFiller fill) {
        Rng rng(0xA4EAD);
        for (const int32_t count : kCounts) {
          const auto tone = RandomTone(rng);
          const auto in = RandomInput(rng, count);
          const auto cells = RandomCells(rng, count);
          std::vector<uint32_t> want(static_cast<size_t>(count + kGuard), 0xA5A5A5A5u), got = want;
          halftone::FillAhead(tone.data(), in.data(), cells.data(), count, want.data());
          fill(tone.data(), in.data(), cells.data(), count, got.data());
          ASSERT_EQ(got, want) << count << " pixels";
        }
      });
}

TEST(KernelForms, NoiseAheadMatchesTheCxxForm) {
  CheckEachFastForm(
      "noise ahead", [](const RowKernels& k) { return k.noiseAhead; },
      [](halftone::NoiseAheadFiller fill) {
        Rng rng(0x4015E);
        for (const int32_t count : kCounts) {
          // Each count runs twice: once with the usual quarter of zero inputs, and once with every
          // 0 replaced by 1 so that no input is 0.
          for (const bool zeros : {true, false}) {
            const auto tone = RandomTone(rng);
            auto in = RandomInput(rng, count);
            if (!zeros) std::replace(in.begin(), in.end(), uint8_t{0}, uint8_t{1});
            const auto cells = RandomCells(rng, count);
            const auto zeroBits = static_cast<uint32_t>(rng.Next());
            const size_t size = static_cast<size_t>(count + kGuard);
            // Sums start at -5 and zero words at 0xA5A5A5A5 in both forms, so the guard entries
            // past count are checked for both outputs.
            std::vector<int32_t> wantSums(size, -5), gotSums = wantSums;
            std::vector<uint32_t> wantZero(size, 0xA5A5A5A5u), gotZero = wantZero;
            // want and got start with different field values, so a field that neither form writes
            // fails the checks below.
            halftone::NoiseAheadRange want{1, 2, 3}, got{4, 5, 6};
            halftone::FillNoiseAhead(tone.data(), in.data(), cells.data(), count, wantSums.data(), wantZero.data(),
                                     zeroBits, &want);
            fill(tone.data(), in.data(), cells.data(), count, gotSums.data(), gotZero.data(), zeroBits, &got);
            ASSERT_EQ(gotSums, wantSums) << count << " pixels";
            ASSERT_EQ(gotZero, wantZero) << count << " pixels";
            EXPECT_EQ(got.least, want.least) << count << " pixels";
            EXPECT_EQ(got.most, want.most) << count << " pixels";
            EXPECT_EQ(got.mostAtZero, want.mostAtZero) << count << " pixels, zeros " << zeros;
          }
        }
      });
}

TEST(KernelForms, NoiseErrorsMatchTheCxxForm) {
  CheckEachFastForm(
      "noise errors", [](const RowKernels& k) { return k.noiseErrors; },
      [](halftone::NoiseErrorFiller fill) {
        Rng rng(0xE770);
        for (const int32_t count : kCounts) {
          // A mask of 1, 3 or 7 lets the index reach 2, 4 or 8 of the 16 values, and the shift
          // moves that index over the low bits of the high half.
          for (const unsigned mask : {1u, 3u, 7u}) {
            const unsigned shift = rng.Below(4);
            int32_t values[16];
            for (int32_t& v : values) v = static_cast<int32_t>(rng.Below(4096));
            // Each kept value's error within -256..255, as the chain keeps them.
            std::vector<uint32_t> kept(static_cast<size_t>(count));
            for (uint32_t& k : kept) {
              // The high half is random, and the low half holds a value near the entry those same
              // high bits select. For example, with high 0x0005, shift 1 and mask 3 the index is
              // (5 >> 1) & 3 = 2; if values[2] is 1000 and Below(512) gives 300, then i = 1044 and
              // k = 0x00050000 | 1044.
              const auto high = static_cast<uint32_t>(rng.Next() & 0xFFFFu);
              const int32_t i = values[(high >> shift) & mask] + static_cast<int32_t>(rng.Below(512)) - 256;
              // Masking with 0xFFFF keeps a negative i as its two's-complement low half.
              k = (high << 16) | (static_cast<uint32_t>(i) & 0xFFFFu);
            }
            std::vector<int16_t> want(static_cast<size_t>(count + kGuard), 0x5A5A), got = want;
            halftone::FillNoiseErrors(kept.data(), count, shift, mask, values, want.data());
            fill(kept.data(), count, shift, mask, values, got.data());
            ASSERT_EQ(got, want) << count << " pixels, mask " << mask << " shift " << shift;
          }
        }
      });
}

TEST(KernelForms, NoiseCellsMatchTheCxxForm) {
  CheckEachFastForm(
      "noise cells", [](const RowKernels& k) { return k.noiseCells; },
      [](halftone::NoiseCellFiller fill) {
        Rng rng(0xCE115);
        for (const int32_t count : kCounts) {
          for (const ptrdiff_t d : {ptrdiff_t{1}, ptrdiff_t{-1}}) {
            // errors[y + 2d] for y in from..to - 1: two entries either side.
            const auto errors = RandomCells(rng, count + 4);
            // For counts above 3 the kernel starts at 0, 1 or 2, so starting partway into the
            // range is covered too.
            const int32_t from = count > 3 ? static_cast<int32_t>(rng.Below(3)) : 0;
            std::vector<int16_t> want(static_cast<size_t>(count + kGuard), 0x5A5A), got = want;
            // Passing errors.data() + 2 leaves two entries before the pointer. The reads at y + 2d
            // then span indices -2 to count + 1, all inside the count + 4 entries.
            halftone::FillNoiseCells(errors.data() + 2, from, count, d, want.data());
            fill(errors.data() + 2, from, count, d, got.data());
            ASSERT_EQ(got, want) << count << " pixels, direction " << d;
          }
        }
      });
}

TEST(KernelForms, CodedErrorsMatchTheCxxForm) {
  CheckEachFastForm(
      "coded errors", [](const RowKernels& k) { return k.codedErrors; },
      [](halftone::CodedErrorFiller fill) {
        Rng rng(0xC0DE);
        // The bias keeps every sum positive and within int32. 16 × 2^26 is 2^30, and value + e
        // adds at most 16 × (4095 + 39999) + 15 on top.
        constexpr int32_t kBias = 1 << 26;
        for (const int32_t count : kCounts) {
          for (int pass = 0; pass < 4; ++pass) {
            // The shift is 5..12; the index below always takes four bits, so all 16 values can be
            // chosen.
            const unsigned shift = 5 + rng.Below(8);
            int32_t values[16];
            for (int32_t& v : values) v = static_cast<int32_t>(rng.Below(4096));
            std::vector<int32_t> sums(static_cast<size_t>(count));
            std::vector<uint32_t> history(static_cast<size_t>(count));
            std::vector<int32_t> expected(static_cast<size_t>(count));  // the errors as 32-bit values
            for (int32_t n = 0; n < count; ++n) {
              history[n] = static_cast<uint32_t>(rng.Next());
              // Pass 0 within -256..255; then now and then one beyond, or beyond 16 bits.
              const uint32_t wild = pass == 0 ? 1 : rng.Below(40);
              const int32_t e = wild == 0   ? static_cast<int32_t>(rng.Below(80000)) - 40000
                                : wild == 1 ? static_cast<int32_t>(rng.Below(1024)) - 512
                                            : static_cast<int32_t>(rng.Below(512)) - 256;
              const int32_t value = values[(history[n] >> shift) & 15u];
              // The sum is the biased total times 16, with a random low nibble. For example, value
              // 100, e = -20 and low nibble 7 give 16 × 67108944 + 7 = 1073743111.
              sums[n] = 16 * (kBias + value + e) + static_cast<int32_t>(rng.Below(16));
              expected[n] = e;
            }
            std::vector<int16_t> want(static_cast<size_t>(count + kGuard), 0x5A5A), got = want;
            const int32_t wantOutside = halftone::FillCodedErrors(sums.data(), history.data(), count, shift, values,
                                                                  kBias, want.data());
            const int32_t gotOutside = fill(sums.data(), history.data(), count, shift, values, kBias, got.data());
            // Only whether the returned count is nonzero is compared, not the count itself.
            EXPECT_EQ(gotOutside != 0, wantOutside != 0) << count << " pixels, pass " << pass;
            // An error beyond 16 bits is stored as no 16-bit value in particular.
            for (int32_t n = 0; n < count; ++n) {
              // Copying want's entry into got makes the whole-vector check skip that entry while
              // it still compares every other entry and the guards.
              if (expected[n] < INT16_MIN || expected[n] > INT16_MAX) got[n] = want[n];
            }
            ASSERT_EQ(got, want) << count << " pixels, pass " << pass;
          }
        }
      });
}

TEST(KernelForms, ErrorRowMatchesTheCxxForm) {
  CheckEachFastForm(
      "error row", [](const RowKernels& k) { return k.errorRow; },
      [](halftone::ErrorRowFiller fill) {
        Rng rng(0xE220);
        for (const int32_t count : kCounts) {
          if (count < 3) continue;  // from is at least 2
          for (const int d : {1, -1}) {
            const auto errors = RandomCells(rng, count);
            // below[d n] for n in 2..count - 1, guarded on both sides.
            const size_t size = static_cast<size_t>(2 * (count + kGuard));
            std::vector<int16_t> want(size, 0x5A5A), got = want;
            const ptrdiff_t origin = count + kGuard;
            halftone::FillErrorRow(errors.data(), 2, count, d, want.data() + origin);
            fill(errors.data(), 2, count, d, got.data() + origin);
            ASSERT_EQ(got, want) << count << " pixels, direction " << d;
          }
        }
      });
}

// The 2-bit noise chain: random tables and buffers within the chain's
// bounds (W stays within 33000..48000 with the parts ahead within
// 20400..23100 and every 33 v(k) at most 8415, so that D + 2^16 stays
// within the level table), random entries (their lanes, masks and noise
// steps), kept words with and without input 0's lift.
template <int kDir>
void CheckNoiseChain2(halftone::NoiseChain2Loop loop) {
  Rng rng(kDir > 0 ? 0xC4A1 : 0xC4A2);
  // The tables live on the heap and are reset to value-initialised state for each count, so
  // nothing carries over between lengths.
  auto fast = std::make_unique<halftone::NoiseFast2>();
  for (const int32_t count : kCounts) {
    if (count < 2) continue;  // every pixel but the last, at least one
    *fast = halftone::NoiseFast2{};
    uint64_t values = 0;
    // The four values are packed as 16-bit lanes of one uint64, with lane k at bits 16k..16k+15,
    // and each lane is 0..8415.
    for (int k = 0; k < 4; ++k) values |= uint64_t{rng.Below(8416)} << (16 * k);
    fast->values = values;
    // Each level16 entry is 0, 16, 32 or 48.
    for (uint8_t& l : fast->level16) l = static_cast<uint8_t>(16 * rng.Below(4));
    for (auto& side : fast->steps) {
      for (halftone::NoiseStep2& st : side) {
        st.base = rng.Next();
        // The here and after masks are each all zeros or all ones, and the step is 0 or 8, so
        // every combination can turn up across the entries.
        st.here = rng.Below(2) == 0 ? 0 : ~uint64_t{0};
        st.after = rng.Below(2) == 0 ? 0 : ~uint64_t{0};
        st.step = rng.Below(2) == 0 ? 0 : 8;
      }
    }
    // The noise buffer holds count + 2 words. The chain reads them from start.noise onward, and
    // the final noise pointer is compared below.
    std::vector<uint64_t> noise(static_cast<size_t>(count + 2));
    for (uint64_t& n : noise) n = rng.Next();
    const auto size = static_cast<size_t>(count);
    std::vector<int32_t> ahead(size);
    for (int32_t& a : ahead) a = 20400 + static_cast<int32_t>(rng.Below(2701));
    std::vector<uint32_t> want(size);
    for (uint32_t& k : want) k = rng.Below(2) == 0 ? 0 : 32768;
    std::vector<uint32_t> got = want;
    halftone::NoiseChain2State start{};
    start.wsum = 33000 + rng.Below(15001);
    // Taking 65536 from a 16-bit value wraps around in uint32, giving 0xFFFF0000..0xFFFFFFFF; for
    // example, 0x1234 becomes 0xFFFF1234.
    start.threshold = static_cast<uint32_t>(rng.Next() & 0xFFFFu) - 65536u;
    start.share = rng.Below(8416);
    start.before = static_cast<uint32_t>(rng.Next());
    // The history is a multiple of 32 from 0 to 8160.
    start.history = 32u * rng.Below(256);
    start.noise = noise.data();
    // The buffers at the last pixel; t from the first pixel's offset to 0.
    const size_t last = kDir > 0 ? size - 1 : 0;
    // For 8 pixels left to right, the pointers sit at index 7 and t is -7; right to left, they sit
    // at index 0 and t is 7.
    const intptr_t t = kDir > 0 ? -(count - 1) : count - 1;
    // Both forms start from the same copy of the state, and every field of the state is compared
    // after the run.
    halftone::NoiseChain2State wantState = start, gotState = start;
    halftone::NoiseChain2Pixels<kDir>(*fast, ahead.data() + last, want.data() + last, t, &wantState);
    loop(*fast, ahead.data() + last, got.data() + last, t, &gotState);
    ASSERT_EQ(got, want) << count << " pixels";
    EXPECT_EQ(gotState.wsum, wantState.wsum) << count << " pixels";
    EXPECT_EQ(gotState.threshold, wantState.threshold) << count << " pixels";
    EXPECT_EQ(gotState.share, wantState.share) << count << " pixels";
    EXPECT_EQ(gotState.before, wantState.before) << count << " pixels";
    EXPECT_EQ(gotState.history, wantState.history) << count << " pixels";
    EXPECT_EQ(gotState.noise, wantState.noise) << count << " pixels";
  }
}

TEST(KernelForms, NoiseChainLeftToRightMatchesTheCxxForm) {
  // Entry 1 of noiseChain2 is checked with the left-to-right instantiation and entry 0 with the
  // right-to-left one, each with its own seed.
  CheckEachFastForm(
      "noise chain, left to right", [](const RowKernels& k) { return k.noiseChain2[1]; }, CheckNoiseChain2<+1>);
}

TEST(KernelForms, NoiseChainRightToLeftMatchesTheCxxForm) {
  CheckEachFastForm(
      "noise chain, right to left", [](const RowKernels& k) { return k.noiseChain2[0]; }, CheckNoiseChain2<-1>);
}

}  // namespace
