// Generation-4 initialise, reset, close and colour-space announcement,
// through both builders: the table path on the reference colour-table
// library, the legacy path on the reference own tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "colour/api/linebuffers.h"
#include "colour/api/tintmatch.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "owntable_fixture.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "standin_root.h"
#include "testsupport/params.h"

using colour::LineBuffers;
using colour::WC4Params;
using colour::WCContext;

namespace {

using namespace colour;

class Gen4 : public standin::Root {
 protected:
  void SetUp() override {
    Root::SetUp();
    own_ = std::make_unique<owntest::OwnedSet>(owntest::Reference());
    own_->Install();
    Install(0);  // tintres059x, reference tables
    live_ = platform::hooks::LiveBlocks();
    loaded_ = platform::hooks::LoadedLibraries();
  }
  void TearDown() override {
    platform::hooks::FailAllocationAt(0);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << "every context closed, nothing leaked";
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded_);
    own_.reset();
    Root::TearDown();
  }
  // A table-path print mode of version 0 (four inks).
  static WC4Params TablePath(int16_t adjust = 1) { return testsupport::PrintModeWC4(70, adjust); }
  std::unique_ptr<owntest::OwnedSet> own_;
  long live_ = 0;
  long loaded_ = 0;
};

TEST_F(Gen4, TablePathInitAnnounceAndClose) {
  for (int16_t adjust : {1, 0}) {
    WC4Params p = TablePath(adjust);
    WCContext* h = reinterpret_cast<WCContext*>(0x10);
    ASSERT_EQ(WC4Init(&h, &p), adjust == 1 ? 1 : 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->initResult, adjust == 1 ? 1 : 0);
    EXPECT_EQ(h->derivedParams.correctionMethod, 5);
    EXPECT_EQ(h->derivedParams.conversionMethod, 8);
    EXPECT_EQ(std::memcmp(&h->wc4Params, &p, sizeof p), 0);
    EXPECT_EQ(h->wc2ColorMode, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(h->squareTable[i], 0) << "table path has no square table";
    EXPECT_EQ(WC4InitColorConversion(h, 0, nullptr), kOutputFourInks);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded_) << "the library is released by the build";
    WC4Close(h);
  }
}

TEST_F(Gen4, ModelNumbersChooseThePath) {
  // 28 and numbers above 63 without a table version take the table path and
  // are refused there; the handle is null afterwards.
  for (int16_t n : {28, 0, 64 + 27, 100, -1}) {
    WC4Params p = TablePath();
    p.modelNumber = n;
    WCContext* h = reinterpret_cast<WCContext*>(0x10);
    EXPECT_EQ(WC4Init(&h, &p), -128) << n;
    EXPECT_EQ(h, nullptr);
  }
}

TEST_F(Gen4, NullArguments) {
  WC4Params p = TablePath();
  WCContext* h = reinterpret_cast<WCContext*>(0x10);
  EXPECT_EQ(WC4Init(nullptr, &p), -128);
  EXPECT_EQ(WC4Init(&h, nullptr), -128);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(WC4Reset(nullptr, &p), -128);
  EXPECT_EQ(WC4Reset(&h, &p), -128);
  EXPECT_EQ(WC4InitColorConversion(nullptr, 0, nullptr), -128);
  WC4Close(nullptr);
}

TEST_F(Gen4, ResetKeepsOrRebuilds) {
  WC4Params p = TablePath();
  WCContext* h = nullptr;
  ASSERT_EQ(WC4Init(&h, &p), 1);
  WCContext* first = h;
  struct Change {
    const char* name;
    void (*apply)(WC4Params&);
    bool keeps;
  };
  const Change changes[] = {
      {"nothing", [](WC4Params&) {}, true},
      {"input curve (54)", [](WC4Params& q) { q.inputCurve = 5; }, true},
      {"fields from 68 on",
       [](WC4Params& q) {
         q.modeKey2 = 7;
         q.lineWidth = 3;
       },
       true},
      {"balance with adjustment off",
       [](WC4Params& q) {
         q.colourAdjust = 0;
         q.balance[0] = 9;
       },
       true},
  };
  for (const Change& c : changes) {
    WC4Params q = p;
    c.apply(q);
    EXPECT_EQ(WC4Reset(&h, &q), 3) << c.name;
    EXPECT_EQ(h, first) << c.name;
  }
  WC4Params q = p;
  q.balance[0] = 9;  // adjustment on: rebuilds
  EXPECT_EQ(WC4Reset(&h, &q), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->wc4Params.balance[0], 9);
  q.modelNumber = 28;  // a failed rebuild leaves the handle null, the old context gone
  EXPECT_EQ(WC4Reset(&h, &q), -128);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Gen4, RejectedColourSpaceStaysStored) {
  WC4Params p = TablePath();
  WCContext* h = nullptr;
  ASSERT_GE(WC4Init(&h, &p), 0);
  EXPECT_EQ(WC4InitColorConversion(h, 5, nullptr), -128);
  EXPECT_EQ(h->inputColorSpace, 5);
  uint8_t src[16] = {}, planes[4][4] = {};
  LineBuffers lb{1, src, {planes[0], planes[1], planes[2], planes[3]}};
  for (int32_t in : {0, 1, 3, 5, 9}) {
    lb.inputType = in;
    EXPECT_EQ(WC4LineColorConversion(&lb, 4, 0, 0, 0, h), -128) << in;
  }
  EXPECT_EQ(WC4InitColorConversion(h, 3, nullptr), kOutputFourInks);
  lb.inputType = 9;
  EXPECT_EQ(WC4LineColorConversion(&lb, 4, 0, 0, 0, h), 0);
  WC4Close(h);
}

TEST_F(Gen4, EveryAllocationFailureLeavesNothing) {
  WC4Params p = TablePath();
  for (long n = 1; n < 40; ++n) {
    platform::hooks::FailAllocationAt(n);
    WCContext* h = reinterpret_cast<WCContext*>(0x10);
    const int16_t r = WC4Init(&h, &p);
    platform::hooks::FailAllocationAt(0);
    if (r >= 0) {  // past the last allocation
      WC4Close(h);
      break;
    }
    EXPECT_EQ(r, -108) << n;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(platform::hooks::LiveBlocks(), live_) << n;
  }
}

// The legacy path: the first legacy model numbers that build on the
// reference own tables; the result follows the adjustment rule.
TEST_F(Gen4, LegacyPathBuildsAndReportsAdjustment) {
  int built = 0;
  for (int16_t n = 1; n <= 63; ++n) {
    if (n == 28 || (n > 58 && n < 63)) continue;
    for (int16_t adjust : {1, 0}) {
      WC4Params p = TablePath(adjust);
      p.modelNumber = n;
      WCContext* h = nullptr;
      const int16_t r = WC4Init(&h, &p);
      if (r < 0) {
        EXPECT_EQ(h, nullptr);
        continue;
      }
      ++built;
      ASSERT_NE(h, nullptr);
      const bool on = adjust == 1 && h->derivedParams.correctionMethod != 4;
      EXPECT_EQ(r, on ? 1 : 0) << n;
      EXPECT_EQ(std::memcmp(&h->wc4Params, &p, sizeof p), 0);
      EXPECT_EQ(h->derivedParams.correctionMethod == 5, false) << "legacy contexts never use tables";
      const int16_t kind = WC4InitColorConversion(h, 0, nullptr);
      EXPECT_TRUE(kind == 1 || kind == 3 || kind == 4 || kind == 6 || kind == 7) << kind;
      EXPECT_EQ(WC4Reset(&h, &p), r | 2);
      WC4Close(h);
    }
  }
  EXPECT_GT(built, 0) << "some legacy model builds on the reference tables";
}

// Models 34 and 35 with ink set 4 are class 2048 with ink set 4, whose own
// resources (917 at 300 x 300, 918 at 600 x 600) have rows for class
// variant 2083 only. The translated block is variant 35 (model code 2595)
// for halftone modes other than 0, 2 and 256, which build: four inks at
// 300 x 300, the seven-ink lattice at 600 x 600. Modes 0 and 2 give model
// code 2560, 256 gives 2816, both variant 0: no row, -118. Other
// resolutions have no rows either.
TEST_F(Gen4, LegacySevenInkPrintModes) {
  struct Case {
    int16_t halftone, resolution;
    int16_t status;  // the init result, or the failure
    int16_t kind;    // output kind when built
  };
  const Case cases[] = {{1, 600, 0, 7},      {3, 600, 0, 7},    {1, 300, 1, 4},    {0, 600, -118, 0}, {2, 600, -118, 0},
                        {256, 600, -118, 0}, {0, 300, -118, 0}, {1, 360, -118, 0}, {1, 720, -118, 0}};
  for (int16_t model : {34, 35}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "model " << model << " halftone " << c.halftone << " at " << c.resolution);
      WC4Params p = testsupport::At(TablePath(), c.resolution, c.resolution);
      p.modelNumber = model;
      p.inkSetCode = 4;
      p.halftoneMode = c.halftone;
      WCContext* h = nullptr;
      // At 600 x 600 the seven-ink mode has no correction: result 0 even
      // with adjustment on.
      ASSERT_EQ(WC4Init(&h, &p), c.status);
      if (c.status < 0) {
        EXPECT_EQ(h, nullptr);
        continue;
      }
      EXPECT_EQ(WC4InitColorConversion(h, 0, nullptr), c.kind);
      EXPECT_EQ(h->wc3Params.modelCode, 2595);
      EXPECT_EQ(h->derivedParams.printerClass, 2048);
      WC4Close(h);
    }
  }
}

// The debug channel says which path a build took, which tables it chose and
// which module converts.
TEST_F(Gen4, BuildsSayWhatTheyDecideOnTheDebugChannel) {
  const std::string log = root_->path() + "/debug-channel.txt";
  setenv("QZ_DEBUG", log.c_str(), 1);
  platform::hooks::ReloadDebugSwitch();
  WC4Params p = TablePath();
  WCContext* h = nullptr;
  ASSERT_EQ(WC4Init(&h, &p), 1);
  std::vector<uint8_t> src(4 * 3, 0x80), dst(4 * 3, 0);
  EXPECT_EQ(WC4BitmapColorConversion(1, 15, src.data(), dst.data(), 3, 0, 0, 0, h), 0);
  WC4Close(h);
  p = testsupport::At(TablePath(), 300, 300);
  p.modelNumber = 34;
  p.inkSetCode = 4;
  EXPECT_EQ(WC4Init(&h, &p), -118);
  unsetenv("QZ_DEBUG");
  platform::hooks::ReloadDebugSwitch();
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* want : {"tintmatch: WC4Init: model 70, table path", "table version 0, output kind 4",
                           "colour-table library tintres059x.dll loaded", "module BgrxToKymc (output kind 4, method 8)",
                           "WC4Init: model 34, legacy path", "class 2048 variant 0 ink set 4",
                           "own table 917 kind 10 (class variant 2048", "WC4Init: status -118"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
  }
}

TEST_F(Gen4, LegacyOutputKindRules) {
  // High-speed halftoning translates to class 2816; built as colour it
  // yields colour-matched RGB. The RGB output flag gives RGB on every build.
  int checked = 0;
  for (int16_t n = 1; n <= 63; ++n) {
    for (int variant = 0; variant < 2; ++variant) {
      WC4Params p = TablePath();
      p.modelNumber = n;
      if (variant == 0) p.halftoneMode = 256;
      else p.rgbOutput = 1;
      WCContext* h = nullptr;
      if (WC4Init(&h, &p) < 0) continue;
      ++checked;
      if (variant == 1 || h->wc3Params.inkMode == 2) {
        EXPECT_EQ(WC4InitColorConversion(h, 0, nullptr), kOutputRgb) << n << " " << variant;
      }
      EXPECT_EQ(h->derivedParams.xrgbFastPath, variant == 1 ? 1 : 0);
      WC4Close(h);
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
