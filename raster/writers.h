// Row writers: bands of rows stored into a 1-, 4-, 8- or 24-bit bitmap,
// walking from the band's first (highest-addressed) row down, with the
// bitmap's colour table filled to match.
//
// Counts, sizes, the row phase and the width (the header's) use their low
// 16 bits, unsigned. A pixel is stored only when all of its bytes lie inside
// the destination row size, and a repeat divisor of 0 writes nothing at all.
#pragma once

#include <cstdint>

namespace raster {

// How a band walks its rows and its sources.
struct BandSteps {
  uint16_t rowSize;        // destination bytes per row; the destination moves down by it
  uint16_t sourceAdvance;  // added to every source after each row
  uint16_t rowPhase;       // counted up after each row ...
  uint16_t repeatDivisor;  // ... and when a multiple of this, ...
  uint16_t repeatAdvance;  // ... this is added to every source as well
  uint16_t rowCount;
};

// Index of the nearest colour of the 16- and 256-colour standard palettes:
// squared distance, lowest index on ties.
uint32_t NearestColor16(uint8_t red, uint8_t green, uint8_t blue);
uint32_t NearestColor256(uint8_t red, uint8_t green, uint8_t blue);

// One gray row to 1-bit pixels by the ordered dither at row phase r (column
// phase 0): white (1) where the gray is above the threshold, and always for
// gray 255. Writes ceil(width / 8) bytes; unused low bits of the last are 0.
void DitherRowToBits(const uint8_t* gray, uint32_t rowPhase, uint32_t width, uint8_t* destination);

void WritePlanes3(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* red, const uint8_t* green,
                  const uint8_t* blue);
void WritePlanes4(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* cyan,
                  const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black);
void WritePlaneMono(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* plane);
void WriteRgbRows(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* source, bool packedSource);
void WriteGrayRows(uint8_t* destination, void* header, const BandSteps& steps, const uint8_t* source,
                   bool packedSource);

}  // namespace raster
