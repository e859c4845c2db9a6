// What several of qzroot's commands print and read: a Windows error code in
// words, a quoted name, hex bytes, a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzroot {

// A Windows error code in words, with the code.
std::string ErrorWords(uint32_t code);
// `s` in double quotes, with "\" and """ escaped by a backslash.
std::string Quote(const std::string& s);
// Hex bytes, blanks, commas and colons between them ignored; false when the
// text is not whole bytes of hex digits.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out);
// The bytes as lower-case hex digits.
std::string Hex(const uint8_t* p, size_t n);
// A whole number, decimal or 0x hex.
bool Number(const std::string& text, uint64_t* out);

}  // namespace qzroot
