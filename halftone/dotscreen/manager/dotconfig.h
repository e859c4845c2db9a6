// dotscreen's compiled-in configurations: 42 tables of rows of signed 16-bit
// words, each row its key columns, then its result columns. The library
// searches a table from its first row; the first row whose key columns all
// equal the print mode's keys wins. The library (config.cpp) reads them by
// this layout; the generator (data/gen/dotconfig_sets.cpp), its validator
// and the tests include this header for the same layout.
//
// The set "dotscreen-config" holds one resource of type kType per table, its
// id the TableId, its bytes the rows one after the other, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/module.h"

namespace halftone::dotconfig {

inline constexpr char kType[] = "HTCONFIG";

// Key columns, each compared as a signed 16-bit value with a print-mode
// field of the handle (masks as the field says) or a key derived from it.
enum Key : uint8_t {
  kMedia,          // +2
  kSecondMedia,    // +4
  kThirdMedia,     // +6
  kInkSet,         // +8 AND 0x0F
  kInkSetLowBits,  // +8 AND 0x07
  kInkSetBit3,     // +8 AND 0x08
  kModeFlags,      // +10 AND 0x90
  kQuality,        // +12, unmasked
  kMono,           // +16, unmasked
  kInX,            // +18
  kInY,            // +20
  kOutX,           // +22
  kOutY,           // +24
  kModelClass,     // 0: models 1-3, 1: 46-49, 2: 36 and 37, 3: every other
  kMediaClass,     // 11: media 0, 7, 8, 20, 128; 22: media 4; 33: every other
  kModelGroup,     // 0: models 54 and 55, 1: every other
};

enum class RowKind : uint8_t { kDither, kHs, kExport, kMethod, kLarge, kLargeExport };

// How a dither row's result word is made: 257 for one plane, 260 for four,
// or 513 and 516 when ...
enum class ResultRule : uint8_t {
  kPlain,
  kClass,          // ... input x differs from input y or output x from output y
  kOutputVsInput,  // ... output x differs from input x
};

enum TableId : uint16_t {
  // Halftone mode 0: dither rows.
  kDither7374 = 1,
  kDitherClass,
  kDither66,
  kDither7576,
  kDither68,
  kDither59,
  kDither6465,
  // Halftone mode 256: HS rows.
  kHs7374 = 11,
  kHsClass,
  kHs66,
  kHs7576,
  kHs68,
  kHs59,
  kHs6465,
  // Halftone mode 0 with the export flag: export rows.
  kExport7374 = 21,
  kExportClass,
  kExport66,
  kExport7576,
  kExport68,
  kExport59,
  kExport6465,
  // The other halftone modes: method rows.
  kMethod7374 = 31,    // models 73, 74
  kMethod66Low2,       // 66, 67, 71, 79, 80, 85-89 with ink-set low bits 2
  kMethod66,           // the same models otherwise
  kMethod7576Media27,  // 75, 76 by second media code 27, 26, 22
  kMethod7576Media26,
  kMethod7576Media22,
  kMethod5455,         // 54, 55
  kMethod3435,         // 34, 35
  kMethod3637,         // 36, 37
  kMethod22Bit3,       // 22, 23, 26, 27, 29, 32, 33, 38, 39, 42-45, 50-53, 58, 63; ink-set bit 3 set
  kMethod22,           // the same, bit 3 clear
  kMethod30,           // 30, 31, 40, 41, 57
  kMethod24,           // 24, 25, 28, 46-49, 56, 61, 62, 83, 84, every number outside 22-90
  kMethod68Low2,       // 68, 69, 72, 90 with ink-set low bits 2
  kMethod68,           // the same otherwise
  kMethod59Media2324,  // 59, 60, 70, 77, 78, 81, 82 with second media 23 and third 24
  kMethod59,           // the same otherwise
  kMethod6465Third15,  // 64, 65 with third media 15
  kMethod6465,         // the same otherwise
  // Halftone mode 2: large-matrix rows, with and without the export flag.
  kLarge = 51,
  kLargeExport,
};

struct TableShape {
  TableId id;
  RowKind kind;
  uint16_t rows;
  uint8_t keyCount;
  Key keys[10];
  // Dither, HS and export rows: a linearisation column (absent in the class
  // tables, whose rows then linearise nothing).
  bool linearisation;
  // Method rows: a method column (absent in the tables of fixed method 1), a
  // tone-curve column (absent where the method is fixed), and the number of
  // plane formats (4, 6 or 7).
  bool methodColumn;
  bool toneColumn;
  uint8_t formats;
  ResultRule rule;

  constexpr int ResultColumns() const {
    switch (kind) {
      case RowKind::kDither: return (linearisation ? 1 : 0) + 7;
      case RowKind::kHs: return (linearisation ? 1 : 0) + 4;
      case RowKind::kExport: return (linearisation ? 1 : 0) + 8;
      case RowKind::kMethod: return (methodColumn ? 1 : 0) + (toneColumn ? 1 : 0) + 1 + 2 * formats;
      case RowKind::kLarge: return 2 + 4 * 3 + 1;
      case RowKind::kLargeExport: return 2 + 4 * 2 + 1;
    }
    return 0;
  }
  constexpr int Columns() const { return keyCount + ResultColumns(); }
};

#define QZ_RES kInX, kInY, kOutX, kOutY
using RK = RowKind;
using RR = ResultRule;

// Dither, HS, export: {id, kind, rows, key count, keys, linearisation, -, -, -, rule}.
// Method: {id, kind, rows, key count, keys, -, method column, tone column, formats, rule}.
inline constexpr TableShape kTables[] = {
    {kDither7374, RK::kDither, 10, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kDitherClass, RK::kDither, 38, 6, {kModelClass, kMono, QZ_RES}, false, false, false, 0, RR::kClass},
    {kDither66, RK::kDither, 126, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kOutputVsInput},
    {kDither7576, RK::kDither, 15, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kDither68, RK::kDither, 71, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kOutputVsInput},
    {kDither59,
     RK::kDither,
     28,
     8,
     {kSecondMedia, kThirdMedia, kMedia, kMono, QZ_RES},
     true,
     false,
     false,
     0,
     RR::kPlain},
    {kDither6465,
     RK::kDither,
     42,
     8,
     {kSecondMedia, kThirdMedia, kMedia, kMono, QZ_RES},
     true,
     false,
     false,
     0,
     RR::kPlain},

    {kHs7374, RK::kHs, 10, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kHsClass, RK::kHs, 12, 5, {kModelClass, QZ_RES}, false, false, false, 0, RR::kPlain},
    {kHs66, RK::kHs, 57, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kHs7576, RK::kHs, 6, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kHs68, RK::kHs, 14, 1, {kMedia}, true, false, false, 0, RR::kPlain},
    {kHs59, RK::kHs, 6, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kHs6465, RK::kHs, 20, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},

    {kExport7374, RK::kExport, 10, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kExportClass, RK::kExport, 38, 6, {kModelClass, kMono, QZ_RES}, false, false, false, 0, RR::kPlain},
    {kExport66, RK::kExport, 84, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kExport7576, RK::kExport, 6, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kExport68, RK::kExport, 42, 2, {kMedia, kMono}, true, false, false, 0, RR::kPlain},
    {kExport59, RK::kExport, 6, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kExport6465, RK::kExport, 20, 6, {kMedia, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},

    {kMethod7374,
     RK::kMethod,
     78,
     9,
     {kMedia, kInkSet, kModeFlags, kQuality, kMono, QZ_RES},
     false,
     true,
     true,
     6,
     RR::kPlain},
    {kMethod66Low2, RK::kMethod, 18, 7, {kMedia, kInkSetBit3, kMono, QZ_RES}, false, true, true, 4, RR::kPlain},
    {kMethod66, RK::kMethod, 154, 7, {kMedia, kInkSetBit3, kMono, QZ_RES}, false, true, true, 4, RR::kPlain},
    {kMethod7576Media27,
     RK::kMethod,
     12,
     8,
     {kMedia, kInkSet, kModeFlags, kMono, QZ_RES},
     false,
     true,
     true,
     4,
     RR::kPlain},
    {kMethod7576Media26,
     RK::kMethod,
     56,
     8,
     {kMedia, kInkSet, kModeFlags, kMono, QZ_RES},
     false,
     true,
     true,
     4,
     RR::kPlain},
    {kMethod7576Media22,
     RK::kMethod,
     26,
     8,
     {kMedia, kInkSet, kModeFlags, kMono, QZ_RES},
     false,
     true,
     true,
     4,
     RR::kPlain},
    {kMethod5455, RK::kMethod, 6, 5, {kMono, QZ_RES}, false, true, false, 4, RR::kPlain},
    {kMethod3435, RK::kMethod, 12, 7, {kInkSetLowBits, kModeFlags, kMono, QZ_RES}, false, true, false, 7, RR::kPlain},
    {kMethod3637, RK::kMethod, 12, 7, {kInkSetLowBits, kModeFlags, kMono, QZ_RES}, false, true, false, 4, RR::kPlain},
    {kMethod22Bit3,
     RK::kMethod,
     12,
     7,
     {kInkSetLowBits, kMediaClass, kMono, QZ_RES},
     false,
     false,
     false,
     4,
     RR::kPlain},
    {kMethod22, RK::kMethod, 11, 6, {kInkSetLowBits, kMono, QZ_RES}, false, false, false, 4, RR::kPlain},
    {kMethod30, RK::kMethod, 9, 6, {kInkSetLowBits, kMono, QZ_RES}, false, false, false, 4, RR::kPlain},
    {kMethod24, RK::kMethod, 24, 5, {kMono, QZ_RES}, false, false, false, 4, RR::kPlain},
    {kMethod68Low2, RK::kMethod, 8, 2, {kMedia, kMono}, false, true, true, 4, RR::kPlain},
    {kMethod68, RK::kMethod, 71, 6, {kMedia, kMono, QZ_RES}, false, true, true, 4, RR::kPlain},
    {kMethod59Media2324,
     RK::kMethod,
     62,
     8,
     {kMedia, kInkSet, kModeFlags, kMono, QZ_RES},
     false,
     true,
     true,
     6,
     RR::kPlain},
    {kMethod59, RK::kMethod, 72, 8, {kMedia, kInkSet, kModeFlags, kMono, QZ_RES}, false, true, true, 4, RR::kPlain},
    {kMethod6465Third15, RK::kMethod, 60, 7, {kMedia, kInkSetLowBits, kMono, QZ_RES}, false, true, true, 7, RR::kPlain},
    {kMethod6465, RK::kMethod, 64, 7, {kMedia, kModeFlags, kMono, QZ_RES}, false, true, true, 4, RR::kPlain},

    {kLarge, RK::kLarge, 6, 7, {kModelGroup, kInkSet, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
    {kLargeExport, RK::kLargeExport, 6, 7, {kModelGroup, kInkSet, kMono, QZ_RES}, true, false, false, 0, RR::kPlain},
};
#undef QZ_RES

inline constexpr size_t kTableCount = sizeof(kTables) / sizeof(kTables[0]);
static_assert(kTableCount == 42);

constexpr const TableShape* ShapeOf(uint16_t id) {
  for (const TableShape& t : kTables) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Large-matrix kinds: width, height, and up to three "QZTABLE" ids of the
// matrices of that kind (0 = none).
struct LargeMatrixKind {
  int16_t kind;
  int16_t width;
  int16_t height;
  int16_t ids[3];
};
inline constexpr LargeMatrixKind kLargeMatrixKinds[3] = {
    {0, 0, 0, {0, 0, 0}},
    {1, 256, 256, {14997, 0, 0}},  // C, M, Y planes
    {2, 256, 256, {14996, 0, 0}},  // K plane
};

// Built-in matrix entries and their shapes (width x height): 1, 2, 6, 7
// 8 x 8; 3 and 8 16 x 8; 4, 5 16 x 16; 0 none.
struct MatrixShapeOf {
  int16_t width;
  int16_t height;
};
inline constexpr MatrixShapeOf kBuiltinShapes[9] = {{0, 0},   {8, 8}, {8, 8}, {16, 8}, {16, 16},
                                                    {16, 16}, {8, 8}, {8, 8}, {16, 8}};

}  // namespace halftone::dotconfig

// The set "dotscreen-config" compiled into dotscreen (generated by qzgen).
namespace qzdata {
extern const platform::ResourceEntry dotscreen_config_table[];
extern const size_t dotscreen_config_count;
}  // namespace qzdata
