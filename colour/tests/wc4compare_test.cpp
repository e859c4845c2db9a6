/*
 * Tests SameWC4Params, which returns 1 when a new parameter block describes the same print mode as
 * a stored one and 0 otherwise, and CheckInputColorSpace. Each case builds two equal blocks from
 * Block, changes one field of the fresh block and checks the verdict. The cases mark which fields
 * are compared and which are ignored. The new block's colour-adjust word decides whether gamma,
 * balance and matching mode count. WC4Reset keeps its context only on a verdict of 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "colour/context/wc4compare.h"
#include "testsupport/params.h"

namespace {

using namespace colour;

// Adjustment is on and gamma and balance are nonzero, so the colour fields are compared by default
// and a change to them shows.
WC4Params Block() {
  WC4Params p = testsupport::BlankWC4();
  p.modelNumber = 70;
  p.colourAdjust = 1;
  p.gamma = 18;
  p.balance[2] = 10;
  return p;
}

TEST(SameWC4Params, WhatIsComparedAndWhatIsNot) {
  struct Case {
    const char* name;
    std::function<void(WC4Params&)> change;
    // Expected verdict: 1 same, 0 different.
    int same;
  };
  const std::vector<Case> cases = {
      {"identical", [](WC4Params&) {}, 1},
      {"model", [](WC4Params& p) { p.modelNumber = 71; }, 0},
      {"output resolution y (word 24)", [](WC4Params& p) { p.outputResolutionY = 1; }, 0},
      {"input resolution x", [](WC4Params& p) { p.inputResolutionX = 1; }, 0},
      {"quality", [](WC4Params& p) { p.qualityCode = 3; }, 0},
      {"gamma with adjustment on", [](WC4Params& p) { p.gamma = 22; }, 0},
      {"balance with adjustment on", [](WC4Params& p) { p.balance[3] = -5; }, 0},
      {"matching mode with adjustment on", [](WC4Params& p) { p.matchingMode = 2; }, 0},
      {"input curve (54) is not compared", [](WC4Params& p) { p.inputCurve = 5; }, 1},
      {"brightness", [](WC4Params& p) { p.brightness = 1; }, 0},
      {"rgb output", [](WC4Params& p) { p.rgbOutput = 1; }, 0},
      {"resource value", [](WC4Params& p) { p.resourceValue = 9; }, 0},
      {"table-file name (from 28) is not compared",
       [](WC4Params& p) { std::memset(p.tableFileName, 'a', sizeof p.tableFileName); }, 1},
      {"fields from 68 on are not compared",
       [](WC4Params& p) {
         p.modeKey = 3;
         p.lineWidth = 100;
         p.ownTableValue = 4;
         p.trailingWord = 5;
         p.callerHalftones = 1;
       },
       1},
      {"reserved 26", [](WC4Params& p) { p.reserved26[0] = 1; }, 1},
  };
  for (const Case& c : cases) {
    // Both blocks are rebuilt for each case, so no change carries over into the next one.
    WC4Params stored = Block();
    WC4Params fresh = Block();
    c.change(fresh);
    EXPECT_EQ(SameWC4Params(&fresh, &stored), c.same) << c.name;
  }
}

TEST(SameWC4Params, AdjustmentWordOfTheNewBlockGatesTheColourFields) {
  WC4Params stored = Block();
  WC4Params fresh = Block();
  fresh.colourAdjust = 0;  // adjustment off: gamma and balances ignored; 48 itself not compared
  fresh.balance[0] = 40;
  fresh.gamma = 10;
  EXPECT_EQ(SameWC4Params(&fresh, &stored), 1);
  fresh.colourAdjust = 1;
  EXPECT_EQ(SameWC4Params(&fresh, &stored), 0);
  WC4Params offStored = Block();
  offStored.colourAdjust = 0;
  WC4Params onFresh = Block();
  EXPECT_EQ(SameWC4Params(&onFresh, &offStored), 1) << "only the new block's word decides";
  // A null block on either side is never the same.
  EXPECT_EQ(SameWC4Params(nullptr, &stored), 0);
  EXPECT_EQ(SameWC4Params(&fresh, nullptr), 0);
}

TEST(CheckInputColorSpace, AboveFourIsRefused) {
  for (uint32_t s : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(CheckInputColorSpace(s), 0) << s;
  // Anything above 4 is refused with -128, including values whose top bit is set.
  for (uint32_t s : {5u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(CheckInputColorSpace(s), -128) << s;
}

}  // namespace
