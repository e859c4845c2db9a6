// Exports of dibfetch: bitmap row readers, row writers and run-length
// decoders. They keep no state, allocate nothing and return nothing.
#pragma once

#include <cstdint>

#include "platform/qzapi.h"

// Readers: count pixels (low 16 bits) of one source row into packed output
// pixels. start: the 4-bit first pixel's index (parity) or the 1-bit first
// pixel's bit, 0 to 7 from the most significant. The colour table serves the
// 1-, 4- and 8-bit readers, the 16-bit layout (nine 16-bit words: red, green,
// blue masks, red shifts 1 and 2, green shifts 1 and 2, blue left and right
// shifts) the 16-bit ones; an argument a reader does not use may hold
// anything.
//   Q_GetDIBn, Q_GetDIBnFlip: 32-bit blue, green, red, fourth byte.
//   GetDIBn, GetDIBnFlip (also Q_GetDIBnTresk, Q_GetDIBnFlipTresk): red, green, blue.
//   GetDIBnMono, GetDIBnMonoFlip (also Q_...): 8-bit gray.
//   Flip forms write the row mirrored.
#define QZ_DIB_READER(name)                                                                               \
  QZ_EXPORT void QZ_API name(const uint8_t* source, uint32_t start, uint32_t count, uint8_t* destination, \
                             const void* colourTable, const void* layout16)

QZ_DIB_READER(GetDIB1);
QZ_DIB_READER(GetDIB4);
QZ_DIB_READER(GetDIB8);
QZ_DIB_READER(GetDIB16);
QZ_DIB_READER(GetDIB24);
QZ_DIB_READER(GetDIB32);
QZ_DIB_READER(GetDIB1Mono);
QZ_DIB_READER(GetDIB4Mono);
QZ_DIB_READER(GetDIB8Mono);
QZ_DIB_READER(GetDIB16Mono);
QZ_DIB_READER(GetDIB24Mono);
QZ_DIB_READER(GetDIB32Mono);
QZ_DIB_READER(GetDIB1Flip);
QZ_DIB_READER(GetDIB4Flip);
QZ_DIB_READER(GetDIB8Flip);
QZ_DIB_READER(GetDIB16Flip);
QZ_DIB_READER(GetDIB24Flip);
QZ_DIB_READER(GetDIB32Flip);
QZ_DIB_READER(GetDIB1MonoFlip);
QZ_DIB_READER(GetDIB4MonoFlip);
QZ_DIB_READER(GetDIB8MonoFlip);
QZ_DIB_READER(GetDIB16MonoFlip);
QZ_DIB_READER(GetDIB24MonoFlip);
QZ_DIB_READER(GetDIB32MonoFlip);
QZ_DIB_READER(Q_GetDIB1);
QZ_DIB_READER(Q_GetDIB4);
QZ_DIB_READER(Q_GetDIB8);
QZ_DIB_READER(Q_GetDIB16);
QZ_DIB_READER(Q_GetDIB24);
QZ_DIB_READER(Q_GetDIB32);
QZ_DIB_READER(Q_GetDIB1Mono);
QZ_DIB_READER(Q_GetDIB4Mono);
QZ_DIB_READER(Q_GetDIB8Mono);
QZ_DIB_READER(Q_GetDIB16Mono);
QZ_DIB_READER(Q_GetDIB24Mono);
QZ_DIB_READER(Q_GetDIB32Mono);
QZ_DIB_READER(Q_GetDIB1Flip);
QZ_DIB_READER(Q_GetDIB4Flip);
QZ_DIB_READER(Q_GetDIB8Flip);
QZ_DIB_READER(Q_GetDIB16Flip);
QZ_DIB_READER(Q_GetDIB24Flip);
QZ_DIB_READER(Q_GetDIB32Flip);
QZ_DIB_READER(Q_GetDIB1MonoFlip);
QZ_DIB_READER(Q_GetDIB4MonoFlip);
QZ_DIB_READER(Q_GetDIB8MonoFlip);
QZ_DIB_READER(Q_GetDIB16MonoFlip);
QZ_DIB_READER(Q_GetDIB24MonoFlip);
QZ_DIB_READER(Q_GetDIB32MonoFlip);
QZ_DIB_READER(Q_GetDIB1Tresk);
QZ_DIB_READER(Q_GetDIB4Tresk);
QZ_DIB_READER(Q_GetDIB8Tresk);
QZ_DIB_READER(Q_GetDIB16Tresk);
QZ_DIB_READER(Q_GetDIB24Tresk);
QZ_DIB_READER(Q_GetDIB32Tresk);
QZ_DIB_READER(Q_GetDIB1FlipTresk);
QZ_DIB_READER(Q_GetDIB4FlipTresk);
QZ_DIB_READER(Q_GetDIB8FlipTresk);
QZ_DIB_READER(Q_GetDIB16FlipTresk);
QZ_DIB_READER(Q_GetDIB24FlipTresk);
QZ_DIB_READER(Q_GetDIB32FlipTresk);

// Writers: rowCount rows into the bitmap whose first (highest-addressed) band
// row is destination, each following row rowSize bytes lower, with the
// colour table (biSize bytes after the header's start) filled to match. After
// each row the row phase counts up; when it is a multiple of repeatDivisor
// repeatAdvance is added to every source, then sourceAdvance.
QZ_EXPORT void QZ_API P_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* red,
                               const uint8_t* green, const uint8_t* blue, uint32_t sourceAdvance, uint32_t rowPhase,
                               uint32_t repeatDivisor, uint32_t repeatAdvance, uint32_t rowCount);
QZ_EXPORT void QZ_API Q_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* cyan,
                               const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black,
                               uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                               uint32_t repeatAdvance, uint32_t rowCount);
// The two arguments after the plane are not read.
QZ_EXPORT void QZ_API P_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* plane,
                                   const void* unused1, const void* unused2, uint32_t sourceAdvance, uint32_t rowPhase,
                                   uint32_t repeatDivisor, uint32_t repeatAdvance, uint32_t rowCount);
QZ_EXPORT void QZ_API Q_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* plane,
                                   const void* unused1, const void* unused2, uint32_t sourceAdvance, uint32_t rowPhase,
                                   uint32_t repeatDivisor, uint32_t repeatAdvance, uint32_t rowCount);
// Rows of 24-bit red, green, blue (F_SetDIB) or 8-bit gray (F_SetDIBMono).
// packedSource 1: for 1-bit output the source rows already hold 1-bit pixels.
// The last argument is not read.
QZ_EXPORT void QZ_API F_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* source,
                               uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                               uint32_t repeatAdvance, uint32_t rowCount, uint32_t packedSource, uint32_t unused);
QZ_EXPORT void QZ_API F_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* source,
                                   uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                                   uint32_t repeatAdvance, uint32_t rowCount, uint32_t packedSource, uint32_t unused);

// Run-length decoders: the stream of a run-length 8- or 4-bit bitmap into
// biHeight rows of rowSize bytes (low 16 bits). header: the bitmap header
// followed by its colour table; a non-zero biSizeImage bounds the stream.
QZ_EXPORT void QZ_API DecodeRLE8DIB(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize);
QZ_EXPORT void QZ_API DecodeRLE4DIB(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize);
