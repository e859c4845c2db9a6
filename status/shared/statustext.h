// StatusText and the thirteen status keys portcourier keeps per port.
//
// StatusText: items of a three-letter key, ":", a value and ";". Each kept
// value is 0 to 256 bytes with its length; length 0 means the key is
// absent. The table has room for fourteen values; the fourteenth is never
// filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace qzstatus {

inline constexpr size_t kStatusKeyCount = 13;
inline constexpr std::array<const char*, kStatusKeyCount> kStatusKeys = {
    "PID", "DJS", "DBS", "CIL", "DWS", "DOC", "DSC", "CHD", "SPS", "OPT", "LVR", "HCU", "MID"};
inline constexpr size_t kStatusValueMax = 256;
// The longest rebuilt text and its NUL: 13 items of key, ":", 256 bytes, ";".
inline constexpr size_t kStatusTextBufferSize = kStatusKeyCount * (3 + 1 + kStatusValueMax + 1) + 1;

struct StatusFields {
  std::array<std::array<uint8_t, kStatusValueMax + 1>, 14> values{};
  std::array<uint16_t, 14> lengths{};
};

// Takes the items of `text` into the kept values; keys not in the text keep
// theirs. Every step is checked against the length: a key needs three bytes
// there; a key with no byte after it, or a trailing fragment such as "PI",
// changes nothing. A value over 256 bytes is cut to 256 and the parse goes
// on after the 257th byte. A key with an empty value becomes absent.
void ParseStatusFields(StatusFields* fields, common::Bytes text);

// Key, ":", value, ";" for every non-empty kept value in key order, then a
// NUL; returns the length without the NUL. `out` must hold at least
// kStatusTextBufferSize bytes (a shorter one gets an empty text and 0).
size_t BuildStatusString(const StatusFields& fields, std::span<char> out);

// Clears every kept value.
void ClearStatusFields(StatusFields* fields);

}  // namespace qzstatus
