// The render command's first step, the arguments: the two library pairs,
// the options with their defaults, --help and the usage, and the parse of a
// command line.
#pragma once

#include <cstdint>
#include <string>

#include "tools/render/libraries.h"

namespace render {

// The two library pairs of the driver's rendering stage.
struct Pair {
  const char* name;
  const char* colour;
  ColourLibraryKind kind;
  const char* halftone;
  HalftoneLibraryKind halftoneKind;
};
inline constexpr Pair kPairs[] = {
    {"tintmatch", "tintmatch.dll", ColourLibraryKind::kTintmatch, "dotscreen.dll", HalftoneLibraryKind::kDotscreen},
    {"tintmatch4", "tintmatch4.dll", ColourLibraryKind::kTintmatch4, "dotscreen6.dll",
     HalftoneLibraryKind::kDotscreen6},
};

// The most pixels a bitmap can hold (32767 each way), and the most this
// command takes unless --max-pixels says otherwise: more than a printer
// page has (an A3+ page, 329 x 483 mm, at 1440 x 720 dpi has 255 million),
// so that a small run-length file cannot ask for gigabytes of memory and
// minutes of work.
inline constexpr uint64_t kMostPixels = 32767ull * 32767ull;
inline constexpr uint64_t kDefaultMaxPixels = 300000000;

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

// Whether the options name the table file's pair, tintmatch4 + dotscreen6.
inline bool TableFilePair(const Options& o) { return o.pair->kind == ColourLibraryKind::kTintmatch4; }

// The usage lines, and --help.
extern const char* const kUsage;
std::string HelpText();

// The options; false with the reason naming the argument.
bool Parse(int argc, char** argv, Options* o, std::string* why);

// A pair of options given together that contradict each other: the line
// that names both, or "". (An option's value that reads like one of them,
// as in --out --rgb, is a value, not the option.)
std::string Contradicted(const Options& o);

}  // namespace render
