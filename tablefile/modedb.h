// The mode database: the table-file chunk (type 8, id = media code + 1000)
// that describes every print mode of a printer model. tintmatch4 and
// dotscreen6 build the mode key from the print-mode block, find its record
// and decode it into a ModeRecord with this one code.
#pragma once

#include <cstdint>
#include <span>

#include "colour/params/wc4params.h"
#include "tablefile/layout.h"

namespace tablefile {

// One ink plane of a mode record.
struct InkEntry {
  uint32_t planeCode;  // handed to the plane's halftoning method
  uint32_t levels;     // output levels of the plane
  uint32_t bits;       // bits per output dot; 0 = the plane is absent
  uint32_t matrixId;   // type-20 chunk of the plane's threshold matrix; 0 = none
  uint32_t method;     // halftoning method code
  uint32_t nibble;     // the plane's 4 bits of the plane-nibbles word
};

// A decoded mode record. Both formats decode into it; the reserved fields of
// the other format stay zero.
struct ModeRecord {
  uint32_t format;  // 0 or 1, the database's record format
  uint32_t reservedA;
  uint32_t reservedB;
  uint32_t modeClass;
  uint32_t modeSubclass;
  uint32_t reservedWords[8];                               // format 0
  uint8_t reservedBlock[layout::v1::kReservedBlockBytes];  // format 1
  uint32_t colourTableId[3];                               // for colour-matching modes 0, 2 and 3
  uint32_t inkTableId;
  uint32_t halftoneDataId;
  InkEntry ink[layout::kInkEntries];
  uint32_t inkCount;
  char name1[layout::kNameBytes];  // not necessarily terminated
  char name2[layout::kNameBytes];  // the profile name, not necessarily terminated
  uint32_t searchSignature;
  uint32_t searchValues;
  uint32_t queryWord;
  uint32_t flags;                              // header word AND 0xFF00
  char tableFileName[layout::kFileNameField];  // always terminated
};

// ((((mono & 3) << 9) | (halftone & 0xFFF)) << 5) | ((word104 & 0xFF) << 16)
// | (word94 & 0x1F), the fields combined with OR exactly as written.
uint32_t MakeModeKey(const colour::WC4Params& params);

// The record format (the header word's low 8 bits, passed back whatever its
// value), -138 when the file does not open or the chunk is shorter than its
// header word, or the chunk load's status.
int16_t ReadModeDbFormat(const colour::WC4Params& params);

// 0 with the decoded record; -128 when no record has the key; -138 when the
// format is above 1 or the chunk is malformed (a record count or stride
// that runs past the chunk, or a stride shorter than the format's record);
// -108 when out of memory. The file is closed and the chunk freed on return.
int16_t FindModeRecord(const colour::WC4Params& params, ModeRecord* record);

// Fill `record` from a record body (the bytes after the key) of format 0 or
// 1; the body holds at least the format's body bytes. `flags` is the header
// word AND 0xFF00. The body words are taken in host order (the caller has
// reversed them when the file needs it).
void DecodeModeRecordV0(std::span<const uint8_t> body, ModeRecord* record, const colour::WC4Params& params,
                        uint32_t flags);
void DecodeModeRecordV1(std::span<const uint8_t> body, ModeRecord* record, const colour::WC4Params& params,
                        uint32_t flags);
InkEntry DecodeInkEntryV0(uint32_t a);
InkEntry DecodeInkEntryV1(uint32_t b, uint32_t a);

// Copies the table-file name of the block (a field of 20 bytes, possibly
// unterminated) into a field of `size` bytes, always terminated.
void CopyTableFileName(const colour::WC4Params& params, char* destination, size_t size);

}  // namespace tablefile
