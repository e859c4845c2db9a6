// The generation-4 conversion entry points: checks, spans and routing. Each
// routed call is compared with the module it must reach, called directly on
// the same input; "nothing" cases must leave the destination as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "colour/api/linebuffers.h"
#include "colour/api/tintmatch.h"
#include "colour/correct/correct.h"
#include "colour/kernels/fourink.h"
#include "colour/kernels/grayblack.h"
#include "colour/kernels/lutbatch.h"
#include "colour/kernels/sevenink.h"
#include "colour/kernels/sixink.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"

using colour::LineBuffers;
using colour::WCContext;

namespace {

using namespace colour;

// A method-8 context with a seven-channel random table (serving four, six
// and seven inks) and all three conversion caches; method 1 tables random.
struct Ctx {
  std::unique_ptr<WCContext> c;
  explicit Ctx(int16_t kind, int16_t method = 8) {
    c = std::make_unique<WCContext>();
    // Zeroing the whole context leaves every pointer and descriptor not set below null. The
    // destructor then frees only what this constructor allocated.
    std::memset(c.get(), 0, sizeof(WCContext));
    // The seed comes from kind and method, so two Ctx of the same kind hold byte-identical tables.
    // The routing tests rely on this to compare a routed call on one with a direct call on the
    // other. For example, kind 4 with method 8 gives seed 132.
    std::mt19937 rng(kind * 31 + method);
    // Each fill draws one byte per call from the shared generator, so the order of the fills below
    // fixes every table's contents.
    auto fill = [&](uint8_t* p, size_t n) {
      for (size_t i = 0; i < n; ++i) p[i] = uint8_t(rng());
    };
    fill(&c->inputCurves[0][0], sizeof c->inputCurves);
    fill(&c->hueTables[0][0], sizeof c->hueTables);
    fill(&c->outputCurves[0][0], sizeof c->outputCurves);
    fill(&c->ucrCurves[0][0], sizeof c->ucrCurves);
    fill(c->blackGenCurve, sizeof c->blackGenCurve);
    c->outputKind = kind;
    c->derivedParams.conversionMethod = method;
    c->lutKeys = ChosenLutKeys();  // as a context created now
    // 17 nodes per axis and 7 bytes per node give 17 * 17 * 17 * 7 = 34391 bytes of random table
    // data.
    std::vector<uint8_t> data(17 * 17 * 17 * 7);
    fill(data.data(), data.size());
    // The first 17 entries of kDefaultNodes give the node positions along each axis.
    std::vector<uint8_t> nodes(kDefaultNodes, kDefaultNodes + 17);
    EXPECT_EQ(CreateLut3d(7, 17, &c->conversionLut), 0);
    EXPECT_EQ(FillLut3d(data, nodes, &c->conversionLut), 0);
    EXPECT_EQ(AllocConversionCache(c.get(), kCacheEntries), 0);
    EXPECT_EQ(AllocSixInkCache(c.get(), kCacheEntries), 0);
    EXPECT_EQ(AllocSevenInkCache(c.get(), kCacheEntries), 0);
  }
  // Releases the table and the three caches the constructor made; unique_ptr then frees the
  // context object.
  ~Ctx() {
    DestroyLut3d(&c->conversionLut);
    FreeConversionCache(c.get());
    FreeSixInkCache(c.get());
    FreeSevenInkCache(c.get());
  }
  WCContext* get() { return c.get(); }
};

// Builds n pixels of `bytes` bytes each, seeded from n and bytes. Equal arguments give equal
// buffers, so the routed and the direct calls read the same source.
std::vector<uint8_t> Pixels(int n, int bytes) {
  std::vector<uint8_t> v(static_cast<size_t>(n) * bytes);
  std::mt19937 rng(n * 7 + bytes);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A 9-pixel line with 2 pixels skipped on the left and 3 on the right leaves kN = 4 pixels to
// convert.
constexpr int kW = 9, kLeft = 2, kRight = 3, kN = kW - kLeft - kRight;
// Bytes per input pixel for types 0 to 9, the same as the first ten default steps.
const int kInBytes[10] = {3, 4, 4, 3, 4, 4, 4, 1, 1, 1};

using Direct = std::function<void(const uint8_t* src, uint8_t* dst, WCContext* c)>;

// One routing case: the context's output kind, the input and output type codes, the destination
// pixel size, and the direct call that must produce the same bytes.
struct RunCase {
  int16_t kind;
  int32_t in, out;
  int outBytes;   // destination pixel size
  Direct direct;  // null: nothing is written
};

TEST(BitmapConversion, RoutesEveryOutputAndInputToItsModule) {
  // Direct calls with the span applied, stride by input type.
  auto packed = [](void (*fn)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, WCContext*),
                   int in) -> Direct {
    // Packed kernels get the span already applied: kN pixels, zero skips and the input stride. The
    // caller advances both pointers past the left skip.
    return [fn, in](const uint8_t* s, uint8_t* d, WCContext* c) { fn(s, d, kN, 0, 0, kInBytes[in], c); };
  };
  auto inks = [](void (*fn)(const uint8_t*, uint8_t*, int16_t, int32_t, WCContext*), int in) -> Direct {
    // The ink kernels take no skip arguments, only the count and the input stride.
    return [fn, in](const uint8_t* s, uint8_t* d, WCContext* c) { fn(s, d, kN, kInBytes[in], c); };
  };
  auto gray = [](void (*fn)(const uint8_t*, uint8_t*, int16_t, int16_t, int16_t, int32_t, const WCContext*)) -> Direct {
    // The gray kernels always read one byte per pixel.
    return [fn](const uint8_t* s, uint8_t* d, WCContext* c) { fn(s, d, kN, 0, 0, 1, c); };
  };
  // Rows with a null direct call are combinations the entry point accepts with 0 but converts
  // nothing for. An example is kind 4 with BGR input (0) to output 13.
  const std::vector<RunCase> cases = {
      {3, 0, 1, 3, packed(BgrToRgbOut, 0)},
      {3, 1, 0, 4, packed(BgrxToRgbOut, 1)},
      {3, 3, 3, 3, packed(RgbToRgbOut, 3)},
      {3, 5, 5, 4, packed(XrgbToRgbOut, 5)},
      {3, 9, 1, 4, packed(GrayToRgbOut, 9)},
      {1, 9, 9, 1, gray(GrayToBlackInverted)},
      {1, 9, 11, 1, gray(GrayToBlack)},
      {1, 9, 12, 4, nullptr},
      {1, 3, 11, 1, nullptr},
      {4, 5, 13, 4, packed(XrgbToCmyk, 5)},
      {4, 9, 13, 4, packed(GrayToCmyk, 9)},
      {4, 0, 13, 4, nullptr},
      {4, 0, 15, 4, packed(BgrToKymc, 0)},
      {4, 1, 15, 4, packed(BgrxToKymc, 1)},
      {4, 3, 15, 4, packed(RgbToKymc, 3)},
      {4, 9, 15, 4, packed(GrayToKymc, 9)},
      {4, 5, 15, 4, nullptr},
      {6, 5, 16, 6, inks(XrgbToSixInks, 5)},
      {6, 9, 16, 6, inks(GrayToSixInks, 9)},
      {6, 0, 18, 6, inks(BgrToSixInksRev, 0)},
      {6, 1, 18, 6, inks(BgrxToSixInksRev, 1)},
      {6, 3, 18, 6, inks(RgbToSixInksRev, 3)},
      {6, 9, 18, 6, inks(GrayToSixInksRev, 9)},
      {6, 3, 16, 6, nullptr},
      {7, 5, 19, 7, inks(XrgbToSevenInks, 5)},
      {7, 9, 19, 7, inks(GrayToSevenInks, 9)},
      {7, 0, 21, 7, inks(BgrToSevenInksRev, 0)},
      {7, 1, 21, 7, inks(BgrxToSevenInksRev, 1)},
      {7, 3, 21, 7, inks(RgbToSevenInksRev, 3)},
      {7, 9, 21, 7, inks(GrayToSevenInksRev, 9)},
      {7, 1, 19, 7, nullptr},
      {4, 2, 15, 4, nullptr},
  };
  for (const RunCase& rc : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << rc.kind << " in " << rc.in << " out " << rc.out);
    // Every case here is below 10; a type of 10 or more would read past kInBytes, so it is given 4
    // bytes.
    const int inBytes = rc.in < 10 ? kInBytes[rc.in] : 4;
    auto src = Pixels(kW, inBytes);
    // 16 spare bytes past the line catch writes beyond the right end. Both buffers start at 0xA5,
    // so untouched bytes compare equal.
    const size_t len = static_cast<size_t>(kW) * rc.outBytes + 16;
    std::vector<uint8_t> got(len, 0xA5), want(len, 0xA5);
    // Two identical fresh contexts, so cache state left by the routed call cannot reach the direct
    // call.
    Ctx a(rc.kind), b(rc.kind);
    // The routed call gets the whole 9-pixel line with skips 2 and 3. It must return 0 even for
    // combinations that write nothing.
    EXPECT_EQ(WC4BitmapColorConversion(rc.in, rc.out, src.data(), got.data(), kW, kLeft, kRight, 0, a.get()), 0);
    // The direct call starts at pixel kLeft in both buffers; for a 4-byte output the first written
    // byte is 8. Pixels inside the skips must keep 0xA5.
    if (rc.direct) rc.direct(src.data() + kLeft * inBytes, want.data() + kLeft * rc.outBytes, b.get());
    EXPECT_EQ(got, want);
  }
}

// Each context kind refuses outputs outside its own set with -128 before writing anything.
TEST(BitmapConversion, OutputOutsideTheKindIsRefused) {
  const struct {
    int16_t kind;
    int32_t out;
  } refused[] = {{1, 13}, {1, 0}, {3, 15}, {3, 9}, {4, 16}, {4, 11}, {6, 19}, {7, 18}, {2, 13}, {0, 1}};
  for (const auto& r : refused) {
    Ctx c(r.kind);
    std::vector<uint8_t> src(64, 1), dst(64, 0xA5);
    // The call uses width 4, no skips and input type 1, so the refusal cannot come from an empty
    // span.
    EXPECT_EQ(WC4BitmapColorConversion(1, r.out, src.data(), dst.data(), 4, 0, 0, 0, c.get()), -128)
        << r.kind << " " << r.out;
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xA5));
  }
  // A null context with null buffers also returns -128.
  EXPECT_EQ(WC4BitmapColorConversion(1, 15, nullptr, nullptr, 4, 0, 0, 0, nullptr), -128);
}

// A null source or destination is refused with -128 and nothing written,
// for every output kind, whatever the span.
TEST(BitmapConversion, NullBuffersAreRefused) {
  const struct {
    int16_t kind;
    int32_t in, out;
  } runs[] = {{1, 9, 11}, {3, 1, 1}, {4, 1, 15}, {6, 0, 18}, {7, 9, 19}};
  for (const auto& run : runs) {
    SCOPED_TRACE(testing::Message() << "kind " << run.kind);
    Ctx c(run.kind);
    auto src = Pixels(kW, 4);
    // kW * 7 bytes cover the widest output, seven bytes per pixel.
    std::vector<uint8_t> dst(kW * 7, 0xA5);
    EXPECT_EQ(WC4BitmapColorConversion(run.in, run.out, nullptr, dst.data(), kW, kLeft, kRight, 0, c.get()), -128);
    EXPECT_EQ(dst, std::vector<uint8_t>(kW * 7, 0xA5));
    EXPECT_EQ(WC4BitmapColorConversion(run.in, run.out, src.data(), nullptr, kW, kLeft, kRight, 0, c.get()), -128);
    // A left skip equal to the width gives an empty span, yet the null buffers are still refused
    // rather than treated as nothing to do.
    EXPECT_EQ(WC4BitmapColorConversion(run.in, run.out, nullptr, nullptr, kW, kW, 0, 0, c.get()), -128)
        << "an empty span too";
  }
}

// A null source, or a null plane of one the context writes, is refused with
// -128 and nothing written; a plane the context does not write may be null.
TEST(LineConversion, NullSourceOrNeededPlaneIsRefused) {
  const struct {
    int16_t kind;
    int32_t in;
    int missing;  // plane left null
    bool refused;
  } cases[] = {{4, 1, 2, true}, {4, 1, 4, false}, {6, 5, 5, true}, {6, 5, 6, false}, {7, 0, 6, true},
               {1, 9, 3, true}, {1, 9, 0, false}, {4, 9, 0, true}, {3, 1, 0, false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << t.kind << " plane " << t.missing);
    Ctx c(t.kind);
    // Gray input 9 passes only with colour space 3, and the RGB inputs only with 0. Setting the
    // space lets the call reach the plane checks.
    c.get()->inputColorSpace = t.in == 9 ? 3 : 0;
    auto src = Pixels(kW, 4);
    std::vector<std::vector<uint8_t>> planes(7, std::vector<uint8_t>(kW, 0xA5));
    LineBuffers lb{t.in, src.data(), {}};
    for (int p = 0; p < 7; ++p) lb.planes[p] = p == t.missing ? nullptr : planes[p].data();
    EXPECT_EQ(WC4LineColorConversion(&lb, kW, kLeft, kRight, 0, c.get()), t.refused ? -128 : 0);
    if (t.refused) {
      // The planes are compared whole, so even the bytes inside the skips must still be 0xA5 after
      // a refusal.
      EXPECT_EQ(planes, std::vector<std::vector<uint8_t>>(7, std::vector<uint8_t>(kW, 0xA5)));
    }
    // This restores the missing plane and clears the source, so the second call tests a null
    // source alone.
    lb.planes[t.missing] = planes[t.missing].data();
    lb.source = nullptr;
    EXPECT_EQ(WC4LineColorConversion(&lb, kW, kLeft, kRight, 0, c.get()), -128) << "null source";
  }
}

TEST(BitmapConversion, LeftSkipPlacesTheFirstRgbPixel) {
  // BGR with left 2 writes its first colour-matched pixel at byte 6, BGRX at 8.
  for (int in : {0, 1}) {
    Ctx c(3);
    auto src = Pixels(4, kInBytes[in]);
    std::vector<uint8_t> dst(32, 0xA5);
    EXPECT_EQ(WC4BitmapColorConversion(in, 1, src.data(), dst.data(), 4, 2, 0, 0, c.get()), 0);
    // The left skip times the pixel size: 2 * 3 = 6 for BGR and 2 * 4 = 8 for BGRX.
    const int first = in == 0 ? 6 : 8;
    for (int i = 0; i < first; ++i) EXPECT_EQ(dst[i], 0xA5) << in << " " << i;
    // The check only requires that not all three bytes are still 0xA5, since one converted channel
    // could equal the fill byte by chance.
    EXPECT_FALSE(dst[first] == 0xA5 && dst[first + 1] == 0xA5 && dst[first + 2] == 0xA5);
    std::vector<uint8_t> none(32, 0xA5);
    // Width 4 with skips 2 and 2 leaves zero pixels; the call still returns 0.
    EXPECT_EQ(WC4BitmapColorConversion(in, 1, src.data(), none.data(), 4, 2, 2, 0, c.get()), 0);
    EXPECT_EQ(none, std::vector<uint8_t>(32, 0xA5)) << "width = left + right converts nothing";
  }
}

TEST(LineConversion, ColourSpaceChecksAndRouting) {
  for (int16_t kind : {1, 3, 4, 6, 7}) {
    // Types 2, 4, 7 and 10 are included so they are refused; type 10 is given 4-byte pixels as
    // elsewhere.
    for (int32_t in : {0, 1, 2, 3, 4, 5, 7, 9, 10}) {
      for (int32_t space : {0, 3, 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " in " << in << " space " << space);
        Ctx a(kind), b(kind);
        a.get()->inputColorSpace = space;
        const int inBytes = in < 10 ? kInBytes[in] : 4;
        auto src = Pixels(kW, inBytes);
        std::vector<std::vector<uint8_t>> got(7, std::vector<uint8_t>(kW + 8, 0xA5)), want = got;
        LineBuffers lb{in, src.data(), {}};
        for (int p = 0; p < 7; ++p) lb.planes[p] = got[p].data();
        const bool rgb = in == 0 || in == 1 || in == 3 || in == 5;
        // Only the RGB-family inputs 0, 1, 3 and 5 with space 0, or gray input 9 with space 3, are
        // accepted. Space 1 is always refused.
        const bool accepted = (rgb && space == 0) || (in == 9 && space == 3);
        const int16_t r = WC4LineColorConversion(&lb, kW, kLeft, kRight, 0, a.get());
        EXPECT_EQ(r, accepted ? 0 : -128);
        if (accepted) {
          // The expected planes come from calling the plane kernel straight on b, with the source
          // and every plane advanced past the left skip. The planes hold one byte per pixel, so
          // that skip is kLeft bytes.
          const uint8_t* s = src.data() + kLeft * inBytes;
          uint8_t* w[7];
          for (int p = 0; p < 7; ++p) w[p] = want[p].data() + kLeft;
          const int st = inBytes;
          // Kind 1 writes only plane 3 and only from gray input. Kind 1 with RGB input, and kind 3
          // with any accepted input, return 0 and leave every plane untouched.
          if (kind == 1 && in == 9) GrayToBlack(s, w[3], kN, 0, 0, st, b.get());
          if (kind == 4) {
            if (in == 0) BgrLineTo4Planes(s, w[0], w[1], w[2], w[3], kN, 0, 0, st, b.get());
            if (in == 1) BgrxLineTo4Planes(s, w[0], w[1], w[2], w[3], kN, 0, 0, st, b.get());
            if (in == 3) RgbLineTo4Planes(s, w[0], w[1], w[2], w[3], kN, 0, 0, st, b.get());
            if (in == 5) XrgbLineTo4Planes(s, w[0], w[1], w[2], w[3], kN, 0, 0, st, b.get());
            if (in == 9) GrayLineTo4Planes(s, w[0], w[1], w[2], w[3], kN, 0, 0, st, b.get());
          }
          if (kind == 6 && in == 3) RgbLineTo6Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], kN, 0, 0, st, b.get());
          if (kind == 6 && in == 9) GrayLineTo6Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], kN, 0, 0, st, b.get());
          if (kind == 6 && in == 0) BgrLineTo6Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], kN, 0, 0, st, b.get());
          if (kind == 6 && in == 1) BgrxLineTo6Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], kN, 0, 0, st, b.get());
          if (kind == 6 && in == 5) XrgbLineTo6Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], kN, 0, 0, st, b.get());
          if (kind == 7 && in == 0)
            BgrLineTo7Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], kN, 0, 0, st, b.get());
          if (kind == 7 && in == 1)
            BgrxLineTo7Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], kN, 0, 0, st, b.get());
          if (kind == 7 && in == 3)
            RgbLineTo7Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], kN, 0, 0, st, b.get());
          if (kind == 7 && in == 5)
            XrgbLineTo7Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], kN, 0, 0, st, b.get());
          if (kind == 7 && in == 9)
            GrayLineTo7Planes(s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], kN, 0, 0, st, b.get());
        }
        // Every plane is compared in full, which also checks that refused and no-op calls write
        // nothing.
        EXPECT_EQ(got, want);
      }
    }
  }
}

TEST(PixelConversion, BitPlacesOfEachOutput) {
  Ctx c(4);
  // From the low byte up the bytes are 0x56, 0x34 and 0x12; bits 24-31 are zero.
  const uint32_t value = 0x00123456;  // bytes 56, 34, 12
  // Output 15 reads R, G, B from the low byte up; 13 from the high byte down.
  uint8_t kymc[4];
  const uint8_t lowFirst[3] = {0x56, 0x34, 0x12}, highFirst[3] = {0x12, 0x34, 0x56};
  // d has the same seed as c, so RgbToKymc on d computes what the entry point computes on c.
  Ctx d(4);
  RgbToKymc(lowFirst, kymc, 1, 0, 0, 3, d.get());
  // The result is preset to a recognisable pattern, so any bits left unwritten would show.
  uint32_t r = 0xDEADBEEF;
  EXPECT_EQ(WC4PixelColorConversion(0, 15, value, &r, c.get()), 0);
  EXPECT_EQ(r, kymc[3] | (kymc[2] << 8) | (kymc[1] << 16) | (uint32_t(kymc[0]) << 24))
      << "C in bits 0-7, K in bits 24-31";
  RgbToKymc(highFirst, kymc, 1, 0, 0, 3, d.get());
  EXPECT_EQ(WC4PixelColorConversion(0, 13, value, &r, c.get()), 0);
  EXPECT_EQ(r, kymc[0] | (kymc[1] << 8) | (kymc[2] << 16) | (uint32_t(kymc[3]) << 24))
      << "K in bits 0-7, C in bits 24-31";
  // Output 2 is refused here because this context is of kind 4.
  EXPECT_EQ(WC4PixelColorConversion(0, 2, value, &r, c.get()), -128) << "2 needs output kind 3";
  Ctx rgb(3), rgbRef(3);  // same tables
  RgbToKymc(lowFirst, kymc, 1, 0, 0, 3, rgbRef.get());
  // light turns an ink into an RGB channel: 255 minus the ink plus K, clamped at 0. For example,
  // ink 200 with K 100 sums to 300, which clamps to 255 and gives 0.
  auto light = [&](int ink) {
    int s = ink + kymc[0];
    return uint32_t(255 - (s > 255 ? 255 : s));
  };
  EXPECT_EQ(WC4PixelColorConversion(0, 2, value, &r, rgb.get()), 0);
  // The channel from C (kymc[3]) goes in bits 0-7, M in 8-15 and Y in 16-23; bits 24-31 stay 0.
  EXPECT_EQ(r, light(kymc[3]) | (light(kymc[2]) << 8) | (light(kymc[1]) << 16));
  Ctx black(1), blackRef(1);
  // Output 22 reads the gray value 0x7F from bits 24-31 and returns black in bits 24-31.
  EXPECT_EQ(WC4PixelColorConversion(0, 22, 0x7F000000u, &r, black.get()), 0);
  uint8_t g = 0x7F, k = 0;
  GrayToBlackInverted(&g, &k, 1, 0, 0, 1, blackRef.get());
  EXPECT_EQ(r, uint32_t(k) << 24);
  // Output 11 with input 0 is refused through the pixel entry.
  EXPECT_EQ(WC4PixelColorConversion(0, 11, 0, &r, black.get()), -128);
  EXPECT_EQ(WC4PixelColorConversion(0, 15, 0, &r, nullptr), -128);
}

// A context of correction method 1 with a random tone curve and matrix and
// a correction cache.
struct CorrectionCtx {
  std::unique_ptr<WCContext> c;
  CorrectionCtx() : c(std::make_unique<WCContext>()) {
    std::memset(c.get(), 0, sizeof(WCContext));
    std::mt19937 rng(5);
    for (auto& v : c->toneCurves[0]) v = static_cast<uint8_t>(rng());
    // Coefficients fall in -10 to 69: rng() % 80 gives 0 to 79, minus 10.
    for (auto& m : c->correctionMatrix) m = static_cast<int8_t>(static_cast<int>(rng() % 80) - 10);
    c->derivedParams.correctionMethod = 1;
    EXPECT_EQ(AllocResultCache(c.get(), kCacheEntries), 0);
  }
  ~CorrectionCtx() { FreeCorrectionCache(c.get()); }
};

TEST(CorrectionEntries, RunsRouteByTypeAndRefuseOthers) {
  // Types 0, 1, 3 and 5 have correction modules. Types 2, 4, 9 and 13 have none and must be
  // refused with nothing written.
  for (int32_t type : {0, 1, 3, 5, 2, 4, 9, 13}) {
    CorrectionCtx a, b;
    // Type 13 is outside kInBytes, so it is given 4-byte pixels.
    const int bytes = type < 10 ? kInBytes[type] : 4;
    auto src = Pixels(kW, bytes);
    std::vector<uint8_t> got(src.size() + 8, 0xA5), want = got;
    const CorrectModule module = CorrectionModuleFor(type);
    // Unlike the conversion kernels above, the correction entry hands the full width and both
    // skips to the module. The direct call below matches it with flag 0.
    const int16_t r = WC4BitmapColorCorrection(type, src.data(), got.data(), kW, kLeft, kRight, a.c.get());
    EXPECT_EQ(r, module ? 0 : -128) << type;
    if (module) module(src.data(), want.data(), kW, kLeft, kRight, b.c.get(), 0);
    EXPECT_EQ(got, want) << type;
  }
  EXPECT_EQ(WC4BitmapColorCorrection(0, nullptr, nullptr, 1, 0, 0, nullptr), -128);
}

TEST(CorrectionEntries, PixelKeepsTheChannelsInTheirBits) {
  CorrectionCtx a, b;
  uint8_t rgb[3] = {0x11, 0x22, 0x33};
  // CorrectRgb in place on b gives the expected channels for input bytes 0x11, 0x22 and 0x33.
  CorrectRgb(rgb, rgb, 1, 0, 0, b.c.get(), 0);
  uint32_t r = 0xFFFFFFFF;
  // Type 2 takes R from bits 0-7, G from 8-15 and B from 16-23, ignores the 0xAB in bits 24-31,
  // and writes the result in the same places.
  EXPECT_EQ(WC4PixelColorCorrection(2, 0xAB332211u, &r, a.c.get()), 0);
  EXPECT_EQ(r, rgb[0] | (rgb[1] << 8) | (uint32_t(rgb[2]) << 16)) << "bits 24-31 stay 0";
  // Type 5 holds the same colour with R in bits 16-23 and B in bits 0-7.
  EXPECT_EQ(WC4PixelColorCorrection(5, 0xAB112233u, &r, a.c.get()), 0);
  EXPECT_EQ(r, rgb[2] | (rgb[1] << 8) | (uint32_t(rgb[0]) << 16));
  // Type 3 is refused through the pixel entry, although the bitmap entry accepts it.
  EXPECT_EQ(WC4PixelColorCorrection(3, 0x112233u, &r, a.c.get()), -128);
  EXPECT_EQ(r, 0u) << "the result is cleared first";
}

TEST(OnDotBlackEntry, ByColourMode) {
  Ctx c(4);
  uint8_t p[4][2] = {{0xFF, 0xFF}, {0x0F, 0xFF}, {0x00, 0xFF}, {0x55, 0x55}};
  EXPECT_EQ(WC4OnDotBlack(p[0], p[1], p[2], p[3], 8, 0, 0, 0, c.get()), 0);
  EXPECT_EQ(p[3][0], 0xAA) << "mode 0 inverts the K plane only";
  EXPECT_EQ(p[0][0], 0xFF);
  c.get()->wc2ColorMode = 1;
  EXPECT_EQ(WC4OnDotBlack(p[0], p[1], p[2], p[3], 8, 0, 0, 0, c.get()), 0);
  // This call runs on planes that mode 0 already changed, so K starts at 0xAA.
  EXPECT_EQ(p[3][0], 0x00);
  c.get()->wc2ColorMode = 2;
  // Mode 2 is refused, and so is a null context on the next line.
  EXPECT_EQ(WC4OnDotBlack(p[0], p[1], p[2], p[3], 8, 0, 0, 0, c.get()), -128);
  EXPECT_EQ(WC4OnDotBlack(p[0], p[1], p[2], p[3], 8, 0, 0, 0, nullptr), -128);
}

}  // namespace
