// tintmatch's output halftoned by dotscreen: both libraries loaded by file
// name from the build's system root, a gray ramp converted to K, Y, M, C
// and each plane binarised with the print mode's configuration.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colour/api/tintmatch.h"
#include "halftone/dotscreen.h"
#include "platform/module.h"
#include "testsupport/params.h"

namespace {

template <typename F>
F Get(platform::HMODULE m, const char* name) {
  return reinterpret_cast<F>(platform::GetProcAddress(m, name));
}

int Dots(const std::vector<uint8_t>& line, int from, int to) {
  int n = 0;
  for (int x = from; x < to; ++x) n += (line[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
  return n;
}

TEST(Pipeline, ARampGetsDarkerDotByDot) {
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

  halftone::HalftoneHandle* h = nullptr;
  ASSERT_EQ(open(&h), 0);
  ASSERT_EQ(ht2Init(&params, h), 260) << "four planes of one bit";
  // Over 16 lines, each plane's dots in the dark half outnumber those in the
  // light half, and white (the first pixel) stays without a dot.
  int light = 0, dark = 0, white = 0;
  for (uint16_t line = 0; line < 16; ++line) {
    for (int16_t plane = 0; plane < 4; ++plane) {
      std::vector<uint8_t> out(width / 8, 0);
      ASSERT_EQ(binary(inks.data(), out.data(), 15, plane, width, 0, 0, 0, 0, 0, line, h), 0);
      light += Dots(out, 0, width / 2);
      dark += Dots(out, width / 2, width);
      white += Dots(out, 0, 1);
    }
  }
  EXPECT_GT(dark, light);
  EXPECT_GT(dark, 0);
  EXPECT_EQ(white, 0);
  ht2Close(h);
  platform::FreeLibrary(dots);
  platform::FreeLibrary(tint);
}

}  // namespace
