#include "colour/tables/owntables.h"

#include <cstring>
#include <optional>

#include "colour/context/codes.h"
#include "common/owntable.h"

namespace colour {

namespace {

constexpr uint16_t kCurveResource = 900;
constexpr uint32_t kDirectoryBytes = 256;

// Kind-100 and kind-102 blocks: rows of three words (kind, key, entry index),
// then the entry offsets.
constexpr int32_t kGammaRows = 4;
constexpr int32_t kInputRows = 5;
constexpr int32_t kInputDefaultRow = 4;
constexpr int32_t kShortRowBytes = 6;
// Every other kind: rows of five words (kind, classVariant, mediaClass,
// resolutionCode, entry index), then the entry offsets.
constexpr int32_t kKeyedRowBytes = 10;

std::optional<uint16_t> WordAt(std::span<const uint8_t> bytes, size_t at) {
  if (at >= bytes.size() || bytes.size() - at < 2) return std::nullopt;
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Position of the entry-offset word of entry `index` after a header of
// `headerBytes`; -1 for a negative index.
int32_t OffsetSlot(int32_t headerBytes, uint16_t index) {
  const int16_t i = static_cast<int16_t>(index);
  if (i < 0) return -1;
  return headerBytes + 2 * i;
}

// Searches the short rows [first, last) for the key; -1 when none matches.
int32_t FindShortRow(std::span<const uint8_t> block, int32_t first, int32_t last,
                     uint16_t key, int32_t rows) {
  for (int32_t r = first; r < last; ++r) {
    const auto rowKey = WordAt(block, static_cast<size_t>(r * kShortRowBytes + 2));
    const auto index = WordAt(block, static_cast<size_t>(r * kShortRowBytes + 4));
    if (!rowKey || !index) return -1;
    if (*rowKey == key) return OffsetSlot(rows * kShortRowBytes, *index);
  }
  return -1;
}

int16_t ReadFromResource(std::span<const uint8_t> resource, uint16_t id, uint16_t kind,
                         const DerivedParams& params, void* destination, uint32_t* length) {
  // Directory slot of the kind: even offsets 0-254 only.
  if ((kind & 1) != 0 || kind >= kDirectoryBytes) return kStatusNoLibrary;
  const auto blockStart = WordAt(resource, kind);
  if (!blockStart || *blockStart == 0 || *blockStart >= resource.size()) {
    return kStatusNoLibrary;  // no table of this kind (or the slot names no stored block)
  }
  const std::span<const uint8_t> block = resource.subspan(*blockStart);
  const int32_t slot = FindTableEntry(block, kind, params, OwnTableRows(id));
  if (slot < 0) return kStatusNoLibrary;  // no row for this print condition
  const auto entry = WordAt(block, static_cast<size_t>(slot));
  if (!entry) return kStatusNoLibrary;
  const auto entryLength = WordAt(block, *entry);
  if (!entryLength || block.size() - *entry - 2 < *entryLength) return kStatusNoLibrary;
  if (*length == 0) {
    *length = *entryLength;
    return kStatusOk;
  }
  if (*entryLength > *length) return kStatusNoLibrary;
  if (destination == nullptr) return kStatusBadArgument;
  std::memcpy(destination, block.data() + *entry + 2, *entryLength);
  *length = *entryLength;
  return kStatusOk;
}

}  // namespace

uint16_t OwnTableResource(uint16_t kind, const DerivedParams& p) {
  if (kind == kTableToneByGamma || kind == kTableInputCurve) return kCurveResource;
  switch (p.printerClass) {
    case 0: return 901;
    case 256: return 902;
    case 512: return 903;
    case 768: return 904;
    case 1024: return 905;
    case 1280: return 906;
    case 1536: return 907;
    case 1792:
      if (p.inkSet == 1 && p.inkSetVariant == 128) return 911;
      if (p.inkSet == 4) return 912;
      return 910;
    case 2048:
      if (p.inkSet == 4) return p.resolutionCode == 11 ? 918 : 917;
      return 908;
    case 2304:
      if (p.inkSet == 9) return 913;
      if (p.inkSet == 10) return 914;
      return 0;
    case 2560: return 915;
    case 2816: return p.inkSetVariant == 128 ? 919 : 920;
    default: return 0;
  }
}

uint16_t OwnTableRows(uint16_t id) {
  switch (id) {
    case 901: case 902: case 904: case 905: case 911: case 912: return 18;
    case 903: case 915: return 36;
    case 906: case 907: case 913: case 914: case 917: case 918: case 919: return 9;
    case 908: case 910: case 920: return 54;
    default: return 0;
  }
}

int32_t FindTableEntry(std::span<const uint8_t> block, uint16_t kind, const DerivedParams& p,
                       uint16_t rowCount) {
  if (kind == kTableNotice || kind == kTableVersion) return 0;
  // Every row of a block carries the block's kind; the kind asked for is
  // compared with the first.
  const auto blockKind = WordAt(block, 0);
  if (!blockKind || *blockKind != kind) return -1;
  if (kind == kTableToneByGamma) {
    return FindShortRow(block, 0, kGammaRows, p.params.gammaCode, kGammaRows);
  }
  if (kind == kTableInputCurve) {
    if ((p.adjustMode & 1) == 0) {
      const auto index = WordAt(block, kInputDefaultRow * kShortRowBytes + 4);
      return index ? OffsetSlot(kInputRows * kShortRowBytes, *index) : -1;
    }
    return FindShortRow(block, 0, kInputDefaultRow, p.inputCurveKey, kInputRows);
  }
  const int32_t rows = rowCount;
  for (int32_t r = 0; r < rows; ++r) {
    const size_t at = static_cast<size_t>(r * kKeyedRowBytes);
    const auto classVariant = WordAt(block, at + 2);
    const auto mediaClass = WordAt(block, at + 4);
    const auto resolutionCode = WordAt(block, at + 6);
    const auto index = WordAt(block, at + 8);
    if (!classVariant || !mediaClass || !resolutionCode || !index) return -1;
    if (*classVariant == p.classVariant && *mediaClass == p.mediaClass &&
        *resolutionCode == p.resolutionCode) {
      return OffsetSlot(rows * kKeyedRowBytes, *index);
    }
  }
  return -1;
}

int16_t ReadTable(uint16_t kind, const DerivedParams& params, void* destination,
                  uint32_t* length) {
  if (length == nullptr) return kStatusBadArgument;
  const uint16_t id = OwnTableResource(kind, params);
  if (id == 0) return kStatusNoMemory;  // no own resource for the class and ink set
  common::OwnTableHandle handle = common::FindOwnTable(id, params.params.resourceValue);
  if (handle == nullptr) return kStatusNoMemory;
  const uint8_t* bytes = common::LockOwnTable(handle);
  int16_t status = kStatusNoMemory;
  if (bytes != nullptr) {
    const std::span<const uint8_t> resource(bytes, common::OwnTableSize(handle));
    status = ReadFromResource(resource, id, kind, params, destination, length);
  }
  common::ReleaseOwnTable(handle);
  return status;
}

int16_t GetTableSize(uint16_t kind, const DerivedParams& params, uint32_t* length) {
  if (length == nullptr) return kStatusBadArgument;
  *length = 0;
  return ReadTable(kind, params, nullptr, length);
}

}  // namespace colour
