// Exports of dotscreen6: the halftoning manager driven by the table file.
// A printer driver opens a handle, initialises it with its print-mode
// block, then either binarises every line of every plane (halftoning
// modes) or fetches the prepared matrices (export modes), and closes it.
// HT2GetBinParm tells a caller, without a handle, how many output bits each
// plane of a print mode uses.
//
// HT2Init reads the mode database of the table file the block names (its
// name at offset 28, its folder through the directory pointer) and the
// print mode's type-20 chunks: each plane's method, bits, levels, tone
// curves and threshold matrix. It returns the result word (the largest
// bits of the planes x 256 + the answer plane count) after a halftoning
// initialisation, 0 after an export one (halftone mode 256, or modes 0 and
// 2 with the matrix-export flag), or: -128 (a handle that HT2Open did not
// give, no mode database of format 0 or 1, no record for the print mode, a
// record or method setting out of range), -138 (the table file cannot be
// opened), -108 (out of memory), -1 (a tone-curve or matrix chunk the
// record names cannot be loaded). A second HT2Init releases the first
// preparation; every failure leaves a handle that HT2Close frees whole.
//
// Methods (the planes' codes): 0 ordered dither, 1 and 3 Floyd-Steinberg
// error diffusion (3 with level-transition adjustments), 5 error diffusion
// modulated by the recent dots and a threshold matrix, 7 fill.
//
// This library loads beside dotscreen, which exports the same HT2 names
// with dotscreen's own types: a caller takes each library's entry points
// by name from that library.
#pragma once

#include <cstdint>

#include "colour/params/wc4params.h"
#include "platform/qzapi.h"

namespace dotscreen6 {
struct HalftoneHandle;

// The guard of HT2GetDitherMatrixThresholdArray: the copy is made only
// when the caller passes it.
inline constexpr uint32_t kMatrixCopyGuard = 0x36A9E51Cu;
// The selector of HT2GetBinParm that asks for each plane's own bits.
inline constexpr uint32_t kBinParmPlaneBits = 0x42504C36u;
// Bytes of HT2GetBinParm's answer: u32 ink count, then eight 20-byte plane
// records whose first u16 is the plane's bits.
inline constexpr uint32_t kBinParmBytes = 164;
inline constexpr uint32_t kBinParmPlaneRecord = 20;
}  // namespace dotscreen6

// Allocates a handle; stores null and returns -108 when out of memory.
QZ_EXPORT int16_t QZ_API HT2Open(dotscreen6::HalftoneHandle** handle);
QZ_EXPORT int16_t QZ_API HT2Init(const colour::WC4Params* params, dotscreen6::HalftoneHandle* handle);
// One span of one line of one plane: layout codes 11, 12 (K only), 13, 15,
// 16, 18, 19, 21 (packed pixels) and 128 (one plane per buffer); planes 0 C,
// 1 M, 2 Y, 3 K, 4-6 extra inks. The left-skip and right-skip pixels of the
// span are cleared, the pixels between go through the plane's method with
// the tone curve the line number picks. 0, or -128 for a handle not
// initialised for halftoning, a layout code or plane not in the table, or a
// plane without a method. Tail and reserved are not read. Spans are clipped
// to the line width; the dots of a span never depend on what the output
// line held before (the history- and matrix-modulated method starts every
// span's history at 0).
QZ_EXPORT int16_t QZ_API HT2Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane,
                                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t xOffset,
                                   uint16_t tail, uint16_t reserved, uint16_t lineNumber,
                                   dotscreen6::HalftoneHandle* handle);
QZ_EXPORT void QZ_API HT2Close(dotscreen6::HalftoneHandle* handle);
// The HS answer (u16 record count, then records of width, height, record
// length and width x height u16 thresholds linearised through the plane's
// first curve): its size, 0 when the handle holds no HS set.
QZ_EXPORT int32_t QZ_API HT2GetHSDitherMatrixSize(dotscreen6::HalftoneHandle* handle);
// 0; -128 without an HS set; -108 out of memory.
QZ_EXPORT int16_t QZ_API HT2GetHSDitherMatrix(uint8_t* buffer, dotscreen6::HalftoneHandle* handle);
// The dither answer (u16 record count, then records of width, height,
// record length, layer count and one native pointer per layer, written as
// null): its size, 0 when the handle holds no matrix set.
QZ_EXPORT int32_t QZ_API HT2GetDitherMatrixSize(dotscreen6::HalftoneHandle* handle);
QZ_EXPORT int16_t QZ_API HT2GetDitherMatrix(uint8_t* buffer, dotscreen6::HalftoneHandle* handle);
// The linearised threshold bytes into the caller's layer buffers named in
// its dither answer, when the guard is kMatrixCopyGuard. A record whose
// shape differs from the handle's, and those after it, are left alone.
// 0; -128 without a matrix set or with another guard; -108.
QZ_EXPORT int16_t QZ_API HT2GetDitherMatrixThresholdArray(uint8_t* buffer, uint32_t guard,
                                                          dotscreen6::HalftoneHandle* handle);
// Fills the 164-byte answer for the print mode: with kBinParmPlaneBits each
// plane's bits, with any other selector the largest bits for every plane
// that has some. All zero (and 0) for the export modes. -138 when the mode
// database cannot be read or is of another format, -128 without a record.
QZ_EXPORT int16_t QZ_API HT2GetBinParm(uint32_t selector, const colour::WC4Params* params, uint8_t* buffer);
