// render: the printer driver's rendering stage, standing in for it.
//
// Reads a bitmap through dibfetch, converts it band by band through
// tintmatch (opened by file name from the system directory, as the driver
// opens it), and writes what the printer would receive: one grayscale
// picture per ink plane (dark = ink) and a composite preview of the inks on
// white paper, with a one-line summary.
//
//   render [--input FILE.bmp] [--out DIR] [--model N] [--media N]
//          [--inkset N] [--halftone N] [--resolution DPI] [--mono] [--rgb]
//          [--band ROWS]
//
// The run is four steps, each its own function: the arguments, loading (the
// bitmap and the two libraries), the conversion of each band (reading its
// rows, converting them; halftoning will follow the conversion of a band
// here), and writing the pictures.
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
#include "colour/api/outputs.h"
#include "colour/api/tintmatch.h"
#include "platform/module.h"
#include "platform/root.h"
#include "png.h"
#include "raster/dibfetch.h"

namespace {

using ReaderFn = decltype(&Q_GetDIB32);

// --- step 1: the arguments ----------------------------------------------------

struct Options {
  std::string input = QZ_SAMPLE_BMP;
  std::string out = "render-out";
  int model = 70;
  int media = 0;
  int inkSet = 1;
  int halftone = 0;
  int resolution = 360;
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
    else if (a == "--halftone") { if (!value(&o->halftone)) return false; }
    else if (a == "--resolution") { if (!value(&o->resolution) || o->resolution <= 0) return false; }
    else if (a == "--band") { if (!value(&o->band) || o->band <= 0) return false; }
    else if (a == "--mono") o->mono = true;
    else if (a == "--rgb") o->rgb = true;
    else return false;
  }
  return true;
}

// The print mode the options describe, as the driver fills it.
colour::WC4Params PrintMode(const Options& o, int32_t lineWidth) {
  colour::WC4Params p;
  std::memset(&p, 0, sizeof p);
  p.modelNumber = static_cast<int16_t>(o.model);
  p.mediaCode = static_cast<int16_t>(o.media);
  p.inkSetCode = static_cast<int16_t>(o.inkSet);
  p.halftoneMode = static_cast<int16_t>(o.halftone);
  p.monoMode = o.mono ? 1 : 0;
  p.inputResolutionX = p.inputResolutionY = static_cast<int16_t>(o.resolution);
  p.outputResolutionX = p.outputResolutionY = static_cast<int16_t>(o.resolution);
  p.colourAdjust = 1;
  p.gamma = 18;
  p.rgbOutput = o.rgb ? 1 : 0;
  p.lineWidth = static_cast<int16_t>(lineWidth);
  return p;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "render: %s\n", message.c_str());
  return 1;
}

// --- step 2: loading ----------------------------------------------------------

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

// The bitmap, the two libraries and the entry points this command calls.
struct Loaded {
  render::BmpFile bmp;
  Library dib, tint;
  ReaderFn reader = nullptr;
  tintmatch::WC4InitFn init = nullptr;
  tintmatch::WC4InitColorConversionFn initConversion = nullptr;
  tintmatch::WC4BitmapColorConversionFn convert = nullptr;
  tintmatch::WC4CloseFn close = nullptr;
};

// The reader of 32-bit B, G, R, x pixels for the bitmap's depth.
const char* ReaderName(uint16_t bitCount) {
  switch (bitCount) {
    case 1: return "Q_GetDIB1";
    case 4: return "Q_GetDIB4";
    case 8: return "Q_GetDIB8";
    case 16: return "Q_GetDIB16";
    case 24: return "Q_GetDIB24";
    default: return "Q_GetDIB32";
  }
}

bool Load(const Options& opt, Loaded* l, std::string* error) {
  if (!render::ReadBmp(opt.input, &l->bmp, error)) return false;
  l->dib.module = platform::LoadLibraryA("dibfetch.dll");
  if (l->dib.module == nullptr) {
    *error = "cannot load dibfetch.dll from " + platform::SystemDirectory();
    return false;
  }
  l->tint.module = platform::LoadLibraryA("tintmatch.dll");
  if (l->tint.module == nullptr) {
    *error = "cannot load tintmatch.dll from " + platform::SystemDirectory();
    return false;
  }
  l->reader = l->dib.Get<ReaderFn>(ReaderName(l->bmp.bitCount));
  l->init = l->tint.Get<tintmatch::WC4InitFn>("WC4Init");
  l->initConversion = l->tint.Get<tintmatch::WC4InitColorConversionFn>("WC4InitColorConversion");
  l->convert = l->tint.Get<tintmatch::WC4BitmapColorConversionFn>("WC4BitmapColorConversion");
  l->close = l->tint.Get<tintmatch::WC4CloseFn>("WC4Close");
  if (!l->reader || !l->init || !l->initConversion || !l->convert || !l->close) {
    *error = "a library lacks an export this command needs";
    return false;
  }
  return true;
}

// --- step 3: conversion -------------------------------------------------------

// The packed output type this command asks for each output kind: the
// reverse ink orders, as the driver asks them, and B, G, R, x for
// colour-matched RGB.
int32_t OutputTypeFor(int16_t kind) {
  switch (kind) {
    case colour::kOutputBlack: return colour::kPixelK;
    case colour::kOutputRgb: return colour::kPixelBgrx;
    case colour::kOutputSixInks: return colour::kPixelSixInksRev;
    case colour::kOutputSevenInks: return colour::kPixelSevenInksRev;
    default: return colour::kPixelKymc;
  }
}

// The converted picture: every row's output pixels, top row first.
struct Converted {
  int16_t kind = 0;
  const colour::OutputLayout* layout = nullptr;
  std::vector<uint8_t> pixels;
  int bands = 0;
  double seconds = 0;
};

// Reads and converts the rows of one band into the picture.
bool ConvertBand(const Loaded& l, colour::WCContext* context, int32_t top, int32_t rows,
                 std::vector<uint8_t>& row, Converted* c, std::string* error) {
  const size_t w = static_cast<size_t>(l.bmp.width);
  for (int32_t y = top; y < top + rows; ++y) {
    l.reader(l.bmp.Row(y), 0, static_cast<uint32_t>(l.bmp.width), row.data(),
             l.bmp.colourTable.data(), l.bmp.layout16);
    uint8_t* dst = c->pixels.data() + static_cast<size_t>(y) * w * c->layout->bytes;
    const int16_t r = l.convert(colour::kPixelBgrx, c->layout->type, row.data(), dst,
                                static_cast<int16_t>(l.bmp.width), 0, 0, 4, context);
    if (r < 0) {
      *error = "conversion failed: status " + std::to_string(r);
      return false;
    }
  }
  return true;
}

bool Convert(const Options& opt, const Loaded& l, Converted* c, std::string* error) {
  const colour::WC4Params params = PrintMode(opt, l.bmp.width);
  colour::WCContext* context = nullptr;
  const int16_t status = l.init(&context, &params);
  if (status < 0) {
    *error = "WC4Init refused the print mode: status " + std::to_string(status);
    return false;
  }
  c->kind = l.initConversion(context, 0, nullptr);
  if (c->kind < 0) {
    l.close(context);
    *error = "WC4InitColorConversion failed: status " + std::to_string(c->kind);
    return false;
  }
  c->layout = colour::FindOutputLayout(OutputTypeFor(c->kind));
  const size_t w = static_cast<size_t>(l.bmp.width);
  std::vector<uint8_t> row(w * 4);
  c->pixels.assign(w * c->layout->bytes * l.bmp.height, 0);
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (int32_t top = 0; ok && top < l.bmp.height; top += opt.band, ++c->bands) {
    const int32_t rows = std::min<int32_t>(opt.band, l.bmp.height - top);
    ok = ConvertBand(l, context, top, rows, row, c, error);
  }
  c->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  l.close(context);
  return ok;
}

// --- step 4: writing ----------------------------------------------------------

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

// One picture per ink plane and the preview; the number of ink planes.
bool Write(const Options& opt, const Loaded& l, const Converted& c, int* inkPlanes,
           std::string* error) {
  std::filesystem::create_directories(opt.out);
  const size_t pixels = static_cast<size_t>(l.bmp.width) * l.bmp.height;
  const int bytes = c.layout->bytes;
  std::vector<uint8_t> preview(pixels * 3);
  *inkPlanes = 0;
  if (c.kind == colour::kOutputRgb) {
    // Colour-matched RGB: the output is the picture itself (B, G, R, pad).
    for (size_t i = 0; i < pixels; ++i) {
      preview[3 * i] = c.pixels[bytes * i + 2];
      preview[3 * i + 1] = c.pixels[bytes * i + 1];
      preview[3 * i + 2] = c.pixels[bytes * i];
    }
  } else {
    std::vector<double> light(pixels * 3, 1.0);
    for (int b = 0; b < bytes; ++b) {
      const int ink = c.layout->ink[b];
      if (ink < 0) continue;
      const InkLook& look = kInks[ink];
      std::vector<uint8_t> plane(pixels);
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t v = c.pixels[i * bytes + b];
        plane[i] = static_cast<uint8_t>(255 - v);
        for (int ch = 0; ch < 3; ++ch) light[3 * i + ch] *= 1.0 - look.absorb[ch] * v / 255.0;
      }
      const std::string path = opt.out + "/ink-" + look.name + ".png";
      if (!render::WritePng(path, l.bmp.width, l.bmp.height, 1, plane, error)) return false;
      ++*inkPlanes;
    }
    for (size_t i = 0; i < pixels * 3; ++i) {
      preview[i] = static_cast<uint8_t>(std::lround(255.0 * light[i]));
    }
  }
  return render::WritePng(opt.out + "/preview.png", l.bmp.width, l.bmp.height, 3, preview, error);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!Parse(argc, argv, &opt)) {
    std::fprintf(stderr,
                 "usage: render [--input FILE.bmp] [--out DIR] [--model N] [--media N]\n"
                 "              [--inkset N] [--halftone N] [--resolution DPI] [--mono] [--rgb]\n"
                 "              [--band ROWS]\n");
    return 2;
  }
  // The system root with the libraries installed; the build's own root when
  // none is named.
  if (std::getenv("QZ_ROOT") == nullptr) setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);

  std::string error;
  Loaded loaded;
  if (!Load(opt, &loaded, &error)) return Fail(error);
  Converted converted;
  if (!Convert(opt, loaded, &converted, &error)) return Fail(error);
  int inkPlanes = 0;
  if (!Write(opt, loaded, converted, &inkPlanes, &error)) return Fail(error);
  const size_t pixels = static_cast<size_t>(loaded.bmp.width) * loaded.bmp.height;
  std::printf("render: %s, %dx%d = %zu pixels, %d bands of %d rows, output kind %d (type %d), "
              "%d ink plane(s), %.1f ms; pictures in %s\n",
              opt.input.c_str(), loaded.bmp.width, loaded.bmp.height, pixels, converted.bands,
              opt.band, converted.kind, converted.layout->type, inkPlanes,
              converted.seconds * 1000.0, opt.out.c_str());
  return 0;
}
