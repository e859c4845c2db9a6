// The byte scrambler of the large threshold matrices. Header-only, so that
// the table generator scrambles with the very routine the library
// descrambles with.
//
// A 16-bit register starts at the seed. Each byte is XORed with the
// register's low 8 bits; then the register shifts left by one bit (bit 15
// drops out) and, when bits 15 and 14 of the shifted value differ, bit 0 is
// set. XOR with the same stream twice gives the bytes back, so one routine
// scrambles and descrambles. A zero seed leaves the bytes as they are.
#pragma once

#include <cstdint>

namespace common {

inline void DescrambleBytes(uint8_t* bytes, uint32_t length, uint16_t seed) {
  uint16_t reg = seed;
  for (uint32_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ (reg & 0xFF));
    reg = static_cast<uint16_t>(reg << 1);
    if (((reg >> 15) & 1) != ((reg >> 14) & 1)) reg = static_cast<uint16_t>(reg | 1);
  }
}

}  // namespace common
