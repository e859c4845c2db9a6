// The exported entry points of dibfetch. Each reader name is one
// instantiation of the row-reader templates; the writers and decoders pass
// their arguments on, taking the low 16 bits of every count, size and phase.
#include "platform/log.h"
#include "raster/dibfetch.h"
#include "raster/readers.h"
#include "raster/rle.h"
#include "raster/writers.h"

using raster::Form;
using raster::Read1;
using raster::Read16;
using raster::Read24;
using raster::Read32;
using raster::Read4;
using raster::Read8;

// Defines one exported reader with the signature that QZ_DIB_READER declares, and its body is the
// rest of the arguments. The arguments are variadic because a call such as Read1<Form::kRgb,
// false>(...) has a comma inside its template list, which would split a single macro argument.
// start, colourTable and layout16 are marked maybe_unused because no single reader uses all three:
// only the 1- and 4-bit readers pass start, and the 24- and 32-bit readers pass neither table.
#define READER(name, ...)                                                                            \
  QZ_EXPORT void QZ_API name(const uint8_t* source, [[maybe_unused]] uint32_t start, uint32_t count, \
                             uint8_t* destination, [[maybe_unused]] const void* colourTable,         \
                             [[maybe_unused]] const void* layout16) {                                \
    __VA_ARGS__;                                                                                     \
  }

// clang-format off
// 24-bit red, green, blue; the Tresk names are the same routines.
READER(GetDIB1, Read1<Form::kRgb, false>(source, start, count, destination, colourTable))
READER(GetDIB4, Read4<Form::kRgb, false>(source, start, count, destination, colourTable))
READER(GetDIB8, Read8<Form::kRgb, false>(source, count, destination, colourTable))
READER(GetDIB16, Read16<Form::kRgb, false>(source, count, destination, layout16))
READER(GetDIB24, Read24<Form::kRgb, false>(source, count, destination))
READER(GetDIB32, Read32<Form::kRgb, false>(source, count, destination))
READER(Q_GetDIB1Tresk, Read1<Form::kRgb, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB4Tresk, Read4<Form::kRgb, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB8Tresk, Read8<Form::kRgb, false>(source, count, destination, colourTable))
READER(Q_GetDIB16Tresk, Read16<Form::kRgb, false>(source, count, destination, layout16))
READER(Q_GetDIB24Tresk, Read24<Form::kRgb, false>(source, count, destination))
READER(Q_GetDIB32Tresk, Read32<Form::kRgb, false>(source, count, destination))
READER(GetDIB1Flip, Read1<Form::kRgb, true>(source, start, count, destination, colourTable))
READER(GetDIB4Flip, Read4<Form::kRgb, true>(source, start, count, destination, colourTable))
READER(GetDIB8Flip, Read8<Form::kRgb, true>(source, count, destination, colourTable))
READER(GetDIB16Flip, Read16<Form::kRgb, true>(source, count, destination, layout16))
READER(GetDIB24Flip, Read24<Form::kRgb, true>(source, count, destination))
READER(GetDIB32Flip, Read32<Form::kRgb, true>(source, count, destination))
READER(Q_GetDIB1FlipTresk, Read1<Form::kRgb, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB4FlipTresk, Read4<Form::kRgb, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB8FlipTresk, Read8<Form::kRgb, true>(source, count, destination, colourTable))
READER(Q_GetDIB16FlipTresk, Read16<Form::kRgb, true>(source, count, destination, layout16))
READER(Q_GetDIB24FlipTresk, Read24<Form::kRgb, true>(source, count, destination))
READER(Q_GetDIB32FlipTresk, Read32<Form::kRgb, true>(source, count, destination))
// 8-bit gray, under both prefixes.
READER(GetDIB1Mono, Read1<Form::kGray, false>(source, start, count, destination, colourTable))
READER(GetDIB4Mono, Read4<Form::kGray, false>(source, start, count, destination, colourTable))
READER(GetDIB8Mono, Read8<Form::kGray, false>(source, count, destination, colourTable))
READER(GetDIB16Mono, Read16<Form::kGray, false>(source, count, destination, layout16))
READER(GetDIB24Mono, Read24<Form::kGray, false>(source, count, destination))
READER(GetDIB32Mono, Read32<Form::kGray, false>(source, count, destination))
READER(Q_GetDIB1Mono, Read1<Form::kGray, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB4Mono, Read4<Form::kGray, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB8Mono, Read8<Form::kGray, false>(source, count, destination, colourTable))
READER(Q_GetDIB16Mono, Read16<Form::kGray, false>(source, count, destination, layout16))
READER(Q_GetDIB24Mono, Read24<Form::kGray, false>(source, count, destination))
READER(Q_GetDIB32Mono, Read32<Form::kGray, false>(source, count, destination))
READER(GetDIB1MonoFlip, Read1<Form::kGray, true>(source, start, count, destination, colourTable))
READER(GetDIB4MonoFlip, Read4<Form::kGray, true>(source, start, count, destination, colourTable))
READER(GetDIB8MonoFlip, Read8<Form::kGray, true>(source, count, destination, colourTable))
READER(GetDIB16MonoFlip, Read16<Form::kGray, true>(source, count, destination, layout16))
READER(GetDIB24MonoFlip, Read24<Form::kGray, true>(source, count, destination))
READER(GetDIB32MonoFlip, Read32<Form::kGray, true>(source, count, destination))
READER(Q_GetDIB1MonoFlip, Read1<Form::kGray, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB4MonoFlip, Read4<Form::kGray, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB8MonoFlip, Read8<Form::kGray, true>(source, count, destination, colourTable))
READER(Q_GetDIB16MonoFlip, Read16<Form::kGray, true>(source, count, destination, layout16))
READER(Q_GetDIB24MonoFlip, Read24<Form::kGray, true>(source, count, destination))
READER(Q_GetDIB32MonoFlip, Read32<Form::kGray, true>(source, count, destination))
// 32-bit blue, green, red, fourth byte.
READER(Q_GetDIB1, Read1<Form::kBgrx, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB4, Read4<Form::kBgrx, false>(source, start, count, destination, colourTable))
READER(Q_GetDIB8, Read8<Form::kBgrx, false>(source, count, destination, colourTable))
READER(Q_GetDIB16, Read16<Form::kBgrx, false>(source, count, destination, layout16))
READER(Q_GetDIB24, Read24<Form::kBgrx, false>(source, count, destination))
READER(Q_GetDIB32, Read32<Form::kBgrx, false>(source, count, destination))
READER(Q_GetDIB1Flip, Read1<Form::kBgrx, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB4Flip, Read4<Form::kBgrx, true>(source, start, count, destination, colourTable))
READER(Q_GetDIB8Flip, Read8<Form::kBgrx, true>(source, count, destination, colourTable))
READER(Q_GetDIB16Flip, Read16<Form::kBgrx, true>(source, count, destination, layout16))
READER(Q_GetDIB24Flip, Read24<Form::kBgrx, true>(source, count, destination))
READER(Q_GetDIB32Flip, Read32<Form::kBgrx, true>(source, count, destination))
// clang-format on

namespace {

// Says on the debug channel what a writer or decoder makes of its header:
// the bitmap's depth, height and rows (the channel costs one test when off).
// Writers give their band's row count; the decoders 0 (they fill the
// header's height).
void LogCall(const char* name, const void* header, uint32_t rows, uint32_t rowSize) {
  // When the channel is off this one test is the whole cost, and the header is never read. A null
  // header only skips the log line; the writer or decoder is still called with it afterwards.
  if (!platform::DebugEnabled() || header == nullptr) return;
  // Loads the 40 header bytes one by one, so the caller's header needs no particular alignment.
  const raster::BitmapInfoHeader h = raster::ReadBitmapInfoHeader(header);
  // The row figure follows what the callee will use. A non-zero rows is cut to its low 16 bits, so
  // 0x10003 shows 3 and 0x10000 shows 0. A rows of 0, which only the decoders pass, shows the
  // header's height when that is positive, so a height of 480 shows 480 and -20 shows 0.
  QZ_LOG("dibfetch",
         "%s: %u-bit bitmap, width %d, height %d, %u colours used, stream %u bytes; "
         "%u rows of %u bytes",
         name, h.bitCount, h.width, h.height, h.clrUsed, h.sizeImage,
         rows != 0 ? rows & 0xFFFF : static_cast<uint32_t>(h.height > 0 ? h.height : 0), rowSize & 0xFFFF);
}

// Turns the writers' step arguments into the BandSteps that every writer takes. Each value is cut
// to its low 16 bits. The braces fill positionally, so the order rowSize, sourceAdvance, rowPhase,
// repeatDivisor, repeatAdvance, rowCount must match BandSteps; two swapped values would compile
// and silently change the stepping.
raster::BandSteps Steps(uint32_t rowSize, uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                        uint32_t repeatAdvance, uint32_t rowCount) {
  // Keeps only the low 16 bits, so 0x12345 becomes 0x2345 and 0x10000 becomes 0. A caller's upper
  // half never reaches the writers.
  auto low16 = [](uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); };
  // Arguments stay in the export's own order apart from rowSize, which moves to the front.
  return raster::BandSteps{low16(rowSize),       low16(sourceAdvance), low16(rowPhase),
                           low16(repeatDivisor), low16(repeatAdvance), low16(rowCount)};
}

}  // namespace

// Three separate byte planes, in red, green, blue order, go to WritePlanes3 with the header and
// the truncated steps.
QZ_EXPORT void QZ_API P_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* red,
                               const uint8_t* green, const uint8_t* blue, uint32_t sourceAdvance, uint32_t rowPhase,
                               uint32_t repeatDivisor, uint32_t repeatAdvance, uint32_t rowCount) {
  // Logging comes first and uses the untruncated values, since LogCall cuts them itself; the
  // header is read before the writer touches the colour table that follows it.
  LogCall("P_SetDIB", header, rowCount, rowSize);
  // destination is the band's highest-addressed row; the writer moves lower by rowSize for each
  // row.
  raster::WritePlanes3(destination, header,
                       Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), red, green,
                       blue);
}

// Four planes in cyan, magenta, yellow, black order go to WritePlanes4 and are otherwise stepped
// like P_SetDIB.
QZ_EXPORT void QZ_API Q_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* cyan,
                               const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black,
                               uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                               uint32_t repeatAdvance, uint32_t rowCount) {
  // Same logging as the other writers; only the reported name differs.
  LogCall("Q_SetDIB", header, rowCount, rowSize);
  // The plane pointers are passed in the export's argument order, and WritePlanes4 reads them by
  // position.
  raster::WritePlanes4(destination, header,
                       Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), cyan, magenta,
                       yellow, black);
}

// Reads only the first plane. The two pointer arguments after it are dropped unread, so they may
// be null or hold anything.
QZ_EXPORT void QZ_API P_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* plane,
                                   const void* /*unused1*/, const void* /*unused2*/, uint32_t sourceAdvance,
                                   uint32_t rowPhase, uint32_t repeatDivisor, uint32_t repeatAdvance,
                                   uint32_t rowCount) {
  // The log name is the only thing that tells this export apart from Q_SetDIBMono.
  LogCall("P_SetDIBMono", header, rowCount, rowSize);
  // One gray plane goes to WritePlaneMono with the same truncated steps as the colour writers.
  raster::WritePlaneMono(destination, header,
                         Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), plane);
}

// Behaves exactly like P_SetDIBMono and has its own exported name; both forward to WritePlaneMono.
QZ_EXPORT void QZ_API Q_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* plane,
                                   const void* /*unused1*/, const void* /*unused2*/, uint32_t sourceAdvance,
                                   uint32_t rowPhase, uint32_t repeatDivisor, uint32_t repeatAdvance,
                                   uint32_t rowCount) {
  // Logged under its own name so the two entry points can be told apart on the channel.
  LogCall("Q_SetDIBMono", header, rowCount, rowSize);
  // Same call as in P_SetDIBMono.
  raster::WritePlaneMono(destination, header,
                         Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), plane);
}

// Takes one interleaved source rather than separate planes. packedSource counts only when it is
// exactly 1, so 2 or 0xFFFFFFFF are treated as unpacked, and the last argument is never read.
QZ_EXPORT void QZ_API F_SetDIB(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* source,
                               uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                               uint32_t repeatAdvance, uint32_t rowCount, uint32_t packedSource, uint32_t /*unused*/) {
  // The row count is logged as given; LogCall reports its low 16 bits.
  LogCall("F_SetDIB", header, rowCount, rowSize);
  // Rows of 24-bit red, green, blue pixels go to WriteRgbRows; the flag tells it the rows already
  // hold 1-bit pixels.
  raster::WriteRgbRows(destination, header,
                       Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), source,
                       packedSource == 1);
}

// The gray counterpart of F_SetDIB: same stepping, same exact-1 test on packedSource, same ignored
// last argument.
QZ_EXPORT void QZ_API F_SetDIBMono(uint8_t* destination, void* header, uint32_t rowSize, const uint8_t* source,
                                   uint32_t sourceAdvance, uint32_t rowPhase, uint32_t repeatDivisor,
                                   uint32_t repeatAdvance, uint32_t rowCount, uint32_t packedSource,
                                   uint32_t /*unused*/) {
  // Logged like the other writers.
  LogCall("F_SetDIBMono", header, rowCount, rowSize);
  // Rows of 8-bit gray go to WriteGrayRows.
  raster::WriteGrayRows(destination, header,
                        Steps(rowSize, sourceAdvance, rowPhase, repeatDivisor, repeatAdvance, rowCount), source,
                        packedSource == 1);
}

// The stream comes first and the destination second, as in the export, and both are passed on
// unchanged along with header and rowSize. Rows come from the header's height, not from an
// argument.
QZ_EXPORT void QZ_API DecodeRLE8DIB(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize) {
  // A row count of 0 makes LogCall report the header's height in place of a band count.
  LogCall("DecodeRLE8DIB", header, 0, rowSize);
  // A non-zero biSizeImage in the header bounds how far the stream is read.
  raster::DecodeRle8(stream, destination, header, rowSize);
}

// The 4-bit decoder's export, with the same argument order and forwarding as DecodeRLE8DIB.
QZ_EXPORT void QZ_API DecodeRLE4DIB(const uint8_t* stream, uint8_t* destination, const void* header, uint32_t rowSize) {
  // Logs the header's height for the same reason as DecodeRLE8DIB.
  LogCall("DecodeRLE4DIB", header, 0, rowSize);
  // Passes the arguments on unchanged to the 4-bit decoder.
  raster::DecodeRle4(stream, destination, header, rowSize);
}
