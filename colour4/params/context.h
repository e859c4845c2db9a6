// The colour context of tintmatch4 and the working block it is built from.
// A context is one recorded block (its own MemBlock first), zero-filled when
// allocated; the driver's handle is its address. Everything in it is built
// by WC4Init; the conversion calls change only the result caches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/params/lutkeys.h"
#include "colour/params/wc4params.h"
#include "libbase/memblock.h"
#include "tablefile/layout.h"
#include "tablefile/tablefile.h"

namespace colour4 {

// The 16-bit statuses, shared with the table-file reader.
using tablefile::kStatusBadArgument;
using tablefile::kStatusBadFile;
using tablefile::kStatusNoMemory;
using tablefile::kStatusOk;

inline constexpr uint32_t kContextMarker = 0x980912FFu;  // validity marker once set up

// Output kinds (the ink count a context produces).
inline constexpr int16_t kOutputBlack = 1;
inline constexpr int16_t kOutputRgb = 3;
inline constexpr int16_t kOutputFourInks = 4;
inline constexpr int16_t kOutputSixInks = 6;
inline constexpr int16_t kOutputSevenInks = 7;

// Lookup slots. Slot 0 turns RGB into the output channels (the ink table),
// slot 1 turns RGB into corrected RGB (the correction table). tintmatch
// numbers its two tables the other way round (its selector 0 is the
// correction table), and what this library calls the output curve (the
// first mapping of each input in conversion) is what tintmatch calls its
// input curve; the names here follow this library.
inline constexpr int kInkSlot = 0;
inline constexpr int kCorrectionSlot = 1;
inline constexpr uint32_t kMaxSlotNodes = tablefile::layout::kMaxNodes;  // 32

struct LookupSlot {
  uint8_t channels;              // d: 3 for the correction slot; the output kind (3 as 4)
  uint8_t nodeCount;             // c
  uint8_t nodes[kMaxSlotNodes];  // node positions, c of them
  libbase::MemBlock lut;         // the Lut3d
  libbase::MemBlock cache4;      // result cache with 4-byte results (d <= 4)
  libbase::MemBlock cache8;      // result cache with 8-byte results (d >= 5)
};

// The working parameters: the print-mode block and what WC4Init derives
// from it and from the mode record.
struct WC4WorkParams {
  colour::WC4Params params;
  int16_t gamma;       // tenths
  int16_t balance[4];  // C, M, Y, K, -50..50
  int16_t brightness;
  int16_t mono;
  int16_t colourAdjust;
  int16_t inkCount;  // becomes the output kind
  int16_t correctionTableId;
  int16_t inkTableId;
  int16_t matchingMode;
  int16_t recordFormat;
  int16_t recordInkCount;
  uint32_t colourTableId[4];  // for colour-matching modes 0, 2, 3, then the ink table
  uint32_t searchSignature;
  uint32_t searchValues;
  char name1[tablefile::layout::kNameBytes];
  char name2[tablefile::layout::kNameBytes];
  uint8_t queryWord[4];  // little-endian
  uint32_t flags;        // mode-database flags
  char tableFileName[tablefile::layout::kFileNameField];
  tablefile::TableFile file;        // open while the colour tables load
  tablefile::ChunkRequest request;  // the colour-table chunk being read
};

struct WC4Context {
  libbase::MemBlock own;         // the recorded block's own descriptor
  uint8_t inputCurve[256];       // gamma curve of the correction's inputs
  uint8_t outputCurve[256];      // first mapping of each input in conversion
  int16_t initResult;            // what WC4Init returned (0 or 1)
  uint32_t marker;               // kContextMarker once set up
  uint8_t balanceCurve[4][256];  // C, M, Y, K
  const uint8_t* indexTable;     // per-index table of indexed inputs: never filled
  libbase::MemBlock indexBlock;
  int16_t outputKind;
  colour::WC4Params params;  // the block WC4Reset compares with
  WC4WorkParams work;        // what the queries answer from
  LookupSlot slot[2];        // kInkSlot, kCorrectionSlot
  // The lookup-table method's block conversion, chosen when the context is
  // set up (colour::ChosenLutKeys(), by the kernel-forms limit then and what
  // the processor has; null: pixel by pixel) and taken by every run after.
  colour::LutKeysFn lutKeys;
};
static_assert(offsetof(WC4Context, own) == 0, "a recorded block starts with its own descriptor");

}  // namespace colour4
