// The band buffers, the preview's ink blending (plain and table-driven)
// and the failure guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "tools/render/failure.h"
#include "tools/render/page.h"

namespace {

TEST(BandBuffers, HoldOneBandWhateverThePictureHeight) {
  // The widest picture the command reads, seven inks halftoned at 4 bits,
  // bands of 32 rows: nothing in the buffers depends on the picture's
  // height, and they hold about five times the band's stored rows.
  render::BandShape s;
  s.width = 32767;
  s.rows = 32;
  s.rowBytes = (32767 * 3 + 3) & ~3u;
  s.inputBytes = 4;
  s.inkBytes = 7;
  s.planes = 7;
  s.dotBits = 4;
  render::BandBuffers b(s);
  const size_t bandPixels = size_t(32767) * 32;
  // Per band pixel: 3 stored, 7 converted, 7 x 4 bits of dots, 3 of preview;
  // then a few rows.
  const size_t bound = bandPixels * (3 + 7 + 4 + 3) + 16 * size_t(32767);
  EXPECT_LE(b.HeldBytes(), bound);
  EXPECT_GE(b.HeldBytes(), bandPixels * 16);
  EXPECT_LT(b.HeldBytes(), size_t(20) << 20);  // 20 MiB for a 2 GB picture
  EXPECT_EQ(b.dots.size(), size_t(7) * 32 * 16384);
  EXPECT_EQ(b.expanded.size(), 0u);
  s.expand = true;
  EXPECT_EQ(render::BandBuffers(s).expanded.size(), size_t(32767) * 3);
}

TEST(InkLayer, BlendsAsTransparentInksOnWhitePaper) {
  // The plain model: each channel keeps 1 - c / 255 x (1 - ink / 255).
  for (const render::InkLook& ink : render::kInks) {
    render::InkLayer layer(ink);
    for (int c = 0; c < 256; ++c) {
      uint8_t cov = static_cast<uint8_t>(c);
      uint8_t px[3] = {255, 255, 255};
      layer.Lay(&cov, 1, px);
      for (int ch = 0; ch < 3; ++ch) {
        const double want = 255.0 * (1.0 - c / 255.0 * (1.0 - ink.rgb[ch] / 255.0));
        EXPECT_NEAR(px[ch], want, 1.0) << ink.name << " c " << c << " ch " << ch;
      }
    }
  }
  // Full cyan then full magenta: the product of the two inks.
  render::InkLayer cyan(render::kInks[0]), magenta(render::kInks[1]);
  uint8_t full = 255;
  uint8_t px[3] = {255, 255, 255};
  cyan.Lay(&full, 1, px);
  magenta.Lay(&full, 1, px);
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(px[ch], render::kInks[0].rgb[ch] * render::kInks[1].rgb[ch] / 255.0, 2.0);
  }
  // No coverage leaves any colour as it is.
  uint8_t none = 0;
  uint8_t some[3] = {7, 100, 254};
  cyan.Lay(&none, 1, some);
  EXPECT_EQ(some[0], 7);
  EXPECT_EQ(some[1], 100);
  EXPECT_EQ(some[2], 254);
}

TEST(DotLayer, GivesThePlainModelsBytes) {
  // The plain model: each code to its coverage, SpreadDots, InkLayer::Lay.
  struct Case {
    int bits;
    int topCode;
  };
  const Case cases[] = {{1, 1}, {2, 3}, {2, 2}, {4, 15}, {4, 9}};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (const Case& c : cases) {
    uint8_t coverage[256];
    for (int code = 0; code < 256; ++code) coverage[code] = uint8_t(std::min(code, c.topCode) * 255 / c.topCode);
    for (const render::InkLook& ink : render::kInks) {
      const render::InkLayer look(ink);
      const render::DotLayer fast(look, coverage, c.bits);
      for (int width : {1, 2, 7, 37, 64}) {
        const size_t line = render::DotLineBytes(width, c.bits);
        std::vector<uint8_t> dots(line);
        for (auto& b : dots) b = uint8_t(next());
        std::vector<uint8_t> cov(width), spread(width), scratch(width + 2);
        for (int x = 0; x < width; ++x) {
          const size_t bit = size_t(x) * c.bits;
          cov[x] = coverage[(dots[bit / 8] >> (8 - c.bits - bit % 8)) & ((1 << c.bits) - 1)];
        }
        render::SpreadDots(cov.data(), width, spread.data());
        std::vector<uint8_t> want(width * 3), got(width * 3);
        for (auto& v : want) v = uint8_t(next());  // laid over a preview already inked
        got = want;
        look.Lay(spread.data(), width, want.data());
        fast.Lay(dots.data(), width, got.data(), scratch.data());
        EXPECT_EQ(got, want) << ink.name << " bits " << c.bits << " top " << c.topCode << " width " << width;
      }
    }
  }
}

std::string Text(std::FILE* f) {
  std::rewind(f);
  char buf[200] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  return std::string(buf, n);
}

TEST(Guarded, TurnsEscapingExceptionsIntoOneLineAndStatusOne) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(render::Guarded([]() -> int { throw std::bad_alloc(); }, err), 1);
  EXPECT_EQ(Text(err), "render: out of memory\n");
  std::fclose(err);
  err = std::tmpfile();
  EXPECT_EQ(render::Guarded([]() -> int { throw std::runtime_error("disk on fire"); }, err), 1);
  EXPECT_EQ(Text(err), "render: disk on fire\n");
  std::fclose(err);
  err = std::tmpfile();
  EXPECT_EQ(render::Guarded([] { return 0; }, err), 0);
  EXPECT_EQ(Text(err), "");
  std::fclose(err);
}

}  // namespace
