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
//          [--resolution DPI] [--mono] [--rgb] [--ink-planes] [--band ROWS] | --help | --version
//
// The run is four steps, each its own function: the arguments, loading (a
// check of the output folder, the bitmap and the libraries), the page (band
// by band: reading the band's rows, converting them, halftoning every
// plane's lines, writing the band's rows of every picture; the folder and
// the pictures' files are made as the first band is written), and the
// summary. Every buffer covers one band and the pictures are written row by
// row, so memory does not grow with the picture's height (but for a
// run-length picture whose deltas cross bands, decoded whole once). Each
// picture takes its name only when the whole page is written.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bandpng.h"
#include "bmpfile.h"
#include "colour/api/outputs.h"
#include "colour/params/codes.h"
#include "common/cli.h"
#include "common/text.h"
#include "failure.h"
#include "libraries.h"
#include "outputfolder.h"
#include "page.h"
#include "raster/dibfetch.h"
#include "refusals.h"
#include "tablecheck.h"

namespace render {
namespace {

// --- step 1: the arguments ----------------------------------------------------

// The two library pairs of the driver's rendering stage.
struct Pair {
  const char* name;
  const char* colour;
  ColourLibraryKind kind;
  const char* halftone;
  HalftoneLibraryKind halftoneKind;
};
constexpr Pair kPairs[] = {
    {"tintmatch", "tintmatch.dll", ColourLibraryKind::kTintmatch, "dotscreen.dll", HalftoneLibraryKind::kDotscreen},
    {"tintmatch4", "tintmatch4.dll", ColourLibraryKind::kTintmatch4, "dotscreen6.dll",
     HalftoneLibraryKind::kDotscreen6},
};

// The most pixels a bitmap can hold (32767 each way), and the most this
// command takes unless --max-pixels says otherwise: more than a printer
// page has (an A3+ page, 329 x 483 mm, at 1440 x 720 dpi has 255 million),
// so that a small run-length file cannot ask for gigabytes of memory and
// minutes of work.
constexpr uint64_t kMostPixels = 32767ull * 32767ull;
constexpr uint64_t kDefaultMaxPixels = 300000000;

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
  uint64_t maxPixels = kDefaultMaxPixels;
  // Options the table-file pair does not read, when given.
  bool modelGiven = false, media2Given = false, media3Given = false;
};

bool ParseInt(const char* s, int* v) {
  char* end = nullptr;
  long x = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || x < -32768 || x > 32767) return false;
  *v = static_cast<int>(x);
  return true;
}

constexpr const char* kUsage =
    "usage: render [--pair tintmatch|tintmatch4] [--input FILE.bmp] [--out DIR]\n"
    "              [--model N] [--media N] [--media2 N] [--media3 N] [--inkset N]\n"
    "              [--halftone N] [--resolution DPI] [--mono] [--rgb] [--ink-planes]\n"
    "              [--band ROWS] [--max-pixels N] | --help | --version\n";

std::string HelpText() {
  return std::string(
             "render: the printer driver's rendering stage on one bitmap. It reads the\n"
             "picture band by band through dibfetch.dll, converts it through a colour\n"
             "library and halftones every ink plane through a halftoning library, each\n"
             "loaded by file name from the system directory of the system root (QZ_ROOT,\n"
             "or the build's own root when it is not set), and writes what the printer\n"
             "would receive: dots-<ink>.png for each dot plane, preview.png (the dots on\n"
             "white paper) and a one-line summary. Pictures of an earlier run in the\n"
             "folder that this run does not write are removed.\n"
             "\n") +
         kUsage +
         "\n"
         "Options:\n"
         "  --pair tintmatch|tintmatch4  the libraries: tintmatch.dll + dotscreen.dll with their\n"
         "                               compiled-in tables, or tintmatch4.dll + dotscreen6.dll with\n"
         "                               the shipped table file QZPRINT.TBL (default tintmatch)\n"
         "  --input FILE.bmp             the bitmap: 1, 4, 8, 16, 24 or 32 bits per pixel, bit\n"
         "                               fields, RLE8 or RLE4, any header form from the 12-byte core\n"
         "                               header to the 124-byte one (default the shipped sample,\n"
         "                               " QZ_SAMPLE_BMP ")\n"
         "  --out DIR                    the folder of the pictures, made when the first one is\n"
         "                               written (default render-out)\n"
         "  --model N                    tintmatch: the printer model (default 70)\n"
         "  --media N                    the media code (default 0)\n"
         "  --media2 N                   the second media code (default 0)\n"
         "  --media3 N                   the third media code (default 0)\n"
         "  --inkset N                   tintmatch: the ink-set code (default 1; 4 gives six or\n"
         "                               seven inks); tintmatch4: the number of inks, 4, 6 or 7\n"
         "                               (default 4)\n"
         "  --halftone N                 the halftone mode: 0 normal, 2 large matrix, others the\n"
         "                               error-diffusion rows, 256 the driver's own (default 0)\n"
         "  --resolution DPI             the resolution (default 360; the table file has 360, 720\n"
         "                               and 1440, which is 1440 x 720)\n"
         "  --mono                       black only, through the gray readers (default colour)\n"
         "  --rgb                        colour-matched RGB: preview.png is that picture, not\n"
         "                               halftoned (default: halftoned; not with --mono or\n"
         "                               --ink-planes)\n"
         "  --ink-planes                 the 8-bit ink values as ink-<ink>.png (dark = ink), not\n"
         "                               halftoned (default: halftoned dot planes)\n"
         "  --band ROWS                  rows per band (default 32)\n"
         "  --max-pixels N               the most pixels a picture may have (default 300000000,\n"
         "                               more than a printer page has)\n"
         "  --help                       this text\n"
         "  --version                    the package version\n"
         "An option's value may also follow it after an equals sign (--input=my.bmp).\n"
         "QZ_RENDER_THREADS=N sets the number of threads that write the pictures (0 to 64).\n"
         "\n"
         "Example:\n"
         "  render --pair tintmatch4 --inkset 6 --input my.bmp --out out/six-inks\n";
}

// Options that cannot both hold, as pairs; a command line that gives both
// of a pair is refused, naming the first such pair of this list.
struct Contradiction {
  const char* first;
  const char* second;
  const char* why;
};
constexpr Contradiction kContradictions[] = {
    {"--mono", "--rgb", "a black-only print mode has no colour-matched RGB output"},
    {"--rgb", "--ink-planes", "colour-matched RGB is a picture, with no ink planes"},
};

// The options that take a value, given as "--option VALUE" or
// "--option=VALUE".
constexpr const char* kValueOptions[] = {"--input",    "--out",        "--pair",   "--model",
                                         "--media",    "--media2",     "--media3", "--inkset",
                                         "--halftone", "--resolution", "--band",   "--max-pixels"};
constexpr const char* kFlagOptions[] = {"--mono", "--rgb", "--ink-planes"};

// The options; false with the reason naming the argument.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      inlineValue = true;
    }
    const bool takesValue = std::any_of(std::begin(kValueOptions), std::end(kValueOptions),
                                        [&](const char* name) { return a == name; });
    const bool flag = std::any_of(std::begin(kFlagOptions), std::end(kFlagOptions),
                                  [&](const char* name) { return a == name; });
    if (!takesValue && !flag) {
      *why = "unknown option " + std::string(argv[i]);
      return false;
    }
    if (flag && inlineValue) {
      *why = a + " takes no value (" + argv[i] + ")";
      return false;
    }
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (takesValue && inlineValue && value.empty()) {
      *why = a + " needs a value";
      return false;
    }
    // A whole number from -32768 to 32767; `least` the smallest it may be.
    auto number = [&](int* v, int least = -32768) {
      if (!ParseInt(value.c_str(), v)) {
        *why = a + " " + value + ": not a whole number from -32768 to 32767";
        return false;
      }
      if (*v < least) {
        *why = a + " " + value + ": must be " + std::to_string(least) + " or more";
        return false;
      }
      return true;
    };
    if (a == "--input") o->input = value;
    else if (a == "--out") o->out = value;
    else if (a == "--pair") {
      o->pair = nullptr;
      for (const Pair& p : kPairs) {
        if (value == p.name) o->pair = &p;
      }
      if (o->pair == nullptr) {
        *why = "--pair " + value + ": no such library pair (tintmatch or tintmatch4)";
        return false;
      }
    } else if (a == "--model") {
      if (!number(&o->model)) return false;
      o->modelGiven = true;
    } else if (a == "--media") {
      if (!number(&o->media)) return false;
    } else if (a == "--media2") {
      if (!number(&o->media2)) return false;
      o->media2Given = true;
    } else if (a == "--media3") {
      if (!number(&o->media3)) return false;
      o->media3Given = true;
    } else if (a == "--inkset") {
      if (!number(&o->inkSet)) return false;
    } else if (a == "--halftone") {
      if (!number(&o->halftone)) return false;
    } else if (a == "--resolution") {
      if (!number(&o->resolution, 1)) return false;
    } else if (a == "--band") {
      if (!number(&o->band, 1)) return false;
    } else if (a == "--max-pixels") {
      uint64_t n = 0;
      if (!common::cli::ParseNumber(value, kMostPixels, &n) || n == 0) {
        *why = "--max-pixels " + value + ": not a whole number from 1 to " + std::to_string(kMostPixels);
        return false;
      }
      o->maxPixels = n;
    } else if (a == "--mono") {
      o->mono = true;
    } else if (a == "--rgb") {
      o->rgb = true;
    } else if (a == "--ink-planes") {
      o->inkPlanes = true;
    }
  }
  return true;
}

// A pair of options given together that contradict each other: the line
// that names both, or "". (An option's value that reads like one of them,
// as in --out --rgb, is a value, not the option.)
std::string Contradicted(const Options& o) {
  auto given = [&](std::string_view option) {
    return option == "--mono" ? o.mono : option == "--rgb" ? o.rgb : option == "--ink-planes" && o.inkPlanes;
  };
  for (const Contradiction& c : kContradictions) {
    if (given(c.first) && given(c.second)) {
      return std::string(c.first) + " and " + c.second + " contradict each other: " + c.why;
    }
  }
  return "";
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

// dibfetch's row readers, all of one entry type.
using ReaderFn = decltype(&Q_GetDIB8);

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
  const uint64_t pixels = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height);
  if (pixels > opt.maxPixels) {
    *error = opt.input + ": the picture is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
             " = " + std::to_string(pixels) + " pixels, more than the " + std::to_string(opt.maxPixels) +
             " this command takes (--max-pixels sets the bound)";
    return false;
  }
  l->choice = Choice(opt, info.width);
  l->params = MakePrintMode(l->choice);
  if (!l->dib.Load("dibfetch.dll", error)) return false;
  // The table file, checked before the libraries read it: they would answer
  // a damaged one with a status alone.
  if (TableFilePair(opt)) {
    *error = CheckTableFile(l->choice);
    if (!error->empty()) return false;
  }
  if (!l->colour.Open(opt.pair->colour, opt.pair->kind, l->params, &l->kind, error)) {
    if (TableFilePair(opt) && l->colour.initStatus() < 0) {
      const std::string why = TableFileRefusal(l->choice);
      if (!why.empty()) {
        *error = std::string(opt.pair->colour) + " WC4Init refused the print mode (status " +
                 std::to_string(l->colour.initStatus()) + "): " + why;
      }
    } else if (l->colour.initStatus() < 0) {
      *error = ColourRefusal(l->choice, opt.pair->colour, l->colour.initStatus(),
                             [&](const colour::WC4Params& p) { return l->colour.TryInit(p); });
    }
    return false;
  }
  l->layout = colour::FindOutputLayout(OutputTypeFor(l->kind));
  if (l->layout == nullptr) {
    *error = "no output type for output kind " + std::to_string(l->kind);
    return false;
  }
  // Ink planes of a print mode that the colour library answers with
  // colour-matched RGB (tintmatch in halftone mode 256): there are none.
  if (opt.inkPlanes && l->kind == colour::kOutputRgb) {
    *error = "--ink-planes and --halftone " + std::to_string(opt.halftone) + " contradict each other with " +
             opt.pair->colour + ": it gives colour-matched RGB in this print mode (output kind " +
             std::to_string(l->kind) + "), with no ink planes";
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
      !l->halftone.Open(opt.pair->halftone, opt.pair->halftoneKind, l->params, l->layout->type,
                        l->layout->ink, l->layout->bytes, error)) {
    if (l->halftone.initRefused()) {
      *error = HalftoneRowRefusal(l->choice, opt.pair->halftone, l->halftone.resultWord(),
                                  [&](const colour::WC4Params& p) { return l->halftone.TryInit(p); });
    }
    return false;
  }
  const std::string reader =
      "Q_GetDIB" + std::to_string(info.ReaderBits()) + (gray ? "Mono" : "");
  if (!l->dib.Get(reader.c_str(), &l->reader, error)) return false;
  if (!info.RunLength()) return true;
  RleDecodeFn decoder = nullptr;
  return l->dib.Get(info.bitCount == 8 ? "DecodeRLE8DIB" : "DecodeRLE4DIB", &decoder, error) &&
         l->bmp.PrepareDecoding(decoder, opt.band, error);
}

// What the libraries answer to a print mode, as far as a set of probe
// colours shows: the colour library's output kind and its conversion of
// them, and the halftoning library's planes and their dots on a few lines
// of those inks. Empty when a library refuses the mode.
std::vector<uint8_t> Answers(const Options& opt, const PrintModeChoice& choice) {
  const colour::WC4Params params = MakePrintMode(choice);
  ColourStage colour;
  int16_t kind = 0;
  std::string error;
  if (!colour.Open(opt.pair->colour, opt.pair->kind, params, &kind, &error)) return {};
  std::vector<uint8_t> answers = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8)};
  const colour::OutputLayout* layout = colour::FindOutputLayout(OutputTypeFor(kind));
  if (layout == nullptr) return answers;
  const int32_t input = kind == colour::kOutputBlack ? ColourStage::kGrayInput
                        : kind == colour::kOutputRgb ? colour::kPixelXrgb
                                                     : colour::kPixelBgrx;
  // A cube of 6 x 6 x 6 colours and 16 grays.
  constexpr int kColours = 6 * 6 * 6 + 16;
  std::vector<uint8_t> source(4 * kColours, 0);
  for (int i = 0; i < kColours; ++i) {
    const bool grayStep = i >= 216;
    const int r = grayStep ? (i - 216) * 17 : i / 36 * 51, g = grayStep ? r : i / 6 % 6 * 51,
              b = grayStep ? r : i % 6 * 51;
    if (input == ColourStage::kGrayInput) {
      source[static_cast<size_t>(i)] = static_cast<uint8_t>(g);
    } else if (input == colour::kPixelXrgb) {
      const uint8_t px[4] = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
      std::memcpy(&source[4 * static_cast<size_t>(i)], px, 4);
    } else {
      const uint8_t px[4] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0};
      std::memcpy(&source[4 * static_cast<size_t>(i)], px, 4);
    }
  }
  std::vector<uint8_t> inks(static_cast<size_t>(kColours) * layout->bytes, 0);
  if (colour.Convert(input, layout->type, source.data(), inks.data(), kColours) < 0) return answers;
  answers.insert(answers.end(), inks.begin(), inks.end());
  if (opt.inkPlanes || kind == colour::kOutputRgb) return answers;
  HalftoneStage halftone;
  if (!halftone.Open(opt.pair->halftone, opt.pair->halftoneKind, params, layout->type, layout->ink, layout->bytes,
                     &error)) {
    return {};
  }
  for (const DotPlane& p : halftone.planes()) answers.insert(answers.end(), {uint8_t(p.ink), uint8_t(p.bits)});
  constexpr int kLines = 4;
  const size_t dotLine = DotLineBytes(kColours, 8);
  std::vector<uint8_t> dots(halftone.planes().size() * kLines * dotLine, 0);
  // The same inks on every line; the line numbers run on, as on a page.
  std::vector<uint8_t> band(inks.size() * kLines);
  for (int r = 0; r < kLines; ++r) std::copy(inks.begin(), inks.end(), band.begin() + r * inks.size());
  if (!halftone.HalftoneBand(band.data(), inks.size(), kColours, kLines, 0, dots.data(), dotLine, kLines, &error)) {
    return {};
  }
  answers.insert(answers.end(), dots.begin(), dots.end());
  return answers;
}

// Where tintmatch takes the colour tables of a model number from: its own
// tables of the legacy models (1 to 27, 29 to 58 and 63), or the
// colour-table library of the model's table version.
std::string ModelTables(int model) {
  if ((model >= 1 && model <= 27) || (model >= 29 && model <= 58) || model == 63) {
    return "tintmatch.dll's own tables of its legacy models";
  }
  struct Version {
    std::initializer_list<int> models;
    const char* library;
  };
  static const Version kVersions[] = {
      {{59, 60, 70, 77, 78, 81, 82}, "tintres059x.dll"},
      {{64, 65}, "tintres064x.dll"},
      {{66, 67, 71, 79, 80, 85, 86, 87, 88, 89}, "tintres066x.dll"},
      {{68, 69, 72, 90}, "tintres068x.dll"},
      {{73, 74}, "tintres073.dll"},
      {{75, 76}, "tintres075.dll"},
  };
  for (const Version& v : kVersions) {
    if (std::find(v.models.begin(), v.models.end(), model) != v.models.end()) {
      return std::string("the colour tables of ") + v.library;
    }
  }
  return "tintmatch.dll's own tables";  // 61 and 62: its own resources
}

// What the libraries made of the options, where the options alone do not
// say it: the options the pair does not read, and an ink set or halftone
// mode that the libraries answer exactly as they answer another (the
// default ink set; halftone mode 1, for a mode other than 0, 1, 2 and 256),
// as far as the probe colours show.
std::string OptionNotes(const Options& opt, const Loaded& l) {
  std::vector<std::string> notes;
  if (TableFilePair(opt)) {
    std::vector<std::string> unread;
    if (opt.modelGiven) unread.push_back("--model " + std::to_string(opt.model));
    if (opt.media2Given) unread.push_back("--media2 " + std::to_string(opt.media2));
    if (opt.media3Given) unread.push_back("--media3 " + std::to_string(opt.media3));
    std::string list;
    for (size_t i = 0; i < unread.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == unread.size() ? " and " : ", ") + unread[i];
    }
    if (!unread.empty()) {
      const bool media = opt.media2Given || opt.media3Given;
      notes.push_back(list + (unread.size() > 1 ? " are" : " is") + " not read: the table file's print modes have " +
                      (opt.modelGiven ? "no printer model" : "") + (opt.modelGiven && media ? " and " : "") +
                      (media ? "no second and third media codes" : ""));
    }
  } else {
    if (opt.modelGiven) notes.push_back("model " + std::to_string(opt.model) + ": " + ModelTables(opt.model));
    // The libraries are asked only for an option that may have been
    // answered as another.
    std::vector<uint8_t> asked;
    bool probed = false;
    auto sameAs = [&](void (*set)(PrintModeChoice&, int), int value) {
      if (!probed) asked = Answers(opt, l.choice);
      probed = true;
      PrintModeChoice other = l.choice;
      set(other, value);
      return !asked.empty() && Answers(opt, other) == asked;
    };
    const int inkSet = opt.inkSet < 0 ? 1 : opt.inkSet;
    if (inkSet != 1 && sameAs([](PrintModeChoice& c, int v) { c.inkSet = v; }, 1)) {
      notes.push_back("ink set " + std::to_string(inkSet) + " answered as ink set 1");
    }
    const int h = opt.halftone;
    if (h != 0 && h != 1 && h != 2 && h != 256 && sameAs([](PrintModeChoice& c, int v) { c.halftone = v; }, 1)) {
      notes.push_back("halftone mode " + std::to_string(h) + " answered as halftone mode 1");
    }
  }
  std::string t;
  for (size_t i = 0; i < notes.size(); ++i) t += (i == 0 ? " (" : "; ") + notes[i];
  return t.empty() ? t : t + ")";
}

// --- step 3: the page ---------------------------------------------------------

// One picture per plane (dot planes, or ink planes), and the preview.
struct Pictures {
  struct Plane {
    Plane(int b, const InkLook& ink) : byte(b), look(ink) {}
    int byte;              // the ink's byte in a converted pixel
    DotPlane dots;         // when halftoned
    uint8_t coverage[256]; // ink coverage of each dot code
    bool packed = false;   // rows written as the dot codes are, at the plane's bits
    bool invert = false;   // packed rows are the codes' complement (gray: 0 = black)
    InkLayer look;
    std::unique_ptr<DotLayer> dotLook;  // the preview's table-driven form, at 1, 2 or 4 bits
    PngForm form;                        // the picture's PNG form
    BandPng png;
  };
  std::vector<std::unique_ptr<Plane>> planes;
  BandPng preview;
};

// The PNG form of each picture. Dot planes at 1, 2, 4 or 8 bits stay at
// their bits: gray when the largest code is the plane's top value (a code
// c shows as 255 - c x 255 / top, which is what gray at that depth decodes
// to for the complement of c), else a palette of those grays. One filter
// for every row (none for packed codes, sub for 8-bit rows), zlib at its
// fastest level. (Its run strategy was tried: dither patterns repeat
// rather than run, and the pictures came out five to fifty times larger.)
PngForm DotForm(Pictures::Plane& plane) {
  PngForm f;
  const int bits = plane.dots.bits;
  const int top = (1 << bits) - 1;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
    f.filter = 1;
    return f;  // 8-bit gray, expanded
  }
  plane.packed = true;
  f.bitDepth = bits;
  if (plane.dots.topCode == top) {
    plane.invert = true;
    return f;
  }
  f.colourType = 3;
  for (int c = 0; c <= top; ++c) {
    const uint8_t g = static_cast<uint8_t>(255 - plane.coverage[c]);
    f.palette.insert(f.palette.end(), {g, g, g});
  }
  return f;
}

// The pictures' planes and their PNG forms, without their files yet.
void PlanPictures(const Loaded& l, Pictures* p) {
  size_t next = 0;
  for (int b = 0; l.kind != colour::kOutputRgb && b < l.layout->bytes; ++b) {
    const int ink = l.layout->ink[b];
    if (ink < 0) continue;
    Pictures::Plane& plane = *p->planes.emplace_back(std::make_unique<Pictures::Plane>(b, kInks[ink]));
    plane.form.filter = 1;
    if (l.halftoned) {
      // The halftoning stage lists the planes in the byte order of the
      // converted pixel. A code shows as that share of the plane's largest
      // dot.
      plane.dots = l.halftone.planes()[next++];
      for (int c = 0; c < 256; ++c) {
        plane.coverage[c] = static_cast<uint8_t>(std::min(c, plane.dots.topCode) * 255 / plane.dots.topCode);
      }
      plane.form = DotForm(plane);
      if (DotLayer::Fits(plane.dots.bits)) {
        plane.dotLook = std::make_unique<DotLayer>(plane.look, plane.coverage, plane.dots.bits);
      }
    }
  }
}

// Every picture name the command writes: a dot plane's, an ink plane's,
// the preview's.
std::vector<std::string> OwnPictureNames() {
  std::vector<std::string> names = {"preview.png"};
  for (const InkLook& ink : kInks) {
    names.push_back(std::string("dots-") + ink.name + ".png");
    names.push_back(std::string("ink-") + ink.name + ".png");
  }
  return names;
}

// The output folder and the pictures' files (under their temporary names),
// made as the first band is written, so that a refused run leaves nothing
// behind.
bool OpenPictures(const Options& opt, const Loaded& l, Pictures* p, OutputFolder* folder, std::string* error) {
  if (!folder->Open(opt.out, error)) return false;
  const BmpInfo& info = l.bmp.info();
  auto open = [&](BandPng& png, const std::string& name, const PngForm& form) {
    const int fd = folder->Create(name, error);
    return fd >= 0 && png.Open(fd, opt.out + "/" + name, info.width, info.height, form, error);
  };
  for (auto& plane : p->planes) {
    const char* name = kInks[l.layout->ink[plane->byte]].name;
    if (!open(plane->png, std::string(l.halftoned ? "dots-" : "ink-") + name + ".png", plane->form)) return false;
  }
  // The preview of dots is none but repeated patterns, best left
  // unfiltered; colour-matched RGB and ink planes are smooth pictures.
  PngForm rgb;
  rgb.colourType = 2;
  rgb.filter = l.halftoned ? 0 : 1;
  return open(p->preview, "preview.png", rgb);
}

struct PageResult {
  int bands = 0;
  double seconds = 0;  // reading, converting and halftoning, without the writing of pictures
  std::vector<std::string> removed;  // stale pictures of an earlier run, removed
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

// What one writing thread works in: one row of each kind.
struct RowScratch {
  explicit RowScratch(size_t width) : picture(width * 3), coverage(width), dotCoverage(width + 2), preview(width * 3) {}
  std::vector<uint8_t> picture;      // one row of one plane's picture
  std::vector<uint8_t> coverage;     // one row of one plane's ink coverage, 0-255
  std::vector<uint8_t> dotCoverage;  // one row of one dot plane's coverage before spreading, or codes
  std::vector<uint8_t> preview;      // one row of the preview, R, G, B
  BandEncoder encoder;
};

// One row of a dot plane: the codes to ink coverage, spread as ink spreads
// on paper for the preview.
void DotCoverage(const Pictures::Plane& plane, const uint8_t* dots, int32_t width, RowScratch& s) {
  const int bits = plane.dots.bits;
  const int mask = (1 << bits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const size_t bit = static_cast<size_t>(x) * bits;
    const int code = (dots[bit / 8] >> (8 - bits - bit % 8)) & mask;
    s.dotCoverage[x] = plane.coverage[code];
  }
  SpreadDots(s.dotCoverage.data(), width, s.coverage.data());
}

// The band's rows of one plane's picture: packed dot codes (1 = white at
// one bit; the complement as gray, or the codes through the gray palette,
// at more), or 255 - coverage as 8-bit gray.
void PlaneBand(const Loaded& l, const Pictures::Plane& plane, size_t index, const BandBuffers& buf,
               int32_t rows, RowScratch& s, PngSegment* out) {
  const int32_t width = l.bmp.info().width;
  const size_t w = static_cast<size_t>(width);
  const int bytes = l.layout->bytes;
  const size_t packedBytes = l.halftoned ? DotLineBytes(width, plane.dots.bits) : 0;
  s.encoder.Begin(plane.png.form(), plane.packed ? packedBytes : w);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = s.picture.data();
    if (l.halftoned) {
      const uint8_t* dots = buf.dots.data() + (index * static_cast<size_t>(buf.rows) + r) * buf.dotLine;
      if (plane.packed && plane.invert) {
        for (size_t i = 0; i < packedBytes; ++i) row[i] = static_cast<uint8_t>(~dots[i]);
      } else if (plane.packed) {
        row = const_cast<uint8_t*>(dots);
      } else {
        const int bits = plane.dots.bits;
        const int mask = (1 << bits) - 1;
        for (int32_t x = 0; x < width; ++x) {
          const size_t bit = static_cast<size_t>(x) * bits;
          row[x] = static_cast<uint8_t>(255 - plane.coverage[(dots[bit / 8] >> (8 - bits - bit % 8)) & mask]);
        }
      }
    } else {
      const uint8_t* inks = buf.inks.data() + r * w * bytes + plane.byte;
      for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - inks[x * bytes]);
    }
    s.encoder.Row(row);
  }
  s.encoder.End(out);
}

// The band's rows of the preview: every plane's inks (or spread dots)
// laid over white paper in plane order, or the colour-matched RGB itself.
void PreviewBand(const Loaded& l, const Pictures& p, const BandBuffers& buf, int32_t rows, RowScratch& s,
                 PngSegment* out) {
  const int32_t width = l.bmp.info().width;
  const size_t w = static_cast<size_t>(width);
  const int bytes = l.layout->bytes;
  s.encoder.Begin(p.preview.form(), w * 3);
  uint8_t* preview = s.preview.data();
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* inks = buf.inks.data() + r * w * bytes;
    if (l.kind == colour::kOutputRgb) {
      // Colour-matched RGB: the output is the picture itself (pad, R, G, B).
      for (size_t i = 0; i < w; ++i) {
        preview[3 * i] = inks[bytes * i + 1];
        preview[3 * i + 1] = inks[bytes * i + 2];
        preview[3 * i + 2] = inks[bytes * i + 3];
      }
    } else {
      std::memset(preview, 255, w * 3);
      for (size_t i = 0; i < p.planes.size(); ++i) {
        const Pictures::Plane& plane = *p.planes[i];
        const uint8_t* dots = buf.dots.data() + (i * static_cast<size_t>(buf.rows) + r) * buf.dotLine;
        if (plane.dotLook) {
          plane.dotLook->Lay(dots, width, preview, s.dotCoverage.data());
          continue;
        }
        if (l.halftoned) {
          DotCoverage(plane, dots, width, s);
        } else {
          for (size_t x = 0; x < w; ++x) s.coverage[x] = inks[x * bytes + plane.byte];
        }
        plane.look.Lay(s.coverage.data(), width, preview);
      }
    }
    s.encoder.Row(preview);
  }
  s.encoder.End(out);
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

// The writing of the pictures, beside the rendering: the page goes band
// by band through a small ring of band buffers, each band giving one job
// per picture (its rows filtered and deflated on their own), taken by a
// few threads; a buffer is reused once every job of its band is done, so
// memory stays a few bands whatever the picture's height. The pictures'
// bytes are the same whatever the number of threads (none: the jobs run
// on the rendering thread, band after band).
class Writers {
 public:
  Writers(const Loaded& l, Pictures& p, const BandShape& shape, int threads) : l_(l), p_(p) {
    const int slots = threads == 0 ? 1 : 4;
    for (int i = 0; i < slots; ++i) {
      slots_.push_back(std::make_unique<Slot>(shape));
      slots_.back()->buf.preview = {};  // previews are made row by row
    }
    const size_t width = static_cast<size_t>(shape.width);
    inline_ = std::make_unique<RowScratch>(width);
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, width] {
        RowScratch scratch(width);
        Work(scratch);
      });
    }
  }
  ~Writers() { Stop(); }

  // The buffers for band `band`, once its slot's last band is written;
  // null when a picture could not be written.
  BandBuffers* Acquire(int band) {
    Slot& s = *slots_[static_cast<size_t>(band) % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return s.pending == 0 || !error_.empty(); });
    return error_.empty() ? &s.buf : nullptr;
  }

  // Band `band`, `rows` rows, rendered into its buffers: to be written.
  void Publish(int band, int32_t rows) {
    const size_t slot = static_cast<size_t>(band) % slots_.size();
    Slot& s = *slots_[slot];
    const int jobs = static_cast<int>(p_.planes.size()) + 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      s.band = band;
      s.rows = rows;
      s.pending = jobs;
      for (int j = 0; j < jobs; ++j) jobs_.push_back({slot, j});
    }
    if (threads_.empty()) {
      while (Take(*inline_)) {
      }
    } else {
      cv_.notify_all();
    }
  }

  // Waits for every band to be written, then ends the pictures.
  bool Finish(int bands, std::string* error) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] {
        return !error_.empty() ||
               std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->pending == 0; });
      });
    }
    Stop();
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    for (auto& plane : p_.planes) {
      if (!plane->png.Finish(bands, error)) return false;
    }
    return p_.preview.Finish(bands, error);
  }

  std::string Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  struct Slot {
    explicit Slot(const BandShape& shape) : buf(shape) {}
    BandBuffers buf;
    int band = -1;
    int32_t rows = 0;
    int pending = 0;  // jobs of the band not yet done
  };
  struct Job {
    size_t slot;
    int picture;  // a plane's index, or the planes' count for the preview
  };

  void Work(RowScratch& scratch) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
      }
      Take(scratch);
    }
  }

  // Runs the next job, if any.
  bool Take(RowScratch& scratch) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty()) return false;
      job = jobs_.front();
      jobs_.pop_front();
    }
    Slot& s = *slots_[job.slot];
    std::string error;
    try {
      PngSegment segment;
      const size_t j = static_cast<size_t>(job.picture);
      if (j < p_.planes.size()) {
        PlaneBand(l_, *p_.planes[j], j, s.buf, s.rows, scratch, &segment);
        p_.planes[j]->png.Put(s.band, std::move(segment), &error);
      } else {
        PreviewBand(l_, p_, s.buf, s.rows, scratch, &segment);
        p_.preview.Put(s.band, std::move(segment), &error);
      }
    } catch (const std::bad_alloc&) {
      error = "out of memory writing the pictures";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error.empty() && error_.empty()) error_ = error;
      --s.pending;
    }
    cv_.notify_all();
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  const Loaded& l_;
  Pictures& p_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<RowScratch> inline_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::string error_;
};

// The writing threads: QZ_RENDER_THREADS when set (0: none, the pictures
// written on the rendering thread), else one per core beside the
// rendering's, at most eight (an empty value counts as none); -1 with the
// reason for a value that is not a whole number from 0 to 64.
int WriterThreads(std::string* why) {
  if (const char* v = std::getenv("QZ_RENDER_THREADS"); v != nullptr && *v != '\0') {
    uint64_t n = 0;
    if (!common::cli::ParseNumber(v, 64, &n)) {
      *why = std::string("QZ_RENDER_THREADS=") + v + ": not a whole number from 0 to 64";
      return -1;
    }
    return static_cast<int>(n);
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 8);
}

bool RenderPage(const Options& opt, Loaded& l, int threads, PageResult* result, std::string* error) {
  OutputFolder files;  // outlives the pictures, which close their files first
  Pictures pictures;
  PlanPictures(l, &pictures);
  const BandShape shape = ShapeOf(opt, l, pictures);
  {
    Writers writers(l, pictures, shape, threads);
    const int32_t height = l.bmp.info().height;
    for (int32_t top = 0; top < height; top += shape.rows, ++result->bands) {
      const int32_t rows = std::min(shape.rows, height - top);
      BandBuffers* buf = writers.Acquire(result->bands);
      if (buf == nullptr) {
        *error = writers.Error();
        return false;
      }
      const auto start = std::chrono::steady_clock::now();
      if (!RenderBand(l, top, rows, *buf, error)) return false;
      result->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (top == 0 && !OpenPictures(opt, l, &pictures, &files, error)) return false;
      writers.Publish(result->bands, rows);
    }
    if (!writers.Finish(result->bands, error)) return false;
  }
  if (!files.Commit(OwnPictureNames(), error)) return false;
  result->removed = files.removed();
  return true;
}

// --- step 4: the summary ------------------------------------------------------

// One line per page: the print mode, the page, its bands and pixels, the
// libraries' time (reading, converting and halftoning) and their pixels per
// second, and the whole command's time with the pictures written.
void Summarise(const Options& opt, const Loaded& l, const std::string& notes, const PageResult& r, double wallSeconds) {
  const BmpInfo& info = l.bmp.info();
  const size_t pixels = static_cast<size_t>(info.width) * info.height;
  std::string planes;
  if (l.kind == colour::kOutputRgb) {
    planes = "colour-matched RGB";
  } else if (l.halftoned) {
    const auto& dp = l.halftone.planes();
    const bool same = std::all_of(dp.begin(), dp.end(), [&](const DotPlane& d) { return d.bits == dp[0].bits; });
    planes = common::Counted(dp.size(), "dot plane") + " of " +
             (same ? common::Counted(static_cast<uint64_t>(dp[0].bits), "bit") : std::string("mixed bits"));
  } else {
    int n = 0;
    for (int b = 0; b < l.layout->bytes; ++b) n += l.layout->ink[b] >= 0;
    planes = common::Counted(static_cast<uint64_t>(n), "ink plane");
  }
  const double rate = r.seconds > 0 ? pixels / r.seconds / 1e6 : 0;
  std::string reading = l.bmp.DecodingNote();
  if (!reading.empty()) reading = ", " + reading;
  std::string removed;
  for (size_t i = 0; i < r.removed.size(); ++i) removed += (i == 0 ? "" : ", ") + r.removed[i];
  if (!removed.empty()) {
    removed = "; removed " + common::Counted(r.removed.size(), "stale picture") + " of an earlier run: " + removed;
  }
  const std::string bands = common::Counted(static_cast<uint64_t>(r.bands), "band") + " of " +
                            common::Counted(static_cast<uint64_t>(std::min(opt.band, info.height)), "row");
  std::printf(
      "render: page 1 of 1, %s (%s%s%s): %s%s, %dx%d = %zu pixels, %s%s, "
      "output kind %d (type %d), %s, %.1f ms, %.1f Mpixel/s in the libraries, %.1f ms, "
      "%.1f Mpixel/s in all with the pictures written; pictures in %s%s\n",
      opt.input.c_str(), opt.pair->colour, l.halftoned ? " + " : "", l.halftoned ? opt.pair->halftone : "",
      PrintModeText(opt, l.params).c_str(), notes.c_str(), info.width, info.height, pixels, bands.c_str(),
      reading.c_str(), l.kind, l.layout->type, planes.c_str(), r.seconds * 1000.0, rate, wallSeconds * 1000.0,
      wallSeconds > 0 ? pixels / wallSeconds / 1e6 : 0, opt.out.c_str(), removed.c_str());
}

int Run(int argc, char** argv) {
  const auto begun = std::chrono::steady_clock::now();
  // --help or --version anywhere answers alone.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a != "--help" && a != "-h" && a != "--version") continue;
    char* alone[] = {argv[0], argv[i], nullptr};
    int code = 0;
    common::cli::AnswerHelpOrVersion(2, alone, "render", HelpText(), &code);
    return code;
  }
  Options opt;
  std::string why;
  if (!Parse(argc, argv, &opt, &why)) return common::cli::UsageError("render", why, kUsage);
  why = Contradicted(opt);
  if (!why.empty()) {
    std::fprintf(stderr, "render: %s\n", why.c_str());
    return 2;
  }
  const int threads = WriterThreads(&why);
  if (threads < 0) {
    std::fprintf(stderr, "render: %s\n", why.c_str());
    return 2;
  }
  CatchEndingSignals();
  // The system root with the libraries installed; the build's own root when
  // none is named.
  if (std::getenv("QZ_ROOT") == nullptr) setenv("QZ_ROOT", QZ_BUILD_ROOT, 1);

  std::string error;
  Loaded loaded;
  if (!Load(opt, &loaded, &error)) return Fail(error);
  const std::string notes = OptionNotes(opt, loaded);
  PageResult result;
  if (!RenderPage(opt, loaded, threads, &result, &error)) return Fail(error);
  Summarise(opt, loaded, notes, result,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
  return 0;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
  return render::Guarded([&] { return render::Run(argc, argv); });
}
