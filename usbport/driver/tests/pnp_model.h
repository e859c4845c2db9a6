// The plain model of the printer identifier for the enumerator's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pnpmodel {

// A plain CRC-16 (reflected polynomial 0xA001, start 0), bit by bit, with
// the one deviation of the driver's table written out: bytes whose table
// index has its high nibble 15 take 0x4600 instead of 0x4400 there, that is
// 0x0200 more.
inline uint16_t ModelChecksum(const std::string& text) {
  uint16_t c = 0;
  for (unsigned char b : text) {
    unsigned i = (b ^ c) & 0xFF;
    uint16_t t = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) t = (t & 1) ? static_cast<uint16_t>((t >> 1) ^ 0xA001) : static_cast<uint16_t>(t >> 1);
    if ((i >> 4) == 15) t ^= 0x0200;
    c = static_cast<uint16_t>((c >> 8) ^ t);
  }
  return c;
}

inline std::string Hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

// The identifier the rule gives for a joined text: blanks made "_", the
// first 20 characters, and the checksum of the whole text.
inline std::string ModelId(const std::string& joined) {
  std::string head = joined.substr(0, 20);
  for (char& c : head) {
    if (c == ' ') c = '_';
  }
  return head + Hex4(ModelChecksum(joined));
}

}  // namespace pnpmodel
