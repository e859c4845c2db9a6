// The engine: handles and state tags, the three Bin set-up forms, their
// refusals, every allocation failure of a set-up, and lines that allocate
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "halftone/dotscreen/dotscreen.h"
#include "halftone/engine/handle.h"
#include "halftone/tests/support.h"
#include "platform/memory.h"

namespace {

using namespace halftone_test;
using halftone::kInitialisedTag;
using halftone::kInitialisingTag;

// A 2 x 1 word set whose thresholds become bytes 0 and 254: input 0 gives
// no dot anywhere, input 255 a dot everywhere, input 100 a dot at even x.
std::vector<uint8_t> CheckerWords() { return WordSet({{0, 255}}, {{2, 1}}); }

// Binarises one 16-pixel line of plane 0 at input 100 into a line of 0x5A.
std::vector<uint8_t> Line(HalftoneHandle* h, int plane = 0, int count = 16) {
  std::vector<uint8_t> in(32, 100);
  std::vector<uint8_t> out(8, 0x5A);
  BinBinary(in.data(), out.data(), static_cast<int16_t>(plane), 0, static_cast<uint16_t>(count), 0, 0,
            static_cast<uint16_t>(count), 0, 0, 0, 0, h);
  return out;
}

const std::vector<uint8_t> kUntouched(8, 0x5A);

// BinOpen then BinClose must leave the count of live blocks as it was. The count is taken before
// opening so the handle's own block is included.
TEST(Handle, OpenAndCloseLeaveNoBlock) {
  const long before = platform::hooks::LiveBlocks();
  HalftoneHandle* h = nullptr;
  ASSERT_EQ(BinOpen(&h), 0);
  ASSERT_NE(h, nullptr);
  // BinOpen stores this fixed value in the handle's open tag. A zeroed handle lacks it and is
  // refused below.
  EXPECT_EQ(h->bin.openTag, 0x4F50454Eu);
  BinClose(h);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(Handle, OpenOutOfMemoryStoresNull) {
  // h starts out pointing at itself, a value that is not null, so the test can see BinOpen
  // overwrite it with null when it fails.
  HalftoneHandle* h = reinterpret_cast<HalftoneHandle*>(&h);
  // The first allocation after this call fails. -108 is the out-of-memory code the set-up tests
  // expect throughout.
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(BinOpen(&h), -108);
  EXPECT_EQ(h, nullptr);
}

TEST(Handle, NeverOpenedHandleIsRefusedAndBinarisesNothing) {
  HalftoneHandle never;
  // A zeroed handle carries no open tag. BinInit, BinInit2 and BinInit3 all refuse it with -128,
  // and BinBinary writes nothing into the line.
  std::memset(&never, 0, sizeof never);
  const auto words = CheckerWords();
  EXPECT_EQ(BinInit(1, 1, 0, 0, 16, 1, 1, words.data(), &never), -128);
  const std::vector<PlaneFormat> f{{1, 2}};
  const BinParams p = Params(5, f, 16);
  EXPECT_EQ(BinInit2(&p, &never), -128);
  const BinParams3 p3 = Params3(p);
  EXPECT_EQ(BinInit3(&p3, &never), -128);
  EXPECT_EQ(Line(&never), kUntouched);
  BinClose(&never);  // does nothing: not open
}

TEST(Handle, InitialisingStateBinarisesNothing) {
  Handle h = OpenHandle();
  const auto words = CheckerWords();
  // Equal resolution codes 1 and 1, a 16-pixel line, one plane and the one-record checker set.
  ASSERT_EQ(BinInit(1, 1, 0, 0, 16, 1, 1, words.data(), h.get()), 0);
  EXPECT_EQ(h->bin.initTag, kInitialisedTag);
  // 16 one-bit pixels with dots at even x give 10101010 twice (0xAA 0xAA). Bytes 2 to 7 keep the
  // 0x5A fill.
  EXPECT_EQ(Line(h.get()), std::vector<uint8_t>({0xAA, 0xAA, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
  // Only the state tag changes, and the planes from the set-up stay. A handle marked as
  // initialising still binarises nothing.
  h->bin.initTag = kInitialisingTag;
  EXPECT_EQ(Line(h.get()), kUntouched);
}

}  // namespace

namespace {

TEST(BinInitCodes, EqualCodesGiveOneBitAndXDoubledTwoBits) {
  const auto words = CheckerWords();
  // Codes 0, 1 and 2, each given for both directions, all give one bit a pixel.
  for (int code : {0, 1, 2}) {
    Handle h = OpenHandle();
    ASSERT_EQ(BinInit(static_cast<int16_t>(code), static_cast<int16_t>(code), 0, 0, 16, 1, 1, words.data(), h.get()), 0)
        << code;
    EXPECT_EQ(Line(h.get())[0], 0xAA) << code;  // one bit a pixel
  }
  // 360 to 720 x 360: two bits a pixel, two comparisons (columns 2x, 2x + 1).
  Handle h = OpenHandle();
  ASSERT_EQ(BinInit(0, 2, 0, 0, 16, 1, 1, words.data(), h.get()), 0);
  // 8 pixels at two bits fill 16 bits. Columns 2x and 2x + 1 hold thresholds 0 and 254, so input
  // 100 makes each pair 10, which is 0xAA twice.
  EXPECT_EQ(Line(h.get(), 0, 8), std::vector<uint8_t>({0xAA, 0xAA, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
}

TEST(BinInitCodes, OtherPairsPlaneCountsAndCodesAreRefused) {
  const auto words = CheckerWords();
  Handle h = OpenHandle();
  // The live-block count is taken after opening, so every refused call below must leave it
  // unchanged.
  const long before = platform::hooks::LiveBlocks();
  const int pairs[][2] = {{1, 2}, {2, 0}, {1, 0}, {0, 1}, {3, 3}, {-1, -1}, {0, 3}};
  for (const auto& p : pairs) {
    EXPECT_EQ(BinInit(static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), 0, 0, 16, 1, 1, words.data(), h.get()),
              -128)
        << p[0] << "," << p[1];
  }
  EXPECT_EQ(BinInit(1, 1, 0, 0, 16, 5, 1, words.data(), h.get()), -128);  // at most four planes
  EXPECT_EQ(BinInit(1, 1, 0, 0, 16, -1, 1, words.data(), h.get()), -128);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
  // No set-up succeeded on this handle, so the line keeps its fill.
  EXPECT_EQ(Line(h.get()), kUntouched);
}

TEST(SetUp, MethodCodesOutsideTheListAreRefused) {
  const std::vector<PlaneFormat> f{{1, 2}};
  for (int method : {-1, 2, 4, 6, 8, 10, 11, 255}) {
    Handle h = OpenHandle();
    const BinParams p = Params(method, f, 16);
    EXPECT_EQ(BinInit2(&p, h.get()), -128) << method;
    // A refused method leaves plane 0 with no work buffer.
    EXPECT_EQ(h->bin.work[0].pointer, nullptr);
  }
}

TEST(SetUp, ResolutionPairsOtherThanEqualOrDoubledXAreRefused) {
  const std::vector<PlaneFormat> f{{1, 2}};
  BinParams p = Params(5, f, 16);
  Handle h = OpenHandle();
  // With Y at 360, only X at 720 is accepted among these pairs. X at 1080 or 180 is refused, and
  // so is Y at 720.
  p.outputResY = 720;
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  p.outputResY = 360;
  p.outputResX = 1080;
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  BinParams3 p3 = Params3(p);
  // BinInit3 refuses the same pair that BinInit2 refused.
  EXPECT_EQ(BinInit3(&p3, h.get()), -128);
  p.outputResX = 180;
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  p.outputResX = 720;
  EXPECT_EQ(BinInit2(&p, h.get()), 0);
}

TEST(SetUp, PlaneCountsAboveSixteenAndEmptyMatricesAllocateNothing) {
  const std::vector<PlaneFormat> seventeen(17, PlaneFormat{1, 2});
  const std::vector<PlaneFormat> four(4, PlaneFormat{1, 2});
  Handle h = OpenHandle();
  const long before = platform::hooks::LiveBlocks();
  // Calls are counted as well as live blocks, so an allocation that is freed again before
  // returning still fails the test.
  const long calls = platform::hooks::AllocationCalls();
  const auto words = CheckerWords();
  // Seventeen planes are refused both for method 5 and for method 0 with a word set.
  BinParams p = Params(5, seventeen, 16);
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  p = Params(0, seventeen, 16, words.data());
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  // Zero-width and zero-height matrices, a set without records.
  const auto wide0 = WordSet({{}}, {{0, 4}});
  const auto high0 = WordSet({{}}, {{4, 0}});
  const auto none = WordSet({}, {});
  for (const auto* set : {&wide0, &high0, &none}) {
    p = Params(0, four, 16, set->data());
    EXPECT_EQ(BinInit2(&p, h.get()), -128);
  }
  const std::vector<uint8_t> layer(16, 7);
  // A zero-width matrix, a matrix with no layer, seventeen layers and a set with no records are
  // each refused by BinInit3.
  const ThresholdSetBytes empty({Matrix{0, 4, {layer}}});
  const ThresholdSetBytes noLayer({Matrix{4, 4, {}}});
  const ThresholdSetBytes seventeenLayers({Matrix{1, 1, std::vector<std::vector<uint8_t>>(17, layer)}});
  const ThresholdSetBytes noRecords({});
  for (const auto* set : {&empty, &noLayer, &seventeenLayers, &noRecords}) {
    BinParams3 p3 = Params3(Params(0, four, 16, set->data()));
    EXPECT_EQ(BinInit3(&p3, h.get()), -128);
  }
  // Method 0 through BinInit3 needs a threshold set, so null is refused.
  BinParams3 p3 = Params3(Params(0, four, 16, nullptr));
  EXPECT_EQ(BinInit3(&p3, h.get()), -128);
  p3 = Params3(Params(5, seventeen, 16));
  EXPECT_EQ(BinInit3(&p3, h.get()), -128);
  EXPECT_EQ(platform::hooks::AllocationCalls(), calls);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(SetUp, ZeroPlanes) {
  // Any method but 0 sets up no plane and marks the handle initialised.
  Handle h = OpenHandle();
  const std::vector<PlaneFormat> none;
  BinParams p = Params(5, none, 16);
  EXPECT_EQ(BinInit2(&p, h.get()), 0);
  EXPECT_EQ(h->bin.initTag, kInitialisedTag);
  EXPECT_EQ(Line(h.get()), kUntouched);  // no plane 0 to binarise
  // Method 0 through BinInit2 converts one record per plane: none.
  const auto words = CheckerWords();
  p = Params(0, none, 16, words.data());
  EXPECT_EQ(BinInit2(&p, h.get()), -128);
  // Through BinInit3 the caller's set keeps its records.
  const std::vector<uint8_t> layer{1, 255};
  const ThresholdSetBytes set({Matrix{2, 1, {layer}}});
  BinParams3 p3 = Params3(Params(0, none, 16, set.data()));
  // With zero planes, BinInit3 accepts the one-record set.
  EXPECT_EQ(BinInit3(&p3, h.get()), 0);
}

TEST(SetUp, PlanesOutsideTheSetUpAndZeroBitPlanesBinariseNothing) {
  Handle h = OpenHandle();
  // Plane 1 has 0 bits per pixel. Plane 2 and plane -1 lie outside the two planes set up.
  const std::vector<PlaneFormat> f{{1, 2}, {0, 2}};
  const auto words = CheckerWords();
  for (int method : MethodCodes()) {
    // Every method code gets the checker words, and each must still accept this two-plane set-up.
    const BinParams p = Params(method, f, 16, words.data());
    ASSERT_EQ(BinInit2(&p, h.get()), 0) << method;
    // Plane 0 is set up normally, so its line must change from the fill.
    EXPECT_NE(Line(h.get(), 0), kUntouched) << method;
    EXPECT_EQ(Line(h.get(), 1), kUntouched) << method;  // 0 bits per pixel
    EXPECT_EQ(Line(h.get(), 2), kUntouched) << method;
    EXPECT_EQ(Line(h.get(), -1), kUntouched) << method;
  }
}

// Each allocation of a set-up fails in turn: -108 every time, no block
// left, nothing binarised; the full count then succeeds.
void FailEachAllocation(const std::function<int16_t(HalftoneHandle*)>& setUp, const char* what) {
  // A first, successful set-up counts how many allocations it makes. Each later run fails exactly
  // one of them.
  Handle h = OpenHandle();
  const long calls = platform::hooks::AllocationCalls();
  ASSERT_EQ(setUp(h.get()), 0) << what;
  const long needed = platform::hooks::AllocationCalls() - calls;
  ASSERT_GT(needed, 0) << what;
  for (long n = 1; n <= needed; ++n) {
    // The fresh handle is opened before the live-block count is taken, so only blocks left by the
    // failed set-up show.
    Handle fresh = OpenHandle();
    const long before = platform::hooks::LiveBlocks();
    platform::hooks::FailAllocationAt(n);
    EXPECT_EQ(setUp(fresh.get()), -108) << what << ": allocation " << n << " of " << needed;
    // A value of 0 stops the injected failure before the block count and Line are checked, and
    // before the next handle is opened.
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::hooks::LiveBlocks(), before) << what << ": allocation " << n;
    EXPECT_EQ(Line(fresh.get()), kUntouched) << what;
  }
}

TEST(SetUp, EveryAllocationFailureGivesOutOfMemoryAndLeavesNothing) {
  // Three 2 x 2 word records, one for each of the three planes.
  const auto words = WordSet({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, {{2, 2}, {2, 2}, {2, 2}});
  const std::vector<PlaneFormat> three(3, PlaneFormat{1, 2});
  FailEachAllocation(
      [&](HalftoneHandle* h) {
        const BinParams p = Params(0, three, 64, words.data());
        return BinInit2(&p, h);
      },
      "word set, three planes");
  const std::vector<uint8_t> a(4, 10), b(4, 20), c(4, 30);
  // Two caller records: one with three layers and one with one layer, for two planes of 2 bits and
  // 4 levels.
  const ThresholdSetBytes set({Matrix{2, 2, {a, b, c}}, Matrix{2, 2, {a}}});
  const std::vector<PlaneFormat> multi{{2, 4}, {2, 4}};
  FailEachAllocation(
      [&](HalftoneHandle* h) {
        const BinParams3 p = Params3(Params(0, multi, 64, set.data()));
        return BinInit3(&p, h);
      },
      "caller set, two planes");
  const std::vector<PlaneFormat> four(4, PlaneFormat{2, 3});
  for (int method : DiffusionMethodCodes()) {
    FailEachAllocation(
        [&](HalftoneHandle* h) {
          // Each diffusion method is set up with four planes of 2 bits and 3 levels over 300
          // pixels.
          const BinParams p = Params(method, four, 300);
          return BinInit2(&p, h);
        },
        "error diffusion, four planes");
  }
}

TEST(SetUp, AnotherSetUpReleasesTheFirst) {
  Handle h = OpenHandle();
  const std::vector<uint8_t> layer(64, 128);
  const ThresholdSetBytes set({Matrix{8, 8, {layer, layer, layer}}});
  const std::vector<PlaneFormat> four(4, PlaneFormat{2, 4});
  const BinParams3 p3 = Params3(Params(0, four, 100, set.data()));
  const long before = platform::hooks::LiveBlocks();
  ASSERT_EQ(BinInit3(&p3, h.get()), 0);
  const long first = platform::hooks::LiveBlocks();
  EXPECT_EQ(first - before, 4 + 4 * 3);  // a work buffer and three layers per plane
  ASSERT_EQ(BinInit3(&p3, h.get()), 0);
  // A second identical set-up must release the first one's blocks, so the live count stays at its
  // first value.
  EXPECT_EQ(platform::hooks::LiveBlocks(), first);
  const BinParams p = Params(5, four, 100);
  ASSERT_EQ(BinInit2(&p, h.get()), 0);
  // Method 5 keeps one block per plane, here four. The sixteen blocks of the dither set-up are
  // gone.
  EXPECT_EQ(platform::hooks::LiveBlocks(), before + 4);
  // A set-up that fails after its first checks leaves no plane behind.
  const std::vector<PlaneFormat> bad(4, PlaneFormat{3, 2});  // 3 bits: not a Floyd-Steinberg width
  const BinParams q = Params(5, bad, 100);
  // The 3-bit planes are refused with -128 after the earlier set-up has been released.
  EXPECT_EQ(BinInit2(&q, h.get()), -128);
  // The refused set-up leaves nothing behind, neither its own planes nor the earlier method-5
  // planes.
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
  EXPECT_EQ(Line(h.get()), kUntouched);
}

TEST(Lines, BinariseAllocatesNothing) {
  Handle h = OpenHandle();
  const auto words = CheckerWords();
  // 4 x 200 input bytes hold 200 pixels of four interleaved planes. 100 output bytes cover the
  // 200-pixel line at any field width up to four bits.
  std::vector<uint8_t> in(4 * 200, 77), out(100);
  for (int method : MethodCodes()) {
    const std::vector<PlaneFormat> four(4, PlaneFormat{1, 2});
    BinParams p = Params(method, four, 200, words.data());
    // Planes are interleaved in the input, so each pixel takes four bytes.
    p.separatePlanes = 0;
    ASSERT_EQ(BinInit2(&p, h.get()), 0);
    // The count is taken after the set-up, so only BinBinary calls are measured.
    const long calls = platform::hooks::AllocationCalls();
    for (uint16_t line = 0; line < 20; ++line) {
      for (int16_t plane = 0; plane < 4; ++plane) {
        // Each call binarises 200 pixels with one pixel skipped at each end and the span ending at
        // 200. Line numbers 0 to 19 run in sequence.
        BinBinary(in.data(), out.data(), plane, 0, 200, 1, 1, 200, 0, 0, 0, line, h.get());
      }
    }
    // No method may allocate while binarising a line.
    EXPECT_EQ(platform::hooks::AllocationCalls(), calls) << method;
  }
}

}  // namespace
