/*
 * Tests the conversion of a generation-4 parameter block into a generation-3 block, and the
 * widening of a generation-2 block into generation-3 form. Each test starts from
 * testsupport::BlankWC4, changes a few fields, and runs the conversion into a destination first
 * filled with a fill byte. It then checks the result field by field or byte by byte. The
 * table-driven test pairs each translation rule with a setup lambda and a check lambda. The other
 * tests assert that bytes after the translated prefix come out zero, that fields the conversion
 * does not read leave the output unchanged, and that widening equals a zero-padded copy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "colour/params/legacyparams.h"
#include "testsupport/params.h"

namespace {

using namespace colour;

// Every case starts from the same helper-built block, so a setup only has to set the fields its
// rule reads.
WC4Params Blank() { return testsupport::BlankWC4(); }

WC3Params Translate(const WC4Params& p) {
  WC3Params t;
  // With the 0xCC prefill, a field the translation fails to write keeps 0xCC bytes instead of
  // matching an expected zero by chance.
  std::memset(&t, 0xCC, sizeof t);  // stale bytes must all be overwritten
  TranslateWC4Params(p, &t);
  return t;
}

// One row per translation rule: a setup of the generation-4 block and a check
// of the generation-3 fields, worked out from the rule by hand.
struct Case {
  // Handed to SCOPED_TRACE, so a failing expectation names its row.
  const char* name;
  // Runs on a fresh blank block. An empty lambda leaves the defaults in place, so that row tests
  // the translation of the blank block.
  std::function<void(WC4Params&)> setup;
  // Receives the translated block and checks only the fields its rule produces.
  std::function<void(const WC3Params&)> check;
};

// All rows run in one loop with EXPECT checks, so one failing row does not stop the rows after it.
TEST(TranslateWC4Params, EachStep) {
  const std::vector<Case> cases = {
      {"halftone 0 -> 2560, 8 bits", [](WC4Params& p) { p.halftoneMode = 0; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.modelCode, 2560);
         EXPECT_EQ(t.outputBits, 8);
       }},
      {"halftone 2 -> 2560", [](WC4Params& p) { p.halftoneMode = 2; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.modelCode, 2560);
         EXPECT_EQ(t.outputBits, 8);
       }},
      {"halftone 256 -> 2816, 1 bit", [](WC4Params& p) { p.halftoneMode = 256; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.modelCode, 2816);
         EXPECT_EQ(t.outputBits, 1);
       }},
      {"halftone 1 -> 2595, 8 bits", [](WC4Params& p) { p.halftoneMode = 1; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.modelCode, 2595);
         EXPECT_EQ(t.outputBits, 8);
       }},
      {"media copied", [](WC4Params& p) { p.mediaCode = 17; }, [](const WC3Params& t) { EXPECT_EQ(t.mediaCode, 17); }},
      {"colour by default", [](WC4Params&) {},
       [](const WC3Params& t) {
         EXPECT_EQ(t.inkMode, 2);
         EXPECT_EQ(t.colourFlag, 1);
       }},
      {"sub-code 7 is black only", [](WC4Params& p) { p.mediaSubCode1 = 7; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.inkMode, 1);
         EXPECT_EQ(t.colourFlag, 0);
       }},
      {"sub-code 2 is black only", [](WC4Params& p) { p.mediaSubCode1 = 2; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"sub-code 10 is black only", [](WC4Params& p) { p.mediaSubCode1 = 10; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"sub-code 3 is colour", [](WC4Params& p) { p.mediaSubCode1 = 3; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 2); }},
      {"model 4 is black only", [](WC4Params& p) { p.modelNumber = 4; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"model 10 is black only", [](WC4Params& p) { p.modelNumber = 10; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"model 11 is colour", [](WC4Params& p) { p.modelNumber = 11; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 2); }},
      {"model 16 is black only", [](WC4Params& p) { p.modelNumber = 16; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"model 17 is colour", [](WC4Params& p) { p.modelNumber = 17; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 2); }},
      {"model 18 is black only", [](WC4Params& p) { p.modelNumber = 18; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"mono 2 is black only", [](WC4Params& p) { p.monoMode = 2; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkMode, 1); }},
      {"mono 3 is colour but selects the matrix", [](WC4Params& p) { p.monoMode = 3; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.inkMode, 2);
         // Mono mode 3 keeps ink mode 2 but still sets the matrix select, so the two outputs are
         // decided separately.
         EXPECT_EQ(t.monoMatrixSelect, 1);
       }},
      {"word 6 is 1", [](WC4Params&) {}, [](const WC3Params& t) { EXPECT_EQ(t.word6, 1); }},
      {"output resolution copied, unequal flag",
       [](WC4Params& p) {
         p.outputResolutionX = 720;
         p.outputResolutionY = 360;
         // The input resolution is set to 1, unlike the output, so the copied X and Y values can
         // only come from the output resolution fields.
         p.inputResolutionX = 1;
         p.inputResolutionY = 1;
       },
       [](const WC3Params& t) {
         EXPECT_EQ(t.resolutionX, 720);
         EXPECT_EQ(t.resolutionY, 360);
         // X and Y differ (720 against 360), so the flag is 1. The next row sets them equal and
         // expects 0.
         EXPECT_EQ(t.unequalDpi, 1);
       }},
      {"equal resolutions", [](WC4Params& p) { p.outputResolutionX = p.outputResolutionY = 360; },
       [](const WC3Params& t) { EXPECT_EQ(t.unequalDpi, 0); }},
      {"adjust 5 -> 1", [](WC4Params& p) { p.colourAdjust = 5; },
       [](const WC3Params& t) { EXPECT_EQ(t.colourAdjust, 1); }},
      {"matching 2 kept, 3 dropped", [](WC4Params& p) { p.matchingMode = 3; },
       [](const WC3Params& t) { EXPECT_EQ(t.matchingMode, 0); }},
      {"matching 2", [](WC4Params& p) { p.matchingMode = 2; },
       [](const WC3Params& t) { EXPECT_EQ(t.matchingMode, 2); }},
      {"gamma 10 -> 0", [](WC4Params& p) { p.gamma = 10; }, [](const WC3Params& t) { EXPECT_EQ(t.gammaCode, 0); }},
      {"gamma 14 -> 1", [](WC4Params& p) { p.gamma = 14; }, [](const WC3Params& t) { EXPECT_EQ(t.gammaCode, 1); }},
      {"gamma 18 -> 2", [](WC4Params& p) { p.gamma = 18; }, [](const WC3Params& t) { EXPECT_EQ(t.gammaCode, 2); }},
      {"gamma 22 -> 3", [](WC4Params& p) { p.gamma = 22; }, [](const WC3Params& t) { EXPECT_EQ(t.gammaCode, 3); }},
      {"input curve 5 kept", [](WC4Params& p) { p.inputCurve = 5; },
       [](const WC3Params& t) { EXPECT_EQ(t.inputCurveCode, 5); }},
      {"input curve 3 kept", [](WC4Params& p) { p.inputCurve = 3; },
       [](const WC3Params& t) { EXPECT_EQ(t.inputCurveCode, 3); }},
      {"input curve 1 -> 0", [](WC4Params& p) { p.inputCurve = 1; },
       [](const WC3Params& t) { EXPECT_EQ(t.inputCurveCode, 0); }},
      {"balances and brightness copied",
       [](WC4Params& p) {
         p.balance[0] = -50;
         p.balance[1] = 7;
         p.balance[2] = 0;
         p.balance[3] = 50;
         p.brightness = -12;
       },
       [](const WC3Params& t) {
         EXPECT_EQ(t.balance[0], -50);
         EXPECT_EQ(t.balance[1], 7);
         EXPECT_EQ(t.balance[3], 50);
         EXPECT_EQ(t.brightness, -12);
       }},
      {"mono with HS halftone selects matrix 0",
       [](WC4Params& p) {
         p.monoMode = 1;
         p.halftoneMode = 256;
       },
       [](const WC3Params& t) { EXPECT_EQ(t.monoMatrixSelect, 0); }},
      {"colour leaves the matrix select 0", [](WC4Params& p) { p.halftoneMode = 2; },
       [](const WC3Params& t) { EXPECT_EQ(t.monoMatrixSelect, 0); }},
      {"ink set 2 -> 1", [](WC4Params& p) { p.inkSetCode = 2; },
       [](const WC3Params& t) {
         // Code 2 maps to 1, and the raw value 2 also appears in the override.
         EXPECT_EQ(t.inkSetCode, 1);
         EXPECT_EQ(t.inkSetOverride, 2);
       }},
      {"ink set 10 -> 1, override 10", [](WC4Params& p) { p.inkSetCode = 10; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.inkSetCode, 1);
         EXPECT_EQ(t.inkSetOverride, 10);
       }},
      {"ink set 4 -> 2", [](WC4Params& p) { p.inkSetCode = 4; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkSetCode, 2); }},
      {"whole word: 0x12 -> 0, override 2", [](WC4Params& p) { p.inkSetCode = 0x12; },
       [](const WC3Params& t) {
         // For 0x12 the override is 2, the low four bits, while the code is 0. The code mapping
         // therefore looks at the whole value and not only those bits.
         EXPECT_EQ(t.inkSetCode, 0);
         EXPECT_EQ(t.inkSetOverride, 2);
       }},
      {"caller halftones", [](WC4Params& p) { p.callerHalftones = 9; },
       [](const WC3Params& t) { EXPECT_EQ(t.callerHalftones, 1); }},
      {"model number copied, hint 0", [](WC4Params& p) { p.modelNumber = 57; },
       [](const WC3Params& t) {
         EXPECT_EQ(t.modelNumber, 57);
         EXPECT_EQ(t.inkSetHint, 0);
       }},
      {"rgb output only when 1", [](WC4Params& p) { p.rgbOutput = 2; },
       [](const WC3Params& t) { EXPECT_EQ(t.rgbOutput, 0); }},
      {"rgb output 1", [](WC4Params& p) { p.rgbOutput = 1; }, [](const WC3Params& t) { EXPECT_EQ(t.rgbOutput, 1); }},
      {"resource value passed through", [](WC4Params& p) { p.resourceValue = 0xA1B2C3D4u; },
       [](const WC3Params& t) { EXPECT_EQ(t.resourceValue, 0xA1B2C3D4u); }},
      {"flag bit 0x80 of the flag word", [](WC4Params& p) { p.modeFlags = 0x01FF; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkSetFlag, 0x80); }},
      {"flag word without 0x80", [](WC4Params& p) { p.modeFlags = 0x017F; },
       [](const WC3Params& t) { EXPECT_EQ(t.inkSetFlag, 0); }},
      {"black only with adjustment is built as colour",
       [](WC4Params& p) {
         p.monoMode = 1;
         p.colourAdjust = 1;
         p.halftoneMode = 0;
       },
       [](const WC3Params& t) {
         // Mono mode 1 with a colour adjustment is translated as colour (ink mode 2, colour flag
         // 1), yet it still selects the mono matrix.
         EXPECT_EQ(t.inkMode, 2);
         EXPECT_EQ(t.colourFlag, 1);
         EXPECT_EQ(t.monoMatrixSelect, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh blank block per row keeps one row's setup from leaking into the next.
    WC4Params p = Blank();
    c.setup(p);
    c.check(Translate(p));
  }
}

TEST(TranslateWC4Params, UnsetBytesAreZero) {
  WC4Params p = Blank();
  // The 0x7F fill makes every input byte nonzero, so a zero byte from offset 54 on must have been
  // cleared by the translation.
  std::memset(&p, 0x7F, sizeof p);  // every field odd and large
  WC3Params t = Translate(p);
  const auto* b = reinterpret_cast<const unsigned char*>(&t);
  // ASSERT stops at the first nonzero byte and reports its offset.
  for (size_t i = 54; i < sizeof t; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(TranslateWC4Params, FieldsNoLibraryReadsDoNotMatter) {
  WC4Params a = Blank();
  a.modelNumber = 30;
  a.halftoneMode = 2;
  a.gamma = 18;
  // b starts as a copy of a, so the four assignments below are its only differences. The
  // byte-equal outputs show that none of those fields feeds the translation.
  WC4Params b = a;
  std::memset(b.reserved68, 0x55, sizeof b.reserved68);
  std::memset(b.tableFileName, 'x', sizeof b.tableFileName);
  b.trailingWord = 77;
  b.inputResolutionX = 999;
  WC3Params ta = Translate(a);
  WC3Params tb = Translate(b);
  EXPECT_EQ(std::memcmp(&ta, &tb, sizeof ta), 0);
}

TEST(WidenWC2Params, EqualsTheGeneration3BlockWithZeroTail) {
  // A generation-2 block converts exactly like the generation-3 block whose
  // first 46 bytes are the same and whose other bytes are zero.
  WC2Params two;
  auto* raw = reinterpret_cast<unsigned char*>(&two);
  // Each offset gets a distinct byte (3, 10, 17, ...), so a dropped or shifted byte breaks the
  // comparison.
  for (size_t i = 0; i < sizeof two; ++i) raw[i] = static_cast<unsigned char>(i * 7 + 3);
  WC3Params expected;
  std::memset(&expected, 0, sizeof expected);
  // The expected block is the generation-2 bytes followed by zeros.
  std::memcpy(&expected, &two, sizeof two);
  WC3Params widened;
  // With the 0xEE prefill, any tail byte the widening leaves unwritten fails the memcmp.
  std::memset(&widened, 0xEE, sizeof widened);
  WidenWC2Params(two, &widened);
  EXPECT_EQ(std::memcmp(&widened, &expected, sizeof widened), 0);
  // These tail fields must read 0. inkSetHint is a field the generation-2 block already has, so it
  // carries over with its source value.
  EXPECT_EQ(widened.rgbOutput, 0);
  EXPECT_EQ(widened.resourceValue, 0u);
  EXPECT_EQ(widened.inkSetFlag, 0);
  EXPECT_EQ(widened.inkSetOverride, 0);
  EXPECT_EQ(widened.inkSetHint, two.inkSetHint);
}

}  // namespace
