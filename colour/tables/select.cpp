/*
 * Chooses the colour tables for a print mode in two steps: a model number gives a table version,
 * then that version's selector fills the output kind, the correction and conversion ids, the
 * output curve and the node lists of a WC4DerivedParams, and the two methods of a DerivedParams.
 * Each selector sets defaults, lets a hit in its compiled-in selector table replace them, applies
 * any fixed rules of its version, and ends with SetMethods. tableVersion must be set before
 * SelectTables, which dispatches on it; a missing or short selector table leaves the defaults.
 */
#include "colour/tables/select.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>

#include "colour/params/codes.h"
#include "colour/params/legacyparams.h"
#include "colour/params/wc4derived.h"
#include "colour/tables/selectformat.h"
#include "common/bytes.h"
#include "platform/resourceset.h"

QZ_DECLARE_RESOURCE_SET(selecttables)

namespace colour {

namespace {

namespace st = selecttables;

// A selector table as compiled in: its shape and its bytes.
struct SelectorTable {
  const st::TableShape* shape = nullptr;
  std::span<const uint8_t> bytes;
};

// Takes the first set entry with this id and type kType; with no shape or no such entry the shape
// stays null, so Search reports no match.
SelectorTable Table(st::TableId id) {
  SelectorTable t;
  const st::TableShape* shape = st::ShapeOf(id);
  if (shape == nullptr) return t;
  for (size_t i = 0; i < qzdata::selecttables_count; ++i) {
    const platform::ResourceEntry& e = qzdata::selecttables_table[i];
    if (e.id != id || e.type == nullptr || std::strcmp(e.type, st::kType) != 0) continue;
    // A table whose bytes do not hold its rows is not searched at all.
    const size_t need = 2u * (shape->keys + shape->results) * shape->rows;
    // A short entry ends the scan without trying later entries, and bytes past the rows are cut
    // off; for k059Correction, 7 keys plus 1 result over 276 rows need 2 * 8 * 276 = 4416 bytes.
    if (e.size < need) return t;
    t.shape = shape;
    t.bytes = {e.data, need};
    return t;
  }
  return t;
}

// Word `word` of a table whose size Table() checked against its rows.
int16_t WordAt(std::span<const uint8_t> b, size_t word) { return common::LoadLeS16(common::First<2>(b, 2 * word)); }

// Searches the table from its first row for the first whose keys all match;
// copies that row's results and returns true, or returns false (no match).
bool Search(st::TableId id, std::initializer_list<int16_t> keys, int16_t* results) {
  const SelectorTable t = Table(id);
  // A key list of the wrong length never matches, so such a caller keeps its defaults.
  if (t.shape == nullptr || keys.size() != t.shape->keys) return false;
  const size_t width = static_cast<size_t>(t.shape->keys) + t.shape->results;
  for (size_t r = 0; r < t.shape->rows; ++r) {
    const size_t base = r * width;
    bool match = true;
    size_t c = 0;
    for (int16_t k : keys) {
      const int16_t v = WordAt(t.bytes, base + c);
      // Only a stored kAny acts as a wildcard, and only in tables marked wildcards; because the
      // first match wins, a specific row placed before a wildcard row takes precedence over it.
      if (v != k && !(t.shape->wildcards && v == st::kAny)) {
        match = false;
        break;
      }
      ++c;
    }
    if (!match) continue;
    // results must hold the table's result count: one word for most tables, two for k068Conversion
    // and k073Correction, four for k075.
    for (size_t j = 0; j < t.shape->results; ++j) results[j] = WordAt(t.bytes, base + t.shape->keys + j);
    return true;
  }
  return false;
}

// Common end of every selector, before the output-kind override.
void SetMethods(WC4DerivedParams* d, DerivedParams* methods) {
  // Every selector calls this last, so both methods are LUT and directoryRows is 20 whatever the
  // searches found.
  methods->correctionMethod = kCorrectLut;
  methods->conversionMethod = kConvertLut;
  d->directoryRows = kDirectoryRows;
}

// After the output-kind rule: a request for colour-matched RGB output wins.
void RgbOverride(WC4DerivedParams* d) {
  // 059, 064 and 073 call this before choosing the conversion id and curve, so forced RGB takes
  // the non-six- and non-seven-ink defaults; 075 calls it after its search, so the flag also beats
  // the kind its table gives.
  if (d->params.rgbOutput == 1) d->outputKind = kOutputRgb;
}

bool OneOf(int16_t v, std::initializer_list<int16_t> set) {
  for (int16_t s : set) {
    if (v == s) return true;
  }
  return false;
}

}  // namespace

// The lists do not overlap, so test order does not matter: 62 gives 1, 87 falls in 85 to 89 and
// gives 3, 63 is in no list and gives kNoTableVersion.
int16_t TableVersionOf(int16_t n) {
  if (OneOf(n, {59, 60, 70, 77, 78, 81, 82})) return 0;
  if (OneOf(n, {61, 62})) return 1;
  if (OneOf(n, {64, 65})) return 2;
  if (OneOf(n, {66, 67, 71, 79, 80}) || (n >= 85 && n <= 89)) return 3;
  if (OneOf(n, {68, 69, 72, 90})) return 4;
  if (OneOf(n, {73, 74})) return 5;
  if (OneOf(n, {75, 76})) return 6;
  return kNoTableVersion;
}

bool TableVersionFromNumber(WC4DerivedParams* derived) {
  const int16_t v = TableVersionOf(derived->params.modelNumber);
  if (v == kNoTableVersion) return false;
  derived->tableVersion = v;
  return true;
}

void SelectTables059(WC4DerivedParams* d, DerivedParams* methods) {
  // Variant 6 needs both sub-codes, 23 and 24; any other pair gives 3.
  d->mediaVariant = (d->params.mediaSubCode1 == 23 && d->params.mediaSubCode2 == 24) ? 6 : 3;
  if (d->inkSet == 4 || d->inkSet == 12) {
    d->outputKind = kOutputSixInks;
  } else if (d->monoMode == 0) {
    d->outputKind = d->halftoneMode == 256 ? kOutputRgb : kOutputFourInks;
  } else if (d->mediaVariant == 3) {
    d->outputKind = OneOf(d->mediaCode, {1, 3, 18}) ? kOutputFourInks : kOutputBlack;
  } else {
    // With variant 6 and a mono mode, black needs resolution code 1 on media 1, 3, 4 or 18, or
    // code 0 on media 0; resolution 2 on media 1 gives four inks.
    const bool black = (d->tableResolutionCode == 1 && OneOf(d->mediaCode, {1, 3, 4, 18})) ||
                       (d->tableResolutionCode == 0 && d->mediaCode == 0);
    d->outputKind = black ? kOutputBlack : kOutputFourInks;
  }
  RgbOverride(d);
  d->correctionTableId = 5000;
  if (d->outputKind == kOutputSixInks) {
    d->conversionTableId = 5035;
    d->outputCurveId = 5149;
  } else {
    d->conversionTableId = 5046;
    d->outputCurveId = d->mediaVariant == 6 ? 5149 : 5148;
  }
  d->conversionNodeListId = kDefaultNodeList;
  d->correctionNodeListId = kDefaultNodeList;
  int16_t r[1];
  // Runs only when adjustment is 1, otherwise 5000 stays; both searches key on the raw ink set and
  // halftone, not on the output kind.
  if (d->adjustment == 1 && Search(st::k059Correction,
                                   {d->matchingMode, d->tableResolutionCode, d->mediaVariant, d->inkSet,
                                    d->halftoneMode, d->flagBit, d->mediaCode},
                                   r)) {
    d->correctionTableId = r[0];
  }
  if (Search(st::k059Conversion,
             {d->tableResolutionCode, d->mediaVariant, d->inkSet, d->halftoneMode, d->flagBit, d->mediaCode}, r)) {
    d->conversionTableId = r[0];
  }
  SetMethods(d, methods);
}

void SelectTables064(WC4DerivedParams* d, DerivedParams* methods) {
  if (d->inkSet == 4) {
    d->outputKind = kOutputSevenInks;
  } else if (d->monoMode != 0) {
    d->outputKind = kOutputBlack;
  } else {
    d->outputKind = d->halftoneMode == 256 ? kOutputRgb : kOutputFourInks;
  }
  RgbOverride(d);
  d->correctionTableId = 5200;
  if (d->outputKind == kOutputSevenInks) {
    d->conversionTableId = 5203;
    d->outputCurveId = 5205;
  } else {
    d->conversionTableId = 5202;
    d->outputCurveId = 5204;
  }
  d->conversionNodeListId = kDefaultNodeList;
  d->correctionNodeListId = kDefaultNodeList;
  // The 064 tables key on the output kind reduced to two values: black and RGB search the four-ink
  // rows, seven inks its own.
  const int16_t key = (d->outputKind == kOutputBlack || d->outputKind == kOutputRgb) ? int16_t{kOutputFourInks}
                                                                                     : d->outputKind;
  int16_t r[1];
  if (d->adjustment == 1 &&
      Search(st::k064Correction, {key, d->matchingMode, d->tableResolutionCode, d->mediaCode}, r)) {
    d->correctionTableId = r[0];
  }
  // The plain and high-speed halftones have tables of their own.
  const bool plainHalftone = d->halftoneMode == 0 || d->halftoneMode == 256;
  // These rules follow the correction search and replace its result: on halftone 0 or 256, media 1
  // with matching 0 gets 5260, other media get 5200 or 5201 by matching mode, and media 1 with
  // another matching mode keeps what the search or default gave.
  if (plainHalftone) {
    if (d->mediaCode == 1) {
      if (d->matchingMode == 0) d->correctionTableId = 5260;
    } else {
      d->correctionTableId = d->matchingMode == 0 ? 5200 : 5201;
    }
  }
  if (Search(st::k064Conversion, {key, d->tableResolutionCode, d->mediaCode}, r)) {
    d->conversionTableId = r[0];
  }
  // This also replaces the seven-ink default: ink set 4, halftone 0, media 3 ends with conversion
  // 5202 while the curve stays 5205.
  if (plainHalftone) d->conversionTableId = d->mediaCode == 1 ? 5261 : 5202;
  SetMethods(d, methods);
}

void SelectTables066(WC4DerivedParams* d, DerivedParams* methods) {
  if (d->inkSet == 2 || d->inkSet == 10) {
    d->outputKind = kOutputFourInks;
  } else if (d->monoMode != 0) {
    d->outputKind = kOutputBlack;
  } else {
    d->outputKind = d->halftoneMode == 256 ? kOutputRgb : kOutputFourInks;
  }
  RgbOverride(d);
  d->correctionTableId = 5300;
  d->conversionTableId = 5363;
  d->outputCurveId = 5399;
  d->conversionNodeListId = kDefaultNodeList;
  d->correctionNodeListId = kDefaultNodeList;
  int16_t r[1];
  if (d->adjustment == 1 &&
      Search(st::k066Correction, {d->matchingMode, d->tableResolutionCode, d->inkSet, d->halftoneMode, d->mediaCode},
             r)) {
    d->correctionTableId = r[0];
  }
  if (Search(st::k066Conversion, {d->tableResolutionCode, d->inkSet, d->halftoneMode, d->mediaCode}, r)) {
    d->conversionTableId = r[0];
  }
  SetMethods(d, methods);
}

void SelectTables068(WC4DerivedParams* d, DerivedParams* methods) {
  if (d->inkSet == 2) {
    d->outputKind = kOutputFourInks;
  } else if (d->monoMode != 0) {
    d->outputKind = kOutputBlack;
  } else {
    d->outputKind = d->halftoneMode == 256 ? kOutputRgb : kOutputFourInks;
  }
  RgbOverride(d);
  d->correctionTableId = 5400;
  d->conversionTableId = 5417;
  d->outputCurveId = 5449;
  d->conversionNodeListId = 5429;
  d->correctionNodeListId = 5429;
  int16_t r[2];
  if (d->adjustment == 1 &&
      Search(st::k068Correction, {d->matchingMode, d->inkSet, d->halftoneMode, d->mediaCode}, r)) {
    d->correctionTableId = r[0];
  }
  if (Search(st::k068Conversion, {d->inkSet, d->halftoneMode, d->mediaCode}, r)) {
    d->conversionTableId = r[0];
    // The node list comes from the same row as the conversion id; without a hit both defaults,
    // 5417 and 5429, stay.
    d->conversionNodeListId = r[1];
  }
  SetMethods(d, methods);
}

void SelectTables073(WC4DerivedParams* d, DerivedParams* methods) {
  // Mono modes 1 and 2 win over ink set 4 here; any other non-zero mono mode falls through to the
  // ink-set and halftone rules.
  if (d->monoMode == 1 || d->monoMode == 2) {
    d->outputKind = kOutputBlack;
  } else if (d->inkSet == 4) {
    d->outputKind = kOutputSixInks;
  } else {
    d->outputKind = d->halftoneMode == 256 ? kOutputRgb : kOutputFourInks;
  }
  RgbOverride(d);
  d->correctionTableId = 5500;
  if (d->outputKind == kOutputSixInks) {
    d->conversionTableId = 5503;
    d->outputCurveId = 5599;
  } else {
    d->conversionTableId = 5502;
    d->outputCurveId = 5598;
  }
  const std::initializer_list<int16_t> keys = {d->tableResolutionCode, d->inkSet,   d->halftoneMode, d->flagBit,
                                               d->qualityCode,         d->mediaCode};
  int16_t r[2];
  if (d->adjustment == 1 && Search(st::k073Correction, keys, r)) {
    d->correctionTableId = d->matchingMode == 0 ? r[0] : r[1];
  }
  if (Search(st::k073Conversion, keys, r)) d->conversionTableId = r[0];
  d->conversionNodeListId = kDefaultNodeList;
  d->correctionNodeListId = kDefaultNodeList;
  SetMethods(d, methods);
}

void SelectTables075(WC4DerivedParams* d, DerivedParams* methods) {
  const int16_t sub = d->params.mediaSubCode1;
  d->mediaVariant = sub == 27 ? 4 : sub == 22 ? 1 : 2;
  d->correctionTableId = 5600;
  d->conversionTableId = 5660;
  d->outputCurveId = 5699;
  d->outputKind = kOutputFourInks;
  d->conversionNodeListId = kDefaultNodeList;
  d->correctionNodeListId = kDefaultNodeList;
  int16_t r[4];
  // Runs whatever the adjustment, and a hit also sets the output kind; the curve stays 5699. The
  // 109 rows are a lead row plus 12 (media, variant) pairs of nine rows; media 0 with variant 4
  // always hits the lead row, while a pair with no rows, such as media 21 with variant 1, keeps
  // the defaults.
  if (Search(st::k075, {d->mediaCode, d->mediaVariant, d->monoMode, d->halftoneMode, d->modeKey}, r)) {
    d->correctionTableId = d->matchingMode == 0 ? r[0] : r[1];
    d->conversionTableId = r[2];
    d->outputKind = r[3];
  }
  RgbOverride(d);
  SetMethods(d, methods);
}

bool SelectTables(WC4DerivedParams* derived, DerivedParams* methods) {
  // Version 1 has no selector and falls to default with every other unlisted value, writing
  // nothing.
  switch (derived->tableVersion) {
    case 0: SelectTables059(derived, methods); return true;
    case 2: SelectTables064(derived, methods); return true;
    case 3: SelectTables066(derived, methods); return true;
    case 4: SelectTables068(derived, methods); return true;
    case 5: SelectTables073(derived, methods); return true;
    case 6: SelectTables075(derived, methods); return true;
    default: return false;
  }
}

}  // namespace colour
