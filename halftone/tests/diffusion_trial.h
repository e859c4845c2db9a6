// One error-diffusion set-up through the library and, beside it, the plain
// model of every plane: each line goes through both and the output lines
// (guard-framed on the library's side) must match bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halftone/engine/diffusion.h"
#include "halftone/engine/noisetable.h"
#include "halftone/engine/records.h"
#include "halftone/tests/kernelforms.h"
#include "halftone/tests/plainmodel.h"
#include "halftone/tests/support.h"

namespace halftone_test {

class DiffusionTrial {
 public:
  // period: the set-up's line period (-1 keeps errors); tone: plane count x
  // 256 levels, or null for the linear tone.
  DiffusionTrial(int method, PlaneFormat f, bool doubled, int width, int planes, int period,
                 const std::vector<uint16_t>* tone = nullptr)
      : method_(method), f_(f), doubled_(doubled), width_(width), planes_(planes), period_(period > 0 ? period : 0) {
    const std::vector<PlaneFormat> fs(static_cast<size_t>(planes), f);
    BinParams3 p = Params3(Params(method, fs, width, nullptr, doubled));
    p.params.separatePlanes = 0;
    p.params.linePeriod = static_cast<int16_t>(period);
    p.params.toneTable = tone != nullptr ? tone->data() : nullptr;
    handle_ = OpenHandle();
    status_ = BinInit3(&p, handle_.get());
    for (int q = 0; q < planes; ++q) {
      const uint16_t* t = tone != nullptr ? tone->data() + 256 * q : nullptr;
      models_.push_back(MakeModel(q, t, period == -1 ? 1 : 0));
    }
  }

  int16_t status() const { return status_; }
  HalftoneHandle* handle() { return handle_.get(); }
  size_t Bytes() const { return LineBytes(width_, doubled_ ? 2 : f_.bitsPerPixel); }

  // One line of every plane; in holds pixels of `planes` bytes each.
  ::testing::AssertionResult Line(const Span& s, const std::vector<uint8_t>& in, uint8_t fill) {
    for (int q = 0; q < planes_; ++q) {
      std::vector<uint8_t> expected(Bytes(), fill);
      models_[static_cast<size_t>(q)](s, in.data() + q, planes_, period_, expected);
      const std::vector<uint8_t> got = Binarise(handle_.get(), in, s, Bytes(), fill, q);
      if (got != expected) {
        return ::testing::AssertionFailure()
               << "method " << method_ << " plane " << q << " bits " << f_.bitsPerPixel << " levels " << f_.levels
               << " doubled " << doubled_ << " line " << s.lineNumber << " x " << s.xOffset << " count " << s.count
               << " skips " << s.leftSkip << "/" << s.rightSkip;
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  using Model = std::function<void(const Span&, const uint8_t*, int, int, std::vector<uint8_t>&)>;

  // The plain model of plane q: the method's rules and tone scale.
  Model MakeModel(int q, const uint16_t* t, int keep) {
    const uint16_t* pattern = halftone::kBinScanPatterns[q % 4];
    const int bits = f_.bitsPerPixel, levels = f_.levels;
    // Tone: the curve scaled to the method's fixed point (16-bit), else
    // the input scaled alike.
    const int shift = method_ == 1 || method_ == 3 ? 4 : (method_ == 9 ? 2 : 0);
    std::function<int(int)> tone = [t, shift](int v) {
      return t != nullptr ? static_cast<uint16_t>(t[v] << shift) : v << (shift + 4);
    };
    if (method_ == 9) {
      auto m = std::make_shared<plain::NoiseDiffusion>(bits, levels, doubled_, width_, keep, pattern,
                                                       qzdata::noise_table, tone);
      return [m](const Span& s, const uint8_t* in, int stride, int period, std::vector<uint8_t>& out) {
        m->Line(s, in, stride, period, out);
      };
    }
    plain::DiffusionRules rules = method_ == 1   ? plain::MultiLevel(bits, levels, doubled_)
                                  : method_ == 3 ? plain::Coded(bits, levels)
                                                 : plain::FloydSteinberg(bits, levels, method_ == 7, doubled_);
    rules.tone = tone;
    auto m = std::make_shared<plain::Diffusion>(rules, width_, keep, pattern);
    return [m](const Span& s, const uint8_t* in, int stride, int period, std::vector<uint8_t>& out) {
      m->Line(s, in, stride, period, out);
    };
  }

  int method_;
  PlaneFormat f_;
  bool doubled_;
  int width_;
  int planes_;
  int period_;
  Handle handle_;
  int16_t status_ = 0;
  std::vector<Model> models_;
};

// Random set-ups (formats, widths, plane counts, periods, tone tables) and
// random lines (offsets, counts, skips, tails, span ends that disagree,
// line numbers in and out of sequence, dot flags) through DiffusionTrial.
inline void RandomDiffusionLines(int method, const std::vector<PlaneFormat>& formats, bool doubling, int rounds,
                                 uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < rounds; ++round) {
    const bool doubled = doubling && round % 5 == 4;
    const PlaneFormat f = formats[static_cast<size_t>(pick(0, static_cast<int>(formats.size()) - 1))];
    const int planes = pick(1, 4);
    const int width = pick(1, 90);
    const int period = round % 3 == 0 ? -1 : pick(0, 1) * pick(1, 8);
    std::vector<uint16_t> tone(static_cast<size_t>(planes) * 256);
    for (auto& t : tone) t = static_cast<uint16_t>(pick(0, 4095));
    DiffusionTrial trial(method, f, doubled, width, planes, period, pick(0, 1) ? &tone : nullptr);
    ASSERT_EQ(trial.status(), 0) << "round " << round;
    int line = pick(0, 5);
    for (int l = 0; l < 8; ++l) {
      line = pick(0, 4) == 0 ? pick(0, 65535) : (line + 1) % (period > 0 ? period : 65536);
      Span s;
      s.xOffset = pick(0, width);
      s.count = pick(0, width + 3);
      s.leftSkip = pick(0, 3) == 0 ? pick(0, 6) : 0;
      s.rightSkip = pick(0, 3) == 0 ? pick(0, 6) : 0;
      s.tail = pick(0, 3);
      if (pick(0, 5) == 0) s.spanEnd = pick(0, width + 8);  // not the usual sum
      s.lineNumber = line;
      s.dotFlag = pick(0, 3);
      std::vector<uint8_t> in(static_cast<size_t>(s.count + 1) * planes);
      for (auto& v : in) v = static_cast<uint8_t>(round % 4 == 1 ? 128 + pick(-3, 3) : pick(0, 255));
      ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255)))) << "round " << round;
    }
  }
}

}  // namespace halftone_test

namespace halftone_test {

// Whole lines of every width from 1 to 200 and of 5,760 pixels (so every
// line end within a vector or byte of fields), each format in turn, four
// planes (every scan pattern, so both directions on consecutive lines),
// errors carried from line to line, kept over a jump in the line numbers
// or cleared by it, at equal and (with `doubling`) doubled resolution.
inline void WideDiffusionLines(int method, const std::vector<PlaneFormat>& formats, bool doubling, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> widths;
  for (int w = 1; w <= 200; ++w) widths.push_back(w);
  for (size_t k = 0; k < formats.size() * (doubling ? 2 : 1); ++k) widths.push_back(5760);
  constexpr int kPlanes = 4;
  for (size_t round = 0; round < widths.size(); ++round) {
    const int width = widths[round];
    const PlaneFormat f = formats[round % formats.size()];
    const bool doubled = doubling && (round / formats.size()) % 2 == 1;
    const int period = round % 3 == 0 ? -1 : 0;  // keep errors, or the continuity rule
    std::vector<uint16_t> tone(static_cast<size_t>(kPlanes) * 256);
    for (auto& t : tone) t = static_cast<uint16_t>(pick(0, 4095));
    DiffusionTrial trial(method, f, doubled, width, kPlanes, period, round % 4 == 1 ? &tone : nullptr);
    ASSERT_EQ(trial.status(), 0) << "width " << width;
    const int lines = width == 5760 ? 5 : 7;
    for (int l = 0; l < lines; ++l) {
      // Lines 0 to 4 follow each other; then a jump.
      Span s = Whole(width, l < 5 ? l : 100 + l);
      s.dotFlag = static_cast<uint16_t>(l % 2);
      std::vector<uint8_t> in(static_cast<size_t>(width) * kPlanes);
      const int kind = (static_cast<int>(round) + l) % 4;
      for (size_t i = 0; i < in.size(); ++i) {
        const int x = static_cast<int>(i / kPlanes);
        in[i] = static_cast<uint8_t>(kind == 0   ? pick(0, 255)
                                     : kind == 1 ? x * 255 / width
                                     : kind == 2 ? 128 + pick(-2, 2)
                                                 : (pick(0, 9) == 0 ? 0 : pick(0, 1) * 255));
      }
      ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255)))) << "width " << width;
    }
  }
}

// One plane of stride 1 (whose rows may fill the parts of their sums known
// ahead in vector chunks), at the levels of the kernels' forms
// KernelLevelsDown gives (AVX-512, AVX2, the C++ forms; where the processor
// or the build lacks one, the widest below it):
// lines at chunk and byte edges, in both directions (the scan pattern of
// plane 0), with odd offsets and skips, errors kept or carried by the
// continuity rule.
inline void OnePlaneDiffusionLines(int method, const std::vector<PlaneFormat>& formats, uint32_t seed) {
  KernelFormsScope forms;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (const libbase::KernelForms level : KernelLevelsDown()) {
    forms.Set(level);
    for (const PlaneFormat& f : formats) {
      for (int width : {1, 7, 8, 9, 31, 33, 255, 256, 257, 513, 5760}) {
        DiffusionTrial trial(method, f, false, width, 1, width % 2 == 0 ? -1 : 0);
        ASSERT_EQ(trial.status(), 0);
        for (int line = 0; line < 6; ++line) {
          Span s = Whole(width, line);
          if (line >= 4 && width > 20) {
            s.xOffset = 13;
            s.count = width - 13;
            s.leftSkip = 3;
            s.rightSkip = 2;
          }
          std::vector<uint8_t> in(static_cast<size_t>(width));
          for (size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<uint8_t>(line % 2 == 0 ? pick(0, 255) : static_cast<int>(i * 255 / in.size()));
          }
          ASSERT_TRUE(trial.Line(s, in, static_cast<uint8_t>(pick(0, 255))))
              << "kernel forms " << libbase::KernelFormsName(level) << " width " << width;
        }
      }
    }
  }
}

}  // namespace halftone_test
