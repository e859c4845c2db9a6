// render: the printer driver's rendering stage, standing in for it.
//
// Reads a bitmap band by band through dibfetch, converts each band through
// a colour library and halftones it through a halftoning library, each
// opened by file name from the system directory as the driver opens them:
// tintmatch + dotscreen (compiled-in tables), or tintmatch4 + dotscreen6
// (the shipped table file, named in the print-mode block by file name and
// folder). It writes what the printer would receive: one picture per dot
// plane, a preview of the dots on white paper, and a one-line summary.
//
//   render [--pair tintmatch|tintmatch4] [--input FILE.bmp] [--out DIR]
//          [--model N] [--media N] [--media2 N] [--media3 N] [--inkset N] [--halftone N]
//          [--resolution DPI] [--mono] [--rgb] [--ink-planes] [--band ROWS]
//
// The run is four steps, each its own function: the arguments, loading (a
// check of the output folder, the bitmap and the libraries), the page (band
// by band: reading the band's rows, converting them, halftoning every
// plane's lines, writing the band's rows of every picture; the folder and
// the pictures' files are made as the first band is written), and the
// summary. Every buffer
// covers one band and the pictures are written row by row, so memory does
// not grow with the picture's height.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bmpfile.h"
#include "colour/api/outputs.h"
#include "colour/context/codes.h"
#include "common/png.h"
#include "failure.h"
#include "libraries.h"
#include "page.h"
#include "refusals.h"

namespace render {
namespace {

// --- step 1: the arguments ----------------------------------------------------

// The two library pairs of the driver's rendering stage.
struct Pair {
  const char* name;
  const char* colour;
  ColourLibraryKind kind;
  const char* halftone;
};
constexpr Pair kPairs[] = {
    {"tintmatch", "tintmatch.dll", ColourLibraryKind::kTintmatch, "dotscreen.dll"},
    {"tintmatch4", "tintmatch4.dll", ColourLibraryKind::kTintmatch4, "dotscreen6.dll"},
};

struct Options {
  const Pair* pair = &kPairs[0];
  std::string input = QZ_SAMPLE_BMP;
  std::string out = "render-out";
  int model = 70;
  int media = 0;
  int media2 = 0;  // second and third media codes
  int media3 = 0;
  int inkSet = -1;  // -1: the pair's default (ink-set code 1; 4 inks for the table file)
  int halftone = 0;
  int resolution = 360;
  bool mono = false;
  bool rgb = false;
  bool inkPlanes = false;  // the 8-bit ink planes, not halftoned
  int band = 32;
};

bool ParseInt(const char* s, int* v) {
  char* end = nullptr;
  long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || x < -32768 || x > 32767) return false;
  *v = static_cast<int>(x);
  return true;
}

// The options; false with the reason naming the argument.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--input" || a == "--out" || a == "--pair" || a == "--model" ||
                            a == "--media" || a == "--media2" || a == "--media3" || a == "--inkset" ||
                            a == "--halftone" || a == "--resolution" || a == "--band";
    if (takesValue && i + 1 >= argc) {
      *why = a + " needs a value";
      return false;
    }
    // A whole number from -32768 to 32767; `least` the smallest it may be.
    auto number = [&](int* v, int least = -32768) {
      const char* text = argv[++i];
      if (!ParseInt(text, v)) {
        *why = a + " " + text + ": not a whole number from -32768 to 32767";
        return false;
      }
      if (*v < least) {
        *why = a + " " + text + ": must be " + std::to_string(least) + " or more";
        return false;
      }
      return true;
    };
    if (a == "--input") o->input = argv[++i];
    else if (a == "--out") o->out = argv[++i];
    else if (a == "--pair") {
      const std::string name = argv[++i];
      o->pair = nullptr;
      for (const Pair& p : kPairs) {
        if (name == p.name) o->pair = &p;
      }
      if (o->pair == nullptr) {
        *why = "--pair " + name + ": no such library pair (tintmatch or tintmatch4)";
        return false;
      }
    }
    else if (a == "--model") { if (!number(&o->model)) return false; }
    else if (a == "--media") { if (!number(&o->media)) return false; }
    else if (a == "--media2") { if (!number(&o->media2)) return false; }
    else if (a == "--media3") { if (!number(&o->media3)) return false; }
    else if (a == "--inkset") { if (!number(&o->inkSet)) return false; }
    else if (a == "--halftone") { if (!number(&o->halftone)) return false; }
    else if (a == "--resolution") { if (!number(&o->resolution, 1)) return false; }
    else if (a == "--band") { if (!number(&o->band, 1)) return false; }
    else if (a == "--mono") o->mono = true;
    else if (a == "--rgb") o->rgb = true;
    else if (a == "--ink-planes") o->inkPlanes = true;
    else {
      *why = "unknown option " + a;
      return false;
    }
  }
  return true;
}

bool TableFilePair(const Options& o) { return o.pair->kind == ColourLibraryKind::kTintmatch4; }

// The print mode the options describe, as the driver fills it.
PrintModeChoice Choice(const Options& o, int32_t lineWidth) {
  PrintModeChoice c;
  c.tableFile = TableFilePair(o);
  c.model = o.model;
  c.media = o.media;
  c.media2 = o.media2;
  c.media3 = o.media3;
  c.inkSet = o.inkSet;
  c.halftone = o.halftone;
  c.resolution = o.resolution;
  c.mono = o.mono;
  c.rgb = o.rgb;
  c.lineWidth = lineWidth;
  return c;
}

std::string PrintModeText(const Options& o, const colour::WC4Params& p) {
  std::string t = TableFilePair(o) ? "" : "model " + std::to_string(o.model) + ", ";
  t += "media " + std::to_string(o.media);
  if (o.media2 != 0 || o.media3 != 0) t += "/" + std::to_string(o.media2) + "/" + std::to_string(o.media3);
  t += ", ";
  t += TableFilePair(o) ? std::to_string(p.modeKey2) + " inks" : "ink set " + std::to_string(p.inkSetCode);
  t += ", halftone mode " + std::to_string(o.halftone) + ", " + std::to_string(p.outputResolutionX) + "x" +
       std::to_string(p.outputResolutionY) + " dpi";
  if (o.mono) t += ", mono";
  if (o.rgb) t += ", RGB";
  return t;
}

// --- step 2: loading ----------------------------------------------------------

// The output folder: refused at once when it names a file; made (when
// missing) only as the first picture is written, so that a refused run
// leaves nothing behind.
bool CheckOut(const std::string& out, std::string* error) {
  std::error_code ec;
  const auto st = std::filesystem::status(out, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_directory(st)) {
    *error = "--out " + out + " is not a folder";
    return false;
  }
  return true;
}

bool MakeOut(const std::string& out, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return true;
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
// reverse ink orders, as the driver asks them, and x, R, G, B for
// colour-matched RGB (tintmatch's RGB-output request converts XRGB rows
// only, and tintmatch4 converts them too).
int32_t OutputTypeFor(int16_t kind) {
  switch (kind) {
    case colour::kOutputBlack: return colour::kPixelK;
    case colour::kOutputRgb: return colour::kPixelXrgb;
    case colour::kOutputSixInks: return colour::kPixelSixInksRev;
    case colour::kOutputSevenInks: return colour::kPixelSevenInksRev;
    default: return colour::kPixelKymc;
  }
}

// The bitmap, the libraries and what the page is converted to.
struct Loaded {
  PrintModeChoice choice;
  colour::WC4Params params{};
  BmpReader bmp;
  Library dib;
  ColourStage colour;
  HalftoneStage halftone;
  bool halftoned = false;
  ReaderFn reader = nullptr;
  int16_t kind = 0;
  const colour::OutputLayout* layout = nullptr;
  int32_t inputType = 0;  // B, G, R, x; x, R, G, B for colour-matched RGB; gray for black only
};

// The bytes of a converted pixel this command reads: the inks, or R, G and
// B of an x, R, G, B pixel.
bool ByteRead(const colour::OutputLayout& layout, int b) {
  return layout.type == colour::kPixelXrgb ? b >= 1 : layout.ink[b] != colour::kNoInk;
}

// A conversion call answers 0 even where no module serves its pair of
// pixel types (it then writes nothing). So a few pixels go through first,
// into two outputs filled differently beforehand: every byte this command
// reads must come back the same in both.
bool CheckConverts(const Loaded& l, const char* library, std::string* error) {
  const bool gray = l.inputType == ColourStage::kGrayInput;
  static constexpr uint8_t kColours[][3] = {{255, 255, 255}, {0, 0, 0}, {200, 40, 30}, {30, 160, 60}, {60, 90, 210}};
  constexpr int kCount = static_cast<int>(std::size(kColours));
  uint8_t source[kCount * 4];
  for (int i = 0; i < kCount; ++i) {
    const uint8_t* c = kColours[i];
    if (gray) {
      source[i] = c[1];
    } else if (l.inputType == colour::kPixelXrgb) {
      const uint8_t px[4] = {0, c[0], c[1], c[2]};
      std::memcpy(source + 4 * i, px, 4);
    } else {
      const uint8_t px[4] = {c[2], c[1], c[0], 0};
      std::memcpy(source + 4 * i, px, 4);
    }
  }
  const size_t bytes = static_cast<size_t>(kCount) * l.layout->bytes;
  std::vector<uint8_t> a(bytes, 0x00), b(bytes, 0xFF);
  for (std::vector<uint8_t>* out : {&a, &b}) {
    const int16_t status = l.colour.Convert(l.inputType, l.layout->type, source, out->data(), kCount);
    if (status < 0) {
      *error = std::string(library) + " refuses to convert input type " + std::to_string(l.inputType) +
               " to output type " + std::to_string(l.layout->type) + ": status " + std::to_string(status);
      return false;
    }
  }
  for (size_t i = 0; i < bytes; ++i) {
    if (ByteRead(*l.layout, static_cast<int>(i % l.layout->bytes)) && a[i] != b[i]) {
      *error = std::string(library) + " answers 0 but converts nothing from input type " +
               std::to_string(l.inputType) + " to output type " + std::to_string(l.layout->type) +
               " (output kind " + std::to_string(l.kind) + ")";
      return false;
    }
  }
  return true;
}

bool Load(const Options& opt, Loaded* l, std::string* error) {
  if (TableFilePair(opt) && TableFileResolutionCode(opt.resolution) < 0) {
    *error = "the table file's print modes are at 360, 720 and 1440 x 720 dpi, not " +
             std::to_string(opt.resolution);
    return false;
  }
  if (!CheckOut(opt.out, error)) return false;
  if (!l->bmp.Open(opt.input, error)) return false;
  const BmpInfo& info = l->bmp.info();
  l->choice = Choice(opt, info.width);
  l->params = MakePrintMode(l->choice);
  if (!l->dib.Load("dibfetch.dll", error)) return false;
  if (!l->colour.Open(opt.pair->colour, opt.pair->kind, l->params, &l->kind, error)) {
    if (TableFilePair(opt) && l->colour.initStatus() < 0) {
      const std::string why = TableFileRefusal(l->choice);
      if (!why.empty()) {
        *error = std::string(opt.pair->colour) + " WC4Init refused the print mode (status " +
                 std::to_string(l->colour.initStatus()) + "): " + why;
      }
    }
    return false;
  }
  l->layout = colour::FindOutputLayout(OutputTypeFor(l->kind));
  if (l->layout == nullptr) {
    *error = "no output type for output kind " + std::to_string(l->kind);
    return false;
  }
  // A black-only context converts gray input: its rows go through the gray
  // readers. Colour-matched RGB takes x, R, G, B rows, made from the
  // readers' B, G, R, x.
  const bool gray = l->kind == colour::kOutputBlack;
  l->inputType = gray ? ColourStage::kGrayInput
                      : l->kind == colour::kOutputRgb ? colour::kPixelXrgb : colour::kPixelBgrx;
  if (!CheckConverts(*l, opt.pair->colour, error)) return false;
  // Colour-matched RGB is a picture, not inks: nothing to halftone.
  l->halftoned = !opt.inkPlanes && l->kind != colour::kOutputRgb;
  if (l->halftoned &&
      !l->halftone.Open(opt.pair->halftone, l->params, l->layout->type, l->layout->ink,
                        l->layout->bytes, error)) {
    if (l->halftone.initRefused()) {
      *error = HalftoneRowRefusal(l->choice, opt.pair->halftone, l->halftone.resultWord(),
                                  [&](const colour::WC4Params& p) { return l->halftone.TryInit(p); });
    }
    return false;
  }
  const std::string reader =
      "Q_GetDIB" + std::to_string(info.ReaderBits()) + (gray ? "Mono" : "");
  return l->dib.Get(reader.c_str(), &l->reader, error);
}

// --- step 3: the page ---------------------------------------------------------

// One picture per plane (dot planes, or ink planes), and the preview.
struct Pictures {
  struct Plane {
    Plane(int b, const InkLook& ink) : byte(b), look(ink) {}
    int byte;              // the ink's byte in a converted pixel
    DotPlane dots;         // when halftoned
    uint8_t coverage[256]; // ink coverage of each dot code
    InkLayer look;
    common::PngWriter png;
  };
  std::vector<std::unique_ptr<Plane>> planes;
  common::PngWriter preview;
};

// The pictures' planes, without their files yet.
void PlanPictures(const Loaded& l, Pictures* p) {
  size_t next = 0;
  for (int b = 0; l.kind != colour::kOutputRgb && b < l.layout->bytes; ++b) {
    const int ink = l.layout->ink[b];
    if (ink < 0) continue;
    Pictures::Plane& plane = *p->planes.emplace_back(std::make_unique<Pictures::Plane>(b, kInks[ink]));
    if (l.halftoned) {
      // The halftoning stage lists the planes in the byte order of the
      // converted pixel. A code shows as that share of the plane's largest
      // dot.
      plane.dots = l.halftone.planes()[next++];
      for (int c = 0; c < 256; ++c) {
        plane.coverage[c] = static_cast<uint8_t>(std::min(c, plane.dots.topCode) * 255 / plane.dots.topCode);
      }
    }
  }
}

// The output folder and the pictures' files, made as the first band is
// written.
bool OpenPictures(const Options& opt, const Loaded& l, Pictures* p, std::string* error) {
  if (!MakeOut(opt.out, error)) return false;
  const BmpInfo& info = l.bmp.info();
  for (auto& plane : p->planes) {
    const char* name = kInks[l.layout->ink[plane->byte]].name;
    common::PngWriter::Kind kind = common::PngWriter::kGray8;
    std::string path = opt.out + "/ink-" + name + ".png";
    if (l.halftoned) {
      if (plane->dots.bits == 1) kind = common::PngWriter::kGray1;
      path = opt.out + "/dots-" + name + ".png";
    }
    if (!plane->png.Open(path, info.width, info.height, kind, error)) return false;
  }
  return p->preview.Open(opt.out + "/preview.png", info.width, info.height, common::PngWriter::kRgb8, error);
}

struct PageResult {
  int bands = 0;
  double seconds = 0;  // reading, converting and halftoning, without the writing of pictures
};

// Reads and converts one band into buf.inks, then halftones every plane's
// lines into buf.dots.
bool RenderBand(Loaded& l, int32_t top, int32_t rows, BandBuffers& buf,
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
    if (l.inputType == colour::kPixelXrgb) BgrxToXrgb(buf.pixels.data(), info.width);
    const int16_t status = l.colour.Convert(l.inputType, l.layout->type, buf.pixels.data(),
                                            buf.inks.data() + r * inkRow,
                                            static_cast<int16_t>(info.width));
    if (status < 0) {
      *error = "conversion of row " + std::to_string(top + r) + " failed: status " + std::to_string(status);
      return false;
    }
  }
  if (!l.halftoned) return true;
  // Output lines start clear: some methods read the bits already there.
  std::fill(buf.dots.begin(), buf.dots.end(), 0);
  return l.halftone.HalftoneBand(buf.inks.data(), inkRow, info.width, rows, top, buf.dots.data(),
                                 buf.dotLine, buf.rows, error);
}

// One row of a dot plane: the codes to ink coverage, spread as ink spreads
// on paper for the preview, and to the picture's row (1-bit planes as they
// are, 1 = white; more bits as gray, unspread).
void DotRow(const Pictures::Plane& plane, const uint8_t* dots, int32_t width, BandBuffers& buf) {
  const int bits = plane.dots.bits;
  const int mask = (1 << bits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const size_t bit = static_cast<size_t>(x) * bits;
    const int code = (dots[bit / 8] >> (8 - bits - bit % 8)) & mask;
    buf.dotCoverage[x] = plane.coverage[code];
    buf.picture[x] = static_cast<uint8_t>(255 - buf.dotCoverage[x]);
  }
  SpreadDots(buf.dotCoverage.data(), width, buf.coverage.data());
  if (bits == 1) {
    for (size_t i = 0; i < DotLineBytes(width, 1); ++i) buf.picture[i] = static_cast<uint8_t>(~dots[i]);
  }
}

// Writes the band's rows of every picture.
bool WriteBand(const Loaded& l, int32_t rows, BandBuffers& buf, Pictures* p, std::string* error) {
  const int32_t width = l.bmp.info().width;
  const size_t w = static_cast<size_t>(width);
  const int bytes = l.layout->bytes;
  uint8_t* preview = buf.preview.data();
  if (l.kind == colour::kOutputRgb) {
    // Colour-matched RGB: the output is the picture itself (pad, R, G, B).
    for (size_t i = 0; i < w * rows; ++i) {
      preview[3 * i] = buf.inks[bytes * i + 1];
      preview[3 * i + 1] = buf.inks[bytes * i + 2];
      preview[3 * i + 2] = buf.inks[bytes * i + 3];
    }
  } else {
    std::memset(preview, 255, w * rows * 3);
    const size_t line = buf.dotLine;
    for (size_t i = 0; i < p->planes.size(); ++i) {
      Pictures::Plane& plane = *p->planes[i];
      for (int32_t r = 0; r < rows; ++r) {
        if (l.halftoned) {
          DotRow(plane, buf.dots.data() + (i * static_cast<size_t>(buf.rows) + r) * line, width, buf);
        } else {
          const uint8_t* inks = buf.inks.data() + r * w * bytes + plane.byte;
          for (size_t x = 0; x < w; ++x) {
            buf.coverage[x] = inks[x * bytes];
            buf.picture[x] = static_cast<uint8_t>(255 - buf.coverage[x]);
          }
        }
        if (!plane.png.WriteRow(buf.picture.data(), error)) return false;
        plane.look.Lay(buf.coverage.data(), width, preview + r * w * 3);
      }
    }
  }
  for (int32_t r = 0; r < rows; ++r) {
    if (!p->preview.WriteRow(preview + r * w * 3, error)) return false;
  }
  return true;
}

BandShape ShapeOf(const Options& opt, const Loaded& l, const Pictures& p) {
  const BmpInfo& info = l.bmp.info();
  BandShape s;
  s.width = info.width;
  s.rows = std::min(opt.band, info.height);
  s.rowBytes = info.rowBytes;
  s.expand = info.expandMasks;
  s.inputBytes = l.inputType == ColourStage::kGrayInput ? 1 : 4;
  s.inkBytes = l.layout->bytes;
  if (l.halftoned) {
    s.planes = static_cast<int>(p.planes.size());
    for (const auto& plane : p.planes) s.dotBits = std::max(s.dotBits, plane->dots.bits);
  }
  return s;
}

bool RenderPage(const Options& opt, Loaded& l, PageResult* result, std::string* error) {
  Pictures pictures;
  PlanPictures(l, &pictures);
  const BandShape shape = ShapeOf(opt, l, pictures);
  BandBuffers buf(shape);
  const int32_t height = l.bmp.info().height;
  for (int32_t top = 0; top < height; top += shape.rows, ++result->bands) {
    const int32_t rows = std::min(shape.rows, height - top);
    const auto start = std::chrono::steady_clock::now();
    if (!RenderBand(l, top, rows, buf, error)) return false;
    result->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (top == 0 && !OpenPictures(opt, l, &pictures, error)) return false;
    if (!WriteBand(l, rows, buf, &pictures, error)) return false;
  }
  for (auto& plane : pictures.planes) {
    if (!plane->png.Finish(error)) return false;
  }
  return pictures.preview.Finish(error);
}

// --- step 4: the summary ------------------------------------------------------

// One line per page: the print mode, the page, its bands and pixels, the
// time of reading, converting and halftoning, and the pixels per second.
void Summarise(const Options& opt, const Loaded& l, const PageResult& r) {
  const BmpInfo& info = l.bmp.info();
  const size_t pixels = static_cast<size_t>(info.width) * info.height;
  std::string planes;
  if (l.kind == colour::kOutputRgb) {
    planes = "colour-matched RGB";
  } else if (l.halftoned) {
    const auto& dp = l.halftone.planes();
    const bool same = std::all_of(dp.begin(), dp.end(), [&](const DotPlane& d) { return d.bits == dp[0].bits; });
    planes = std::to_string(dp.size()) + " dot plane(s) of " +
             (same ? std::to_string(dp[0].bits) : std::string("mixed")) + " bit(s)";
  } else {
    int n = 0;
    for (int b = 0; b < l.layout->bytes; ++b) n += l.layout->ink[b] >= 0;
    planes = std::to_string(n) + " ink plane(s)";
  }
  const double rate = r.seconds > 0 ? pixels / r.seconds / 1e6 : 0;
  std::printf("render: page 1 of 1, %s (%s%s%s): %s, %dx%d = %zu pixels, %d bands of %d rows, "
              "output kind %d (type %d), %s, %.1f ms, %.1f Mpixel/s; pictures in %s\n",
              opt.input.c_str(), opt.pair->colour, l.halftoned ? " + " : "",
              l.halftoned ? opt.pair->halftone : "", PrintModeText(opt, l.params).c_str(), info.width,
              info.height, pixels, r.bands, std::min(opt.band, info.height), l.kind, l.layout->type,
              planes.c_str(), r.seconds * 1000.0, rate, opt.out.c_str());
}

int Run(int argc, char** argv) {
  Options opt;
  std::string why;
  if (!Parse(argc, argv, &opt, &why)) {
    std::fprintf(stderr, "render: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: render [--pair tintmatch|tintmatch4] [--input FILE.bmp] [--out DIR]\n"
                 "              [--model N] [--media N] [--media2 N] [--media3 N] [--inkset N]\n"
                 "              [--halftone N] [--resolution DPI] [--mono] [--rgb] [--ink-planes]\n"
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
