// The device-ID items the query engine checks.
#include "status/courier/deviceid.h"

#include <string_view>

namespace courier {

int ParseDeviceId(const char* text, size_t length, DeviceIdRecord* record) {
  const std::string_view all(text, length);
  // The value of the first item (at the text's start or after a ";")
  // whose first three characters are the key; the character after them is
  // skipped unseen. False when no such item exists, or its value runs to
  // the end of the text without a ";".
  auto findValue = [&](std::string_view key, std::string_view* value) {
    for (size_t at = 0; at < length;) {
      if (length - at >= 3 && all.compare(at, 3, key) == 0) {
        if (length - at < 4) return false;
        size_t end = all.find(';', at + 4);
        if (end == std::string_view::npos) return false;
        *value = all.substr(at + 4, end - at - 4);
        return true;
      }
      size_t next = all.find(';', at);
      if (next == std::string_view::npos) break;
      at = next + 1;
    }
    return false;
  };
  int found = 0;
  std::string_view value;
  if (findValue("MDL", &value)) {
    // A value longer than the record's 259 characters is cut there, and so
    // mismatches any expected model of its own.
    record->mdl.assign(value.substr(0, kMaxModelText));
    found |= kFoundMdl;
  }
  if (findValue("CMD", &value)) {
    // Raster level and BSCC are only ever set, never cleared, so they stay
    // set from an earlier read.
    while (true) {
      size_t comma = value.find(',');
      std::string_view token = value.substr(0, comma);
      if (token == "QZRaster") record->rasterLevel = 1;
      if (token == "QZRaster3") record->rasterLevel = 3;
      if (token == "BSCC") record->bscc = 1;
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
    found |= kFoundCmd;
  }
  if (findValue("STA", &value)) {
    // Hexadecimal; empty is 0; any other character, or more than eight
    // digits (more than 32 bits), reads as 240.
    uint32_t sta = 0;
    if (value.size() > 8) {
      sta = 240;
    } else {
      for (char c : value) {
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0) {
          sta = 240;
          break;
        }
        sta = (sta << 4) | static_cast<uint32_t>(digit);
      }
    }
    // Normalised into the record, as kept: 32 and 16 as they are; any odd
    // value as 1 (so STA 1 stays until a later 16 or 32); 0 becomes 32 only
    // on a fresh record (STA 0 there), otherwise the record keeps its STA;
    // other even values leave it unchanged.
    if (sta == 32 || sta == 16) {
      record->sta = sta;
    } else if ((sta & 1) != 0) {
      record->sta = 1;
    } else if (sta == 0 && record->sta == 0) {
      record->sta = 32;
    }
    found |= kFoundSta;
  }
  return found;
}

}  // namespace courier
