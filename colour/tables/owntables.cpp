#include "colour/tables/owntables.h"

#include "colour/context/codes.h"
#include "common/owntable.h"
#include "common/tabledir.h"

namespace colour {

namespace {

namespace td = common::tabledir;

int16_t ReadFromResource(std::span<const uint8_t> resource, uint16_t id, uint16_t kind,
                         const DerivedParams& params, void* destination, uint32_t* length) {
  // No table of this kind (or the directory slot names no stored block).
  const auto block = td::KindBlock(resource, kind);
  if (!block) return kStatusNoLibrary;
  // No row for this print condition, or an entry its bytes do not hold.
  const auto entry = td::EntryAt(*block, FindTableEntry(*block, kind, params, OwnTableRows(id)));
  if (!entry) return kStatusNoLibrary;
  switch (td::CopyEntry(*entry, destination, length)) {
    case td::CopyResult::kCopied:
    case td::CopyResult::kLengthOnly: return kStatusOk;
    case td::CopyResult::kTooLong: return kStatusNoLibrary;
    case td::CopyResult::kNoDestination: return kStatusBadArgument;
  }
  return kStatusNoLibrary;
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

int32_t FindTableEntry(std::span<const uint8_t> block, uint16_t kind, const DerivedParams& p,
                       uint16_t rowCount) {
  if (kind == kTableNotice || kind == kTableVersion) return td::kHeadEntrySlot;
  // Every row of a block carries the block's kind; the kind asked for is
  // compared with the first.
  if (!td::BlockKindIs(block, kind)) return -1;
  if (kind == kTableToneByGamma) {
    return td::FindShortRow(block, td::kGammaRows, td::kGammaRows, p.params.gammaCode);
  }
  if (kind == kTableInputCurve) {
    if ((p.adjustMode & 1) == 0) return td::ShortRowSlot(block, td::kInputRows, td::kInputDefaultRow);
    return td::FindShortRow(block, td::kInputRows, td::kInputDefaultRow, p.inputCurveKey);
  }
  const uint16_t keys[3] = {p.classVariant, p.mediaClass, p.resolutionCode};
  return td::FindKeyedRow(block, rowCount, keys);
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
