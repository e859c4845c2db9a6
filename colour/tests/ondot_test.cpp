/*
 * Checks the two on-dot black kernels against hand-worked bytes and against plain bit-by-bit
 * models. Lines are packed most significant bit first, and a span runs from pixel a up to, but not
 * including, pixel w - b. OnDotBlackInvert flips the span's bits. OnDotBlackPlanes first clears
 * the whole K line. Then, for each span pixel, it sets K where C, M and Y all read 0, and writes
 * each colour as the negation of its old bit OR K. A seeded random sweep compares both kernels
 * with the models.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colour/kernels/ondot.h"

namespace {

using namespace colour;

// Pixel i lives in byte i / 8 at bit 7 - i % 8, so pixel 0 is the top bit of byte 0.
bool Bit(const std::vector<uint8_t>& p, int i) { return (p[i / 8] >> (7 - i % 8)) & 1; }
void SetBit(std::vector<uint8_t>& p, int i, bool v) {
  uint8_t m = static_cast<uint8_t>(0x80 >> (i % 8));
  p[i / 8] = static_cast<uint8_t>(v ? (p[i / 8] | m) : (p[i / 8] & ~m));
}

// Plain per-pixel models; skips below 0 count as 0.
void InvertModel(std::vector<uint8_t>& p, int w, int a, int b) {
  // The span is [max(a, 0), w - max(b, 0)). With w = 16, a = 3 and b = 10 it covers pixels 3 to 5.
  // An empty or reversed range flips nothing.
  for (int i = a < 0 ? 0 : a; i < w - (b < 0 ? 0 : b); ++i) SetBit(p, i, !Bit(p, i));
}
void PlanesModel(std::vector<uint8_t>& c, std::vector<uint8_t>& m, std::vector<uint8_t>& y, std::vector<uint8_t>& k,
                 int w, int a, int b) {
  // K is zeroed over every byte of the line before the span is walked, so pixels outside the span
  // also end with no K.
  for (int i = 0; i < (w + 7) / 8; ++i) k[i] = 0;
  for (int i = a < 0 ? 0 : a; i < w - (b < 0 ? 0 : b); ++i) {
    bool cv = Bit(c, i), mv = Bit(m, i), yv = Bit(y, i);
    bool kv = !(cv || mv || yv);
    SetBit(k, i, kv);
    SetBit(c, i, !(cv || kv));
    SetBit(m, i, !(mv || kv));
    SetBit(y, i, !(yv || kv));
  }
}

TEST(OnDotBlack, SpanInsideOneByteChangesExactlyItsBits) {
  // a = 3, w - b = 6: bits 3, 4, 5 from the most significant bit.
  std::vector<uint8_t> p = {0x00, 0x00};
  OnDotBlackInvert(p.data(), 16, 3, 10);
  EXPECT_EQ(p[0], 0x1C);
  EXPECT_EQ(p[1], 0x00);
}

TEST(OnDotBlack, WholeByteSpanAndEmptySpans) {
  std::vector<uint8_t> p = {0x0F, 0xF0, 0x55};
  // Span 8..16 is exactly byte 1, so 0xF0 becomes 0x0F and the neighbouring bytes stay as they
  // were.
  OnDotBlackInvert(p.data(), 24, 8, 8);
  EXPECT_EQ(p[0], 0x0F);
  EXPECT_EQ(p[1], 0x0F);
  EXPECT_EQ(p[2], 0x55);
  OnDotBlackInvert(p.data(), 24, 12, 12);  // a + b >= w
  OnDotBlackInvert(p.data(), 24, 30, 0);
  EXPECT_EQ(p[1], 0x0F);
  // A negative width leaves the line alone.
  OnDotBlackInvert(p.data(), -5, 0, 0);
  EXPECT_EQ(p[0], 0x0F);
}

TEST(OnDotBlack, PlanesTruthTableAndKOutsideSpan) {
  // Pixels 0-7 of one byte: every combination of c, m, y (1 = no ink) on
  // pixels 0-7; span 0..7 of width 10, second byte's bits outside the span.
  std::vector<uint8_t> c = {0b00001111, 0x00}, m = {0b00110011, 0x00}, y = {0b01010101, 0x00};
  std::vector<uint8_t> k = {0xAA, 0xAA};
  // With w = 10 and b = 2 the span is 0..8, which is byte 0. Pixels 8 and 9 lie outside it, but
  // their K bits still go to 0.
  OnDotBlackPlanes(c.data(), m.data(), y.data(), k.data(), 10, 0, 2);
  // Pixel 0 (all dots) -> K only. Pixel 1 (c, m dots; y none) -> keeps both.
  EXPECT_EQ(k[0], 0b10000000);
  EXPECT_EQ(k[1], 0x00) << "K line cleared and no K outside the span even with all dots";
  EXPECT_EQ(c[0], 0b01110000);
  EXPECT_EQ(m[0], 0b01001100);
  EXPECT_EQ(y[0], 0b00101010);
  EXPECT_EQ(c[1], 0x00) << "outside the span C keeps its (light) bits";
}

TEST(OnDotBlack, EmptySpanStillClearsK) {
  std::vector<uint8_t> c = {0}, m = {0}, y = {0}, k = {0xFF};
  // Here a = 5 and w - b = 3, so the span is empty. K is still zeroed, and C keeps its value.
  OnDotBlackPlanes(c.data(), m.data(), y.data(), k.data(), 8, 5, 5);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(c[0], 0);
}

TEST(OnDotBlack, MatchesPlainModelOnRandomLines) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    int w = static_cast<int>(rng() % 80);
    // The skips range over -5..84, covering negative skips and spans that reach past w.
    int a = static_cast<int>(rng() % 90) - 5;
    int b = static_cast<int>(rng() % 90) - 5;
    // Bytes past (w + 7) / 8 are compared too, so any write beyond the line breaks the match.
    int bytes = (w + 7) / 8 + 2;  // one guard byte at the end of each line
    auto rnd = [&] {
      std::vector<uint8_t> v(bytes);
      for (auto& x : v) x = static_cast<uint8_t>(rng());
      return v;
    };
    std::vector<uint8_t> c = rnd(), m = rnd(), y = rnd(), k = rnd();
    auto c2 = c, m2 = m, y2 = y, k2 = k, inv = c, inv2 = c;
    OnDotBlackPlanes(c.data(), m.data(), y.data(), k.data(), static_cast<int16_t>(w), static_cast<int16_t>(a),
                     static_cast<int16_t>(b));
    PlanesModel(c2, m2, y2, k2, w, a, b);
    ASSERT_EQ(c, c2) << w << " " << a << " " << b;
    ASSERT_EQ(m, m2);
    ASSERT_EQ(y, y2);
    ASSERT_EQ(k, k2);
    OnDotBlackInvert(inv.data(), static_cast<int16_t>(w), static_cast<int16_t>(a), static_cast<int16_t>(b));
    InvertModel(inv2, w, a, b);
    ASSERT_EQ(inv, inv2);
  }
}

}  // namespace
