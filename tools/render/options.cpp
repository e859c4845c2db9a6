/*
 * Turns the render command's arguments into Options and supplies its usage and help text. Parse
 * walks argv once, splitting an "--option=VALUE" argument at its first equals sign or taking the
 * next argument as the value. It checks each name against the value and flag lists, and each
 * number against the 16-bit range or a tighter bound. Contradicted runs on the finished Options,
 * so two clashing flags are refused whatever their order on the command line.
 */
#include "tools/render/options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "common/cli.h"

namespace render {
namespace {

// strtol in base 10 must consume the whole string: "" fails (end == s) and "12x" fails (end stops
// at 'x'), while a leading sign or leading spaces are accepted.
bool ParseInt(const char* s, int* v) {
  char* end = nullptr;
  long x = std::strtol(s, &end, 10);
  // The range test also refuses strtol's clamped result on overflow: "99999999999" returns at
  // least LONG_MAX, which is above 32767.
  if (end == s || *end != '\0' || x < -32768 || x > 32767) return false;
  *v = static_cast<int>(x);
  return true;
}

// Options that cannot both hold, as pairs; a command line that gives both
// of a pair is refused, naming the first such pair of this list.
struct Contradiction {
  const char* first;
  const char* second;
  const char* why;
};
// Pairs are tested in this order, so "--mono --rgb --ink-planes" reports only the --mono/--rgb
// pair.
constexpr Contradiction kContradictions[] = {
    {"--mono", "--rgb", "a black-only print mode has no colour-matched RGB output"},
    {"--rgb", "--ink-planes", "colour-matched RGB is a picture, with no ink planes"},
};

// The options that take a value, given as "--option VALUE" or
// "--option=VALUE".
constexpr const char* kValueOptions[] = {"--input",    "--out",        "--pair",   "--model",
                                         "--media",    "--media2",     "--media3", "--inkset",
                                         "--halftone", "--resolution", "--band",   "--max-pixels"};
// A flag given a value, such as "--mono=1", is refused rather than ignored.
constexpr const char* kFlagOptions[] = {"--mono", "--rgb", "--ink-planes"};

}  // namespace

const char* const kUsage =
    "usage: render [--pair tintmatch|tintmatch4] [--input FILE.bmp] [--out DIR]\n"
    "              [--model N] [--media N] [--media2 N] [--media3 N] [--inkset N]\n"
    "              [--halftone N] [--resolution DPI] [--mono] [--rgb] [--ink-planes]\n"
    "              [--band ROWS] [--max-pixels N] | --help | --version\n";

// QZ_SAMPLE_BMP sits between string literals, so it must expand to a string literal for the
// concatenation to compile.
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
         "                               " QZ_SAMPLE_BMP
         ")\n"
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

// Each value option overwrites the field on every occurrence, so the last one given wins, and
// flags only ever turn on. Any argument that is not exactly a listed name, including a bare file
// name, is an unknown option. On failure the Options may already hold the values of earlier
// arguments.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only arguments that start with "--" are split, at the first '=': "--input=a=b.bmp" gives the
    // value "a=b.bmp".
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
    // The next argument is always consumed as the value, even when it looks like an option: "--out
    // --mono" sets out to "--mono".
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    // Only an inline empty value is refused here; a separate empty argument ("--input ''") gets
    // past this check.
    if (takesValue && inlineValue && value.empty()) {
      *why = a + " needs a value";
      return false;
    }
    // A whole number from -32768 to 32767; `least` the smallest it may be.
    auto number = [&](int* v, int least = -32768) {
      // The message names the 16-bit range whatever `least` is; the lower bound is reported by the
      // next check.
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
      // The pair is cleared before the search so that a bad name after an earlier valid --pair is
      // still refused, not masked.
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
      // The Given flags record that the option appeared at all, even with its default value, such
      // as "--model 70".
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
      // A bound of 1 refuses zero and negatives: "--band 0" gives "must be 1 or more".
      if (!number(&o->resolution, 1)) return false;
    } else if (a == "--band") {
      if (!number(&o->band, 1)) return false;
    } else if (a == "--max-pixels") {
      uint64_t n = 0;
      // kMostPixels is the upper bound given to ParseNumber; zero passes that parse and is refused
      // separately.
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

std::string Contradicted(const Options& o) {
  auto given = [&](std::string_view option) {
    // Any name other than the three flags counts as not given, so a pair naming a value option
    // never fires.
    return option == "--mono" ? o.mono : option == "--rgb" ? o.rgb : option == "--ink-planes" && o.inkPlanes;
  };
  for (const Contradiction& c : kContradictions) {
    if (given(c.first) && given(c.second)) {
      return std::string(c.first) + " and " + c.second + " contradict each other: " + c.why;
    }
  }
  // An empty string means no pair of the list was fully given.
  return "";
}

}  // namespace render
