#include "status/shared/statustext.h"

#include <cstring>

namespace qzstatus {

void ParseStatusFields(StatusFields* fields, common::Bytes text) {
  const size_t len = text.size();
  size_t pos = 0;
  while (pos < len) {
    // 1. The key at the read position, when three bytes remain for it.
    size_t key = kStatusKeyCount;
    if (len - pos >= 3) {
      for (size_t k = 0; k < kStatusKeyCount; ++k) {
        if (std::memcmp(text.data() + pos, kStatusKeys[k], 3) == 0) {
          key = k;
          break;
        }
      }
    }
    if (key < kStatusKeyCount) {
      // 2. Skip the key and the character after it (the ":"); a key with
      // nothing after it is left alone.
      if (len - pos < 4) break;
      pos += 4;
      size_t copied = 0;
      while (pos < len && text[pos] != ';' && copied < kStatusValueMax) {
        fields->values[key][copied++] = text[pos++];
      }
      fields->lengths[key] = static_cast<uint16_t>(copied);
    } else {
      // 3. An unknown item: skip to its ";", at most 256 bytes.
      size_t skipped = 0;
      while (pos < len && text[pos] != ';' && skipped < kStatusValueMax) {
        ++pos;
        ++skipped;
      }
    }
    // 4. The ";" (or, after a cut value, the 257th byte).
    ++pos;
  }
}

size_t BuildStatusString(const StatusFields& fields, std::span<char> out) {
  if (out.size() < kStatusTextBufferSize) {
    if (!out.empty()) out[0] = '\0';
    return 0;
  }
  size_t at = 0;
  for (size_t k = 0; k < kStatusKeyCount; ++k) {
    const size_t n = fields.lengths[k] > kStatusValueMax ? kStatusValueMax : fields.lengths[k];
    if (n == 0) continue;
    std::memcpy(out.data() + at, kStatusKeys[k], 3);
    out[at + 3] = ':';
    std::memcpy(out.data() + at + 4, fields.values[k].data(), n);
    out[at + 4 + n] = ';';
    at += 5 + n;
  }
  out[at] = '\0';
  return at;
}

void ClearStatusFields(StatusFields* fields) { fields->lengths.fill(0); }

}  // namespace qzstatus
