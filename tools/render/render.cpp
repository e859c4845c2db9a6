// render: the printer driver's rendering stage, standing in for it.
//
// Reads a bitmap through dibfetch, converts it band by band through
// tintmatch (opened by file name from the system directory, as the driver
// opens it), and writes what the printer would receive: one grayscale
// picture per ink plane (dark = ink) and a composite preview of the inks on
// white paper, with a one-line summary.
//
//   render [--input FILE.bmp] [--out DIR] [--model N] [--media N]
//          [--inkset N] [--mono] [--rgb] [--band ROWS]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmpfile.h"
#include "colour/api/tintmatch.h"
#include "platform/module.h"
#include "platform/root.h"
#include "png.h"

namespace {

using ReaderFn = void (*)(const uint8_t* src, uint32_t start, uint32_t count, uint8_t* dst,
                          const void* colourTable, const void* layout16);

struct Options {
  std::string input = QZ_SAMPLE_BMP;
  std::string out = "render-out";
  int model = 70;
  int media = 0;
  int inkSet = 1;
  bool mono = false;
  bool rgb = false;
  int band = 32;
};

bool ParseInt(const char* s, int* v) {
  char* end = nullptr;
  long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || x < -32768 || x > 32767) return false;
  *v = static_cast<int>(x);
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](int* v) { return i + 1 < argc && ParseInt(argv[++i], v); };
    if (a == "--input" && i + 1 < argc) o->input = argv[++i];
    else if (a == "--out" && i + 1 < argc) o->out = argv[++i];
    else if (a == "--model") { if (!value(&o->model)) return false; }
    else if (a == "--media") { if (!value(&o->media)) return false; }
    else if (a == "--inkset") { if (!value(&o->inkSet)) return false; }
    else if (a == "--band") { if (!value(&o->band) || o->band <= 0) return false; }
    else if (a == "--mono") o->mono = true;
    else if (a == "--rgb") o->rgb = true;
    else return false;
  }
  return true;
}

// One loaded deliverable and its exports.
struct Library {
  platform::HMODULE module = nullptr;
  ~Library() {
    if (module != nullptr) platform::FreeLibrary(module);
  }
  template <class Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
  }
};

// How each ink looks on paper: the share of red, green and blue light it
// takes away at full strength. C, M, Y, K, then the extra inks (a light cyan,
// a light magenta and a gray in this preview).
struct InkLook {
  const char* name;
  double absorb[3];
};
const InkLook kInks[7] = {
    {"cyan", {0.95, 0.25, 0.05}},         {"magenta", {0.10, 0.90, 0.25}},
    {"yellow", {0.02, 0.10, 0.90}},       {"black", {0.95, 0.95, 0.95}},
    {"extra1", {0.45, 0.12, 0.03}},       {"extra2", {0.05, 0.45, 0.12}},
    {"extra3", {0.40, 0.40, 0.40}},
};

// Output pixel type and the ink order of its bytes (indexes into kInks).
struct OutputLayout {
  int32_t type;
  int bytes;
  int ink[7];
};
OutputLayout LayoutFor(int kind) {
  switch (kind) {
    case 1: return {11, 1, {3}};
    case 3: return {1, 4, {}};
    case 6: return {18, 6, {3, 2, 1, 0, 5, 4}};
    case 7: return {21, 7, {3, 2, 1, 0, 6, 5, 4}};
    default: return {15, 4, {3, 2, 1, 0}};
  }
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "render: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, &opt)) {
    std::fprintf(stderr,
                 "usage: render [--input FILE.bmp] [--out DIR] [--model N] [--media N]\n"
                 "              [--inkset N] [--mono] [--rgb] [--band ROWS]\n");
    return 2;
  }
  // The system root with the libraries installed; the build's own root when
  // none is named.
  if (std::getenv("QZ_ROOT") == nullptr) setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);

  render::BmpFile bmp;
  std::string error;
  if (!render::ReadBmp(opt.input, &bmp, &error)) return Fail(error);

  Library dib, tint;
  dib.module = platform::LoadLibraryA("dibfetch.dll");
  if (dib.module == nullptr) return Fail("cannot load dibfetch.dll from " + platform::SystemDirectory());
  tint.module = platform::LoadLibraryA("tintmatch.dll");
  if (tint.module == nullptr) return Fail("cannot load tintmatch.dll from " + platform::SystemDirectory());
  const char* readerName = nullptr;
  switch (bmp.bitCount) {
    case 1: readerName = "Q_GetDIB1"; break;
    case 4: readerName = "Q_GetDIB4"; break;
    case 8: readerName = "Q_GetDIB8"; break;
    case 16: readerName = "Q_GetDIB16"; break;
    case 24: readerName = "Q_GetDIB24"; break;
    default: readerName = "Q_GetDIB32"; break;
  }
  auto reader = dib.Get<ReaderFn>(readerName);
  auto init = tint.Get<tintmatch::WC4InitFn>("WC4Init");
  auto initConversion = tint.Get<tintmatch::WC4InitColorConversionFn>("WC4InitColorConversion");
  auto convert = tint.Get<tintmatch::WC4BitmapColorConversionFn>("WC4BitmapColorConversion");
  auto close = tint.Get<tintmatch::WC4CloseFn>("WC4Close");
  if (!reader || !init || !initConversion || !convert || !close) {
    return Fail("a library lacks an export this command needs");
  }

  colour::WC4Params params;
  std::memset(&params, 0, sizeof params);
  params.modelNumber = static_cast<int16_t>(opt.model);
  params.mediaCode = static_cast<int16_t>(opt.media);
  params.inkSetCode = static_cast<int16_t>(opt.inkSet);
  params.monoMode = opt.mono ? 1 : 0;
  params.inputResolutionX = params.inputResolutionY = 360;
  params.outputResolutionX = params.outputResolutionY = 360;
  params.colourAdjust = 1;
  params.gamma = 18;
  params.rgbOutput = opt.rgb ? 1 : 0;
  params.lineWidth = static_cast<int16_t>(bmp.width);
  colour::WCContext* context = nullptr;
  const int16_t status = init(&context, &params);
  if (status < 0) return Fail("WC4Init refused the print mode: status " + std::to_string(status));
  const int16_t kind = initConversion(context, 0, nullptr);
  if (kind < 0) {
    close(context);
    return Fail("WC4InitColorConversion failed: status " + std::to_string(kind));
  }
  const OutputLayout layout = LayoutFor(kind);

  const auto start = std::chrono::steady_clock::now();
  const size_t w = static_cast<size_t>(bmp.width);
  std::vector<uint8_t> source(w * 4);
  std::vector<uint8_t> converted(w * layout.bytes * bmp.height);
  int bands = 0;
  for (int32_t top = 0; top < bmp.height; top += opt.band, ++bands) {
    const int32_t rows = std::min<int32_t>(opt.band, bmp.height - top);
    for (int32_t y = top; y < top + rows; ++y) {
      reader(bmp.Row(y), 0, static_cast<uint32_t>(bmp.width), source.data(), bmp.colourTable.data(),
             bmp.layout16);
      uint8_t* dst = converted.data() + static_cast<size_t>(y) * w * layout.bytes;
      const int16_t r = convert(1, layout.type, source.data(), dst, static_cast<int16_t>(bmp.width), 0,
                                0, 4, context);
      if (r < 0) {
        close(context);
        return Fail("conversion failed: status " + std::to_string(r));
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(context);

  std::filesystem::create_directories(opt.out);
  const size_t pixels = w * bmp.height;
  std::vector<uint8_t> preview(pixels * 3);
  std::vector<std::string> written;
  if (kind == 3) {
    // Colour-matched RGB: the output is the picture itself (B, G, R, pad).
    for (size_t i = 0; i < pixels; ++i) {
      preview[3 * i] = converted[4 * i + 2];
      preview[3 * i + 1] = converted[4 * i + 1];
      preview[3 * i + 2] = converted[4 * i];
    }
  } else {
    std::vector<double> light(pixels * 3, 1.0);
    for (int b = 0; b < layout.bytes; ++b) {
      const InkLook& ink = kInks[layout.ink[b]];
      std::vector<uint8_t> plane(pixels);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t v = converted[i * layout.bytes + b];
        plane[i] = static_cast<uint8_t>(255 - v);
        for (int ch = 0; ch < 3; ++ch) light[3 * i + ch] *= 1.0 - ink.absorb[ch] * v / 255.0;
      }
      const std::string path = opt.out + "/ink-" + ink.name + ".png";
      if (!render::WritePng(path, bmp.width, bmp.height, 1, plane, &error)) return Fail(error);
      written.push_back(path);
    }
    for (size_t i = 0; i < pixels * 3; ++i) {
      preview[i] = static_cast<uint8_t>(std::lround(255.0 * light[i]));
    }
  }
  const std::string previewPath = opt.out + "/preview.png";
  if (!render::WritePng(previewPath, bmp.width, bmp.height, 3, preview, &error)) return Fail(error);
  std::printf("render: %s, %dx%d = %zu pixels, %d bands of %d rows, output kind %d, %d ink "
              "plane(s), %.1f ms; pictures in %s\n",
              opt.input.c_str(), bmp.width, bmp.height, pixels, bands, opt.band, kind,
              kind == 3 ? 0 : layout.bytes, seconds * 1000.0, opt.out.c_str());
  return 0;
}
