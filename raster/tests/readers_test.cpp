// The row readers, called through the library's exports: hand-made rows of
// every depth against pixels worked out by hand, then every export against a
// plain model on random rows, with guarded outputs and exact-size inputs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/dibfetch.h"
#include "raster/tests/support.h"

namespace {

using rastertest::Exact;
using rastertest::Guarded;
using rastertest::Rng;

using Reader = void (*)(const uint8_t*, uint32_t, uint32_t, uint8_t*, const void*, const void*);

enum class Out { kBgrx, kRgb, kGray };

struct Family {
  const char* name;
  Out out;
  bool flip;
  std::array<Reader, 6> byDepth;  // 1, 4, 8, 16, 24, 32 bits
};

const std::array<int, 6> kDepths = {1, 4, 8, 16, 24, 32};

// clang-format off
const Family kFamilies[] = {
  {"GetDIBn", Out::kRgb, false, {GetDIB1, GetDIB4, GetDIB8, GetDIB16, GetDIB24, GetDIB32}},
  {"GetDIBnFlip", Out::kRgb, true, {GetDIB1Flip, GetDIB4Flip, GetDIB8Flip, GetDIB16Flip, GetDIB24Flip, GetDIB32Flip}},
  {"GetDIBnMono", Out::kGray, false, {GetDIB1Mono, GetDIB4Mono, GetDIB8Mono, GetDIB16Mono, GetDIB24Mono, GetDIB32Mono}},
  {"GetDIBnMonoFlip", Out::kGray, true, {GetDIB1MonoFlip, GetDIB4MonoFlip, GetDIB8MonoFlip, GetDIB16MonoFlip, GetDIB24MonoFlip, GetDIB32MonoFlip}},
  {"Q_GetDIBn", Out::kBgrx, false, {Q_GetDIB1, Q_GetDIB4, Q_GetDIB8, Q_GetDIB16, Q_GetDIB24, Q_GetDIB32}},
  {"Q_GetDIBnFlip", Out::kBgrx, true, {Q_GetDIB1Flip, Q_GetDIB4Flip, Q_GetDIB8Flip, Q_GetDIB16Flip, Q_GetDIB24Flip, Q_GetDIB32Flip}},
  {"Q_GetDIBnMono", Out::kGray, false, {Q_GetDIB1Mono, Q_GetDIB4Mono, Q_GetDIB8Mono, Q_GetDIB16Mono, Q_GetDIB24Mono, Q_GetDIB32Mono}},
  {"Q_GetDIBnMonoFlip", Out::kGray, true, {Q_GetDIB1MonoFlip, Q_GetDIB4MonoFlip, Q_GetDIB8MonoFlip, Q_GetDIB16MonoFlip, Q_GetDIB24MonoFlip, Q_GetDIB32MonoFlip}},
  {"Q_GetDIBnTresk", Out::kRgb, false, {Q_GetDIB1Tresk, Q_GetDIB4Tresk, Q_GetDIB8Tresk, Q_GetDIB16Tresk, Q_GetDIB24Tresk, Q_GetDIB32Tresk}},
  {"Q_GetDIBnFlipTresk", Out::kRgb, true, {Q_GetDIB1FlipTresk, Q_GetDIB4FlipTresk, Q_GetDIB8FlipTresk, Q_GetDIB16FlipTresk, Q_GetDIB24FlipTresk, Q_GetDIB32FlipTresk}},
};
// clang-format on

int DepthSlot(int depth) {
  for (int i = 0; i < 6; ++i)
    if (kDepths[i] == depth) return i;
  return -1;
}

// An expected pixel: its colour, the 32-bit form's fourth byte, its gray.
struct Px {
  uint8_t r, g, b, x, gray;
};

// The hand-made palette: entry i is kPalette[i]; the gray column is worked
// out by hand from (30 red + 60 green + 10 blue) / 100.
const Px kPalette[16] = {
    {0, 0, 0, 0x10, 0},         {255, 255, 255, 0x11, 255}, {255, 0, 0, 0x12, 76},      {0, 255, 0, 0x13, 153},
    {0, 0, 255, 0x14, 25},      {10, 20, 30, 0x15, 18},     {100, 100, 100, 0x16, 100}, {1, 2, 3, 0x17, 1},
    {200, 100, 50, 0x18, 125},  {144, 144, 144, 0x19, 144}, {160, 160, 160, 0x1A, 160}, {176, 176, 176, 0x1B, 176},
    {192, 192, 192, 0x1C, 192}, {208, 208, 208, 0x1D, 208}, {224, 224, 224, 0x1E, 224}, {240, 240, 240, 0x1F, 240},
};

std::vector<uint8_t> PaletteBytes(size_t entries) {
  std::vector<uint8_t> t;
  for (size_t i = 0; i < entries; ++i) {
    t.push_back(kPalette[i].b);
    t.push_back(kPalette[i].g);
    t.push_back(kPalette[i].r);
    t.push_back(kPalette[i].x);
  }
  return t;
}

std::vector<Px> Entries(std::initializer_list<int> indexes) {
  std::vector<Px> v;
  for (int i : indexes) v.push_back(kPalette[i]);
  return v;
}

// The bytes a family writes for these pixels: mirrored for the Flip forms;
// the mirrored 32-bit form of a 32-bit row has a zero fourth byte.
std::vector<uint8_t> Encode(const std::vector<Px>& px, Out out, bool flip, int depth) {
  std::vector<uint8_t> bytes;
  const size_t n = px.size();
  for (size_t k = 0; k < n; ++k) {
    const Px& p = flip ? px[n - 1 - k] : px[k];
    switch (out) {
      case Out::kBgrx: bytes.insert(bytes.end(), {p.b, p.g, p.r, (flip && depth == 32) ? uint8_t{0} : p.x}); break;
      case Out::kRgb: bytes.insert(bytes.end(), {p.r, p.g, p.b}); break;
      case Out::kGray: bytes.push_back(p.gray); break;
    }
  }
  return bytes;
}

struct HandCase {
  std::string name;
  int depth;
  std::vector<uint8_t> source;
  uint32_t start;
  uint32_t count;
  std::vector<Px> expected;
};

// 5-5-5 layout: masks 0x7C00, 0x03E0, 0x001F; red shifts 7, 12; green 2, 7;
// blue left 3, right 2.
const std::array<uint16_t, 9> k555 = {0x7C00, 0x03E0, 0x001F, 7, 12, 2, 7, 3, 2};
// 5-6-5 layout with the same idea: red 8, 13; green 3, 9; blue 3, 2.
const std::array<uint16_t, 9> k565 = {0xF800, 0x07E0, 0x001F, 8, 13, 3, 9, 3, 2};
// 5-5-5 with every shift 32 more: only the low 5 bits of a shift count.
const std::array<uint16_t, 9> k555Wide = {0x7C00, 0x03E0, 0x001F, 39, 44, 34, 39, 35, 34};

std::vector<uint8_t> LayoutBytes(const std::array<uint16_t, 9>& l) {
  std::vector<uint8_t> b;
  for (uint16_t w : l) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  return b;
}

struct HandSet {
  std::vector<HandCase> cases;
  std::array<uint16_t, 9> layout;
};

std::vector<HandSet> HandSets() {
  const Px white{255, 255, 255, 0, 255}, red{255, 0, 0, 0, 76}, blue{0, 0, 255, 0, 25};
  const Px gray132{132, 132, 132, 0, 132}, c565{132, 130, 132, 0, 130};
  std::vector<HandCase> common = {
      // 0xA5 = 1010 0101.
      {"1bit_whole_byte", 1, {0xA5}, 0, 8, Entries({1, 0, 1, 0, 0, 1, 0, 1})},
      // From bit 3: 0,0,1,0,1 of 0xA5, then 0,0,1,1,1 of 0x3C = 0011 1100.
      {"1bit_start3_count10", 1, {0xA5, 0x3C}, 3, 10, Entries({0, 0, 1, 0, 1, 0, 0, 1, 1, 1})},
      // Whole 0x00 and 0xFF bytes, then 1,0,0,1 of 0x90.
      {"1bit_solid_bytes", 1, {0x00, 0xFF, 0x90}, 0, 20, Entries({0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                                                  1, 1, 1, 1, 1, 1, 1, 0, 0, 1})},
      {"1bit_inside_one_byte", 1, {0x04}, 5, 2, Entries({1, 0})},
      {"1bit_last_bit", 1, {0x01}, 7, 1, Entries({1})},
      // From bit 6 of 0xFF: 1,1; then 0x00 whole; then 1 of 0x80.
      {"1bit_start6_across_bytes", 1, {0xFF, 0x00, 0x80}, 6, 11, Entries({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
      {"1bit_count_low16", 1, {0xA5}, 0, 0x10003, Entries({1, 0, 1})},
      {"4bit_even_start", 4, {0x12, 0x3F, 0x80}, 0, 5, Entries({1, 2, 3, 15, 8})},
      {"4bit_odd_start_low_nibble_first", 4, {0x12, 0x3F, 0x80}, 1, 4, Entries({2, 3, 15, 8})},
      {"4bit_start_parity_only", 4, {0x12}, 3, 1, Entries({2})},
      {"4bit_even_start_high_nibble", 4, {0x12}, 2, 1, Entries({1})},
      {"4bit_repeated_index", 4, {0x55, 0x56}, 0, 4, Entries({5, 5, 5, 6})},
      {"8bit", 8, {5, 6, 8, 0, 15, 15}, 0, 6, Entries({5, 6, 8, 0, 15, 15})},
      {"24bit", 24, {30, 20, 10, 0, 0, 255, 50, 100, 200}, 0, 3, {{10, 20, 30, 0, 18}, red, {200, 100, 50, 0, 125}}},
      {"32bit_fourth_byte",
       32,
       {30, 20, 10, 0x99, 0, 0, 255, 0x77},
       0,
       2,
       {{10, 20, 30, 0x99, 18}, {255, 0, 0, 0x77, 76}}},
      {"count_zero", 8, {5}, 0, 0, {}},
  };
  HandSet s555{common, k555};
  s555.cases.push_back(
      {"16bit_555", 16, {0xFF, 0x7F, 0x10, 0x42, 0x00, 0x7C, 0x1F, 0x00}, 0, 4, {white, gray132, red, blue}});
  HandSet s565{{{"16bit_565", 16, {0x10, 0x84, 0xFF, 0xFF}, 0, 2, {c565, white}}}, k565};
  HandSet sWide{{{"16bit_shift_low5", 16, {0xFF, 0x7F, 0x10, 0x42}, 0, 2, {white, gray132}}}, k555Wide};
  return {s555, s565, sWide};
}

TEST(Readers, HandMadeRowsInEveryFamily) {
  for (const HandSet& set : HandSets()) {
    for (const HandCase& c : set.cases) {
      for (const Family& f : kFamilies) {
        SCOPED_TRACE(c.name + " " + f.name);
        Exact source(c.source);
        const size_t entries = c.depth == 1 ? 2 : 16;
        Exact table(PaletteBytes(entries));
        Exact layout(LayoutBytes(set.layout));
        const std::vector<uint8_t> expected = Encode(c.expected, f.out, f.flip, c.depth);
        Guarded out(expected.size());
        f.byDepth[DepthSlot(c.depth)](source.data(), c.start, c.count, out.data(), table.data(), layout.data());
        EXPECT_EQ(out.Contents(), expected);
        EXPECT_TRUE(out.GuardsIntact());
      }
    }
  }
}

// A 1-bit bitmap with one used colour has a one-entry table: the readers
// must read entry 1 only when a 1 bit occurs (the table here is exactly 4
// bytes, so the address sanitizer sees a read of entry 1). Rows of all-0
// bits with every start, whole 0x00 bytes and partial bytes.
TEST(Readers, OneBitRowsReadOnlyTheEntriesThatOccur) {
  const Exact table(PaletteBytes(1));
  struct Row {
    std::vector<uint8_t> bytes;
    uint32_t start, count;
  };
  const Row rows[] = {{{0x00}, 0, 8}, {{0x00, 0x00, 0x00}, 0, 20}, {{0x00, 0x00}, 3, 10},
                      {{0x0F}, 0, 4}, {{0xF0, 0x00}, 4, 12},       {{0x00}, 7, 1}};
  for (const Row& row : rows) {
    for (const Family& f : kFamilies) {
      SCOPED_TRACE(std::string(f.name) + " start " + std::to_string(row.start));
      Exact source(row.bytes);
      const std::vector<uint8_t> expected = Encode(std::vector<Px>(row.count, kPalette[0]), f.out, f.flip, 1);
      Guarded out(expected.size());
      f.byDepth[0](source.data(), row.start, row.count, out.data(), table.data(), nullptr);
      EXPECT_EQ(out.Contents(), expected);
      EXPECT_TRUE(out.GuardsIntact());
    }
  }
}

TEST(Readers, FourthByteOfThe32BitForm) {
  Exact table(PaletteBytes(16));
  Exact row24({1, 2, 3});
  Guarded a(4);
  Q_GetDIB24(row24.data(), 0, 1, a.data(), nullptr, nullptr);
  EXPECT_EQ(a.Contents(), (std::vector<uint8_t>{1, 2, 3, 0}));
  Exact row32({1, 2, 3, 0xEE});
  Guarded b(4), c(4);
  Q_GetDIB32(row32.data(), 0, 1, b.data(), nullptr, nullptr);
  Q_GetDIB32Flip(row32.data(), 0, 1, c.data(), nullptr, nullptr);
  EXPECT_EQ(b.Contents(), (std::vector<uint8_t>{1, 2, 3, 0xEE}));
  EXPECT_EQ(c.Contents(), (std::vector<uint8_t>{1, 2, 3, 0}));
  Exact row8({8});
  Guarded d(4);
  Q_GetDIB8(row8.data(), 0, 1, d.data(), table.data(), nullptr);
  EXPECT_EQ(d.Contents(), (std::vector<uint8_t>{50, 100, 200, 0x18}));
}

TEST(Readers, GrayOfPrimariesBothWays) {
  // Red, green, blue, white as 24-bit B,G,R source pixels.
  Exact row({0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255});
  Guarded ltr(4), rtl(4);
  GetDIB24Mono(row.data(), 0, 4, ltr.data(), nullptr, nullptr);
  GetDIB24MonoFlip(row.data(), 0, 4, rtl.data(), nullptr, nullptr);
  EXPECT_EQ(ltr.Contents(), (std::vector<uint8_t>{76, 153, 25, 255}));
  EXPECT_EQ(rtl.Contents(), (std::vector<uint8_t>{255, 25, 153, 76}));
}

// The plain model: pixel k of a row is the bit, nibble or bytes at position
// start + k (1 and 4 bits) or k; gray by its formula.
std::vector<Px> Model(int depth, const std::vector<uint8_t>& src, uint32_t start, uint32_t count,
                      const std::vector<uint8_t>& table, const std::array<uint16_t, 9>& l) {
  std::vector<Px> px;
  const uint32_t n = count & 0xFFFF;
  auto entry = [&](uint32_t i) { return Px{table[4 * i + 2], table[4 * i + 1], table[4 * i], table[4 * i + 3], 0}; };
  for (uint32_t k = 0; k < n; ++k) {
    Px p{};
    switch (depth) {
      case 1: {
        const uint32_t bit = (start & 7) + k;
        p = entry((src[bit / 8] >> (7 - bit % 8)) & 1);
        break;
      }
      case 4: {
        const uint32_t nib = (start & 1) + k;
        p = entry(nib % 2 ? src[nib / 2] & 15 : src[nib / 2] >> 4);
        break;
      }
      case 8: p = entry(src[k]); break;
      case 16: {
        const uint32_t v = src[2 * k] | (src[2 * k + 1] << 8);
        auto sh = [](uint32_t x, uint16_t s) { return x >> (s % 32); };
        p.r = static_cast<uint8_t>(sh(v & l[0], l[3]) | sh(v & l[0], l[4]));
        p.g = static_cast<uint8_t>(sh(v & l[1], l[5]) | sh(v & l[1], l[6]));
        p.b = static_cast<uint8_t>((((v % 256) & (l[2] % 256)) << (l[7] % 32)) | sh(v & l[2], l[8]));
        break;
      }
      case 24: p = Px{src[3 * k + 2], src[3 * k + 1], src[3 * k], 0, 0}; break;
      case 32: p = Px{src[4 * k + 2], src[4 * k + 1], src[4 * k], src[4 * k + 3], 0}; break;
    }
    p.gray = static_cast<uint8_t>((30 * p.r + 60 * p.g + 10 * p.b) / 100);
    px.push_back(p);
  }
  return px;
}

TEST(Readers, EveryExportMatchesThePlainModel) {
  Rng rng(0x5EED0160);
  for (int round = 0; round < 400; ++round) {
    const int depth = kDepths[rng.Below(6)];
    uint32_t count = rng.Below(5) == 0 ? rng.Below(3) : rng.Below(90);
    if (rng.Below(8) == 0) count |= (rng.Below(4) + 1) << 16;  // high bits ignored
    const uint32_t n = count & 0xFFFF;
    const uint32_t start = depth == 1 ? rng.Below(8) : depth == 4 ? rng.Below(1000) : rng.Next();
    size_t bytes = 0;
    switch (depth) {
      case 1: bytes = n ? ((start & 7) + n + 7) / 8 : 0; break;
      case 4: bytes = n ? ((start & 1) + n + 1) / 2 : 0; break;
      default: bytes = static_cast<size_t>(n) * depth / 8; break;
    }
    std::vector<uint8_t> src(bytes);
    for (auto& b : src) b = rng.Below(3) == 0 ? (rng.Below(2) ? 0xFF : 0x00) : rng.Byte();
    // Long runs of one index now and then, for the palette gray readers.
    if (rng.Below(3) == 0)
      for (size_t i = 1; i < src.size(); ++i) src[i] = rng.Below(4) ? src[i - 1] : src[i];
    std::vector<uint8_t> table((depth <= 8 ? size_t{1} << depth : 1) * 4);
    for (auto& b : table) b = rng.Byte();
    std::array<uint16_t, 9> layout;
    for (auto& w : layout) w = static_cast<uint16_t>(rng.Next());
    const auto expectedPx = Model(depth, src, start, count, table, layout);
    std::vector<uint8_t> layoutBytes = LayoutBytes(layout);
    for (const Family& f : kFamilies) {
      SCOPED_TRACE(std::string(f.name) + " depth " + std::to_string(depth) + " round " + std::to_string(round));
      Exact s(src), t(table), l(layoutBytes);
      const std::vector<uint8_t> expected = Encode(expectedPx, f.out, f.flip, depth);
      Guarded out(expected.size());
      f.byDepth[DepthSlot(depth)](s.data(), start, count, out.data(), t.data(), l.data());
      ASSERT_EQ(out.Contents(), expected);
      ASSERT_TRUE(out.GuardsIntact());
    }
  }
}

}  // namespace
