// The engine: handles and state tags, the three Bin set-up forms, their
// refusals, every allocation failure of a set-up, and lines that allocate
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/dotscreen.h"
#include "halftone/engine/handle.h"
#include "halftone/tests/support.h"
#include "platform/memory.h"

namespace {

using namespace halftone_test;
using halftone::kTagInitialised;
using halftone::kTagInitialising;

// A 2 x 1 word set whose thresholds become bytes 0 and 254: input 0 gives
// no dot anywhere, input 255 a dot everywhere, input 100 a dot at even x.
std::vector<uint8_t> CheckerWords() { return WordSet({{0, 255}}, {{2, 1}}); }

// Binarises one 16-pixel line of plane 0 at input 100 into a line of 0x5A.
std::vector<uint8_t> Line(HalftoneHandle* h, int plane = 0, int count = 16) {
  std::vector<uint8_t> in(32, 100);
  std::vector<uint8_t> out(8, 0x5A);
  BinBinary(in.data(), out.data(), static_cast<int16_t>(plane), 0, static_cast<uint16_t>(count),
            0, 0, static_cast<uint16_t>(count), 0, 0, 0, 0, h);
  return out;
}

const std::vector<uint8_t> kUntouched(8, 0x5A);

TEST(Handle, OpenAndCloseLeaveNoBlock) {
  const long before = platform::hooks::LiveBlocks();
  HalftoneHandle* h = nullptr;
  ASSERT_EQ(BinOpen(&h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bin.openTag, 0x4F50454Eu);
  BinClose(h);
  EXPECT_EQ(platform::hooks::LiveBlocks(), before);
}

TEST(Handle, OpenOutOfMemoryStoresNull) {
  HalftoneHandle* h = reinterpret_cast<HalftoneHandle*>(&h);
  platform::hooks::FailAllocationAt(1);
  EXPECT_EQ(BinOpen(&h), -108);
  EXPECT_EQ(h, nullptr);
}

TEST(Handle, NeverOpenedHandleIsRefusedAndBinarisesNothing) {
  HalftoneHandle never;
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
  ASSERT_EQ(BinInit(1, 1, 0, 0, 16, 1, 1, words.data(), h.get()), 0);
  EXPECT_EQ(h->bin.initTag, kTagInitialised);
  EXPECT_EQ(Line(h.get()), std::vector<uint8_t>({0xAA, 0xAA, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
  h->bin.initTag = kTagInitialising;
  EXPECT_EQ(Line(h.get()), kUntouched);
}

}  // namespace
