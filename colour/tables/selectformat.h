// The selector tables of the table path: per table version, rows of signed
// 16-bit words that choose the correction table, the conversion table (and,
// for some versions, a node list and the output kind) from the keys of a
// print mode. A selector searches its table from the first row; the first
// row whose key columns all match wins. In the tables of versions 073 and
// 075 a key of kAny matches every value.
//
// The set "selecttables" holds one resource of type kType per table, its id
// the table id below, its bytes the rows one after the other, each row its
// key words then its result words, little-endian.
//
// How the rows are made (data/gen/selecttables.cpp): the key rows of a
// table are a product of value lists, one list per key column (the first
// column varies slowest), taken in the order the comments below give; a few
// tables leave out the combinations named there or join several products.
// Each result column is then filled group by group: the rows of a group, in
// table order, take ids first + (start + i * n / G) mod n, with i the row's
// place in the group, G the group's rows and n its ids. Every id of a group
// is used, neighbouring rows share ids, and start is 0 except where the
// first row of the table was fixed in advance.
#pragma once

#include <cstdint>

namespace colour::selecttables {

inline constexpr char kType[] = "TMSELECT";
inline constexpr int16_t kAny = 4095;  // wildcard key (versions 073 and 075)

enum TableId : uint16_t {
  // 059: keys matchingMode, tableResolutionCode, mediaVariant, inkSet,
  // halftoneMode, flagBit, mediaCode; result correction id.
  //   matching {0, 2} x every key row of the 059 conversion table.
  //   One group: 5000-5034, start 23 (the first row gives 5023).
  k059Correction = 590,
  // 059: keys tableResolutionCode, mediaVariant, inkSet, halftoneMode,
  // flagBit, mediaCode; result conversion id. Three products:
  //   resolution 0-4 x variant {6, 3} x ink set {1} x halftone {0, 256} x
  //     flag {0} x media {0, 1, 3, 4, 18};
  //   resolution 0-4 x variant {6, 3} x ink set {4} x halftone {0} x
  //     flag {0} x media {1, 3};
  //   resolution 1-3 x variant {3} x ink set {12} x halftone {0, 256} x
  //     flag {128} x media {1, 3, 18}.
  //   Groups: six-ink sets (4, 12) 5035-5045; the others 5046-5065.
  k059Conversion = 591,
  // 064: keys output key, matchingMode, tableResolutionCode, mediaCode;
  // result correction id.
  //   output key {7, 4} x matching {0, 2} x resolution {10, 11, 12} x
  //   media {0, 1, 3, 4, 6, 7, 8, 15}, without output key 4 at resolution 12
  //   on media 15. One group: 5206-5231.
  k064Correction = 640,
  // 064: keys output key, tableResolutionCode, mediaCode; result conversion
  // id. The same product without the matching mode. Groups: output key 7
  // 5232-5243 (seven-ink tables), output key 4 5244-5255.
  k064Conversion = 641,
  // 066: keys matchingMode, tableResolutionCode, inkSet, halftoneMode,
  // mediaCode; result correction id.
  //   matching {0, 2} x every key row of the 066 conversion table.
  //   One group: 5300-5335.
  k066Correction = 660,
  // 066: keys tableResolutionCode, inkSet, halftoneMode, mediaCode; result
  // conversion id. resolution 1-4 x ink set {2, 10} x halftone {0, 1, 256} x
  // media {0, 1, 3, 4, 16, 18}. One group: 5363-5378.
  k066Conversion = 661,
  // 068: keys matchingMode, inkSet, halftoneMode, mediaCode; result
  // correction id. matching {0, 2} x every key row of the 068 conversion
  // table. One group: 5400-5412.
  k068Correction = 680,
  // 068: keys inkSet, halftoneMode, mediaCode; results conversion id and
  // conversion node-list id. ink set {1, 2} x halftone {256, 0, 1} x
  // media {0, 1, 3, 4, 6, 7, 8, 15}, without halftone 1 on media 15.
  // Groups by halftone: 256 5421-5423 with node list 5431; 0 5417-5420 with
  // 5429; 1 5424-5426 with 5430 (each table is shaped for its list).
  k068Conversion = 681,
  // 073: keys tableResolutionCode, inkSet (or kAny), halftoneMode, flagBit,
  // qualityCode (or kAny), mediaCode; results correction id for matching
  // mode 0, correction id for any other matching mode.
  //   seven modes (resolution, ink set, halftone, flag, quality):
  //     (10, 1, 256, 0, any) (11, 1, 256, 0, any) (11, 9, 0, 128, any)
  //     (11, 4, 0, 0, 2) (11, 4, 0, 0, any) (12, 4, 0, 0, any)
  //     (12, any, 0, 0, any)
  //   x media {0, 1, 3, 4, 16, 18, 20}.
  //   Matching 0: one group 5550-5572, start 1 (the first row gives 5551);
  //   other matching: one group 5573-5579 (the first row gives 5573).
  k073Correction = 730,
  // 073: the same keys; result conversion id. Groups: ink set 4 5524-5538
  // (six-ink tables); the others 5510-5523.
  k073Conversion = 731,
  // 075: keys mediaCode, mediaVariant, monoMode (or kAny), halftoneMode (or
  // kAny), modeKey (or kAny); results correction id for matching mode 0,
  // correction id otherwise, conversion id, output kind.
  //   First the row (0, 4, any, any, any) of kind 4; then, for each (media,
  //   variant) of (0, 2), (0, 1), and media {21, 22, 24, 26, 128} x
  //   variant {2, 4}, nine rows:
  //     (mono 1, any, any) and (mono 2, any, any) of kind 1;
  //     (mono 0, halftone 256, any) of kind 3;
  //     (mono 0, halftone 0, mode key 0, 5, 10, 15, 20) of kind 4;
  //     (any, any, any) of kind 4.
  //   Correction ids for matching 0: 5607-5632, start 19 (5626 first);
  //   otherwise: 5633-5659, start 9 (5642 first); conversion ids 5660-5686,
  //   start 24 (5684 first).
  k075 = 750,
};

struct TableShape {
  uint16_t id;
  uint8_t keys;     // key words per row
  uint8_t results;  // result words per row
  uint16_t rows;
  bool wildcards;  // kAny in a key matches every value
};

inline constexpr TableShape kShapes[] = {
    {k059Correction, 7, 1, 276, false},
    {k059Conversion, 6, 1, 138, false},
    {k064Correction, 4, 1, 94, false},
    {k064Conversion, 3, 1, 47, false},
    {k066Correction, 5, 1, 288, false},
    {k066Conversion, 4, 1, 144, false},
    {k068Correction, 4, 1, 92, false},
    {k068Conversion, 3, 2, 46, false},
    {k073Correction, 6, 2, 49, true},
    {k073Conversion, 6, 1, 49, true},
    {k075, 5, 4, 109, true},
};

inline constexpr const TableShape* ShapeOf(uint16_t id) {
  for (const TableShape& s : kShapes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace colour::selecttables
