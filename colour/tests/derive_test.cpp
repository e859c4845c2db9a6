/*
 * Checks the three stages that turn a WC3Params block into a print setup: ValidateParams accepts
 * or rejects the raw block, DeriveParams fills a DerivedParams record from an accepted block, and
 * LookupPrintMode picks a dither descriptor from that record using a row table. Each case starts
 * from the all-passing block Valid() and changes only the fields it is about, so any difference in
 * the outcome comes from those fields alone. Mutation lists and case tables drive loops whose
 * failure messages carry the case name. The kRows table holds the expected lookup results.
 * BlockFor builds a block that reaches a given row, and ExpectRow runs the full validate, derive
 * and lookup chain against it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "colour/context/derive.h"
#include "colour/params/codes.h"
#include "testsupport/params.h"

namespace {

using namespace colour;

// A block that passes every check: class 0, plain paper, colour, 8-bit,
// 360 x 360, no adjustment.
WC3Params Valid() { return testsupport::PlainWC3(); }

// Runs DeriveParams on a copy of p inside a fresh record. It does not call ValidateParams. Callers
// that need a valid block check it themselves, as ExpectRow does.
DerivedParams Derived(const WC3Params& p) {
  DerivedParams d;
  // Zeroing the whole record first gives every field a known start. Fields that DeriveParams or
  // LookupPrintMode never write then compare as 0, as conversionMethod does in mode 3 and the
  // spare words do in ExpectRow.
  std::memset(&d, 0, sizeof d);
  d.params = p;
  DeriveParams(&d);
  return d;
}

// Wraps the helper so that it edits the block in place. It can then be combined with further edits
// inside a Mutation lambda.
void BlackOnly(WC3Params& p) { p = testsupport::BlackOnly(p); }

// A named edit to a copy of Valid(). The name is streamed into the failure message, so a failing
// case inside a loop can still be identified.
struct Mutation {
  const char* name;
  std::function<void(WC3Params&)> apply;
};

// Every other case in the document builds on this block, so a failure here makes the rest
// meaningless.
TEST(ValidateParams, TheValidBlockPasses) { EXPECT_EQ(ValidateParams(Valid()), kStatusOk); }

// One failing block per check, in the order the checks are made; each block
// passes every earlier check.
TEST(ValidateParams, EachCheckFailsWithBadArgument) {
  // The leading number names the check being hit. A case sets an earlier field too when its check
  // only applies under some condition. For example, colourAdjust = 1 comes before the matching,
  // gamma and curve values, because the next test shows those values are ignored without
  // adjustment.
  const std::vector<Mutation> cases = {
      {"1: model code 2", [](WC3Params& p) { p.modelCode = 2; }},
      {"1: model code 1026", [](WC3Params& p) { p.modelCode = 1026; }},
      {"2: media code 23", [](WC3Params& p) { p.mediaCode = 23; }},
      {"2: media code 127", [](WC3Params& p) { p.mediaCode = 127; }},
      {"3: ink mode 3", [](WC3Params& p) { p.inkMode = 3; }},
      {"3: word 6 is 0", [](WC3Params& p) { p.word6 = 0; }},
      {"4: colour flag 2", [](WC3Params& p) { p.colourFlag = 2; }},
      {"4: colour flag 0 with colour", [](WC3Params& p) { p.colourFlag = 0; }},
      {"4: colour flag 1 with black only", [](WC3Params& p) { p.inkMode = 1; }},
      {"5: output bits 4", [](WC3Params& p) { p.outputBits = 4; }},
      {"6: 360 x 720",
       [](WC3Params& p) {
         p.resolutionX = 360;
         p.resolutionY = 720;
       }},
      {"6: 600 x 300",
       [](WC3Params& p) {
         p.resolutionX = 600;
         p.resolutionY = 300;
       }},
      {"7: colour adjust 2", [](WC3Params& p) { p.colourAdjust = 2; }},
      {"7: matching mode 1",
       [](WC3Params& p) {
         p.colourAdjust = 1;
         p.matchingMode = 1;
       }},
      {"7: gamma code 4",
       [](WC3Params& p) {
         p.colourAdjust = 1;
         p.gammaCode = 4;
       }},
      {"7: input curve code 1",
       [](WC3Params& p) {
         p.colourAdjust = 1;
         p.inputCurveCode = 1;
       }},
      {"8: mono matrix 2",
       [](WC3Params& p) {
         // The mono matrix value is only checked for black-only output; in colour even 9 passes.
         BlackOnly(p);
         p.monoMatrixSelect = 2;
       }},
      {"9: unequal dpi 2", [](WC3Params& p) { p.unequalDpi = 2; }},
      {"10: ink set code 3", [](WC3Params& p) { p.inkSetCode = 3; }},
      {"11: caller halftones 2",
       [](WC3Params& p) {
         // Caller halftones are only checked with 1-bit output; with 8 bits the next test lets 7
         // through.
         p.outputBits = 1;
         p.callerHalftones = 2;
       }},
      {"12: model code 768 in colour", [](WC3Params& p) { p.modelCode = 768; }},
      {"12: model code 803 in colour", [](WC3Params& p) { p.modelCode = 803; }},
      {"13: model number 28",
       [](WC3Params& p) {
         // Model codes 2560, 2595, 2816 and 2562 take their class from the model number. Each
         // model number used in these four cases maps to 0 in the ClassFromModelNumber table
         // below.
         p.modelCode = 2560;
         p.modelNumber = 28;
       }},
      {"13: model number 0",
       [](WC3Params& p) {
         p.modelCode = 2595;
         p.modelNumber = 0;
       }},
      {"13: model number 59",
       [](WC3Params& p) {
         p.modelCode = 2816;
         p.modelNumber = 59;
       }},
      {"13: model number 64",
       [](WC3Params& p) {
         p.modelCode = 2562;
         p.modelNumber = 64;
       }},
      {"14: rgb output 2", [](WC3Params& p) { p.rgbOutput = 2; }},
      {"15: ink-set flag 64",
       [](WC3Params& p) {
         // The same flag 64 and override 3 pass with model number 40, so check 15 depends on the
         // model number.
         p.modelNumber = 36;
         p.inkSetFlag = 64;
       }},
      {"15: override 3",
       [](WC3Params& p) {
         p.modelNumber = 63;
         p.inkSetOverride = 3;
       }},
      {"15: override 8",
       [](WC3Params& p) {
         p.modelNumber = 52;
         p.inkSetOverride = 8;
       }},
  };
  // A fresh Valid() for each case keeps mutations from piling up across cases.
  for (const Mutation& m : cases) {
    WC3Params p = Valid();
    m.apply(p);
    EXPECT_EQ(ValidateParams(p), kStatusBadArgument) << m.name;
  }
}

// Values that the checks let through: the conditions of checks 7, 8, 10, 11
// and 15, and every accepted model code.
TEST(ValidateParams, ConditionalChecksAndAcceptedValues) {
  // Each case here must be accepted, which shows that a check is conditional or that a value sits
  // inside its range.
  const std::vector<Mutation> cases = {
      {"matching mode ignored without adjustment",
       [](WC3Params& p) {
         p.matchingMode = 7;
         p.gammaCode = 9;
         p.inputCurveCode = 4;
       }},
      {"adjusted",
       [](WC3Params& p) {
         p.colourAdjust = 1;
         p.matchingMode = 2;
         p.gammaCode = 3;
         p.inputCurveCode = 5;
       }},
      {"mono matrix free in colour", [](WC3Params& p) { p.monoMatrixSelect = 9; }},
      {"mono matrix 1 black only",
       [](WC3Params& p) {
         BlackOnly(p);
         p.monoMatrixSelect = 1;
       }},
      {"ink set code free with an override",
       [](WC3Params& p) {
         // With an override present, an ink set code that would otherwise fail check 10 is
         // accepted.
         p.inkSetOverride = 5;
         p.inkSetCode = 9;
       }},
      {"caller halftones free with 8 bits", [](WC3Params& p) { p.callerHalftones = 7; }},
      {"768 black only",
       [](WC3Params& p) {
         p.modelCode = 768;
         BlackOnly(p);
       }},
      {"class 768 from a model number in colour",
       [](WC3Params& p) {
         // Model number 4 maps to class 768. As a model code, 768 in colour fails check 12, so
         // that check looks at the model code and not at the derived class.
         p.modelCode = 2560;
         p.modelNumber = 4;
       }},
      {"model number 28 where unused", [](WC3Params& p) { p.modelNumber = 28; }},
      {"model 63 with flag 128 and override 129",
       [](WC3Params& p) {
         p.modelNumber = 63;
         p.inkSetFlag = 128;
         p.inkSetOverride = 129;
       }},
      {"model 40 has no ink-set check",
       [](WC3Params& p) {
         p.modelNumber = 40;
         p.inkSetFlag = 64;
         p.inkSetOverride = 3;
       }},
      {"media 128", [](WC3Params& p) { p.mediaCode = 128; }},
      {"media 25", [](WC3Params& p) { p.mediaCode = 25; }},
      {"1200 x 600",
       [](WC3Params& p) {
         p.resolutionX = 1200;
         p.resolutionY = 600;
       }},
      {"720 x 360 even dpi flag",
       [](WC3Params& p) {
         // Passes with the unequal-dpi flag left as Valid() sets it. Whether the flag is set only
         // changes the derived resolution code, as ResolutionCodes shows.
         p.resolutionX = 720;
         p.resolutionY = 360;
       }},
  };
  for (const Mutation& m : cases) {
    WC3Params p = Valid();
    m.apply(p);
    EXPECT_EQ(ValidateParams(p), kStatusOk) << m.name;
  }
  // Every accepted model code is tried in colour. Codes 768, 769 and 803 are tried only in the
  // black-only loop below, because check 12 rejects 768 and 803 in colour.
  for (uint16_t code : {0,    1,    35,   256,  257,  291,  512,  513,  547,  1024, 1025, 1059, 1280,
                        1281, 1315, 1536, 1537, 1571, 1792, 1827, 2048, 2083, 2562, 2560, 2816, 2595}) {
    WC3Params p = Valid();
    p.modelCode = code;
    EXPECT_EQ(ValidateParams(p), kStatusOk) << code;
  }
  for (uint16_t code : {768, 769, 803}) {
    WC3Params p = Valid();
    p.modelCode = code;
    BlackOnly(p);
    EXPECT_EQ(ValidateParams(p), kStatusOk) << code;
  }
}

// Model numbers 64 and above fall outside the 64-entry table and also give 0.
TEST(ClassFromModelNumber, EveryModelNumber) {
  // Worked from the rules, later ones overriding earlier ones; numbers the
  // rules do not name give 0.
  const uint16_t expected[64] = {0,    0,    0,    0,    768,  768,  768,  768,  768,  768,   // 0-9
                                 768,  256,  256,  512,  512,  512,  512,  512,  512,  256,   // 10-19
                                 512,  512,  512,  512,  1024, 1024, 1280, 512,  0,    512,   // 20-29
                                 1536, 1536, 1280, 1280, 2048, 2048, 1792, 1792, 2304, 2304,  // 30-39
                                 1536, 1536, 2304, 2304, 2304, 2304, 2560, 2560, 2560, 2560,  // 40-49
                                 2304, 2304, 2304, 2304, 2816, 2816, 1024, 1536, 1280, 0,     // 50-59
                                 0,    0,    0,    2304};                                     // 60-63
  for (uint16_t n = 0; n < 64; ++n) EXPECT_EQ(ClassFromModelNumber(n), expected[n]) << n;
  EXPECT_EQ(ClassFromModelNumber(64), 0);
  EXPECT_EQ(ClassFromModelNumber(65535), 0);
}

// The model code splits into a class and a low-byte variant, and classVariant joins them again.
// For example, 1059 is 1024 + 35.
TEST(DeriveParams, ClassAndVariant) {
  WC3Params p = Valid();
  p.modelCode = 1059;  // class 1024, variant 35
  DerivedParams d = Derived(p);
  EXPECT_EQ(d.printerClass, 1024);
  EXPECT_EQ(d.variant, 35);
  EXPECT_EQ(d.classVariant, 1059);

  // 2562 takes its class from the model number like 2560; in class 2816
  // its variant 2 becomes 0.
  p.modelCode = 2562;
  // Model number 54 maps to 2816 in the table above, and the variant is dropped, so classVariant
  // is 2816 and not 2818.
  p.modelNumber = 54;
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 2816);
  EXPECT_EQ(d.variant, 0);
  EXPECT_EQ(d.classVariant, 2816);
  p.modelNumber = 46;
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 2560);
  EXPECT_EQ(d.variant, 2);
  EXPECT_EQ(d.classVariant, 2562);

  // Model number 44 ends in class 2304 (its ink set 10 keeps it there).
  p.modelCode = 2595;
  p.modelNumber = 44;
  p.inkSetCode = 1;
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 2304);
  EXPECT_EQ(d.classVariant, 2339);
  EXPECT_EQ(d.inkSet, 10);

  // The model number is not used for other model codes.
  p.modelCode = 256;
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 256);
}

// Block inputs first, then the expected derived values. classVariant is checked from printerClass
// and the variant of the model code.
struct InkCase {
  const char* name;
  uint16_t modelCode;
  uint16_t modelNumber;
  uint16_t inkSetCode;
  uint16_t inkSetHint;
  uint8_t inkSetFlag;
  uint8_t inkSetOverride;
  uint8_t inkSet;
  uint8_t inkSetVariant;
  uint16_t printerClass;  // after the remaps
};

TEST(DeriveParams, InkSetAndClassRemaps) {
  // Read row one as: model code 2560 with model number 38 gives class 2304, and ink set code 1
  // gives ink set 10, which stays in 2304. An override with flag 128 also sets inkSetVariant to
  // 128, and override 2 moves the class to 1280. Class 0 ignores both the override and the hint.
  const InkCase cases[] = {
      {"2304, code 1 -> 10, stays", 2560, 38, 1, 0, 0, 0, 10, 0, 2304},
      {"2304, code 2 -> 4, stays", 2560, 38, 2, 0, 0, 0, 4, 0, 2304},
      {"2304, code 0 with hint 4 -> 9", 2560, 38, 0, 4, 0, 0, 9, 0, 2304},
      {"2304, code 0 -> 1, becomes 512", 2560, 38, 0, 0, 0, 0, 1, 0, 512},
      {"2304, other code -> 1, becomes 512", 2560, 38, 7, 0, 128, 0, 1, 0, 512},
      {"2304, override 2 -> 1280", 2560, 38, 0, 0, 128, 2, 2, 128, 1280},
      {"2304, override 129 -> ink set 1, 512", 2560, 38, 2, 0, 128, 129, 1, 128, 512},
      {"2304, override 10", 2560, 39, 0, 4, 0, 10, 10, 0, 2304},
      {"1792, override 4 with flag", 1792, 1, 0, 0, 128, 4, 4, 128, 1792},
      {"1792, code 1 -> 2", 1792, 1, 1, 0, 128, 0, 2, 0, 1792},
      {"2816, override 9", 2816, 54, 0, 0, 0, 9, 9, 0, 2816},
      {"class 0 ignores the override", 0, 1, 2, 0, 128, 9, 4, 0, 0},
      {"class 0 code 0 hint 4 -> 1", 0, 1, 0, 4, 0, 0, 1, 0, 0},
      {"1280, ink set 1 -> 512", 1280, 1, 0, 0, 0, 0, 1, 0, 512},
      {"1280, ink set 2 stays", 1280, 1, 1, 0, 0, 0, 2, 0, 1280},
      {"1536, ink set 1 -> 1024", 1536, 1, 0, 0, 0, 0, 1, 0, 1024},
      {"1536, ink set 2 stays", 1536, 1, 1, 0, 0, 0, 2, 0, 1536},
      {"1536 from model 40, ink set 4 stays", 2560, 40, 2, 0, 0, 0, 4, 0, 1536},
  };
  for (const InkCase& c : cases) {
    WC3Params p = Valid();
    p.modelCode = c.modelCode;
    p.modelNumber = c.modelNumber;
    p.inkSetCode = c.inkSetCode;
    p.inkSetHint = c.inkSetHint;
    p.inkSetFlag = c.inkSetFlag;
    p.inkSetOverride = c.inkSetOverride;
    DerivedParams d = Derived(p);
    EXPECT_EQ(d.inkSet, c.inkSet) << c.name;
    EXPECT_EQ(d.inkSetVariant, c.inkSetVariant) << c.name;
    EXPECT_EQ(d.printerClass, c.printerClass) << c.name;
    // Every model code here has a zero low byte, so this reduces to classVariant equalling the
    // remapped printerClass.
    EXPECT_EQ(d.classVariant, c.printerClass | (c.modelCode & 255)) << c.name;
  }
}

// Model code 1571 is 1536 + 35. At 720 x 360 with the flag set, the class becomes 512 and
// classVariant becomes 512 + 35 = 547.
TEST(DeriveParams, Class1536At720x360BecomesClass512) {
  WC3Params p = Valid();
  p.modelCode = 1571;
  p.resolutionX = 720;
  p.resolutionY = 360;
  p.unequalDpi = 1;
  DerivedParams d = Derived(p);
  EXPECT_EQ(d.printerClass, 512);
  EXPECT_EQ(d.classVariant, 547);
  EXPECT_EQ(d.resolutionCode, 2);
  p.unequalDpi = 0;  // the first remap does not apply; ink set 1 still gives 1024
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 1024);
  EXPECT_EQ(d.resolutionCode, 0);
}

TEST(DeriveParams, ResolutionCodes) {
  // Fields are the block inputs followed by the expected resolutionCode.
  struct Res {
    uint16_t modelCode, modelNumber, x, y, unequal, code;
  };
  // 720 x 720 gives code 3 only through model number 46, which means class 2560. Model number 1
  // gives class 0 and code 1. 720 x 360 gives code 2 only with the flag, and 0 without it. In
  // class 1792, 1200 x 600 gives 12 even without the flag.
  const Res cases[] = {
      {0, 1, 180, 180, 0, 1},  {0, 1, 360, 360, 0, 1},     {0, 1, 720, 360, 1, 2},      {0, 1, 720, 360, 0, 0},
      {0, 1, 720, 720, 0, 1},  {2560, 46, 720, 720, 0, 3}, {2560, 1, 720, 720, 0, 1},   {0, 1, 300, 300, 0, 10},
      {0, 1, 600, 600, 0, 11}, {0, 1, 1200, 600, 1, 12},   {1792, 1, 1200, 600, 0, 12},
  };
  for (const Res& c : cases) {
    WC3Params p = Valid();
    p.modelCode = c.modelCode;
    p.modelNumber = c.modelNumber;
    p.resolutionX = c.x;
    p.resolutionY = c.y;
    p.unequalDpi = c.unequal;
    EXPECT_EQ(Derived(p).resolutionCode, c.code) << c.x << "x" << c.y << " class " << c.modelCode;
  }
}

// Codes that are not listed are not checked. Codes 7 and 8 are where the three classes differ.
TEST(DeriveParams, MediaClasses) {
  // mediaCode -> media class in class 0, 1792 and 2816.
  struct Media {
    uint16_t code, in0, in1792, in2816;
  };
  const Media cases[] = {
      {0, 0, 0, 0},  {1, 1, 1, 1},  {2, 2, 2, 2},     {3, 3, 3, 3},     {4, 4, 4, 4},   {5, 5, 5, 5},     {6, 6, 6, 6},
      {7, 0, 2, 2},  {8, 0, 0, 2},  {9, 0, 0, 0},     {10, 0, 0, 0},    {11, 0, 0, 0},  {12, 0, 0, 0},    {13, 0, 0, 0},
      {14, 0, 0, 0}, {15, 5, 5, 5}, {16, 16, 16, 16}, {17, 17, 17, 17}, {18, 3, 3, 3},  {19, 16, 16, 16}, {20, 0, 0, 0},
      {21, 6, 6, 6}, {22, 5, 5, 5}, {24, 5, 5, 5},    {25, 5, 5, 5},    {128, 0, 0, 0},
  };
  for (const Media& c : cases) {
    WC3Params p = Valid();
    p.mediaCode = c.code;
    EXPECT_EQ(Derived(p).mediaClass, c.in0) << c.code;
    p.modelCode = 1792;
    EXPECT_EQ(Derived(p).mediaClass, c.in1792) << c.code;
    p.modelCode = 2816;
    // Model code 2816 takes its class from the model number, and 55 maps to 2816. Later edits
    // build on earlier ones within one iteration, and the next iteration starts again from
    // Valid().
    p.modelNumber = 55;
    EXPECT_EQ(Derived(p).mediaClass, c.in2816) << c.code;
  }
}

// Balance is copied only when colour adjustment is on. Brightness is copied either way.
TEST(DeriveParams, BalanceBrightnessAndCurveKey) {
  WC3Params p = Valid();
  p.balance[0] = 10;
  p.balance[1] = -20;
  p.balance[2] = 30;
  p.balance[3] = -40;
  p.brightness = -7;
  p.inputCurveCode = 5;
  DerivedParams d = Derived(p);  // no adjustment: no balance
  for (int k = 0; k < 4; ++k) EXPECT_EQ(d.balance[k], 0);
  EXPECT_EQ(d.brightness, -7);
  // Without adjustment the curve code 5 is not used and the key comes out as 1.
  EXPECT_EQ(d.inputCurveKey, 1);

  p.colourAdjust = 1;
  d = Derived(p);
  EXPECT_EQ(d.balance[0], 10);
  EXPECT_EQ(d.balance[1], -20);
  EXPECT_EQ(d.balance[2], 30);
  EXPECT_EQ(d.balance[3], -40);
  p.inputCurveCode = 3;
  EXPECT_EQ(Derived(p).inputCurveKey, 3);

  // balance[3] is cleared in class 1024 while balance[2] is kept.
  p.modelCode = 1024;  // no K balance in class 1024 (nor in 1536)
  d = Derived(p);
  EXPECT_EQ(d.balance[2], 30);
  EXPECT_EQ(d.balance[3], 0);
  p.modelCode = 1536;
  // Ink set 1 would remap class 1536 to 1024, so ink set code 1 is used to stay in 1536.
  p.inkSetCode = 1;  // ink set 2: stays 1536
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 1536);
  EXPECT_EQ(d.balance[3], 0);

  // Black-only output clears the balance even when adjustment is on.
  p = Valid();  // black only with adjustment: no balance
  BlackOnly(p);
  p.colourAdjust = 1;
  p.balance[0] = 5;
  EXPECT_EQ(Derived(p).balance[0], 0);
}

TEST(DeriveParams, ColourModeAdjustModeAndCorrection) {
  // Inputs first, then the expected wc2ColorMode, adjustMode and correctionMethod.
  struct Mode {
    uint16_t inkMode, outputBits, callerHalftones, colourAdjust, matchingMode;
    uint16_t wc2ColorMode, adjustMode;
    int16_t correction;
  };
  // Colour gives mode 3 with 8 bits and mode 1 with 1 bit, unless the caller halftones, which also
  // gives 3. Black only gives 0 with 1 bit and 2 with 8 bits. Adjustment with matching mode 0
  // gives 1, and with matching mode 2 gives 3.
  const Mode cases[] = {
      {2, 8, 0, 0, 0, 3, 0, 0}, {2, 1, 0, 0, 0, 1, 0, 0}, {2, 1, 1, 0, 0, 3, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0},
      {1, 8, 0, 0, 2, 2, 0, 0}, {2, 8, 0, 1, 0, 3, 1, 1}, {2, 8, 0, 1, 2, 3, 3, 3}, {2, 1, 0, 1, 2, 1, 3, 3},
  };
  for (const Mode& c : cases) {
    WC3Params p = Valid();
    p.inkMode = c.inkMode;
    // Colour flag 1 goes with colour and 0 with black only, which keeps check 4 satisfied.
    p.colourFlag = c.inkMode - 1;
    p.outputBits = c.outputBits;
    p.callerHalftones = c.callerHalftones;
    p.colourAdjust = c.colourAdjust;
    p.matchingMode = c.matchingMode;
    DerivedParams d = Derived(p);
    EXPECT_EQ(d.wc2ColorMode, c.wc2ColorMode);
    EXPECT_EQ(d.adjustMode, c.adjustMode);
    EXPECT_EQ(d.correctionMethod, c.correction);
    // These four outputs are the same in every case above, because none of them uses the seven-ink
    // or gray-to-colour classes.
    EXPECT_EQ(d.conversionMode, 1);
    EXPECT_EQ(d.conversionMethod, kConvertCurves);
    EXPECT_EQ(d.cacheSet, 1);
    EXPECT_EQ(d.grayToColour, 0);
  }
}

// Class 2048 with ink set code 2 gives ink set 4, and 600 x 600 gives resolution code 11. Together
// they replace the usual results for 1-bit, unadjusted output.
TEST(DeriveParams, SevenInkOverride) {
  // Class 2048, ink set 4, 600 x 600: even without adjustment and with 1-bit
  // output.
  WC3Params p = Valid();
  p.modelCode = 2048;
  p.inkSetCode = 2;
  p.resolutionX = 600;
  p.resolutionY = 600;
  p.outputBits = 1;
  p.inputCurveCode = 3;
  DerivedParams d = Derived(p);
  EXPECT_EQ(d.inkSet, 4);
  EXPECT_EQ(d.resolutionCode, 11);
  EXPECT_EQ(d.wc2ColorMode, 3);
  EXPECT_EQ(d.adjustMode, 1);
  EXPECT_EQ(d.inputCurveKey, 0);
  EXPECT_EQ(d.conversionMode, 2);
  EXPECT_EQ(d.conversionMethod, kConvertSevenInkLattice);
  EXPECT_EQ(d.correctionMethod, kCorrectNoneForClass);
  EXPECT_EQ(d.cacheSet, 4);
  EXPECT_EQ(d.grayToColour, 1);

  // At 300 x 300 only grayToColour keeps its seven-ink value. The other outputs return to the
  // plain 1-bit unadjusted results.
  p.resolutionX = 300;  // not at 600 x 600: curves, but gray still through colour
  p.resolutionY = 300;
  d = Derived(p);
  EXPECT_EQ(d.conversionMode, 1);
  EXPECT_EQ(d.conversionMethod, kConvertCurves);
  EXPECT_EQ(d.correctionMethod, kCorrectNone);
  EXPECT_EQ(d.adjustMode, 0);
  EXPECT_EQ(d.wc2ColorMode, 1);
  EXPECT_EQ(d.grayToColour, 1);
}

TEST(DeriveParams, ConversionModeThreeAndGrayToColour) {
  // Classes 1280 and 2304 with bit 1 of the ink set: mode 3, method left open.
  WC3Params p = Valid();
  // Model code 1315 is 1280 + 35. Ink set 2 is binary 10, so bit 1 is set.
  p.modelCode = 1315;
  p.inkSetCode = 1;  // ink set 2
  DerivedParams d = Derived(p);
  EXPECT_EQ(d.conversionMode, 3);
  EXPECT_EQ(d.conversionMethod, 0);
  EXPECT_EQ(d.cacheSet, 1);
  EXPECT_EQ(d.grayToColour, 1);

  p.modelCode = 2595;
  // Model number 50 maps to 2304. The ink set code 1 kept from before gives ink set 10, which is
  // binary 1010, so bit 1 is set.
  p.modelNumber = 50;  // class 2304, ink set 10
  d = Derived(p);
  EXPECT_EQ(d.printerClass, 2304);
  EXPECT_EQ(d.inkSet, 10);
  EXPECT_EQ(d.conversionMode, 3);

  p.inkSetCode = 0;
  // Ink set 9 is binary 1001, so bit 1 is clear and both mode 3 and gray-to-colour drop.
  p.inkSetHint = 4;  // ink set 9: bit 1 clear
  d = Derived(p);
  EXPECT_EQ(d.inkSet, 9);
  EXPECT_EQ(d.conversionMode, 1);
  EXPECT_EQ(d.grayToColour, 0);

  p = Valid();
  p.modelCode = 1792;
  p.inkSetCode = 2;  // ink set 4 in class 1792
  EXPECT_EQ(Derived(p).grayToColour, 1);
  p.modelCode = 512;  // class 512 with ink set 4: no
  EXPECT_EQ(Derived(p).grayToColour, 0);
  // Ink set 2 turns gray-to-colour on in class 512, but mode 3 still needs class 1280 or 2304.
  p.inkSetCode = 1;  // ink set 2: bit 1 set in any class
  d = Derived(p);
  EXPECT_EQ(d.grayToColour, 1);
  EXPECT_EQ(d.conversionMode, 1);
}

// The print-mode table: class key, inkMode, adjust key, bits key, resolution
// key, then the seven descriptor words.
constexpr uint16_t kRows[57][12] = {
    {0, 2, 0, 1, 1, 8, 8, 0, 0, 11, 0, 1},        {0, 2, 0, 8, 1, 8, 8, 8, 8, 11, 12, 4},
    {0, 2, 1, 1, 1, 8, 8, 0, 0, 11, 0, 1},        {0, 2, 1, 8, 1, 8, 8, 8, 8, 11, 12, 4},
    {0, 1, 0, 1, 1, 8, 8, 0, 0, 11, 12, 1},       {0, 1, 0, 8, 1, 8, 8, 0, 0, 11, 12, 1},
    {4096, 2, 0, 1, 1, 8, 8, 0, 0, 1, 0, 1},      {4096, 2, 0, 1, 3, 16, 16, 0, 0, 4, 0, 1},
    {4096, 2, 0, 8, 1, 8, 8, 8, 8, 1, 2, 4},      {4096, 2, 0, 8, 2, 8, 8, 16, 8, 1, 3, 4},
    {4096, 2, 0, 8, 3, 16, 16, 16, 16, 4, 5, 4},  {4096, 2, 1, 1, 1, 8, 8, 0, 0, 1, 0, 1},
    {4096, 2, 1, 1, 3, 16, 16, 0, 0, 4, 0, 1},    {4096, 2, 1, 8, 1, 8, 8, 8, 8, 1, 2, 4},
    {4096, 2, 1, 8, 2, 8, 8, 16, 8, 1, 3, 4},     {4096, 2, 1, 8, 3, 16, 16, 16, 16, 4, 5, 4},
    {4096, 1, 0, 1, 1, 8, 8, 0, 0, 1, 2, 1},      {4096, 1, 0, 1, 3, 16, 16, 0, 0, 4, 5, 1},
    {4096, 1, 0, 8, 1, 8, 8, 0, 0, 1, 2, 1},      {4096, 1, 0, 8, 2, 8, 8, 0, 0, 1, 2, 1},
    {4096, 1, 0, 8, 3, 16, 16, 0, 0, 4, 5, 1},    {4096, 2, 0, 1, 10, 8, 8, 0, 0, 1, 0, 1},
    {4096, 2, 0, 1, 11, 8, 8, 0, 0, 1, 0, 1},     {4096, 2, 0, 1, 13, 16, 16, 0, 0, 4, 0, 1},
    {4096, 2, 0, 8, 10, 8, 8, 8, 8, 1, 2, 4},     {4096, 2, 0, 8, 11, 8, 8, 8, 8, 1, 2, 4},
    {4096, 2, 0, 8, 12, 8, 8, 16, 8, 1, 3, 4},    {4096, 2, 0, 8, 13, 16, 16, 16, 16, 4, 5, 4},
    {4096, 2, 1, 1, 10, 8, 8, 0, 0, 1, 0, 1},     {4096, 2, 1, 1, 11, 8, 8, 0, 0, 1, 0, 1},
    {4096, 2, 1, 1, 13, 16, 16, 0, 0, 4, 0, 1},   {4096, 2, 1, 8, 10, 8, 8, 8, 8, 1, 2, 4},
    {4096, 2, 1, 8, 11, 8, 8, 8, 8, 1, 2, 4},     {4096, 2, 1, 8, 12, 8, 8, 16, 8, 1, 3, 4},
    {4096, 2, 1, 8, 13, 16, 16, 16, 16, 4, 5, 4}, {4096, 1, 0, 1, 10, 8, 8, 0, 0, 1, 2, 1},
    {4096, 1, 0, 1, 11, 8, 8, 0, 0, 1, 2, 1},     {4096, 1, 0, 1, 13, 16, 16, 0, 0, 4, 5, 1},
    {4096, 1, 0, 8, 10, 8, 8, 0, 0, 1, 2, 1},     {4096, 1, 0, 8, 11, 8, 8, 0, 0, 1, 2, 1},
    {4096, 1, 0, 8, 12, 8, 8, 0, 0, 1, 2, 1},     {4096, 1, 0, 8, 13, 16, 16, 0, 0, 4, 5, 1},
    {1792, 2, 0, 1, 10, 8, 8, 0, 0, 1, 0, 1},     {1792, 2, 0, 1, 11, 8, 8, 0, 0, 1, 0, 1},
    {1792, 2, 0, 8, 10, 8, 8, 8, 8, 1, 2, 4},     {1792, 2, 0, 8, 11, 8, 8, 8, 8, 1, 2, 4},
    {1792, 2, 0, 8, 12, 16, 8, 16, 8, 15, 3, 4},  {1792, 2, 1, 1, 10, 8, 8, 0, 0, 1, 0, 1},
    {1792, 2, 1, 1, 11, 8, 8, 0, 0, 1, 0, 1},     {1792, 2, 1, 8, 10, 8, 8, 8, 8, 1, 2, 4},
    {1792, 2, 1, 8, 11, 8, 8, 8, 8, 1, 2, 4},     {1792, 2, 1, 8, 12, 16, 8, 16, 8, 15, 3, 4},
    {1792, 1, 0, 1, 10, 8, 8, 0, 0, 1, 2, 1},     {1792, 1, 0, 1, 11, 8, 8, 0, 0, 1, 2, 1},
    {1792, 1, 0, 8, 10, 8, 8, 0, 0, 1, 2, 1},     {1792, 1, 0, 8, 11, 8, 8, 0, 0, 1, 2, 1},
    {1792, 1, 0, 8, 12, 16, 8, 0, 0, 15, 3, 1},
};

// A block whose derived keys are those of a row (resolution key 13 is never
// derived).
WC3Params BlockFor(const uint16_t row[12], bool halftonedEight) {
  // Class key 4096 rows are reached through model code 256. The x and y arrays are indexed by
  // resolution key, for example key 2 gives 720 x 360 and key 12 gives 1200 x 600, and unused keys
  // hold 0.
  WC3Params p = Valid();
  const uint16_t classKey = row[0], inkMode = row[1], adjust = row[2], bits = row[3], res = row[4];
  const uint16_t x[13] = {0, 360, 720, 720, 0, 0, 0, 0, 0, 0, 300, 600, 1200};
  const uint16_t y[13] = {0, 360, 360, 720, 0, 0, 0, 0, 0, 0, 300, 600, 600};
  p.modelCode = classKey == 4096 ? 256 : classKey;
  // The resolution key 3 rows carry class key 4096, so class 2560 reads those rows.
  if (res == 3) {  // only class 2560 derives code 3
    p.modelCode = 2560;
    p.modelNumber = 46;
  }
  p.inkMode = inkMode;
  p.colourFlag = inkMode - 1;
  p.resolutionX = x[res];
  p.resolutionY = y[res];
  // Key 2 needs the flag, since 720 x 360 without it derives code 0.
  p.unequalDpi = res == 2 || res == 12 ? 1 : 0;
  p.colourAdjust = adjust;
  p.outputBits = bits;
  // Black-only rows expect channel 1, and BlackOnlyChannelIsTheMonoSelect shows that the channel
  // is the mono select.
  p.monoMatrixSelect = 1;
  // Turns a row's block into 1-bit output that the caller halftones with no adjustment. Its
  // descriptor must still equal the 8-bit row's.
  if (halftonedEight) {  // 1-bit output that the caller halftones reads the 8-bit rows
    p.outputBits = 1;
    p.callerHalftones = 1;
    p.colourAdjust = 0;
  }
  return p;
}

// Asserts rather than expects, so a block that fails validation or lookup stops before any
// descriptor is read.
void ExpectRow(const WC3Params& p, const uint16_t row[12], int index, uint16_t adjustKey, uint16_t bitsKey) {
  ASSERT_EQ(ValidateParams(p), kStatusOk) << "row " << index;
  DerivedParams d = Derived(p);
  ASSERT_EQ(LookupPrintMode(&d), kStatusOk) << "row " << index;
  const DitherDescriptor& t = d.ditherDescriptor;
  const uint16_t got[7] = {t.matrix1Width, t.matrix1Height, t.matrix2Width, t.matrix2Height,
                           t.matrix1Id,    t.matrix2Id,     t.matrixMode};
  // Compares the descriptor against row words 5 to 11, in the order the kRows comment gives.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(got[k], row[5 + k]) << "row " << index << " word " << k;
  const uint16_t inkMode = row[1];
  // The expected remap follows a rule rather than a table column. For example, row 0 (1-bit,
  // adjust 0, colour) expects 1, row 2 (1-bit, adjust 1, colour) expects 0, and row 5 (8-bit,
  // matrix2Id 12) expects 0.
  const bool remap = (bitsKey == 1 && !(adjustKey == 1 && inkMode == 2)) || (bitsKey == 8 && row[10] == 0);
  EXPECT_EQ(t.matrixRemap, remap ? 1 : 0) << "row " << index;
  EXPECT_EQ(t.matrixChannel, inkMode == 2 ? 2 : 1) << "row " << index;
  // The spare words must end as zero, and Derived's zeroing gives them that start.
  EXPECT_EQ(t.spare[0] | t.spare[1] | t.spare[2], 0);
}

TEST(LookupPrintMode, EveryRowIsReachedByABlock) {
  int reached = 0;
  // Six of the 57 rows carry key 13, which no block derives, leaving 51 to reach.
  for (int i = 0; i < 57; ++i) {
    const uint16_t* row = kRows[i];
    if (row[4] == 13) continue;
    ExpectRow(BlockFor(row, false), row, i, row[2], row[3]);
    ++reached;
    // The adjust-1, 8-bit colour rows are also reached by 1-bit output that
    // the caller halftones.
    if (row[1] == 2 && row[2] == 1 && row[3] == 8) ExpectRow(BlockFor(row, true), row, i, 1, 8);
  }
  EXPECT_EQ(reached, 51);
}

TEST(LookupPrintMode, NoRowForVariantOneOrAdjustedBlackOnly) {
  // Each code here has variant 1. The descriptor is filled with 0x5A first, so a failed lookup can
  // be shown to leave it unchanged.
  for (uint16_t code : {1, 257, 513, 1025, 1281, 1537}) {
    WC3Params p = Valid();
    p.modelCode = code;
    ASSERT_EQ(ValidateParams(p), kStatusOk);
    DerivedParams d = Derived(p);
    std::memset(&d.ditherDescriptor, 0x5A, sizeof d.ditherDescriptor);
    EXPECT_EQ(LookupPrintMode(&d), kStatusBadArgument) << code;
    EXPECT_EQ(d.ditherDescriptor.matrixMode, 0x5A5A) << "unchanged on failure";
  }
  WC3Params p = Valid();
  p.modelCode = 769;
  BlackOnly(p);
  DerivedParams d = Derived(p);
  EXPECT_EQ(LookupPrintMode(&d), kStatusBadArgument);

  // The black-only rows all carry adjust key 0, so an adjusted black-only block finds no row.
  p = Valid();  // black only with adjustment: the black-only rows have adjust key 0
  BlackOnly(p);
  p.colourAdjust = 1;
  ASSERT_EQ(ValidateParams(p), kStatusOk);
  d = Derived(p);
  EXPECT_EQ(LookupPrintMode(&d), kStatusBadArgument);

  p = Valid();  // 720 x 720 outside class 2560 is code 1; 1200 x 600 has no class-0 row
  p.resolutionX = 1200;
  p.resolutionY = 600;
  d = Derived(p);
  EXPECT_EQ(LookupPrintMode(&d), kStatusBadArgument);
}

TEST(LookupPrintMode, VariantsTwoAndThirtyFiveHaveNoPrintMode) {
  // A 1200 x 600 block matches no class-0 row. An OK result with the sentinel 77 still in place
  // therefore shows that these variants skip the table.
  for (uint16_t code : {35, 291, 547, 1059, 1315, 1571, 1827, 2083, 2595}) {
    WC3Params p = Valid();
    p.modelCode = code;
    p.modelNumber = 46;
    p.resolutionX = 1200;  // no row for this anywhere in class 0
    p.resolutionY = 600;
    p.unequalDpi = 1;
    DerivedParams d = Derived(p);
    d.ditherDescriptor.matrix1Width = 77;
    EXPECT_EQ(LookupPrintMode(&d), kStatusOk) << code;
    EXPECT_EQ(d.ditherDescriptor.matrixMode, 0);
    EXPECT_EQ(d.ditherDescriptor.matrix1Width, 77) << "the table is not read";
  }
  WC3Params p = Valid();
  p.modelCode = 2562;
  // Class 2560 keeps variant 2, so model code 2562 also skips the table.
  p.modelNumber = 46;  // class 2560 keeps variant 2
  DerivedParams d = Derived(p);
  EXPECT_EQ(LookupPrintMode(&d), kStatusOk);
  EXPECT_EQ(d.ditherDescriptor.matrixMode, 0);
}

TEST(LookupPrintMode, UnequalDpiZeroLooksUpCodeOne) {
  WC3Params p = Valid();
  p.modelCode = 256;
  p.resolutionX = 720;
  p.resolutionY = 360;
  // 720 x 360 without the flag derives code 0. The lookup then reads the code 1 row, but it does
  // not rewrite the record's resolution code.
  DerivedParams d = Derived(p);
  ASSERT_EQ(d.resolutionCode, 0);
  ASSERT_EQ(LookupPrintMode(&d), kStatusOk);
  EXPECT_EQ(d.resolutionCode, 0) << "the record keeps code 0";
  EXPECT_EQ(d.ditherDescriptor.matrix2Id, 2);  // row 8: colour, 8 bits, code 1
  EXPECT_EQ(d.ditherDescriptor.matrixMode, 4);
  EXPECT_EQ(d.ditherDescriptor.matrixRemap, 0);
}

// With monoMatrixSelect 0, the black-only channel comes out as 0 rather than the 1 that ExpectRow
// sees.
TEST(LookupPrintMode, BlackOnlyChannelIsTheMonoSelect) {
  WC3Params p = Valid();
  BlackOnly(p);
  p.monoMatrixSelect = 0;
  DerivedParams d = Derived(p);
  ASSERT_EQ(LookupPrintMode(&d), kStatusOk);
  EXPECT_EQ(d.ditherDescriptor.matrixChannel, 0);
  EXPECT_EQ(d.ditherDescriptor.matrix2Id, 12);  // row 5
  EXPECT_EQ(d.ditherDescriptor.matrixRemap, 0);
  p.outputBits = 1;  // row 4: bits key 1, black only: remapped
  d = Derived(p);
  ASSERT_EQ(LookupPrintMode(&d), kStatusOk);
  EXPECT_EQ(d.ditherDescriptor.matrixRemap, 1);
}

}  // namespace
