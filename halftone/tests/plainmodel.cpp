/*
 * Slow reference models of ordered dither and error diffusion, used to check packed output line by
 * line. DitherLine compares each pixel with threshold layers and needs no state. Diffusion and
 * NoiseDiffusion keep an error row (cells_, position x stored at x + 2) and the last line number
 * across Line calls, so lines must be fed in order. Each Line call runs BeginLine, writes 0 into
 * skipped fields, and quantises the real pixels in scan order. It collects their shares in a
 * separate `added` vector, and EndRun then writes that vector back into cells_. Every output field
 * is written through SetField.
 */
#include "halftone/tests/plainmodel.h"

#include <algorithm>
#include <cstdlib>

namespace plain {

namespace {

// Clamps to the int16_t range, so a share such as 7 * 5000 becomes 32767.
int Sat(long v) { return static_cast<int>(std::clamp<long>(v, -32768, 32767)); }
// Rounds toward minus infinity for positive b: FloorDiv(-5, 16) is -1, so FloorMod(-5, 16) is 11,
// always in 0..b-1.
long FloorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long FloorMod(long a, long b) { return a - FloorDiv(a, b) * b; }

// Two dots: 00 to row 63, 10 (128) to 191, 11 (255) to 318, none and no
// error to 447, then negative sums; one dot: 00 to 127, 10 (255) to 383,
// then negative sums.
void Doubling(int i, int dotFlag, unsigned* field, int* e) {
  // Rows above the positive range are wrapped negative sums: for two dots, row 470 gives field 0
  // and error -42.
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
}

// Index i counts from the span start; with count 10 and rightSkip 2, indices 8 and 9 are skipped.
bool Skipped(const halftone_test::Span& s, int i) { return i < s.leftSkip || i >= s.count - s.rightSkip; }

}  // namespace

// The continuity rule, then the direction of the line (+1 left to right).
int BeginLine(int line, int* last, int keep, int period, const uint16_t* pattern, std::vector<int16_t>& cells) {
  const bool continues = line == *last + 1 || keep == 1 || (period != 0 && *last == period - 1 && line == 0);
  if (!continues) std::fill(cells.begin(), cells.end(), 0);
  *last = line;
  // Only line & 3 selects the pattern entry, so the direction repeats every four lines.
  return pattern[line & 3] != 0 ? 1 : -1;
}

// The end of a run of real pixels (in scan order): two pixels beyond the
// end carry the last pixel's error (c, d its shares); every cell from two
// behind the first pixel to the last one is rewritten from the shares
// distributed into it; the cell beyond the end gets the parked share.
void EndRun(const std::vector<int>& real, int dir, int c, int d, int parked, std::vector<long>& added,
            std::vector<int16_t>& cells) {
  const int xl = real.back();
  added[static_cast<size_t>(xl + 2)] += c + d;    // C of the pixel at xl + dir, D of the one at xl + 2 dir
  added[static_cast<size_t>(xl - dir + 2)] += d;  // D of the pixel at xl + dir
  // Orders the range for either direction: dir -1, first pixel 10, last 3 rewrites positions 3 to
  // 12.
  const int from = std::min(real.front() - 2 * dir, xl), to = std::max(real.front() - 2 * dir, xl);
  for (int x = from; x <= to; ++x)
    cells[static_cast<size_t>(x + 2)] = static_cast<int16_t>(added[static_cast<size_t>(x + 2)]);
  // This cell lies outside the rewritten range, so parked replaces whatever it held.
  cells[static_cast<size_t>(xl + dir + 2)] = static_cast<int16_t>(parked);
}

// Fields are packed from the most significant bit, value's high bit first; with bits 2 and x 3 the
// masks are 0x02 then 0x01 of byte 0. Only the field's own bits change.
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
  // Needs n >= 2. For n 3: g 63, f 1, r 1, values 0, 128, 255; for n 4: g 42, f 0, values 0, 85,
  // 170, 255.
  l.g = ((256 - n) / 2) / (n - 1);
  const int f = (256 - n) % (2 * (n - 1));
  l.r = f != 0 ? 1 : 0;
  l.values.push_back(0);
  for (int k = 1; k < n; ++k) l.values.push_back(l.values.back() + 2 * l.g + 1 + (k <= f ? 1 : 0));
  return l;
}

void LadderLevel(const Ladder& l, int i, int* level, int* error) {
  const int n = static_cast<int>(l.values.size());
  // Each level k takes rows from just above L[k-1] + g up to L[k] + g; with n 4, row 100 gives
  // level 1 and error 15.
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
  // Below full scale but past the top level (a ladder that tops out below
  // 255): the nearest level, the top one.
  if (i <= l.g + 255) {
    *level = n - 1;
    *error = i - l.values[n - 1];
    return;
  }
  *level = 0;
  *error = (i <= 511 - l.g - l.r) ? 0 : i - 512;
}

void DitherLine(const DitherSetup& s, const halftone_test::Span& span, const uint8_t* input, int stride,
                std::vector<uint8_t>& out) {
  // Doubled resolution always uses 2-bit fields, whatever bits says.
  const int fieldBits = s.doubled ? 2 : s.bits;
  // The threshold row comes from the line number and the column wraps at width.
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
          // Two threshold columns per pixel set the two bits of the field, the even column giving
          // the high bit.
          field = (t(0, 2 * x) < v ? 2u : 0u) | (t(0, 2 * x + 1) < v ? 1u : 0u);
        } else {
          field = t(0, x) < v ? 2u : 0u;
        }
      } else if (s.levels == 2) {
        field = t(0, x) < v ? 1u : 0u;
      } else {
        unsigned below = 0;
        if (s.bisect) {
          // Layer 0 is never probed, so the final test on t(lower) decides it. With thresholds 50,
          // 100, 150 and v 120: probe 1 keeps lower 1, probe 2 sets upper 2, giving below 2, the
          // same as counting.
          int lower = 0, upper = static_cast<int>(s.layers.size());
          while (upper - lower > 1) {
            const int probe = (lower + upper) / 2;
            if (t(probe, x) < v) lower = probe;
            else upper = probe;
          }
          below = static_cast<unsigned>(lower + (t(lower, x) < v ? 1 : 0));
        } else {
          for (size_t k = 0; k < s.layers.size(); ++k) below += t(static_cast<int>(k), x) < v ? 1u : 0u;
        }
        // The layer count is cut to the field's low bits: 3 for up to 4 levels, 7 for 5, 15 above.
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

void Diffusion::Line(const halftone_test::Span& span, const uint8_t* input, int stride, int linePeriod,
                     std::vector<uint8_t>& out) {
  const int line = span.lineNumber;
  const int d = BeginLine(line, &last_, keep_, linePeriod, pattern_, cells_);
  // For right-to-left lines the start position is taken from End() - tail, wrapped to 16 bits.
  // Input is read at x - start, so its order follows position, not scan order.
  const int start = d > 0 ? span.xOffset : static_cast<int>(static_cast<uint16_t>(span.End() - span.tail)) - span.count;
  std::vector<int> real;
  for (int i = 0; i < span.count; ++i) {
    const int x = start + i;
    // Positions outside the row take neither a field nor an error.
    if (x < 0 || x >= width_) continue;
    if (Skipped(span, i)) {
      SetField(out, x, rules_.fieldBits, 0);
    } else {
      real.push_back(x);
    }
  }
  if (real.empty()) return;
  // Reversing puts real into scan order, so k counts pixels as processed.
  if (d < 0) std::reverse(real.begin(), real.end());

  // Reads come from this snapshot of the previous row while shares go to `added`, so nothing
  // written for this line is read back before EndRun.
  const std::vector<int16_t> old = cells_;
  auto oldCell = [&](int x) { return static_cast<int>(old[static_cast<size_t>(x + 2)]); };
  std::vector<long> added(cells_.size(), 0);
  auto add = [&](int x, long v) { added[static_cast<size_t>(x + 2)] += v; };
  const long unit = 1L << rules_.fraction;
  // The carry starts from the cell just behind the first pixel, where an earlier EndRun may have
  // parked a share.
  long carry = oldCell(real[0] - d);
  std::vector<long> fractions;
  int a = 0, b = 0, c = 0, dd = 0;
  for (size_t k = 0; k < real.size(); ++k) {
    const int x = real[k];
    const int v = input[static_cast<size_t>(x - start) * stride];
    // Low fraction bits of each sum are kept and added back two pixels later.
    long s = rules_.tone(v) + oldCell(x) + carry + (k >= 2 ? fractions[k - 2] : 0);
    if (rules_.fraction == 4) s = static_cast<int16_t>(s);  // 16-bit sums
    fractions.push_back(FloorMod(s, unit));
    // The row is the integer part modulo 512: s -80 with unit 16 gives FloorDiv -5, row 507,
    // fraction 0.
    const int row = static_cast<int>(FloorMod(FloorDiv(s, unit), 512));
    unsigned field;
    int e;
    rules_.quantise(row, span.dotFlag, line, &field, &e);
    // A goes straight to the next pixel as carry; C has its low bit cleared.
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
  EndRun(real, d, c, dd, rules_.park(a), added, cells_);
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
  // Scaling by 16, which is 1 << fraction, makes the row equal to the input value before errors.
  r.tone = [](int v) { return v * 16; };
  if (doubled) {
    r.quantise = [](int i, int dotFlag, int, unsigned* field, int* e) { Doubling(i, dotFlag, field, e); };
    return r;
  }
  const Ladder l = LadderOf(levels);
  r.quantise = [l, tweaked, levels](int i, int, int, unsigned* field, int* e) {
    int level;
    LadderLevel(l, i, &level, e);
    // When the error equals one listed value at level 1 or 2, the pixel swaps to the other level
    // with a recomputed error: with n 4, row 90 (level 1, error 5) becomes level 2, error -80.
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

DiffusionRules MultiLevel(int bits, int levels, bool doubled) {
  DiffusionRules r;
  r.wa = 129;
  r.wb = 70;
  r.wc = 37;
  r.wd = 20;
  r.fraction = 8;
  r.fieldBits = doubled ? 2 : bits;
  r.tone = [](int v) { return v * 256; };
  if (doubled) {
    r.quantise = [](int i, int dotFlag, int, unsigned* field, int* e) { Doubling(i, dotFlag, field, e); };
    // Integer division truncates toward zero: a 300 parks 79.
    r.park = [](int a) { return 79 * (a / 177); };
    return r;
  }
  const Ladder l = LadderOf(levels);
  r.quantise = [l](int i, int, int, unsigned* field, int* e) {
    int level;
    LadderLevel(l, i, &level, e);
    *field = static_cast<unsigned>(level);
  };
  r.park = [](int a) { return 127 * (a / 129); };
  return r;
}

DiffusionRules Coded(int bits, int levels) {
  // Takes weights, tone and park from the 3-level multi-level rules and replaces only the
  // quantiser.
  DiffusionRules r = MultiLevel(bits, 3, false);
  struct Rows {
    int first, last, level, value;  // value -1: no error
  };
  std::vector<Rows> rows;
  std::vector<unsigned> words;
  if (levels == 4) {
    rows = {{0, 42, 0, 0},      {43, 127, 1, 85},  {128, 212, 2, 170},
            {213, 297, 3, 255}, {298, 469, 0, -1}, {470, 511, 0, 512}};
    words = {0x0000, 0x9741, 0x5252, 0xA863};
  } else if (levels == 5) {
    rows = {{0, 32, 0, 0},      {33, 96, 1, 64},   {97, 159, 2, 128}, {160, 223, 3, 191},
            {224, 287, 4, 255}, {288, 479, 0, -1}, {480, 511, 0, 512}};
    words = {0x0000, 0xB951, 0x6262, 0xCA73, 0x8484};
  } else {
    rows = {{0, 63, 0, 0}, {64, 191, 1, 128}, {192, 318, 2, 255}, {319, 447, 0, -1}, {448, 511, 0, 512}};
    words = {0x0000, 0x6531, 0x4242};
  }
  const unsigned mask = (1u << bits) - 1u;
  // The first row containing i wins; value -1 gives error 0. The field is nibble (line mod 4) of
  // the level's word, masked to the field width.
  r.quantise = [rows, words, mask](int i, int, int line, unsigned* field, int* e) {
    for (const Rows& row : rows) {
      if (i < row.first || i > row.last) continue;
      *e = row.value < 0 ? 0 : i - row.value;
      *field = ((words[static_cast<size_t>(row.level)] >> (4 * (line % 4))) & 15u) & mask;
      return;
    }
  };
  return r;
}

std::vector<int> Boundaries(int n) {
  std::vector<int> b;
  // For n 3 this gives -63, 0, 64, 128, 191, 255, 319: odd entries are the output values, even
  // ones the midpoints between them.
  for (int i = 0; i <= 2 * n; ++i) b.push_back(((i - 1) * 255 + (n - 1)) / (2 * n - 2));
  return b;
}

// For bits 2, h 0x03 scores 2125 + 4250, giving 63; other field widths give 0.
int HistoryMean(unsigned h, int bits) {
  int w = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (((h >> bit) & 1u) == 0) continue;
    if (bits == 1) w += 3187;
    if (bits == 2) w += bit % 2 == 0 ? 2125 : 4250;
    if (bits == 4) w += 850 << (bit % 4);
  }
  return w / 100;
}

bool Regular(unsigned h, int bits) {
  if (h == 0) return true;
  // At 2 and 4 bits a history is regular when its fields repeat and neighbouring fields differ by
  // at most one; other widths are never regular.
  if (bits == 1) return h == 0x55 || h == 0xAA || h == 0xFF;
  if (bits == 2) {
    const int f0 = (h >> 6) & 3, f1 = (h >> 4) & 3, f2 = (h >> 2) & 3, f3 = h & 3;
    return f0 == f2 && f1 == f3 && std::abs(f0 - f1) <= 1;
  }
  if (bits == 4) {
    const int hi = static_cast<int>(h >> 4), lo = static_cast<int>(h & 15);
    return hi >= 2 && lo >= 2 && std::abs(hi - lo) <= 1;
  }
  return false;
}

NoiseDiffusion::NoiseDiffusion(int bits, int levels, bool doubled, int lineWidth, int keepErrors,
                               const uint16_t pattern[4], const uint16_t* noise, std::function<int(int)> tone)
    : bits_(bits), levels_(levels), doubled_(doubled), width_(lineWidth), keep_(keepErrors), noise_(noise),
      tone_(std::move(tone)), b_(Boundaries(levels)), cells_(lineWidth + 4, 0) {
  for (int i = 0; i < 4; ++i) pattern_[i] = pattern[i];
}

// Each level spans from the midpoint below its value to the midpoint above it: for 3 levels, d 150
// falls in [128, 191) and gives level 1.
int NoiseDiffusion::Level(int d, int dotFlag) const {
  if (doubled_) {
    if (dotFlag == 0) return d <= 63 ? 0 : (d <= 191 ? 2 : 3);
    return d <= 127 ? 0 : 2;
  }
  const int n = levels_;
  if (d < b_[0]) return 0;
  if (d >= b_[2 * n - 1]) return n - 1;
  for (int j = 0; j < 2 * n; ++j) {
    if (b_[j] <= d && d < b_[j + 1]) return j / 2;
  }
  return 0;
}

int NoiseDiffusion::ValueOf(int level, int dotFlag) const {
  // Doubled values are 0, 128 or 255; one dot gives 255 at any nonzero level.
  if (doubled_) return level == 0 ? 0 : (level == 3 || dotFlag != 0 ? 255 : 128);
  return b_[2 * level + 1];
}

void NoiseDiffusion::Line(const halftone_test::Span& span, const uint8_t* input, int stride, int linePeriod,
                          std::vector<uint8_t>& out) {
  const int line = span.lineNumber;
  const int d = BeginLine(line, &last_, keep_, linePeriod, pattern_, cells_);
  const int fb = doubled_ ? 2 : bits_;
  std::vector<int> real;
  for (int i = 0; i < span.count; ++i) {
    const int x = span.xOffset + i;
    // Positions are xOffset + i in both directions, and input is read in the same order.
    if (x >= width_) continue;
    if (Skipped(span, i)) {
      SetField(out, x, fb, 0);
    } else {
      real.push_back(x);
    }
  }
  if (real.empty()) return;
  // History: the bits next to the span already in the output.
  unsigned h = 0;
  if (d > 0) {
    const long bit = static_cast<long>(real.front()) * fb;
    if (bit % 8 != 0) h = out[static_cast<size_t>(bit / 8)] >> (8 - bit % 8);
  } else {
    const long bit = static_cast<long>(real.back() + 1) * fb;
    if (bit % 8 != 0) h = (static_cast<unsigned>(out[static_cast<size_t>(bit / 8)]) << (bit % 8)) & 0xFFu;
    std::reverse(real.begin(), real.end());
  }
  // For other level counts both factors are 0, so neither noise nor offset moves the level.
  const int a = levels_ == 2 ? 40 : levels_ == 4 ? 60 : levels_ == 5 ? 38 : 0;
  const int a2 = levels_ == 2 ? 128 : levels_ == 4 ? 45 : 0;
  auto offset = [&](unsigned hist) {
    const int s = HistoryMean(hist, bits_);
    int k = levels_ - 1;
    for (int j = 0; j <= levels_ - 2; ++j) {
      // Finds the pair of output values around the history's mean and returns its distance from
      // their midpoint scaled by a2: for 2 levels, mean 200 gives (200 - 128) * 128 / 255 = 36.
      if (b_[2 * j + 1] <= s && s < b_[2 * j + 3]) {
        k = j;
        break;
      }
    }
    if (k == levels_ - 1) k = levels_ - 2;
    return ((s - b_[2 * k + 2]) * a2) / 255;
  };
  // The noise column advances only when noise is applied.
  int column = real.front();
  const std::vector<int16_t> old = cells_;
  auto oldCell = [&](int x) { return static_cast<long>(old[static_cast<size_t>(x + 2)]); };
  std::vector<long> added(cells_.size(), 0);
  auto add = [&](int x, long v) { added[static_cast<size_t>(x + 2)] += v; };
  long carry = oldCell(real[0] - d);
  std::vector<long> fractions;
  int sa = 0, sb = 0, sc = 0, sd = 0;
  for (size_t k = 0; k < real.size(); ++k) {
    const int x = real[k];
    const int v = input[static_cast<size_t>(x - span.xOffset) * stride];
    const long s = tone_(v) + oldCell(x) + carry + (k >= 2 ? fractions[k - 2] : 0);
    fractions.push_back(s & 63);  // on the two's-complement value
    // For negative sums the two parts differ from floor rounding: s -70 keeps fraction 58 and
    // gives i -1.
    const long i = s / 64;        // truncating towards zero
    long e = offset(h);
    // Noise applies where the history's mark is 0: regular histories, and
    // any history of mean 0 (every history at 3 bits, whose weights are 0).
    if (Regular(h, bits_) || HistoryMean(h, bits_) == 0) {
      // The column wraps into 0..39 even when negative.
      const long n = noise_[(line % 40) * 40 + ((column % 40) + 40) % 40];
      e += ((n - 128) * a) / 255;
      column += d;
    }
    // A zero input always quantises to level 0.
    const long q = v == 0 ? 0 : std::clamp<long>(i - e, -384, 639);
    const int level = Level(static_cast<int>(q), span.dotFlag);
    const long err = std::clamp<long>(i - ValueOf(level, span.dotFlag), -256, 255);
    sa = Sat(33 * err);
    sb = Sat(17 * err);
    sc = Sat(9 * err) & ~1;
    sd = Sat(5 * err);
    carry = sa;
    SetField(out, x, fb, static_cast<unsigned>(level));
    // The new level enters the history on the side facing the next pixel, keeping only 8 bits.
    h = d > 0 ? ((h << fb) | static_cast<unsigned>(level)) & 0xFFu
              : (h >> fb) | ((static_cast<unsigned>(level) << (8 - fb)) & 0xFFu);
    add(x, sb);
    add(x - d, sc);
    add(x - 2 * d, sd);
  }
  // Unlike Diffusion, the parked share is fixed rather than taken from rules.
  EndRun(real, d, sc, sd, 127 * (sa / 129), added, cells_);
}

}  // namespace plain
