// dotscreen6's methods against their plain models, bit for bit, on random
// lines, spans, curves, matrices and tables: every bit width and level
// count the methods take, both directions, the doubled forms, kept and
// cleared error rows, spans reaching past the line width and pixel
// strides, into guard-framed lines whose bits outside the span must stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "halftone/dotscreen6/tests/plain6.h"
#include "halftone/dotscreen6/tests/support.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/ordereddither.h"
#include "halftone/tests/kernelforms.h"
#include "halftone/tests/plainmodel.h"
#include "testsupport/random.h"

namespace {

using namespace dotscreen6_test;

struct Format {
  int bits, levels;
  bool classFlag;
  int planeCode;
};

// A plane format the methods take: 1, 2 or 4 bits with 2 to 2^bits levels,
// or the doubled forms (any bits, any levels from 2).
Format RandomFormat(testsupport::Rng& rng, bool anyLevels) {
  Format f{};
  f.classFlag = rng.Below(4) == 0;
  f.planeCode = static_cast<int>(rng.Below(8));
  static const int kBits[] = {1, 2, 4};
  f.bits = f.classFlag ? 1 + static_cast<int>(rng.Below(8)) : kBits[rng.Below(3)];
  const int most = f.classFlag ? 16 : 1 << f.bits;
  f.levels = 2 + static_cast<int>(rng.Below(static_cast<uint32_t>(most - 1)));
  if (!anyLevels && f.levels > 9) f.levels = 9;  // at most 8 layers
  return f;
}

// A curve on the 12-bit scale: rising, or any values at all (the methods
// do not need a rising curve).
std::vector<uint16_t> RandomCurve(testsupport::Rng& rng) {
  std::vector<uint16_t> c(256);
  if (rng.Below(2) == 0) {
    uint32_t v = rng.Below(64);
    for (uint16_t& x : c) {
      x = static_cast<uint16_t>(std::min<uint32_t>(v, 4095));
      v += rng.Below(33);
    }
  } else {
    for (uint16_t& x : c) x = static_cast<uint16_t>(rng.Below(4096));
  }
  return c;
}

std::vector<uint8_t> RandomInput(testsupport::Rng& rng, int count, int stride) {
  std::vector<uint8_t> in(static_cast<size_t>(count) * static_cast<size_t>(stride));
  const int kind = static_cast<int>(rng.Below(4));
  for (uint8_t& b : in) {
    switch (kind) {
      case 0: b = rng.Byte(); break;
      case 1: b = rng.Below(2) ? 255 : 0; break;  // extremes
      case 2: b = static_cast<uint8_t>(120 + rng.Below(16)); break;
      default: b = static_cast<uint8_t>(rng.Below(8)); break;
    }
  }
  return in;
}

struct SpanOf {
  int x, count, stride;
};
SpanOf RandomSpan(testsupport::Rng& rng, int lineWidth) {
  SpanOf s;
  s.x = static_cast<int>(rng.Below(static_cast<uint32_t>(lineWidth + 3)));
  s.count = 1 + static_cast<int>(rng.Below(static_cast<uint32_t>(lineWidth + 8)));
  s.stride = 1 + static_cast<int>(rng.Below(3));
  return s;
}

// How an error-diffusion plane keeps its rows: line width, keep errors,
// line period, scan pattern.
struct Rows {
  int lineWidth, keep, period;
  const uint16_t* pattern;
  MethodParams Params(int method, const Format& f) const {
    MethodParams p = dotscreen6_test::Params(method, f.bits, f.levels, lineWidth, f.classFlag, f.planeCode);
    p.exportFlag = static_cast<int16_t>(keep);
    p.linePeriod = static_cast<uint32_t>(period);
    p.pattern = pattern;
    return p;
  }
};
Rows RandomRows(testsupport::Rng& rng, uint32_t widest = 70) {
  Rows r;
  r.lineWidth = 1 + static_cast<int>(rng.Below(widest));
  r.keep = rng.Below(4) == 0 ? 1 : 0;
  r.period = rng.Below(3) == 0 ? 1 + static_cast<int>(rng.Below(20)) : 0;
  r.pattern = rng.Below(3) == 0 ? kRightToLeft : (rng.Below(2) ? kLeftToRight : kAlternate);
  return r;
}

// Lines mostly follow each other; some jump, some wrap at the period.
int NextLine(testsupport::Rng& rng, int line, int period) {
  const uint32_t r = rng.Below(8);
  if (r == 0) return static_cast<int>(rng.Below(300));
  if (period > 0 && line == period - 1) return 0;
  return line + 1;
}

// Eight lines of random spans, curves and input through `lineFn(span,
// curve, input, line number)`, which returns the comparison.
template <typename LineFn>
::testing::AssertionResult EightLines(testsupport::Rng& rng, int lineWidth, int period, LineFn lineFn) {
  int line = static_cast<int>(rng.Below(20));
  for (int l = 0; l < 8; ++l, line = NextLine(rng, line, period)) {
    const SpanOf s = RandomSpan(rng, lineWidth);
    const std::vector<uint16_t> curve = RandomCurve(rng);
    const std::vector<uint8_t> in = RandomInput(rng, s.count, s.stride);
    ::testing::AssertionResult r = lineFn(s, curve, in, line);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

// One line through the library and the model from the same random fill.
template <typename Model>
::testing::AssertionResult Compare(Method& m, Model model, const std::vector<uint8_t>& in,
                                   const std::vector<uint16_t>& curve, const SpanOf& s, int line, size_t bytes,
                                   uint8_t fill) {
  testsupport::Guarded out(bytes, fill);
  testsupport::Exact input(in);
  m.Line(input.data(), out.data(), curve, s.count, s.x, line, s.stride);
  std::vector<uint8_t> expected(bytes, fill);
  model(in.data(), expected);
  if (!out.GuardsIntact()) return ::testing::AssertionFailure() << "wrote outside the line";
  if (out.Contents() != expected) {
    return ::testing::AssertionFailure() << "line " << line << " x " << s.x << " count " << s.count << " stride "
                                         << s.stride;
  }
  return ::testing::AssertionSuccess();
}

TEST(Models, OrderedDither) {
  testsupport::Rng rng(0xD17);
  for (int trial = 0; trial < 300; ++trial) {
    const Format f = RandomFormat(rng, false);
    const int lineWidth = 1 + static_cast<int>(rng.Below(70));
    Thresholds t;
    t.width = 1 + static_cast<int>(rng.Below(9));
    t.height = 1 + static_cast<int>(rng.Below(5));
    const int layers = f.classFlag ? 1 + static_cast<int>(rng.Below(3)) : f.levels - 1;
    const size_t cells = static_cast<size_t>(t.width * t.height);
    t.layers.assign(static_cast<size_t>(layers), std::vector<uint16_t>(cells));
    for (size_t c = 0; c < cells; ++c) {
      // Rising from layer to layer at every cell, mostly; sometimes not.
      const bool rising = rng.Below(8) != 0;
      uint32_t v = rng.Below(1200);
      for (int l = 0; l < layers; ++l) {
        t.layers[static_cast<size_t>(l)][c] = static_cast<uint16_t>(rising ? std::min<uint32_t>(v, 4095)
                                                                           : rng.Below(4096));
        v += 1 + rng.Below(900);
      }
    }
    MethodParams p = Params(0, f.bits, f.levels, lineWidth, f.classFlag, f.planeCode);
    p.thresholds = t.Set();
    Method m(0, p);
    ASSERT_EQ(m.status(), 0) << trial;
    plain6::Dither model{t.width, t.height, t.layers, f.bits, f.classFlag, f.planeCode, lineWidth};
    const size_t bytes = LineBytes(lineWidth, f.classFlag ? 2 : f.bits);
    int line = static_cast<int>(rng.Below(50));
    for (int l = 0; l < 4; ++l, line = NextLine(rng, line, 0)) {
      const SpanOf s = RandomSpan(rng, lineWidth);
      const std::vector<uint16_t> curve = RandomCurve(rng);
      const std::vector<uint8_t> in = RandomInput(rng, s.count, s.stride);
      ASSERT_TRUE(Compare(
          m,
          [&](const uint8_t* input, std::vector<uint8_t>& out) {
            model.Line(input, s.stride, curve, s.count, s.x, line, out);
          },
          in, curve, s, line, bytes, rng.Byte()))
          << "trial " << trial << " bits " << f.bits << " levels " << f.levels << " class " << f.classFlag;
    }
  }
}

// Curves of every kind the folded rows must keep to: rising from above
// the thresholds' bottom, rising and topping out below their top, steps
// with long flats, and curves that fall somewhere.
std::vector<uint16_t> CurveOfKind(testsupport::Rng& rng, int kind) {
  std::vector<uint16_t> c(256);
  switch (kind) {
    case 0: {  // starts high, rises to the end of the scale
      uint32_t v = 200 + rng.Below(800);
      for (uint16_t& x : c) x = static_cast<uint16_t>(std::min<uint32_t>(v += rng.Below(30), 4095));
      break;
    }
    case 1: {  // tops out low
      uint32_t v = 0;
      for (uint16_t& x : c) x = static_cast<uint16_t>(std::min<uint32_t>(v += rng.Below(12), 1800));
      break;
    }
    case 2: {  // a few steps
      uint32_t v = 0;
      for (size_t i = 0; i < c.size(); ++i) {
        if (rng.Below(32) == 0) v += rng.Below(1500);
        c[i] = static_cast<uint16_t>(std::min<uint32_t>(v, 4095));
      }
      break;
    }
    default:
      for (uint16_t& x : c) x = static_cast<uint16_t>(rng.Below(4096));
      break;
  }
  return c;
}

// Every line width from 1 to 200 and a line of 5,760 pixels, at every bit
// width the methods take, through curves of every kind (several curves
// taking turns, as a curve list gives them), layers that rise and layers
// that do not, odd offsets and pixel strides 1 and 3.
// Run with the 16-pixel rows and, where the processor has AVX2, the
// 32-pixel ones.
class DitherRows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { forms_.Set(GetParam() ? libbase::kWidestKernelForms : libbase::KernelForms::kScalar); }

 private:
  halftone_test::KernelFormsScope forms_;
};
INSTANTIATE_TEST_SUITE_P(VectorWidths, DitherRows, ::testing::Values(false, true));

TEST_P(DitherRows, OrderedDitherEveryWidthAndDepth) {
  testsupport::Rng rng(0x5760);
  const Format formats[] = {{1, 2, false, 0}, {2, 3, false, 0},  {2, 4, false, 0}, {4, 5, false, 0},
                            {4, 9, false, 0}, {4, 16, false, 0}, {2, 2, true, 1},  {2, 2, true, 0}};
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  for (int w : {511, 512, 513, 1100, 5760}) widths.push_back(w);  // one block, two, several
  for (const int lineWidth : widths) {
    for (const Format& f : formats) {
      Thresholds t;
      t.width = lineWidth == 5760 ? 64 : 1 + static_cast<int>(rng.Below(40));
      t.height = 1 + static_cast<int>(rng.Below(4));
      const int layers = f.classFlag ? 1 : std::min(f.levels - 1, 8);
      if (!f.classFlag && f.levels - 1 > 8) continue;
      const size_t cells = static_cast<size_t>(t.width * t.height);
      t.layers.assign(static_cast<size_t>(layers), std::vector<uint16_t>(cells));
      const bool rising = rng.Below(4) != 0;
      for (size_t c = 0; c < cells; ++c) {
        uint32_t v = rng.Below(1500);
        for (int l = 0; l < layers; ++l) {
          t.layers[static_cast<size_t>(l)][c] = static_cast<uint16_t>(rising ? std::min<uint32_t>(v, 4095)
                                                                             : rng.Below(4096));
          v += rng.Below(1200);
        }
      }
      MethodParams p = Params(0, f.bits, f.levels, lineWidth, f.classFlag, f.planeCode);
      p.thresholds = t.Set();
      Method m(0, p);
      ASSERT_EQ(m.status(), 0);
      plain6::Dither model{t.width, t.height, t.layers, f.bits, f.classFlag, f.planeCode, lineWidth};
      const size_t bytes = LineBytes(lineWidth, f.classFlag ? 2 : f.bits);
      std::vector<std::vector<uint16_t>> curves;
      for (int k = 0; k < 6; ++k) curves.push_back(CurveOfKind(rng, static_cast<int>(rng.Below(4))));
      for (int line = 0; line < 8; ++line) {
        SpanOf s;
        s.x = line == 0 ? 0 : 2 * static_cast<int>(rng.Below(6)) + 1;
        s.count = line == 0 ? lineWidth : 1 + static_cast<int>(rng.Below(static_cast<uint32_t>(lineWidth + 3)));
        s.stride = rng.Below(4) == 0 ? 3 : 1;
        const std::vector<uint16_t>& curve = curves[line % curves.size()];
        std::vector<uint8_t> in(static_cast<size_t>(s.count) * static_cast<size_t>(s.stride));
        for (uint8_t& b : in) b = rng.Byte();
        ASSERT_TRUE(Compare(
            m,
            [&](const uint8_t* input, std::vector<uint8_t>& out) {
              model.Line(input, s.stride, curve, s.count, s.x, line, out);
            },
            in, curve, s, line, bytes, rng.Byte()))
            << "width " << lineWidth << " bits " << f.bits << " levels " << f.levels << " class " << f.classFlag
            << " rising " << rising;
      }
    }
  }
}

// Floyd-Steinberg, plain and tweaked, on `trials` random set-ups of lines
// up to `widest` pixels.
void FloydSteinbergTrials(uint32_t seed, int trials, uint32_t widest) {
  testsupport::Rng rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    const int method = rng.Below(2) == 0 ? 1 : 3;
    const Format f = RandomFormat(rng, true);
    const Rows rows = RandomRows(rng, widest);
    const int lineWidth = rows.lineWidth, keep = rows.keep, period = rows.period;
    const uint16_t* pattern = rows.pattern;
    Method m(method, rows.Params(method, f));
    ASSERT_EQ(m.status(), 0) << trial;
    plain::Diffusion model(plain::FloydSteinberg(f.bits, f.levels, method == 3, f.classFlag), lineWidth, keep, pattern);
    const size_t bytes = LineBytes(lineWidth, f.classFlag ? 2 : f.bits);
    ASSERT_TRUE(EightLines(
        rng, lineWidth, period,
        [&](const SpanOf& s, const std::vector<uint16_t>& curve, const std::vector<uint8_t>& in, int line) {
          model.SetTone([&curve](int v) { return static_cast<int>(curve[static_cast<size_t>(v)]); });
          halftone_test::Span span;
          span.xOffset = s.x;
          span.count = s.count;
          span.lineNumber = line;
          span.dotFlag = f.planeCode & 1;
          return Compare(
              m,
              [&](const uint8_t* input, std::vector<uint8_t>& out) { model.Line(span, input, s.stride, period, out); },
              in, curve, s, line, bytes, rng.Byte());
        }))
        << "trial " << trial << " method " << method << " bits " << f.bits << " levels " << f.levels << " class "
        << f.classFlag;
  }
}

TEST(Models, FloydSteinbergPlainAndTweaked) { FloydSteinbergTrials(0xF5, 240, 70); }

// Lines of hundreds of pixels: whole output bytes between the partial ends.
TEST(Models, FloydSteinbergLongLines) { FloydSteinbergTrials(0xF6, 24, 700); }

// The history- and matrix-modulated method on `trials` random set-ups of
// lines up to `widest` pixels.
void HistoryTrials(uint32_t seed, int trials, uint32_t widest) {
  testsupport::Rng rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    const Format f = RandomFormat(rng, true);
    const Rows rows = RandomRows(rng, widest);
    const int lineWidth = rows.lineWidth, keep = rows.keep, period = rows.period;
    const uint16_t* pattern = rows.pattern;
    // Tables within the model (small offsets) mostly; now and then offsets
    // that push the quantiser past its table's ends.
    const bool wild = rng.Below(6) == 0;
    Thresholds t;
    t.width = 1 + static_cast<int>(rng.Below(9));
    t.height = 1 + static_cast<int>(rng.Below(5));
    t.layers.assign(1, std::vector<uint16_t>(static_cast<size_t>(t.width * t.height)));
    for (uint16_t& v : t.layers[0]) v = static_cast<uint16_t>(rng.Below(wild ? 4096 : 64));
    std::vector<uint16_t> a(512), b(512);
    for (uint16_t& v : a) v = static_cast<uint16_t>(static_cast<int>(rng.Below(wild ? 2001 : 81)) - (wild ? 1000 : 40));
    for (uint16_t& v : b) v = static_cast<uint16_t>(rng.Below(3) == 0 ? rng.Below(3) : 0);
    MethodParams p = rows.Params(5, f);
    p.thresholds = t.Set();
    p.tableA = a.data();
    p.tableB = b.data();
    Method m(5, p);
    ASSERT_EQ(m.status(), 0) << trial;
    std::vector<int16_t> signedA(a.begin(), a.end());
    plain6::History model(f.bits, f.levels, f.classFlag, f.planeCode, lineWidth, keep, pattern, t.width, t.height,
                          t.layers[0], signedA, b);
    const size_t bytes = LineBytes(lineWidth, f.classFlag ? 2 : f.bits);
    ASSERT_TRUE(
        EightLines(rng, lineWidth, period,
                   [&](const SpanOf& s, const std::vector<uint16_t>& curve, const std::vector<uint8_t>& in, int line) {
                     return Compare(
                         m,
                         [&](const uint8_t* input, std::vector<uint8_t>& out) {
                           model.Line(input, s.stride, curve, s.count, s.x, line, period, out);
                         },
                         in, curve, s, line, bytes, rng.Byte());
                   }))
        << "trial " << trial << " bits " << f.bits << " levels " << f.levels << " class " << f.classFlag << " wild "
        << wild;
  }
}

TEST(Models, HistoryAndMatrixModulated) { HistoryTrials(0x4157, 240, 70); }

// Lines of hundreds and thousands of pixels: long runs of the history and
// the matrix, errors carried far along the line and into the next.
TEST(Models, HistoryLongLines) { HistoryTrials(0x4158, 40, 3000); }

// Every line width from 1 to 200 and a full 5,760-pixel line, at 1, 2 and 4
// bits and in the doubled forms: whole lines and spans from odd offsets,
// both directions in turn, random curves, rows kept or cleared between
// lines, inputs with and without zeros, matrices narrow and wider than a
// line's block (laid out per block); now and then tables that push errors
// past the share table, so that the line must go the plain way. The
// widths take turns with the levels of the kernels' forms: the vector
// passes behind the chain at their widest, at AVX2 (both with the
// hand-laid chain) and the C++ forms; the last full line runs with the C++
// forms.
TEST(Models, HistoryEveryWidth) {
  halftone_test::KernelFormsScope forms;
  testsupport::Rng rng(0x4159);
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  for (int w : {511, 512, 513, 1100, 5760, 5760}) widths.push_back(w);  // one block, two, several
  for (size_t k = 0; k < widths.size(); ++k) {
    const int lineWidth = widths[k];
    // AVX-512 where the processor has it, AVX2, C++; the last line C++.
    const auto levels = halftone_test::KernelLevelsDown();
    forms.Set(k + 1 == widths.size() ? libbase::KernelForms::kBaseline : levels[k % levels.size()]);
    for (int form = 0; form < 4; ++form) {
      Format f{};
      f.classFlag = form == 3;
      f.planeCode = static_cast<int>(rng.Below(2));
      f.bits = form == 3 ? 2 : 1 << form;
      f.levels = form == 0 ? 2 : 2 + static_cast<int>(rng.Below(f.classFlag ? 15 : (1u << f.bits) - 1));
      if (form == 1 && rng.Below(2) == 0) f.levels = 4;
      const int keep = static_cast<int>(rng.Below(2));
      const bool wild = rng.Below(8) == 0;
      Thresholds t;
      const bool wideMatrix = lineWidth > 200 ? form % 2 == 1 : rng.Below(6) == 0;
      t.width = wideMatrix ? 1025 + static_cast<int>(rng.Below(600)) : 1 + static_cast<int>(rng.Below(20));
      t.height = 1 + static_cast<int>(rng.Below(4));
      t.layers.assign(1, std::vector<uint16_t>(static_cast<size_t>(t.width * t.height)));
      for (uint16_t& v : t.layers[0]) v = static_cast<uint16_t>(rng.Below(wild ? 4096 : 48));
      std::vector<uint16_t> a(512), b(512);
      for (uint16_t& v : a)
        v = static_cast<uint16_t>(static_cast<int>(rng.Below(wild ? 3001 : 41)) - (wild ? 1500 : 20));
      for (uint16_t& v : b) v = static_cast<uint16_t>(rng.Below(3) == 0 ? 0 : 1 + rng.Below(2));
      const Rows rows{lineWidth, keep, 0, kAlternate};
      MethodParams p = rows.Params(5, f);
      p.thresholds = t.Set();
      p.tableA = a.data();
      p.tableB = b.data();
      Method m(5, p);
      ASSERT_EQ(m.status(), 0);
      std::vector<int16_t> signedA(a.begin(), a.end());
      plain6::History model(f.bits, f.levels, f.classFlag, f.planeCode, lineWidth, keep, kAlternate, t.width, t.height,
                            t.layers[0], signedA, b);
      const size_t bytes = LineBytes(lineWidth, f.classFlag ? 2 : f.bits);
      int line = static_cast<int>(rng.Below(4));
      for (int l = 0; l < 4; ++l, line += rng.Below(4) == 0 ? 2 : 1) {
        SpanOf s;
        s.x = l % 2 == 0 ? 0 : 2 * static_cast<int>(rng.Below(static_cast<uint32_t>(lineWidth / 2 + 1))) + 1;
        s.count = l % 2 == 0 ? lineWidth : 1 + static_cast<int>(rng.Below(static_cast<uint32_t>(lineWidth + 8)));
        s.stride = rng.Below(4) == 0 ? 3 : 1;
        const std::vector<uint16_t> curve = RandomCurve(rng);
        const std::vector<uint8_t> in = RandomInput(rng, s.count, s.stride);
        ASSERT_TRUE(Compare(
            m,
            [&](const uint8_t* input, std::vector<uint8_t>& out) {
              model.Line(input, s.stride, curve, s.count, s.x, line, 0, out);
            },
            in, curve, s, line, bytes, rng.Byte()))
            << "width " << lineWidth << " bits " << f.bits << " levels " << f.levels << " class " << f.classFlag
            << " keep " << keep << " matrix " << t.width << " wild " << wild;
      }
    }
  }
}

TEST(Models, Fill) {
  testsupport::Rng rng(0xF111);
  for (int trial = 0; trial < 200; ++trial) {
    const int bits = 1 + static_cast<int>(rng.Below(8));
    const int lineWidth = 1 + static_cast<int>(rng.Below(70));
    Method m(7, Params(7, bits, 2, lineWidth));
    ASSERT_EQ(m.status(), 0);
    const SpanOf s = RandomSpan(rng, lineWidth);
    const std::vector<uint16_t> curve = RandomCurve(rng);
    const std::vector<uint8_t> in = RandomInput(rng, s.count, s.stride);
    ASSERT_TRUE(Compare(
        m, [&](const uint8_t*, std::vector<uint8_t>& out) { plain6::Fill(bits, lineWidth, s.count, s.x, out); }, in,
        curve, s, 0, LineBytes(lineWidth, bits), rng.Byte()))
        << "trial " << trial << " bits " << bits;
  }
}

}  // namespace
