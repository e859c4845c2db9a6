// Dither-matrix sets and index images of legacy contexts, and the built-in
// matrices and images themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colour/api/tintmatch.h"
#include "colour/context/derive.h"
#include "colour/params/context.h"
#include "colour/tables/dithertables.h"
#include "common/bytes.h"
#include "libbase/memblock.h"
#include "platform/qzapi.h"
#include "testsupport/buffers.h"
#include "testsupport/params.h"

namespace {

using namespace colour;

// --- print-mode blocks ---------------------------------------------------------

// Class 0, plain paper, colour, 8-bit, 360 x 360, no adjustment.
WC3Params Base() { return testsupport::PlainWC3(); }

WC3Params With(WC3Params p, uint16_t modelCode, uint16_t modelNumber, uint16_t x, uint16_t y) {
  p.modelCode = modelCode;
  p.modelNumber = modelNumber;
  p.resolutionX = x;
  p.resolutionY = y;
  p.unequalDpi = x != y ? 1 : 0;
  return p;
}

WC3Params BlackOnly(WC3Params p, uint16_t select) {
  p = testsupport::BlackOnly(p);
  p.monoMatrixSelect = select;
  return p;
}

WC3Params OneBit(WC3Params p) {
  p.outputBits = 1;
  return p;
}

// A zero-filled context with curves that make the tone response the identity
// (input curve 255 - i, identity hue tables and output curves), so remapped
// thresholds equal the stored ones.
struct Context {
  Context() {
    c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
    for (int i = 0; i < 256; ++i) {
      c->inputCurves[0][i] = static_cast<uint8_t>(255 - i);
      for (auto& t : c->hueTables) t[i] = static_cast<uint8_t>(i);
      for (auto& o : c->outputCurves) o[i] = static_cast<uint8_t>(i);
    }
  }
  ~Context() { libbase::FreeObject(c); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Validates, derives and looks up the block, then keeps the descriptor and
  // the derived record as the legacy build does.
  void Build(const WC3Params& p) {
    DerivedParams d;
    std::memset(&d, 0, sizeof d);
    d.params = p;
    ASSERT_EQ(ValidateParams(p), 0);
    DeriveParams(&d);
    ASSERT_EQ(LookupPrintMode(&d), 0);
    c->ditherDescriptor = d.ditherDescriptor;
    c->derivedParams = d;
  }

  WCContext* c;
};

// --- guarded fetches -----------------------------------------------------------

// Fetches into a buffer of `size` bytes framed by guards, twice with different
// fills: every byte inside must be written (both runs agree), none outside.
template <typename Fetch>
std::vector<uint8_t> Guarded(size_t size, Fetch fetch) {
  std::vector<uint8_t> result[2];
  const uint8_t fills[2] = {0xA5, 0x5A};
  for (int run = 0; run < 2; ++run) {
    testsupport::Guarded buffer(size, fills[run], fills[run]);
    fetch(buffer.data());
    EXPECT_TRUE(buffer.GuardsIntact()) << "a byte outside the reported size was written";
    result[run] = buffer.Contents();
  }
  EXPECT_EQ(result[0], result[1]) << "not every byte of the reported size was written";
  return result[0];
}

std::vector<uint8_t> FetchSet(WCContext* c, size_t size) {
  return Guarded(size, [c](uint8_t* p) { WC2GetDitherMatrix(reinterpret_cast<uint16_t*>(p), c); });
}

std::vector<uint8_t> FetchImage(WCContext* c, size_t size) {
  return Guarded(size, [c](uint8_t* p) { WC2GetIndexImage(p, c); });
}

// Nothing at all is written into a guarded buffer.
template <typename Fetch>
void ExpectNothingWritten(Fetch fetch) {
  testsupport::Guarded buffer(0, 0xC3, 0xC3);
  fetch(buffer.data());
  EXPECT_TRUE(buffer.GuardsIntact());
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  EXPECT_TRUE(common::LoadLe16At(b, at, &v)) << "word " << at << " past " << b.size() << " bytes";
  return v;
}

struct Record {
  uint16_t width;
  uint16_t height;
  uint16_t size;
  std::vector<uint16_t> values;
};

// Splits a fetched set into its mode word and records; fails on a set whose
// records do not fill it exactly.
std::vector<Record> Records(const std::vector<uint8_t>& set, uint16_t* mode) {
  std::vector<Record> records;
  *mode = Word(set, 0);
  size_t at = 2;
  while (at < set.size()) {
    Record r;
    r.width = Word(set, at);
    r.height = Word(set, at + 2);
    r.size = Word(set, at + 4);
    EXPECT_EQ(r.size, 2u * r.width * r.height + 6);
    for (size_t k = 0; k < size_t{r.width} * r.height; ++k) r.values.push_back(Word(set, at + 6 + 2 * k));
    at += r.size;
    records.push_back(r);
  }
  EXPECT_EQ(at, set.size());
  return records;
}

// The thresholds each matrix id holds, sorted: distinct arithmetic series for
// the 8 x 8 and 16 x 8 ids. The 16 x 16 ids are checked separately.
std::vector<uint16_t> SeriesOf(uint16_t id) {
  int first = 0;
  int step = 0;
  int count = 0;
  switch (id) {
    case 1:
    case 11:
      first = 3;
      step = 4;
      count = 64;
      break;
    case 2:
      first = 0;
      step = 4;
      count = 64;
      break;
    case 12:
      first = 1;
      step = 4;
      count = 64;
      break;
    case 3:
      first = 0;
      step = 2;
      count = 128;
      break;
    case 15:
      first = 1;
      step = 2;
      count = 128;
      break;
    default: break;
  }
  std::vector<uint16_t> v;
  for (int k = 0; k < count; ++k) v.push_back(static_cast<uint16_t>(first + step * k));
  return v;
}

std::vector<uint16_t> Stored(uint16_t id) {
  DitherMatrix m;
  EXPECT_TRUE(FindDitherMatrix(id, &m)) << "id " << id;
  return std::vector<uint16_t>(m.thresholds, m.thresholds + m.width * m.height);
}

// --- matrix sets of print modes ---------------------------------------------------

struct ModeCase {
  const char* name;
  WC3Params params;
  int32_t size;  // worked from the size rule
  uint16_t mode;
  uint16_t width1, height1, id1;  // first record
  uint16_t width2, height2, id2;  // records 2 onwards (mode 4), else unused
};

std::vector<ModeCase> ModeCases() {
  const WC3Params b = Base();
  const WC3Params class512 = With(b, 512, 1, 360, 360);
  const WC3Params class2560 = With(b, 2560, 46, 720, 720);  // resolution code 3
  const WC3Params class1792 = With(b, 1792, 1, 1200, 600);  // resolution code 12
  WC3Params adjusted = With(b, 512, 1, 720, 360);
  adjusted.colourAdjust = 1;
  WC3Params halftoning = OneBit(With(b, 1792, 1, 300, 300));
  halftoning.callerHalftones = 1;  // looked up as adjusted 8-bit
  return {
      // 2 + 2 x (64 + 3)
      {"class 0 colour 1-bit (one 8 x 8)", OneBit(b), 136, 1, 8, 8, 11, 0, 0, 0},
      // 2 + 2 x (64 + 3 x 64 + 12)
      {"class 0 colour 8-bit (8 x 8 + 3 x 8 x 8)", b, 538, 4, 8, 8, 11, 8, 8, 12},
      {"class 0 black 8-bit", BlackOnly(b, 0), 136, 1, 8, 8, 11, 0, 0, 0},
      {"class 0 black 8-bit, second matrix", BlackOnly(b, 1), 136, 1, 8, 8, 12, 0, 0, 0},
      {"class 512 black 8-bit", BlackOnly(class512, 0), 136, 1, 8, 8, 1, 0, 0, 0},
      {"class 512 black 8-bit, second matrix", BlackOnly(class512, 1), 136, 1, 8, 8, 2, 0, 0, 0},
      {"class 512 colour 8-bit", class512, 538, 4, 8, 8, 1, 8, 8, 2},
      // 2 + 2 x (64 + 3 x 128 + 12)
      {"class 512 colour 8-bit 720 x 360", With(b, 512, 1, 720, 360), 922, 4, 8, 8, 1, 16, 8, 3},
      {"class 512 adjusted 8-bit 720 x 360", adjusted, 922, 4, 8, 8, 1, 16, 8, 3},
      // 2 + 2 x (256 + 3)
      {"class 2560 colour 1-bit 720 x 720", OneBit(class2560), 520, 1, 16, 16, 4, 0, 0, 0},
      {"class 2560 black 1-bit, second matrix", OneBit(BlackOnly(class2560, 1)), 520, 1, 16, 16, 5, 0, 0, 0},
      // 2 + 2 x (256 + 3 x 256 + 12)
      {"class 2560 colour 8-bit 720 x 720", class2560, 2074, 4, 16, 16, 4, 16, 16, 5},
      // 2 + 2 x (128 + 3 x 128 + 12)
      {"class 1792 colour 8-bit 1200 x 600", class1792, 1050, 4, 16, 8, 15, 16, 8, 3},
      // 2 + 2 x (128 + 3)
      {"class 1792 black 8-bit 1200 x 600", BlackOnly(class1792, 0), 264, 1, 16, 8, 15, 0, 0, 0},
      {"class 1792 caller halftones 1-bit", halftoning, 538, 4, 8, 8, 1, 8, 8, 2},
  };
}

TEST(DitherMatrix, SizesAndLayoutsOfPrintModes) {
  for (const ModeCase& mc : ModeCases()) {
    SCOPED_TRACE(mc.name);
    Context ctx;
    ctx.Build(mc.params);
    const int32_t size = WC2GetDitherMatrixSize(ctx.c);
    ASSERT_EQ(size, mc.size);
    uint16_t mode = 0;
    const std::vector<Record> records = Records(FetchSet(ctx.c, static_cast<size_t>(size)), &mode);
    EXPECT_EQ(mode, mc.mode);
    ASSERT_EQ(records.size(), mc.mode == 1 ? 1u : 4u);
    for (size_t r = 0; r < records.size(); ++r) {
      const bool first = r == 0;
      const uint16_t id = first ? mc.id1 : mc.id2;
      EXPECT_EQ(records[r].width, first ? mc.width1 : mc.width2) << "record " << r;
      EXPECT_EQ(records[r].height, first ? mc.height1 : mc.height2) << "record " << r;
      EXPECT_EQ(records[r].values, Stored(id)) << "record " << r << " is not matrix " << id;
      std::vector<uint16_t> sorted = records[r].values;
      std::sort(sorted.begin(), sorted.end());
      if (!SeriesOf(id).empty()) {
        EXPECT_EQ(sorted, SeriesOf(id)) << "record " << r;
      }
    }
  }
}

TEST(DitherMatrix, ModeThreeWritesThreeCopiesOfTheFirstMatrix) {
  Context ctx;
  DitherDescriptor& d = ctx.c->ditherDescriptor;
  d.matrix1Width = 8;
  d.matrix1Height = 8;
  d.matrix1Id = 1;
  d.matrix2Id = 2;
  d.matrixMode = 3;
  d.matrixChannel = 2;
  ASSERT_EQ(WC2GetDitherMatrixSize(ctx.c), 2 + 2 * 3 * (64 + 3));
  uint16_t mode = 0;
  const std::vector<Record> records = Records(FetchSet(ctx.c, 404), &mode);
  EXPECT_EQ(mode, 3);
  ASSERT_EQ(records.size(), 3u);
  for (const Record& r : records) EXPECT_EQ(r.values, Stored(1));
  // Black-only output with the second matrix selected: three copies of it.
  d.matrixChannel = 1;
  const std::vector<Record> second = Records(FetchSet(ctx.c, 404), &mode);
  ASSERT_EQ(second.size(), 3u);
  for (const Record& r : second) EXPECT_EQ(r.values, Stored(2));
}

TEST(DitherMatrix, PrintModesWithoutMatricesWriteNothing) {
  const WC3Params b = Base();
  const std::vector<std::pair<const char*, WC3Params>> cases = {
      {"variant 35", With(b, 35, 1, 360, 360)},
      {"variant 2 (model code 2562, class 2560)", With(b, 2562, 46, 360, 360)},
  };
  for (const auto& [name, params] : cases) {
    SCOPED_TRACE(name);
    Context ctx;
    ctx.Build(params);
    EXPECT_EQ(ctx.c->ditherDescriptor.matrixMode, 0);
    EXPECT_EQ(WC2GetDitherMatrixSize(ctx.c), 0);
    ExpectNothingWritten([&](uint8_t* p) { WC2GetDitherMatrix(reinterpret_cast<uint16_t*>(p), ctx.c); });
  }
  // A table-path context keeps the all-zero descriptor.
  Context zero;
  std::memset(&zero.c->ditherDescriptor, 0, sizeof(DitherDescriptor));
  EXPECT_EQ(WC2GetDitherMatrixSize(zero.c), 0);
  ExpectNothingWritten([&](uint8_t* p) { WC2GetDitherMatrix(reinterpret_cast<uint16_t*>(p), zero.c); });
}

TEST(DitherMatrix, DescriptorsTheLibraryCannotServeHaveSizeZero) {
  struct Bad {
    const char* name;
    DitherDescriptor d;
  };
  const std::vector<Bad> cases = {
      {"mode 2", {8, 8, 0, 0, 1, 0, 2, 0, 2, {}}},
      {"mode 5", {8, 8, 8, 8, 1, 2, 5, 0, 2, {}}},
      {"empty id 6", {8, 8, 0, 0, 6, 0, 1, 0, 2, {}}},
      {"id 0 selected as second matrix", {8, 8, 0, 0, 1, 0, 1, 0, 1, {}}},
      {"16 x 16 of an 8 x 8 matrix", {16, 16, 0, 0, 1, 0, 1, 0, 2, {}}},
      {"8 x 8 of a 16 x 16 matrix", {8, 8, 0, 0, 4, 0, 1, 0, 2, {}}},
      {"mode 4 without a second matrix", {8, 8, 0, 0, 1, 0, 4, 0, 2, {}}},
      {"mode 4, second matrix of the wrong size", {8, 8, 8, 8, 1, 3, 4, 0, 2, {}}},
      {"huge sizes", {65535, 65535, 65535, 65535, 4, 5, 4, 0, 2, {}}},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    Context ctx;
    ctx.c->ditherDescriptor = bad.d;
    EXPECT_EQ(WC2GetDitherMatrixSize(ctx.c), 0);
    ExpectNothingWritten([&](uint8_t* p) { WC2GetDitherMatrix(reinterpret_cast<uint16_t*>(p), ctx.c); });
  }
}

TEST(DitherMatrix, NullHandleAndNullDestination) {
  EXPECT_EQ(WC2GetDitherMatrixSize(nullptr), 0);
  ExpectNothingWritten([](uint8_t* p) { WC2GetDitherMatrix(reinterpret_cast<uint16_t*>(p), nullptr); });
  Context ctx;
  ctx.Build(Base());
  WC2GetDitherMatrix(nullptr, ctx.c);  // returns without writing
}

// --- threshold remapping -----------------------------------------------------------

// Plain model of the remap: R[i] = 255 - curve(table(input(i))); a threshold
// t becomes the first i from 0 up with R[i] >= t, else 256.
std::vector<uint16_t> ModelRemap(const std::vector<uint16_t>& thresholds, const uint8_t* input, const uint8_t* table,
                                 const uint8_t* curve) {
  int r[256];
  for (int i = 0; i < 256; ++i) r[i] = 255 - curve[table[input[i]]];
  std::vector<uint16_t> out;
  for (uint16_t t : thresholds) {
    uint16_t v = 256;
    for (int i = 0; i < 256; ++i) {
      if (r[i] >= t) {
        v = static_cast<uint16_t>(i);
        break;
      }
    }
    out.push_back(v);
  }
  return out;
}

// Class 0 colour 1-bit (one 8 x 8 of id 11, remapped through the C curve) and
// class 512 black 1-bit (id 1 remapped through the K curve).
WC3Params RemappedColour() { return OneBit(Base()); }
WC3Params RemappedBlack() { return OneBit(BlackOnly(With(Base(), 512, 1, 360, 360), 0)); }

TEST(DitherMatrix, IdentityResponseKeepsEveryThreshold) {
  for (const WC3Params& p : {RemappedColour(), RemappedBlack()}) {
    Context ctx;
    ctx.Build(p);
    ASSERT_EQ(ctx.c->ditherDescriptor.matrixRemap, 1);
    uint16_t mode = 0;
    const std::vector<Record> records = Records(FetchSet(ctx.c, 136), &mode);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].values, Stored(ctx.c->ditherDescriptor.matrix1Id));
  }
}

TEST(DitherMatrix, ThresholdsTheResponseNeverReachesBecome256) {
  Context ctx;
  ctx.Build(RemappedBlack());
  // K curve 200 everywhere: R is 55 at every entry, so thresholds up to 55
  // map to 0 and every higher one to 256.
  std::memset(ctx.c->outputCurves[3], 200, 256);
  uint16_t mode = 0;
  const std::vector<Record> records = Records(FetchSet(ctx.c, 136), &mode);
  ASSERT_EQ(records.size(), 1u);
  const std::vector<uint16_t> stored = Stored(1);
  for (size_t k = 0; k < stored.size(); ++k) {
    EXPECT_EQ(records[0].values[k], stored[k] <= 55 ? 0 : 256) << "threshold " << stored[k];
  }
}

TEST(DitherMatrix, RemapFollowsTheToneResponseOfItsChannel) {
  std::mt19937 rng(11602);
  for (int trial = 0; trial < 20; ++trial) {
    for (const bool colour : {true, false}) {
      SCOPED_TRACE((colour ? "colour, trial " : "black, trial ") + std::to_string(trial));
      Context ctx;
      ctx.Build(colour ? RemappedColour() : RemappedBlack());
      // Random tables, and output curves that differ between C and K.
      for (int i = 0; i < 256; ++i) {
        for (auto& c : ctx.c->inputCurves) c[i] = static_cast<uint8_t>(rng());
        for (auto& t : ctx.c->hueTables) t[i] = static_cast<uint8_t>(rng());
        for (auto& o : ctx.c->outputCurves) o[i] = static_cast<uint8_t>(rng() % 192);
      }
      const WCContext& c = *ctx.c;
      const std::vector<uint16_t> want = colour ? ModelRemap(Stored(11), c.inputCurves[0], c.hueTables[0],
                                                             c.outputCurves[0])
                                                : ModelRemap(Stored(1), c.inputCurves[0], c.hueTables[3],
                                                             c.outputCurves[3]);
      uint16_t mode = 0;
      const std::vector<Record> records = Records(FetchSet(ctx.c, 136), &mode);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].values, want);
    }
  }
}

TEST(DitherMatrix, WithoutRemapTheCurvesAreNotRead) {
  Context ctx;
  ctx.Build(Base());  // 8-bit colour with a second matrix: no remap
  ASSERT_EQ(ctx.c->ditherDescriptor.matrixRemap, 0);
  std::memset(ctx.c->outputCurves, 255, sizeof ctx.c->outputCurves);
  uint16_t mode = 0;
  const std::vector<Record> records = Records(FetchSet(ctx.c, 538), &mode);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].values, Stored(11));
  EXPECT_EQ(records[3].values, Stored(12));
}

// --- index images ----------------------------------------------------------------

// Class 2048, 300 x 300, ink set 4 (ink-set code 2), with a media code.
WC3Params IndexImageMode(uint16_t mediaCode) {
  WC3Params p = With(Base(), 2048, 1, 300, 300);
  p.inkSetCode = 2;
  p.mediaCode = mediaCode;
  return p;
}

std::vector<uint8_t> Image(uint16_t id) {
  const uint8_t* image = FindIndexImage(id);
  EXPECT_NE(image, nullptr) << "image " << id;
  return image == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(image, image + 90);
}

TEST(IndexImage, TheSevenConfigurations) {
  struct Row {
    uint16_t mediaCode;
    uint16_t mediaClass;
    uint16_t image;
  };
  const Row rows[] = {{0, 0, 3}, {1, 1, 0}, {18, 3, 1}, {4, 4, 1}, {15, 5, 0}, {21, 6, 0}, {19, 16, 2}};
  std::vector<uint8_t> got[7];
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE("media code " + std::to_string(rows[i].mediaCode));
    Context ctx;
    ctx.Build(IndexImageMode(rows[i].mediaCode));
    ASSERT_EQ(ctx.c->derivedParams.mediaClass, rows[i].mediaClass);
    ASSERT_EQ(WC2GetIndexImageSize(ctx.c), 90);
    EXPECT_EQ(ctx.c->indexImageSize, 90);
    EXPECT_EQ(ctx.c->indexImageId, rows[i].image);
    got[i] = FetchImage(ctx.c, 90);
    EXPECT_EQ(got[i], Image(rows[i].image));
  }
  // Media classes 1, 5 and 6 share one image, 3 and 4 another; the images of
  // 0, 1, 3 and 16 all differ.
  EXPECT_EQ(got[1], got[4]);
  EXPECT_EQ(got[1], got[5]);
  EXPECT_EQ(got[2], got[3]);
  for (size_t a : {0, 1, 2, 6}) {
    for (size_t b : {0, 1, 2, 6}) {
      if (a < b) {
        EXPECT_NE(got[a], got[b]) << a << " and " << b;
      }
    }
  }
}

TEST(IndexImage, OtherConfigurationsHaveNone) {
  struct Other {
    const char* name;
    WC3Params params;
  };
  WC3Params inkSet1 = IndexImageMode(0);
  inkSet1.inkSetCode = 0;
  const std::vector<Other> cases = {
      {"media class 2", IndexImageMode(2)},
      {"600 x 600", With(IndexImageMode(0), 2048, 1, 600, 600)},
      {"ink set 1", inkSet1},
      {"class 1792", With(IndexImageMode(0), 1792, 1, 300, 300)},
      {"class 512 at 300 x 300", With(IndexImageMode(0), 512, 1, 300, 300)},
  };
  for (const Other& o : cases) {
    SCOPED_TRACE(o.name);
    Context ctx;
    ctx.Build(o.params);
    EXPECT_EQ(WC2GetIndexImageSize(ctx.c), 0);
    EXPECT_EQ(ctx.c->indexImageId, 0xFFFF);
    ExpectNothingWritten([&](uint8_t* p) { WC2GetIndexImage(p, ctx.c); });
  }
}

TEST(IndexImage, CopyFollowsTheLastSizeQuery) {
  Context ctx;
  ctx.Build(IndexImageMode(0));
  // Freshly built: no query made, nothing to copy.
  ExpectNothingWritten([&](uint8_t* p) { WC2GetIndexImage(p, ctx.c); });
  ASSERT_EQ(WC2GetIndexImageSize(ctx.c), 90);
  EXPECT_EQ(FetchImage(ctx.c, 90), Image(3));
  // A later query that finds nothing clears the choice.
  ctx.c->derivedParams.mediaClass = 2;
  EXPECT_EQ(WC2GetIndexImageSize(ctx.c), 0);
  ExpectNothingWritten([&](uint8_t* p) { WC2GetIndexImage(p, ctx.c); });
}

TEST(IndexImage, FieldsBeyondTheImagesCopyNothing) {
  Context ctx;
  ctx.c->indexImageSize = 91;
  ctx.c->indexImageId = 0;
  ExpectNothingWritten([&](uint8_t* p) { WC2GetIndexImage(p, ctx.c); });
  ctx.c->indexImageSize = 90;
  ctx.c->indexImageId = 4;
  ExpectNothingWritten([&](uint8_t* p) { WC2GetIndexImage(p, ctx.c); });
}

TEST(IndexImage, NullHandleAndNullDestination) {
  EXPECT_EQ(WC2GetIndexImageSize(nullptr), 0);
  ExpectNothingWritten([](uint8_t* p) { WC2GetIndexImage(p, nullptr); });
  Context ctx;
  ctx.Build(IndexImageMode(0));
  ASSERT_EQ(WC2GetIndexImageSize(ctx.c), 90);
  WC2GetIndexImage(nullptr, ctx.c);  // returns without writing
}

TEST(IndexImage, LayoutOfTheFourImages) {
  const std::vector<uint8_t> first = Image(0);
  ASSERT_EQ(first.size(), 90u);
  for (uint16_t id = 0; id < 4; ++id) {
    SCOPED_TRACE("image " + std::to_string(id));
    const std::vector<uint8_t> image = Image(id);
    ASSERT_EQ(image.size(), 90u);
    EXPECT_EQ(image[0], 27);
    EXPECT_EQ(image[1], 40);
    EXPECT_EQ(image[2], 102);
    EXPECT_EQ(Word(image, 3), 85);
    // 13-byte head, the same in every image, then eight 9-byte entries.
    EXPECT_TRUE(std::equal(image.begin() + 5, image.begin() + 18, first.begin() + 5));
    for (int e = 0; e < 8; ++e) EXPECT_EQ(image[18 + 9 * e], e + 1) << "entry " << e;
  }
  EXPECT_EQ(FindIndexImage(4), nullptr);
  EXPECT_EQ(FindIndexImage(0xFFFF), nullptr);
}

// --- the built-in matrices ------------------------------------------------------------

struct Builtin {
  uint16_t id;
  uint16_t width;
  uint16_t height;
};
constexpr Builtin kBuiltins[] = {{1, 8, 8},   {2, 8, 8},  {3, 16, 8}, {4, 16, 16},
                                 {5, 16, 16}, {11, 8, 8}, {12, 8, 8}, {15, 16, 8}};

TEST(BuiltinMatrices, SizesAndValues) {
  for (const Builtin& b : kBuiltins) {
    SCOPED_TRACE("id " + std::to_string(b.id));
    DitherMatrix m;
    ASSERT_TRUE(FindDitherMatrix(b.id, &m));
    EXPECT_EQ(m.width, b.width);
    EXPECT_EQ(m.height, b.height);
    std::vector<uint16_t> sorted(m.thresholds, m.thresholds + m.width * m.height);
    std::sort(sorted.begin(), sorted.end());
    if (b.width == 16 && b.height == 16) {
      // Every value 1-255, and nothing else.
      EXPECT_EQ(sorted.front(), 1);
      EXPECT_EQ(sorted.back(), 255);
      sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
      EXPECT_EQ(sorted.size(), 255u);
    } else {
      // Every threshold of the series exactly once per period.
      EXPECT_EQ(sorted, SeriesOf(b.id));
    }
  }
  for (uint16_t empty : {0, 6, 7, 8, 9, 10, 13, 14, 16, 255}) {
    DitherMatrix m;
    EXPECT_FALSE(FindDitherMatrix(empty, &m)) << "id " << empty;
  }
}

TEST(BuiltinMatrices, MatricesOfOneSizeDiffer) {
  for (const Builtin& a : kBuiltins) {
    for (const Builtin& b : kBuiltins) {
      if (a.id < b.id && a.width == b.width && a.height == b.height) {
        // Compare arrangements: the rank order of the cells.
        auto order = [](uint16_t id) {
          const std::vector<uint16_t> v = Stored(id);
          std::vector<size_t> o(v.size());
          for (size_t i = 0; i < o.size(); ++i) o[i] = i;
          std::stable_sort(o.begin(), o.end(), [&](size_t x, size_t y) { return v[x] < v[y]; });
          return o;
        };
        EXPECT_NE(order(a.id), order(b.id)) << a.id << " and " << b.id;
      }
    }
  }
}

// Squared distance of two cells on the torus of the matrix (it tiles).
int Torus2(size_t a, size_t b, int w, int h) {
  int dx = std::abs(static_cast<int>(a % w) - static_cast<int>(b % w));
  int dy = std::abs(static_cast<int>(a / w) - static_cast<int>(b / w));
  dx = std::min(dx, w - dx);
  dy = std::min(dy, h - dy);
  return dx * dx + dy * dy;
}

int Closest(const std::vector<size_t>& cells, int w, int h) {
  int best = 1 << 20;
  for (size_t i = 0; i < cells.size(); ++i) {
    for (size_t j = i + 1; j < cells.size(); ++j) best = std::min(best, Torus2(cells[i], cells[j], w, h));
  }
  return best;
}

// No clumping: at every threshold, while at most half of the cells lie below
// it no two of them are side by side (tiled), while at most a quarter do no
// two touch even at a corner, and once half or more lie below, no two of the
// cells left over are side by side.
TEST(BuiltinMatrices, DotsAreSpreadAtEveryLevel) {
  for (const Builtin& b : kBuiltins) {
    SCOPED_TRACE("id " + std::to_string(b.id));
    DitherMatrix m;
    ASSERT_TRUE(FindDitherMatrix(b.id, &m));
    const size_t n = size_t{m.width} * m.height;
    for (int t = 0; t <= 256; ++t) {
      std::vector<size_t> below;
      std::vector<size_t> rest;
      for (size_t k = 0; k < n; ++k) (m.thresholds[k] < t ? below : rest).push_back(k);
      if (4 * below.size() <= n) {
        EXPECT_GE(Closest(below, m.width, m.height), 4) << "below " << t;
      }
      if (2 * below.size() <= n) {
        EXPECT_GE(Closest(below, m.width, m.height), 2) << "below " << t;
      }
      if (2 * below.size() >= n) {
        EXPECT_GE(Closest(rest, m.width, m.height), 2) << "from " << t;
      }
    }
  }
}

}  // namespace
