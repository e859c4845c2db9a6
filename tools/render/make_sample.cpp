// make_sample OUTPUT.bmp [WIDTH HEIGHT] | --help | --version
// Draws the sample picture the render command ships with: a small outdoor
// scene (sky gradient, sun, hills, water), a row of colour patches
// (primaries, secondaries, skin and foliage tones) and a gray ramp, as a
// 24-bit bottom-up bitmap. Deterministic; the committed sample was made by it.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cli.h"

namespace {

constexpr const char* kUsage = "usage: make_sample OUTPUT.bmp [WIDTH HEIGHT] | --help | --version\n";

constexpr const char* kHelp =
    "make_sample: draws the render command's sample picture, a small outdoor scene\n"
    "(sky, sun, hills, water), a row of twelve colour patches and a 16-step gray\n"
    "strip, as a 24-bit bottom-up bitmap. The same arguments give the same bytes;\n"
    "the shipped data/sample/sample.bmp is its picture at the default size.\n"
    "\n"
    "usage: make_sample OUTPUT.bmp [WIDTH HEIGHT] | --help | --version\n"
    "\n"
    "Arguments:\n"
    "  OUTPUT.bmp   the bitmap file to write (replaced when it exists)\n"
    "  WIDTH        the picture's width in pixels, 2 to 32767 (default 360)\n"
    "  HEIGHT       the picture's height in pixels, 2 to 32767 (default 240)\n"
    "  --help       this text\n"
    "  --version    the package version\n"
    "\n"
    "Example:\n"
    "  make_sample page.bmp 7200 4800 && render --input page.bmp --out page-out\n";

// The committed sample's size; another on the command line draws the same
// scene at that size (the benches' large pages).
int g_width = 360;
int g_height = 240;

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Rgb Scene(int x, int y) {
  const double u = x / double(g_width - 1), v = y / double(g_height - 1);  // v = 0 at top
  // Patch row and gray ramp along the bottom.
  if (v > 0.80) {
    if (v > 0.91) {
      const double g = std::floor(u * 16) / 15 * 255;
      return {g, g, g};
    }
    static const Rgb patches[12] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {0, 255, 255},
                                    {255, 0, 255}, {255, 255, 0},   {224, 172, 140}, {141, 85, 36},
                                    {60, 120, 40}, {120, 170, 220}, {255, 255, 255}, {0, 0, 0}};
    return patches[std::min(11, int(u * 12))];
  }
  const double vs = v / 0.80;
  Rgb sky = Mix({70, 120, 210}, {250, 200, 150}, vs);
  const double sx = u - 0.72, sy = vs - 0.30;
  const double sun = std::sqrt(sx * sx + sy * sy);
  if (sun < 0.09) sky = Mix({255, 250, 210}, sky, sun / 0.09 * sun / 0.09);
  const double hill1 = 0.55 + 0.08 * std::sin(u * 7.0) + 0.04 * std::sin(u * 19.0 + 1.0);
  const double hill2 = 0.68 + 0.05 * std::sin(u * 5.0 + 2.0);
  if (vs > 0.86) {  // water: reflect the sky, darker
    Rgb w = Mix({30, 70, 110}, {90, 140, 170}, 0.5 + 0.5 * std::sin(u * 80.0 + vs * 40.0));
    return w;
  }
  if (vs > hill2) return Mix({50, 110, 40}, {20, 60, 20}, (vs - hill2) / (0.86 - hill2));
  if (vs > hill1) return Mix({110, 140, 90}, {70, 100, 60}, (vs - hill1) / (hill2 - hill1));
  return sky;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A size from 2 to 32767, the most a bitmap the render command reads has.
bool ParseSize(const char* s, int* v) {
  char* end = nullptr;
  const long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || x < 2 || x > 32767) return false;
  *v = static_cast<int>(x);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (common::cli::AnswerHelpOrVersion(argc, argv, "make_sample", kHelp, &code)) return code;
  auto refuse = [](const std::string& why) { return common::cli::UsageError("make_sample", why, kUsage); };
  if (argc != 2 && argc != 4) return refuse(argc < 2 ? "the output file is missing" : "wrong number of arguments");
  if (argv[1][0] == '-') return refuse(std::string("unknown option ") + argv[1]);
  if (argc == 4 && !ParseSize(argv[2], &g_width)) {
    return refuse(std::string("width ") + argv[2] + ": not a whole number from 2 to 32767");
  }
  if (argc == 4 && !ParseSize(argv[3], &g_height)) {
    return refuse(std::string("height ") + argv[3] + ": not a whole number from 2 to 32767");
  }
  const uint32_t rowBytes = (g_width * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * g_height;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  Put32(f, 14 + 40 + imageBytes);
  Put32(f, 0);
  Put32(f, 14 + 40);
  Put32(f, 40);
  Put32(f, g_width);
  Put32(f, g_height);  // positive: bottom-up
  Put16(f, 1);
  Put16(f, 24);
  Put32(f, 0);
  Put32(f, imageBytes);
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  const char* path = argv[1];
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "make_sample: cannot write %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  // The rows one at a time, bottom row first.
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  std::vector<uint8_t> row(rowBytes, 0);
  for (int r = 0; ok && r < g_height; ++r) {
    const int y = g_height - 1 - r;
    for (int x = 0; x < g_width; ++x) {
      Rgb c = Scene(x, y);
      auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
      row[3 * x] = clamp(c.b);
      row[3 * x + 1] = clamp(c.g);
      row[3 * x + 2] = clamp(c.r);
    }
    ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
  }
  int cause = ok ? 0 : errno;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    cause = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "make_sample: cannot write %s: %s\n", path, std::strerror(cause));
    std::remove(path);  // not a whole picture
    return 1;
  }
  return 0;
}
