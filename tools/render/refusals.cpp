/*
 * Explains a refused print mode by probing variants of it. Each function copies the asked mode,
 * changes one part to each candidate value and asks either `init` or the table file's mode
 * database whether that variant would be taken. The values that pass are turned into text by
 * Listed, Runs, Dpi and PrintModeWords. The order in which parts are tried decides which part a
 * message names, because each function returns at the first part that has any passing value.
 */
#include "tools/render/refusals.h"

#include <vector>

#include "tablefile/modedb.h"

namespace render {

namespace {

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string t;
  for (size_t i = 0; i < items.size(); ++i) {
    // Separator before item i: " and " before the last item, ", " before the others. For
    // {"a","b","c"}, i=1 gives ", " and i=2 gives " and ". One item comes back alone, and no items
    // give an empty string.
    if (i > 0) t += i + 1 == items.size() ? " and " : ", ";
    t += items[i];
  }
  return t;
}

std::string Dpi(int dpi, bool tableFile) {
  // Only the table file's 1440 means 1440 x 720; the other libraries' 1440 is written as plain
  // dpi.
  return tableFile && dpi == 1440 ? "1440 x 720 dpi" : std::to_string(dpi) + " dpi";
}

// The resolutions this command asks for: the table file's three, or the
// ones the halftoning configurations of dotscreen are made of.
std::vector<int> Resolutions(bool tableFile) {
  if (tableFile) return {360, 720, 1440};
  return {180, 300, 360, 600, 720, 1200, 1440};
}

// One number, or all three as m/m2/m3 when either extra medium is non-zero: media 3, 0, 5 gives
// "3/0/5".
std::string MediaWords(const PrintModeChoice& c) {
  std::string t = std::to_string(c.media);
  if (c.media2 != 0 || c.media3 != 0) {
    t += '/';
    t += std::to_string(c.media2);
    t += '/';
    t += std::to_string(c.media3);
  }
  return t;
}

// A negative ink set counts as four inks here, while PrintModeWords shows it as ink set 1 outside
// the table file.
int Inks(const PrintModeChoice& c) { return c.inkSet < 0 ? 4 : c.inkSet; }

bool HasRecord(const PrintModeChoice& c) {
  // The record is only somewhere to write; the lookup's return of 0 alone decides.
  tablefile::ModeRecord record{};
  return tablefile::FindModeRecord(MakePrintMode(c), &record) == 0;
}

// The values of one part of the mode that have a record, the rest of the
// mode as asked.
template <class Set>
std::vector<int> WithRecords(const PrintModeChoice& c, const std::vector<int>& candidates, Set set) {
  std::vector<int> found;
  for (int v : candidates) {
    // Each candidate is set on a copy, so `c` stays as asked for the next one.
    PrintModeChoice t = c;
    set(t, v);
    if (HasRecord(t)) found.push_back(v);
  }
  return found;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Whole numbers as runs: "1 to 27, 29 to 58 and 63".
std::string Runs(const std::vector<int>& values) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < values.size();) {
    size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    // Only three or more consecutive values make a run. For {1,2,3,5,6,9}, 1 to 3 becomes one run
    // while 5 and 6 stay single, giving "1 to 3, 5, 6 and 9". Runs are only found in ascending
    // input, as every candidate list here is.
    if (j >= i + 2) {
      runs.push_back(std::to_string(values[i]) + " to " + std::to_string(values[j]));
    } else {
      for (size_t k = i; k <= j; ++k) runs.push_back(std::to_string(values[k]));
    }
    i = j + 1;
  }
  return Listed(runs);
}

}  // namespace

std::string PrintModeWords(const PrintModeChoice& c) {
  std::string t;
  if (c.tableFile) {
    t = "media " + MediaWords(c) + ", " + std::to_string(Inks(c)) + " inks";
  } else {
    t = "model " + std::to_string(c.model) + ", medium " + MediaWords(c) + ", ink set " +
        std::to_string(c.inkSet < 0 ? 1 : c.inkSet);
  }
  t += ", halftone mode " + std::to_string(c.halftone);
  if (c.mono) t += ", mono";
  return t;
}

std::string HalftoneRowRefusal(const PrintModeChoice& c, const char* library, int16_t status,
                               const std::function<int16_t(const colour::WC4Params&)>& init) {
  const std::string head = std::string(library) + " HT2Init refused the print mode (status " + std::to_string(status) +
                           "): ";
  if (c.tableFile && HasRecord(c)) {
    // The colour library took the mode's record, so the refusal lies in
    // the halftoning settings it gives, which the table-file check reads.
    return head + "the table file " + kTableFileName + " has the record of " + PrintModeWords(c) + " at " +
           Dpi(c.resolution, true) + ", but " + library + " does not take its halftoning settings";
  }
  std::vector<std::string> has;
  // The asked resolution is skipped because it was just refused; any other that initialises with a
  // status of 0 or more counts as having a row.
  for (int dpi : Resolutions(c.tableFile)) {
    if (dpi == c.resolution) continue;
    PrintModeChoice t = c;
    t.resolution = dpi;
    if (init(MakePrintMode(t)) >= 0) has.push_back(Dpi(dpi, c.tableFile));
  }
  if (has.empty()) return head + PrintModeWords(c) + " has no halftoning row at any resolution";
  return head + PrintModeWords(c) + " has no " + Dpi(c.resolution, c.tableFile) + " halftoning row; it has rows at " +
         Listed(has);
}

std::string ColourRefusal(const PrintModeChoice& c, const char* library, int16_t status,
                          const std::function<int16_t(const colour::WC4Params&)>& init) {
  const std::string head = std::string(library) + " WC4Init refused the print mode (status " + std::to_string(status) +
                           "): " + PrintModeWords(c) + " at " + Dpi(c.resolution, false) +
                           " is not one of its print modes";
  // One part of the mode: the values to try, how to set one on a copy, and how to word the values
  // taken.
  struct Part {
    std::vector<int> candidates;
    void (*set)(PrintModeChoice&, int);
    std::string (*words)(const std::vector<int>&);
  };
  // Media 0 to 31 and 128 are the candidates tried for the medium.
  std::vector<int> media = Range(0, 31);
  media.push_back(128);
  const Part parts[] = {
      {Resolutions(false), [](PrintModeChoice& t, int v) { t.resolution = v; },
       [](const std::vector<int>& v) {
         std::vector<std::string> n;
         for (int dpi : v) n.push_back(std::to_string(dpi));
         return Listed(n) + " dpi";
       }},
      {{0, 1, 2, 256},
       [](PrintModeChoice& t, int v) { t.halftone = v; },
       [](const std::vector<int>& v) {
         return std::string(v.size() > 1 ? "halftone modes " : "halftone mode ") + Runs(v);
       }},
      {Range(0, 15), [](PrintModeChoice& t, int v) { t.inkSet = v; },
       [](const std::vector<int>& v) { return std::string(v.size() > 1 ? "ink sets " : "ink set ") + Runs(v); }},
      {media, [](PrintModeChoice& t, int v) { t.media = v; },
       [](const std::vector<int>& v) { return std::string(v.size() > 1 ? "media " : "medium ") + Runs(v); }},
      {Range(1, 127), [](PrintModeChoice& t, int v) { t.model = v; },
       [](const std::vector<int>& v) { return std::string(v.size() > 1 ? "models " : "model ") + Runs(v); }},
  };
  // Parts are tried in the order listed, and the first with any taken value ends the search. A
  // mode no part rescues costs 7 + 4 + 16 + 33 + 127 = 187 initialisations.
  for (const Part& part : parts) {
    std::vector<int> taken;
    for (int v : part.candidates) {
      PrintModeChoice t = c;
      part.set(t, v);
      if (init(MakePrintMode(t)) >= 0) taken.push_back(v);
    }
    if (!taken.empty()) return head + "; with the rest as asked it takes " + part.words(taken);
  }
  // The head already ends with "is not one of its print modes", so this clause completes that
  // sentence.
  return head + ", nor is any that differs from it in one part";
}

std::string TableFileRefusal(const PrintModeChoice& c) {
  const std::string file = std::string("the table file ") + kTableFileName;
  if (HasRecord(c)) return "";
  const colour::WC4Params params = MakePrintMode(c);
  if (tablefile::ReadModeDbFormat(params) < 0) {
    // No database for the medium: which media have one.
    std::vector<std::string> media;
    // Every medium from 0 to 255 is asked for its database format.
    for (int m = 0; m < 256; ++m) {
      PrintModeChoice t = c;
      t.media = m;
      if (tablefile::ReadModeDbFormat(MakePrintMode(t)) >= 0) media.push_back(std::to_string(m));
    }
    // No medium has a database, so the file itself cannot be read and the refusal is left to the
    // caller's other words.
    if (media.empty()) return "";
    return file + " has no print modes for media " + std::to_string(c.media) + "; it has media " + Listed(media);
  }
  const std::string at = Dpi(c.resolution, true);
  const std::string kind = c.mono ? "black-only" : "colour";
  // Ink sets 1 to 8 with the rest unchanged. The asked count cannot be among them, since
  // HasRecord(c) already failed above.
  const std::vector<int> inks = WithRecords(c, Range(1, 8), [](PrintModeChoice& t, int v) { t.inkSet = v; });
  if (!inks.empty()) {
    std::vector<std::string> n;
    for (int v : inks) n.push_back(std::to_string(v));
    return file + " has no " + std::to_string(Inks(c)) + "-ink print mode for media " + MediaWords(c) + " at " + at +
           ", halftone mode " + std::to_string(c.halftone) + " (" + kind + "); it has " + Listed(n) + " inks there";
  }
  // Modes 0 to 15 and 256: the key holds bits 9 and 10 of the mode where
  // the mono bits go, so a mode of 512 or more would only alias another.
  std::vector<int> modes = Range(0, 15);
  modes.push_back(256);
  const std::vector<int> halftones = WithRecords(c, modes, [](PrintModeChoice& t, int v) { t.halftone = v; });
  if (!halftones.empty()) {
    std::vector<std::string> n;
    for (int v : halftones) n.push_back(std::to_string(v));
    return file + " has no print mode with halftone mode " + std::to_string(c.halftone) + " for media " +
           MediaWords(c) + ", " + std::to_string(Inks(c)) + " inks at " + at + " (" + kind + "); it has halftone mode" +
           (n.size() > 1 ? "s " : " ") + Listed(n) + " there";
  }
  // The table file's three resolutions, written as Dpi names them, so 1440 reads "1440 x 720 dpi".
  const std::vector<int> dpis = WithRecords(c, Resolutions(true), [](PrintModeChoice& t, int v) { t.resolution = v; });
  if (!dpis.empty()) {
    std::vector<std::string> n;
    for (int v : dpis) n.push_back(Dpi(v, true));
    return file + " has no print mode at " + at + " for media " + MediaWords(c) + ", " + std::to_string(Inks(c)) +
           " inks, halftone mode " + std::to_string(c.halftone) + " (" + kind + "); it has " + Listed(n) + " there";
  }
  // Last, the same mode with colour and black-only swapped.
  PrintModeChoice other = c;
  other.mono = !c.mono;
  if (HasRecord(other)) {
    return file + " has no " + kind + " print mode for media " + MediaWords(c) + ", " + std::to_string(Inks(c)) +
           " inks, halftone mode " + std::to_string(c.halftone) + " at " + at + "; it has the " +
           (c.mono ? "colour" : "black-only") + " one";
  }
  // No single part changed gives a record, so the message names the whole mode.
  return file + " has no print mode for media " + MediaWords(c) + ", " + std::to_string(Inks(c)) +
         " inks, halftone mode " + std::to_string(c.halftone) + " at " + at + " (" + kind + ")";
}

}  // namespace render
