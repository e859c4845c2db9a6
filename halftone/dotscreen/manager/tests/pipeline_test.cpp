// tintmatch's output halftoned by dotscreen: both libraries loaded by file
// name from the build's system root, a gray ramp converted to K, Y, M, C
// and each plane binarised with the print mode's configuration, one print
// mode of each path.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/api/tintmatch.h"
#include "halftone/dotscreen/dotscreen.h"
#include "platform/module.h"
#include "testsupport/params.h"

namespace {

template <typename F>
F Get(platform::HMODULE m, const char* name) {
  return reinterpret_cast<F>(platform::GetProcAddress(m, name));
}

// Sum of the codes of pixels from..to-1 in a line of `bits` bits a pixel.
int Ink(const std::vector<uint8_t>& line, int bits, int from, int to) {
  int n = 0;
  for (int x = from; x < to; ++x) {
    const int bit = x * bits;
    n += (line[static_cast<size_t>(bit / 8)] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
  }
  return n;
}

TEST(Pipeline, ARampGetsDarkerOnEveryPath) {
  setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);
  platform::HMODULE tint = platform::LoadLibraryA("tintmatch.dll");
  platform::HMODULE dots = platform::LoadLibraryA("dotscreen.dll");
  ASSERT_NE(tint, nullptr);
  ASSERT_NE(dots, nullptr);
  auto init = Get<tintmatch::WC4InitFn>(tint, "WC4Init");
  auto initConversion = Get<tintmatch::WC4InitColorConversionFn>(tint, "WC4InitColorConversion");
  auto convert = Get<tintmatch::WC4BitmapColorConversionFn>(tint, "WC4BitmapColorConversion");
  auto close = Get<tintmatch::WC4CloseFn>(tint, "WC4Close");
  auto open = Get<decltype(&HT2Open)>(dots, "HT2Open");
  auto ht2Init = Get<decltype(&HT2Init)>(dots, "HT2Init");
  auto binary = Get<decltype(&HT2Binary)>(dots, "HT2Binary");
  auto ht2Close = Get<decltype(&HT2Close)>(dots, "HT2Close");
  ASSERT_TRUE(init && initConversion && convert && close && open && ht2Init && binary && ht2Close);

  // Model 70 at 360 dpi, plain paper: CMYK packed K, Y, M, C (layout 15).
  const int16_t width = 256;
  colour::WC4Params params = testsupport::PrintModeWC4(70);
  params.inputResolutionX = params.inputResolutionY = 360;
  params.lineWidth = width;
  colour::WCContext* context = nullptr;
  ASSERT_GE(init(&context, &params), 0);
  ASSERT_EQ(initConversion(context, 0, nullptr), 4);
  std::vector<uint8_t> ramp(static_cast<size_t>(width) * 4);
  for (int x = 0; x < width; ++x) {
    const uint8_t v = static_cast<uint8_t>(255 - x);  // white to black
    ramp[static_cast<size_t>(4 * x)] = ramp[static_cast<size_t>(4 * x + 1)] = ramp[static_cast<size_t>(4 * x + 2)] = v;
  }
  std::vector<uint8_t> inks(static_cast<size_t>(width) * 4);
  ASSERT_GE(convert(1, 15, ramp.data(), inks.data(), width, 0, 0, 4, context), 0);
  close(context);

  // One print mode of each path that halftones in the library: ordered
  // dither (mode 0), the large matrices (mode 2), error diffusion (method
  // rows, coated paper: Floyd-Steinberg, 2 bits). Over 16 lines, the dark
  // half of each plane gets more ink than the light half, and white (the
  // first pixel) none.
  struct Path {
    int16_t halftoneMode, media, bits, result;
  };
  for (const Path path : {Path{0, 0, 1, 260}, Path{2, 0, 1, 260}, Path{1, 1, 2, 516}}) {
    colour::WC4Params mode = params;
    mode.halftoneMode = path.halftoneMode;
    mode.mediaCode = path.media;
    halftone::HalftoneHandle* h = nullptr;
    ASSERT_EQ(open(&h), 0);
    ASSERT_EQ(ht2Init(&mode, h), path.result) << "mode " << path.halftoneMode;
    int light = 0, dark = 0, white = 0;
    for (uint16_t line = 0; line < 16; ++line) {
      for (int16_t plane = 0; plane < 4; ++plane) {
        std::vector<uint8_t> out(width * path.bits / 8, 0);
        ASSERT_EQ(binary(inks.data(), out.data(), 15, plane, width, 0, 0, 0, 0, 0, line, h), 0);
        light += Ink(out, path.bits, 0, width / 2);
        dark += Ink(out, path.bits, width / 2, width);
        white += Ink(out, path.bits, 0, 1);
      }
    }
    EXPECT_GT(dark, light) << "mode " << path.halftoneMode;
    EXPECT_EQ(white, 0) << "mode " << path.halftoneMode;
    ht2Close(h);
  }

  // The HS path: the caller halftones with the thresholds it fetches (a dot
  // where the threshold is below the ink).
  auto size = Get<decltype(&HT2GetHSDitherMatrixSize)>(dots, "HT2GetHSDitherMatrixSize");
  auto fetch = Get<decltype(&HT2GetHSDitherMatrix)>(dots, "HT2GetHSDitherMatrix");
  ASSERT_TRUE(size && fetch);
  colour::WC4Params hs = params;
  hs.halftoneMode = 256;
  halftone::HalftoneHandle* h = nullptr;
  ASSERT_EQ(open(&h), 0);
  ASSERT_EQ(ht2Init(&hs, h), 0);
  std::vector<uint8_t> answer(static_cast<size_t>(size(h)));
  ASSERT_GE(answer.size(), 8u);
  fetch(answer.data(), h);
  const int w = answer[2] | (answer[3] << 8), rows = answer[4] | (answer[5] << 8);
  ASSERT_GT(w * rows, 0);
  int light = 0, dark = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = 8 + 2u * static_cast<size_t>(y * w + x % w);
      const int t = answer[at] | (answer[at + 1] << 8);
      const int c = inks[static_cast<size_t>(4 * x + 3)];  // the answer's plane 0 is C, byte 3 of K, Y, M, C
      (x < width / 2 ? light : dark) += t < c;
    }
  }
  EXPECT_GT(dark, light);
  ht2Close(h);
  platform::FreeLibrary(dots);
  platform::FreeLibrary(tint);
}

}  // namespace
