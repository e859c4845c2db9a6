/*
 * Builds the render command's closing report: a text form of the print mode, notes on options the
 * libraries ignore or take as another value, and the one printed summary line. OptionNotes learns
 * what the libraries made of an option by running the probe in Answers twice, for the chosen print
 * mode and for a copy with one field changed, and comparing the two byte vectors. Summarise takes
 * those notes as a ready string and folds them, with the page result, a plane description and the
 * timings, into a single printf.
 */
#include "tools/render/summary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "colour/params/codes.h"
#include "common/text.h"
#include "tools/render/page.h"

namespace render {
namespace {

std::string PrintModeText(const Options& o, const colour::WC4Params& p) {
  // A table-file pair prints no model and, in place of the ink set code, p.modeKey2 followed by
  // "inks", since its print modes carry no printer model.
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
  // The output kind leads the answers as two bytes, low byte first, so a change of kind alone
  // already makes two answers differ.
  std::vector<uint8_t> answers = {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8)};
  const colour::OutputLayout* layout = colour::FindOutputLayout(OutputTypeFor(kind));
  // Without a known output layout the answers hold only the kind.
  if (layout == nullptr) return answers;
  // The probe's pixel format follows the output kind: gray for black output, XRGB for RGB output,
  // BGRX for any other.
  const int32_t input = kind == colour::kOutputBlack ? ColourStage::kGrayInput
                        : kind == colour::kOutputRgb ? colour::kPixelXrgb
                                                     : colour::kPixelBgrx;
  // A cube of 6 x 6 x 6 colours and 16 grays.
  constexpr int kColours = 6 * 6 * 6 + 16;
  std::vector<uint8_t> source(4 * kColours, 0);
  for (int i = 0; i < kColours; ++i) {
    const bool grayStep = i >= 216;
    // Cube steps are multiples of 51 and gray steps multiples of 17; e.g. i = 43 gives r = 43 / 36
    // * 51 = 51, g = 7 % 6 * 51 = 51, b = 1 * 51 = 51, and i = 231 gives a gray of 15 * 17 = 255.
    const int r = grayStep ? (i - 216) * 17 : i / 36 * 51, g = grayStep ? r : i / 6 % 6 * 51,
              b = grayStep ? r : i % 6 * 51;
    if (input == ColourStage::kGrayInput) {
      // Gray input takes one byte per colour, so only the first kColours bytes are filled and the
      // rest of the buffer stays zero.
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
  // A failed conversion still returns the kind, not an empty vector, so the two modes are still
  // compared.
  if (colour.Convert(input, layout->type, source.data(), inks.data(), kColours) < 0) return answers;
  answers.insert(answers.end(), inks.begin(), inks.end());
  // With ink planes asked for, or RGB output, nothing is halftoned and the answers end with the
  // converted inks.
  if (opt.inkPlanes || kind == colour::kOutputRgb) return answers;
  HalftoneStage halftone;
  if (!halftone.Open(opt.pair->halftone, opt.pair->halftoneKind, params, layout->type, layout->ink, layout->bytes,
                     &error)) {
    // An empty result means a refusal, which sameAs never counts as the same answer.
    return {};
  }
  // Each plane adds its ink and its bits, so a different plane set changes the answers even before
  // any dots.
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
  // Only these legacy numbers use tintmatch's own tables; every other model is looked up in
  // kVersions below.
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

}  // namespace

std::string OptionNotes(const Options& opt, const Loaded& l) {
  std::vector<std::string> notes;
  if (TableFilePair(opt)) {
    std::vector<std::string> unread;
    if (opt.modelGiven) unread.push_back("--model " + std::to_string(opt.model));
    if (opt.media2Given) unread.push_back("--media2 " + std::to_string(opt.media2));
    if (opt.media3Given) unread.push_back("--media3 " + std::to_string(opt.media3));
    std::string list;
    for (size_t i = 0; i < unread.size(); ++i) {
      // Joins as "a", "a and b" or "a, b and c".
      list += (i == 0 ? "" : i + 1 == unread.size() ? " and " : ", ") + unread[i];
    }
    if (!unread.empty()) {
      const bool media = opt.media2Given || opt.media3Given;
      // The verb follows the count, and each half of the reason appears only for the options
      // actually given.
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
    // The chosen mode's answers are probed only on the first call and reused by both checks, so at
    // most three probes run.
    auto sameAs = [&](void (*set)(PrintModeChoice&, int), int value) {
      if (!probed) asked = Answers(opt, l.choice);
      probed = true;
      PrintModeChoice other = l.choice;
      set(other, value);
      return !asked.empty() && Answers(opt, other) == asked;
    };
    // A negative ink set counts as the default, ink set 1, so it draws no note.
    const int inkSet = opt.inkSet < 0 ? 1 : opt.inkSet;
    if (inkSet != 1 && sameAs([](PrintModeChoice& c, int v) { c.inkSet = v; }, 1)) {
      notes.push_back("ink set " + std::to_string(inkSet) + " answered as ink set 1");
    }
    const int h = opt.halftone;
    // Modes 0, 1, 2 and 256 are never compared; any other is checked against mode 1.
    if (h != 0 && h != 1 && h != 2 && h != 256 && sameAs([](PrintModeChoice& c, int v) { c.halftone = v; }, 1)) {
      notes.push_back("halftone mode " + std::to_string(h) + " answered as halftone mode 1");
    }
  }
  std::string t;
  // Notes become " (a; b)" with a leading space; no notes give an empty string.
  for (size_t i = 0; i < notes.size(); ++i) t += (i == 0 ? " (" : "; ") + notes[i];
  return t.empty() ? t : t + ")";
}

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
    // Counts only the layout bytes whose ink is 0 or more.
    for (int b = 0; b < l.layout->bytes; ++b) n += l.layout->ink[b] >= 0;
    planes = common::Counted(static_cast<uint64_t>(n), "ink plane");
  }
  // A zero library time gives a rate of 0 instead of a division by zero; e.g. 1000 x 1000 pixels
  // in 0.5 s give 2.0 Mpixel/s.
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

}  // namespace render
