// render: the printer driver's rendering stage, standing in for it.
//
// Reads a bitmap band by band through dibfetch, converts each band through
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
// output folder, the bitmap and the libraries), the page (band by band:
// reading the band's rows, converting them, writing the band's rows of
// every picture), and the summary. Every buffer covers one band; the
// pictures are written row by row, so memory does not grow with the height.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "bmpfile.h"
#include "colour/api/outputs.h"
#include "colour/context/codes.h"
#include "failure.h"
#include "libraries.h"
#include "page.h"
#include "common/png.h"

namespace render {
namespace {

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
  bool inks = true;  // the 8-bit ink planes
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
    else if (a == "--inks") o->inks = true;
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

// --- step 2: loading ----------------------------------------------------------

// The output folder: made when missing; refused when it names a file or
// cannot be made.
bool PrepareOut(const std::string& out, std::string* error) {
  std::error_code ec;
  const auto st = std::filesystem::status(out, ec);
  if (std::filesystem::exists(st)) {
    if (std::filesystem::is_directory(st)) return true;
    *error = "--out " + out + " is not a folder";
    return false;
  }
  std::filesystem::create_directories(out, ec);
  if (ec) {
    *error = "cannot make the folder " + out + ": " + ec.message();
    return false;
  }
  return true;
}

using ReaderFn = void(QZ_API*)(const uint8_t* source, uint32_t start, uint32_t count,
                               uint8_t* destination, const void* colourTable, const void* layout16);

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

// The bitmap, the libraries and what the page is converted to.
struct Loaded {
  BmpReader bmp;
  Library dib;
  ColourStage colour;
  ReaderFn reader = nullptr;
  int16_t kind = 0;
  const colour::OutputLayout* layout = nullptr;
  int32_t inputType = 0;  // B, G, R, x; gray for a black-only context
};

bool Load(const Options& opt, Loaded* l, std::string* error) {
  if (!PrepareOut(opt.out, error)) return false;
  if (!l->bmp.Open(opt.input, error)) return false;
  const BmpInfo& info = l->bmp.info();
  if (!l->dib.Load("dibfetch.dll", error)) return false;
  if (!l->colour.Open("tintmatch.dll", PrintMode(opt, info.width), &l->kind, error)) return false;
  l->layout = colour::FindOutputLayout(OutputTypeFor(l->kind));
  if (l->layout == nullptr) {
    *error = "no output type for output kind " + std::to_string(l->kind);
    return false;
  }
  // A black-only context converts gray input: its rows go through the gray
  // readers.
  const bool gray = l->kind == colour::kOutputBlack;
  l->inputType = gray ? ColourStage::kGrayInput : colour::kPixelBgrx;
  const std::string reader =
      "Q_GetDIB" + std::to_string(info.ReaderBits()) + (gray ? "Mono" : "");
  return l->dib.Get(reader.c_str(), &l->reader, error);
}

// --- step 3: the page ---------------------------------------------------------

// One picture per ink plane of the output, and the preview.
struct Pictures {
  struct Plane {
    Plane(int b, const InkLook& ink) : byte(b), look(ink) {}
    int byte;  // the ink's byte in a converted pixel
    InkLayer look;
    common::PngWriter png;
  };
  std::vector<std::unique_ptr<Plane>> planes;
  common::PngWriter preview;
};

bool OpenPictures(const Options& opt, const Loaded& l, Pictures* p, std::string* error) {
  const BmpInfo& info = l.bmp.info();
  if (l.kind != colour::kOutputRgb) {
    p->planes.reserve(l.layout->bytes);
    for (int b = 0; b < l.layout->bytes; ++b) {
      const int ink = l.layout->ink[b];
      if (ink < 0) continue;
      Pictures::Plane& plane = *p->planes.emplace_back(std::make_unique<Pictures::Plane>(b, kInks[ink]));
      const std::string path = opt.out + "/ink-" + kInks[ink].name + ".png";
      if (!plane.png.Open(path, info.width, info.height, common::PngWriter::kGray8, error)) return false;
    }
  }
  return p->preview.Open(opt.out + "/preview.png", info.width, info.height, common::PngWriter::kRgb8, error);
}

struct PageResult {
  int bands = 0;
  double seconds = 0;  // reading and converting, without the writing of pictures
};

// Reads and converts one band into buf.inks.
bool ConvertBand(Loaded& l, int32_t top, int32_t rows, BandBuffers& buf,
                 std::string* error) {
  const BmpInfo& info = l.bmp.info();
  if (!l.bmp.ReadRows(top, rows, buf.raw.data(), error)) return false;
  const size_t inkRow = static_cast<size_t>(info.width) * l.layout->bytes;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* stored = buf.raw.data() + static_cast<size_t>(r) * info.rowBytes;
    if (info.expandMasks) {
      ExpandBitFields(stored, info.width, info.bitCount, info.masks, buf.expanded.data());
      stored = buf.expanded.data();
    }
    l.reader(stored, 0, static_cast<uint32_t>(info.width), buf.pixels.data(),
             info.colourTable.data(), info.layout16);
    const int16_t status = l.colour.Convert(l.inputType, l.layout->type, buf.pixels.data(),
                                            buf.inks.data() + r * inkRow,
                                            static_cast<int16_t>(info.width));
    if (status < 0) {
      *error = "conversion of row " + std::to_string(top + r) + " failed: status " + std::to_string(status);
      return false;
    }
  }
  return true;
}

// Writes the band's rows of every picture.
bool WriteBand(const Loaded& l, int32_t rows, BandBuffers& buf, Pictures* p, std::string* error) {
  const size_t w = static_cast<size_t>(l.bmp.info().width);
  const int bytes = l.layout->bytes;
  uint8_t* preview = buf.preview.data();
  if (l.kind == colour::kOutputRgb) {
    // Colour-matched RGB: the output is the picture itself (B, G, R, pad).
    for (size_t i = 0; i < w * rows; ++i) {
      preview[3 * i] = buf.inks[bytes * i + 2];
      preview[3 * i + 1] = buf.inks[bytes * i + 1];
      preview[3 * i + 2] = buf.inks[bytes * i];
    }
  } else {
    std::memset(preview, 255, w * rows * 3);
    for (auto& planePtr : p->planes) {
      Pictures::Plane& plane = *planePtr;
      for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* inks = buf.inks.data() + r * w * bytes + plane.byte;
        for (size_t x = 0; x < w; ++x) {
          buf.coverage[x] = inks[x * bytes];
          buf.picture[x] = static_cast<uint8_t>(255 - buf.coverage[x]);
        }
        if (!plane.png.WriteRow(buf.picture.data(), error)) return false;
        plane.look.Lay(buf.coverage.data(), static_cast<int32_t>(w), preview + r * w * 3);
      }
    }
  }
  for (int32_t r = 0; r < rows; ++r) {
    if (!p->preview.WriteRow(preview + r * w * 3, error)) return false;
  }
  return true;
}

BandShape ShapeOf(const Options& opt, const Loaded& l) {
  const BmpInfo& info = l.bmp.info();
  BandShape s;
  s.width = info.width;
  s.rows = std::min(opt.band, info.height);
  s.rowBytes = info.rowBytes;
  s.expand = info.expandMasks;
  s.inputBytes = l.inputType == ColourStage::kGrayInput ? 1 : 4;
  s.inkBytes = l.layout->bytes;
  return s;
}

bool RenderPage(const Options& opt, Loaded& l, PageResult* result, std::string* error) {
  Pictures pictures;
  if (!OpenPictures(opt, l, &pictures, error)) return false;
  const BandShape shape = ShapeOf(opt, l);
  BandBuffers buf(shape);
  const int32_t height = l.bmp.info().height;
  for (int32_t top = 0; top < height; top += shape.rows, ++result->bands) {
    const int32_t rows = std::min(shape.rows, height - top);
    const auto start = std::chrono::steady_clock::now();
    if (!ConvertBand(l, top, rows, buf, error)) return false;
    result->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WriteBand(l, rows, buf, &pictures, error)) return false;
  }
  for (auto& plane : pictures.planes) {
    if (!plane->png.Finish(error)) return false;
  }
  return pictures.preview.Finish(error);
}

// --- step 4: the summary ------------------------------------------------------

void Summarise(const Options& opt, const Loaded& l, const PageResult& r) {
  const BmpInfo& info = l.bmp.info();
  const size_t pixels = static_cast<size_t>(info.width) * info.height;
  int inkPlanes = 0;
  for (int b = 0; b < l.layout->bytes; ++b) inkPlanes += l.kind != colour::kOutputRgb && l.layout->ink[b] >= 0;
  std::printf("render: %s, %dx%d = %zu pixels, %d bands of %d rows, output kind %d (type %d), "
              "%d ink plane(s), %.1f ms; pictures in %s\n",
              opt.input.c_str(), info.width, info.height, pixels, r.bands, opt.band, l.kind,
              l.layout->type, inkPlanes, r.seconds * 1000.0, opt.out.c_str());
}

int Run(int argc, char** argv) {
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
  PageResult result;
  if (!RenderPage(opt, loaded, &result, &error)) return Fail(error);
  Summarise(opt, loaded, result);
  return 0;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
  return render::Guarded([&] { return render::Run(argc, argv); });
}
