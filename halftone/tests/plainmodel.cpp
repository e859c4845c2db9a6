#include "halftone/tests/plainmodel.h"

#include <algorithm>

namespace plain {

namespace {

int Sat(long v) { return static_cast<int>(std::clamp<long>(v, -32768, 32767)); }
long FloorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long FloorMod(long a, long b) { return a - FloorDiv(a, b) * b; }

bool Skipped(const halftone_test::Span& s, int i) {
  return i < s.leftSkip || i >= s.count - s.rightSkip;
}

}  // namespace

void SetField(std::vector<uint8_t>& line, int x, int bits, unsigned value) {
  for (int k = 0; k < bits; ++k) {
    const long bit = static_cast<long>(x) * bits + k;
    const unsigned b = (value >> (bits - 1 - k)) & 1u;
    uint8_t& byte = line[static_cast<size_t>(bit / 8)];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (bit % 8));
    byte = static_cast<uint8_t>(b ? (byte | m) : (byte & ~m));
  }
}

Ladder LadderOf(int n) {
  Ladder l;
  l.g = ((256 - n) / 2) / (n - 1);
  const int f = (256 - n) % (2 * (n - 1));
  l.r = f != 0 ? 1 : 0;
  l.values.push_back(0);
  for (int k = 1; k < n; ++k) l.values.push_back(l.values.back() + 2 * l.g + 1 + (k <= f ? 1 : 0));
  return l;
}

void LadderLevel(const Ladder& l, int i, int* level, int* error) {
  const int n = static_cast<int>(l.values.size());
  if (i <= l.g) {
    *level = 0;
    *error = i;
    return;
  }
  for (int k = 1; k < n; ++k) {
    if (l.values[k - 1] + l.g < i && i <= l.values[k] + l.g) {
      *level = k;
      *error = i - l.values[k];
      return;
    }
  }
  *level = 0;
  *error = (i <= 511 - l.g - l.r) ? 0 : i - 512;
}

void DitherLine(const DitherSetup& s, const halftone_test::Span& span, const uint8_t* input,
                int stride, std::vector<uint8_t>& out) {
  const int fieldBits = s.doubled ? 2 : s.bits;
  const int row = span.lineNumber % s.height;
  auto t = [&](int layer, int column) {
    return s.layers[layer][static_cast<size_t>(row * s.width + column % s.width)];
  };
  for (int i = 0; i < span.count; ++i) {
    const int x = span.xOffset + i;
    if (x >= s.lineWidth) continue;
    unsigned field = 0;
    if (!Skipped(span, i)) {
      const int v = input[static_cast<size_t>(i) * stride];
      if (s.doubled) {
        if (span.dotFlag == 0) {
          field = (t(0, 2 * x) < v ? 2u : 0u) | (t(0, 2 * x + 1) < v ? 1u : 0u);
        } else {
          field = t(0, x) < v ? 2u : 0u;
        }
      } else if (s.levels == 2) {
        field = t(0, x) < v ? 1u : 0u;
      } else {
        unsigned below = 0;
        for (size_t k = 0; k < s.layers.size(); ++k) below += t(static_cast<int>(k), x) < v ? 1u : 0u;
        const unsigned mask = s.levels <= 2 ? 1u : s.levels <= 4 ? 3u : s.levels == 5 ? 7u : 15u;
        field = below & mask;
      }
    }
    SetField(out, x, fieldBits, field);
  }
}

Diffusion::Diffusion(DiffusionRules rules, int lineWidth, int keepErrors, const uint16_t pattern[4])
    : rules_(std::move(rules)), width_(lineWidth), keep_(keepErrors), cells_(lineWidth + 4, 0) {
  for (int i = 0; i < 4; ++i) pattern_[i] = pattern[i];
}

void Diffusion::Line(const halftone_test::Span& span, const uint8_t* input, int stride,
                     int linePeriod, std::vector<uint8_t>& out) {
  const int line = span.lineNumber;
  const bool continues = line == last_ + 1 || keep_ == 1 ||
                         (linePeriod != 0 && last_ == linePeriod - 1 && line == 0);
  if (!continues) std::fill(cells_.begin(), cells_.end(), 0);
  last_ = line;
  const int d = pattern_[line & 3] != 0 ? 1 : -1;
  const int start = d > 0 ? span.xOffset
                          : static_cast<int>(static_cast<uint16_t>(span.End() - span.tail)) - span.count;
  std::vector<int> real;
  for (int i = 0; i < span.count; ++i) {
    const int x = start + i;
    if (x < 0 || x >= width_) continue;
    if (Skipped(span, i)) {
      SetField(out, x, rules_.fieldBits, 0);
    } else {
      real.push_back(x);
    }
  }
  if (real.empty()) return;
  if (d < 0) std::reverse(real.begin(), real.end());
  auto cell = [&](int x) -> int16_t& { return cells_[static_cast<size_t>(x + 2)]; };

  const std::vector<int16_t> old = cells_;
  auto oldCell = [&](int x) { return static_cast<int>(old[static_cast<size_t>(x + 2)]); };
  std::vector<long> added(cells_.size(), 0);
  auto add = [&](int x, long v) { added[static_cast<size_t>(x + 2)] += v; };
  const long unit = 1L << rules_.fraction;
  long carry = oldCell(real[0] - d);
  std::vector<long> fractions;
  int a = 0, b = 0, c = 0, dd = 0;
  for (size_t k = 0; k < real.size(); ++k) {
    const int x = real[k];
    const int v = input[static_cast<size_t>(x - start) * stride];
    long s = rules_.tone(v) + oldCell(x) + carry + (k >= 2 ? fractions[k - 2] : 0);
    if (rules_.fraction == 4) s = static_cast<int16_t>(s);  // 16-bit sums
    fractions.push_back(FloorMod(s, unit));
    const int row = static_cast<int>(FloorMod(FloorDiv(s, unit), 512));
    unsigned field;
    int e;
    rules_.quantise(row, span.dotFlag, line, &field, &e);
    a = Sat(static_cast<long>(rules_.wa) * e);
    b = Sat(static_cast<long>(rules_.wb) * e);
    c = Sat(static_cast<long>(rules_.wc) * e) & ~1;
    dd = Sat(static_cast<long>(rules_.wd) * e);
    carry = a;
    SetField(out, x, rules_.fieldBits, field);
    // Below, below and one behind, below and two behind.
    add(x, b);
    add(x - d, c);
    add(x - 2 * d, dd);
  }
  // Two pixels beyond the end carrying the last pixel's error.
  const int xl = real.back();
  add(xl, c);       // C of the pixel at xl + d
  add(xl - d, dd);  // D of the pixel at xl + d
  add(xl, dd);      // D of the pixel at xl + 2d
  // Every cell from two behind the first pixel to the last one is rewritten.
  const int from = std::min(real.front() - 2 * d, xl), to = std::max(real.front() - 2 * d, xl);
  for (int x = from; x <= to; ++x) cell(x) = static_cast<int16_t>(added[static_cast<size_t>(x + 2)]);
  cell(xl + d) = static_cast<int16_t>(rules_.park(a));
}

DiffusionRules FloydSteinberg(int bits, int levels, bool tweaked, bool doubled) {
  DiffusionRules r;
  r.wa = 7;
  r.wb = 5;
  r.wc = 3;
  r.wd = 1;
  r.fraction = 4;
  r.fieldBits = doubled ? 2 : bits;
  r.park = [](int a) { return a; };
  r.tone = [](int v) { return v * 16; };
  if (doubled) {
    r.quantise = [](int i, int dotFlag, int, unsigned* field, int* e) {
      if (dotFlag % 2 == 0) {
        if (i <= 63) *field = 0, *e = i;
        else if (i <= 191) *field = 2, *e = i - 128;
        else if (i <= 318) *field = 3, *e = i - 255;
        else if (i <= 447) *field = 0, *e = 0;
        else *field = 0, *e = i - 512;
      } else {
        if (i <= 127) *field = 0, *e = i;
        else if (i <= 383) *field = 2, *e = i - 255;
        else *field = 0, *e = i - 512;
      }
    };
    return r;
  }
  const Ladder l = LadderOf(levels);
  r.quantise = [l, tweaked, levels](int i, int, int, unsigned* field, int* e) {
    int level;
    LadderLevel(l, i, &level, e);
    if (tweaked && levels >= 4) {
      for (int k : {-20, -10, -5, 0, 5, 10, 20}) {
        if (*e != k) continue;
        if (level == 1) {
          level = 2;
          *e = 2 * k - i + l.r;
        } else if (level == 2) {
          level = 1;
          *e = (i - k) / 2 + k + l.r;
        }
        break;
      }
    }
    *field = static_cast<unsigned>(level);
  };
  return r;
}

}  // namespace plain
