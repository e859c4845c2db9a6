// The stored layout of the chunked table file: the container, the mode
// database (chunk type 8), the colour tables (type 16) and the halftone
// records (type 20). One header for the reader, the libraries that read the
// chunk bodies, the builder and validator in data/, and the tests.
//
// Every number is little-endian. Offsets are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tablefile::layout {

// ---- Container ----------------------------------------------------------
// The header is an array of 32-bit slots addressed by the chunk type: the
// word at file offset T is the offset of the directory of chunk type T. The
// reader reads no other header bytes; this project's builder writes a mark
// in bytes 0-3 and the container version in bytes 4-7, and zeros in 12-15.
inline constexpr uint32_t kChunkModeDatabase = 8;
inline constexpr uint32_t kChunkColourTable = 16;
inline constexpr uint32_t kChunkHalftone = 20;
inline constexpr uint32_t kHeaderBytes = 24;  // slots up to type 20
inline constexpr uint8_t kBuilderMark[4] = {'Q', 'Z', 'T', 'F'};
inline constexpr uint32_t kBuilderVersion = 1;

// Directory: a signed 32-bit entry count N, then N entries of 12 bytes.
inline constexpr uint32_t kDirectoryCountBytes = 4;
inline constexpr uint32_t kDirEntryBytes = 12;
inline constexpr uint32_t kDirEntryType = 0;      // u32, compared whole
inline constexpr uint32_t kDirEntryId = 4;        // u16
inline constexpr uint32_t kDirEntryReserved = 6;  // u16, not read
inline constexpr uint32_t kDirEntryOffset = 8;    // u32: the chunk's size word

// A chunk: a 32-bit body size S, then the S body bytes.
inline constexpr uint32_t kChunkSizeBytes = 4;

// The open path is composed in a buffer of this many bytes: directory, one
// "\", the file name and the terminator.
inline constexpr size_t kPathBufferBytes = 288;
inline constexpr size_t kFileNameField = 32;    // TableFile name
inline constexpr size_t kRequestTagField = 32;  // ChunkRequest tag

// ---- Mode database (type 8, id = media code + 1000) ----------------------
inline constexpr uint16_t kModeDatabaseIdBase = 1000;
inline constexpr uint32_t kDbHeaderWord = 0;    // bits 0-7 format, 8-15 flags
inline constexpr uint32_t kDbRecordCount = 4;   // signed
inline constexpr uint32_t kDbRecordStride = 8;  // in 32-bit words, key included
inline constexpr uint32_t kDbHeaderBytes = 12;
inline constexpr uint32_t kDbFlagsMask = 0xFF00;
inline constexpr uint32_t kRecordKeyBytes = 4;

inline constexpr uint32_t kNameBytes = 24;
inline constexpr uint32_t kInkEntries = 8;

// Record body of format 0 (after the key).
namespace v0 {
inline constexpr uint32_t kReservedA = 0;
inline constexpr uint32_t kReservedB = 4;
inline constexpr uint32_t kModeClass = 8;
inline constexpr uint32_t kModeSubclass = 12;
inline constexpr uint32_t kReservedWords = 16;  // 8 words
inline constexpr uint32_t kColourTableMode0 = 48;
inline constexpr uint32_t kColourTableMode2 = 52;
inline constexpr uint32_t kInkTable = 56;
inline constexpr uint32_t kHalftoneData = 60;
inline constexpr uint32_t kInkEntryWords = 64;  // 8 words, one per plane
inline constexpr uint32_t kPlaneNibbles = 96;
inline constexpr uint32_t kName1 = 100;
inline constexpr uint32_t kName2 = 124;
inline constexpr uint32_t kSearchSignature = 148;
inline constexpr uint32_t kSearchValues = 152;
inline constexpr uint32_t kQueryWord = 156;
inline constexpr uint32_t kBodyBytes = 160;
inline constexpr uint32_t kSwappedBytes = 100;  // words before the names
inline constexpr uint32_t kMinStrideWords = 41;
}  // namespace v0

// Record body of format 1 (after the key).
namespace v1 {
inline constexpr uint32_t kReservedA = 0;
inline constexpr uint32_t kReservedB = 4;
inline constexpr uint32_t kModeClass = 8;
inline constexpr uint32_t kModeSubclass = 12;
inline constexpr uint32_t kColourTableMode0 = 16;
inline constexpr uint32_t kColourTableMode2 = 20;
inline constexpr uint32_t kColourTableMode3 = 24;
inline constexpr uint32_t kInkTable = 28;
inline constexpr uint32_t kHalftoneData = 32;
inline constexpr uint32_t kInkEntryPairs = 36;  // 8 pairs (b, a)
inline constexpr uint32_t kPlaneNibbles = 100;
inline constexpr uint32_t kName1 = 104;
inline constexpr uint32_t kName2 = 128;
inline constexpr uint32_t kSearchSignature = 152;
inline constexpr uint32_t kSearchValues = 156;
inline constexpr uint32_t kQueryWord = 160;
inline constexpr uint32_t kReservedBlock = 164;  // 128 bytes
inline constexpr uint32_t kReservedBlockBytes = 128;
inline constexpr uint32_t kBodyBytes = 292;
inline constexpr uint32_t kSwappedBytes = 104;
inline constexpr uint32_t kMinStrideWords = 74;
}  // namespace v1

// InkEntry packing. Format 0: one word a. Format 1: words b, then a.
namespace ink0 {
inline constexpr uint32_t PlaneCode(uint32_t a) { return a & 7; }
inline constexpr uint32_t Levels(uint32_t a) { return (a >> 3) & 0x1F; }
inline constexpr uint32_t Bits(uint32_t a) { return (a >> 8) & 7; }
inline constexpr uint32_t MatrixId(uint32_t a) { return (a >> 11) & 0xFFF; }
inline constexpr uint32_t Method(uint32_t a) { return (a >> 23) & 0x1FF; }
}  // namespace ink0
namespace ink1 {
inline constexpr uint32_t PlaneCode(uint32_t b) { return b & 7; }
inline constexpr uint32_t Levels(uint32_t a) { return a & 0xFFFF; }
inline constexpr uint32_t Bits(uint32_t a) { return (a >> 16) & 0xFF; }
inline constexpr uint32_t MatrixId(uint32_t b) { return (b >> 3) & 0xFFF; }
inline constexpr uint32_t Method(uint32_t b) { return (b >> 15) & 0x1FF; }
}  // namespace ink1
// Plane i's width-mode nibble sits at bits 28 - 4i to 31 - 4i.
inline constexpr uint32_t PlaneNibble(uint32_t word, uint32_t plane) { return (word >> (28 - 4 * plane)) & 0xF; }
// A four-plane mode whose plane 0 has this method counts three inks.
inline constexpr uint32_t kRgbPlaneMethod = 256;

// ---- Colour tables (type 16) ---------------------------------------------
// Without the marker the whole body is planar node data on the default node
// list. With it: byte 4 is the table format.
inline constexpr uint8_t kTableMarker[4] = {0xFF, 0x00, 0xFF, 0x00};
inline constexpr uint32_t kTableFormatAt = 4;
inline constexpr uint8_t kTableFormatPlain = 0;  // data from offset 5
inline constexpr uint8_t kTableFormatNodes = 1;  // count at 5, list at 6, data after
inline constexpr uint8_t kTableFormatGamma = 2;  // count at 5, (6 unread), lists at 8
inline constexpr uint32_t kPlainDataAt = 5;
inline constexpr uint32_t kNodeCountAt = 5;
inline constexpr uint32_t kNodeListAt = 6;
inline constexpr uint32_t kGammaListCountAt = 7;
inline constexpr uint32_t kGammaListsAt = 8;
inline constexpr uint32_t kMaxNodes = 32;
inline constexpr uint8_t kDefaultNodeCount = 17;  // 0, 16, ..., 240, 255

// ---- Halftone records (type 20), 16-bit words -----------------------------
inline constexpr uint16_t kCurveFormatMark = 0xFFFF;  // word 0; word 1 = format
inline constexpr uint32_t kCurveFormat1PlanesAt = 4;
inline constexpr uint32_t kCurveLevels = 256;
inline constexpr uint32_t kMaxPlaneCurves = 36;
inline constexpr uint32_t kMatrixKind = 0;
inline constexpr uint32_t kMatrixWidth = 2;
inline constexpr uint32_t kMatrixHeight = 4;
inline constexpr uint32_t kMatrixLayers = 6;
inline constexpr uint32_t kMatrixThresholds = 8;
inline constexpr uint16_t kMatrixKindScrambled = 1;  // kind bit 0
inline constexpr uint16_t kMaxMatrixKind = 3;        // kinds 2 and 3 carry tables A and B
inline constexpr uint16_t kMaxMatrixLayers = 8;
inline constexpr uint32_t kHistoryTableWords = 512;  // table A, then table B, after the thresholds
inline constexpr uint16_t kMaxThreshold = 4095;
// A scrambled matrix holds its thresholds as the 2 x count little-endian
// bytes XORed with the scrambler's stream (common/scramble.h) from
// this seed; tables A and B are never scrambled.
inline constexpr uint16_t kMatrixScrambleSeed = 0x6D35;
// Width modes of a plane's nibble: 0 plain, 1 and 2 doubled width.
inline constexpr uint32_t kMaxWidthMode = 2;
// The (mode class, subclass) pairs whose planes may hold more levels than
// their bits and are halftoned in the doubled forms.
inline constexpr bool DoubledClass(uint32_t modeClass, uint32_t modeSubclass) {
  return (modeClass == 1 && modeSubclass == 2) || (modeClass == 3 && modeSubclass == 8) ||
         (modeClass == 5 && modeSubclass == 6);
}

}  // namespace tablefile::layout
