/*
 * Reads one entry of the colour library's own tables. ReadTable picks a resource id from the kind
 * and the print condition. It finds and locks that resource, then passes the bytes to
 * ReadFromResource. ReadFromResource locates the kind's block, chooses a row through
 * FindTableEntry and copies the entry. GetTableSize runs the same path with no destination. A
 * missing resource or failed lock yields kStatusNoMemory. A missing block or row, or an entry that
 * is too long, yields kStatusNoLibrary.
 */
#include "colour/tables/owntables.h"

#include "colour/params/codes.h"
#include "common/tabledir.h"
#include "libbase/owntable.h"
#include "platform/log.h"

namespace colour {

namespace {

namespace td = common::tabledir;

int16_t ReadFromResource(std::span<const uint8_t> resource, uint16_t id, uint16_t kind, const DerivedParams& params,
                         void* destination, uint32_t* length) {
  // No table of this kind (or the directory slot names no stored block).
  const auto block = td::KindBlock(resource, kind);
  if (!block) return kStatusNoLibrary;
  // No row for this print condition, or an entry its bytes do not hold.
  const auto entry = td::EntryAt(*block, FindTableEntry(*block, kind, params, OwnTableRows(id)));
  if (!entry) return kStatusNoLibrary;
  // A copy or a length-only report counts as success.
  switch (td::CopyEntry(*entry, destination, length)) {
    case td::CopyResult::kCopied:
    case td::CopyResult::kLengthOnly: return kStatusOk;
    case td::CopyResult::kTooLong: return kStatusNoLibrary;
    case td::CopyResult::kNoDestination: return kStatusBadArgument;
  }
  // This covers any copy result outside the cases above.
  return kStatusNoLibrary;
}

}  // namespace

uint16_t OwnTableResource(uint16_t kind, const DerivedParams& p) {
  // Tone and input curves always come from resource 900, whatever the class.
  if (kind == kTableToneByGamma || kind == kTableInputCurve) return kCurveResource;
  switch (p.printerClass) {
    case kClass0: return 901;
    case kClass1: return 902;
    case kClass2: return 903;
    case kClass3: return 904;
    case kClass4: return 905;
    case kClass5: return 906;
    case kClass6: return 907;
    case kClass7:
      // For class 7, ink set 1 with variant 128 uses 911 and ink set 4 uses 912. Every other
      // combination uses 910.
      if (p.inkSet == 1 && p.inkSetVariant == 128) return 911;
      if (p.inkSet == 4) return 912;
      return 910;
    case kClass8:
      if (p.inkSet == 4) return p.resolutionCode == 11 ? 918 : 917;
      return 908;
    case kClass9:
      if (p.inkSet == 9) return 913;
      if (p.inkSet == 10) return 914;
      // A class 9 ink set other than 9 or 10 gets no resource. ReadTable then logs it and returns
      // kStatusNoMemory.
      return 0;
    case kClass10: return 915;
    case kClass11: return p.inkSetVariant == 128 ? 919 : 920;
    default: return 0;
  }
}

int32_t FindTableEntry(std::span<const uint8_t> block, uint16_t kind, const DerivedParams& p, uint16_t rowCount) {
  // Notice and version sit in the head slot, so no row is searched and no kind is checked.
  if (kind == kTableNotice || kind == kTableVersion) return td::kHeadEntrySlot;
  // Every row of a block carries the block's kind; the kind asked for is
  // compared with the first.
  if (!td::BlockKindIs(block, kind)) return -1;
  if (kind == kTableToneByGamma) {
    return td::FindShortRow(block, td::kGammaRows, td::kGammaRows, p.params.gammaCode);
  }
  if (kind == kTableInputCurve) {
    // When bit 0 of adjustMode is clear, the default input row is used and inputCurveKey is
    // ignored.
    if ((p.adjustMode & 1) == 0) return td::ShortRowSlot(block, td::kInputRows, td::kInputDefaultRow);
    return td::FindShortRow(block, td::kInputRows, td::kInputDefaultRow, p.inputCurveKey);
  }
  // Keyed rows match class variant, media class and resolution code.
  const uint16_t keys[3] = {p.classVariant, p.mediaClass, p.resolutionCode};
  return td::FindKeyedRow(block, rowCount, keys);
}

int16_t ReadTable(uint16_t kind, const DerivedParams& params, void* destination, uint32_t* length) {
  if (length == nullptr) return kStatusBadArgument;
  const uint16_t id = OwnTableResource(kind, params);
  if (id == 0) {  // no own resource for the class and ink set
    QZ_LOG("tintmatch", "no own table for class %u ink set %u", params.printerClass, params.inkSet);
    return kStatusNoMemory;
  }
  libbase::OwnTableHandle handle = libbase::FindOwnTable(id, params.params.resourceValue);
  if (handle == nullptr) {
    QZ_LOG("tintmatch", "own table %u is missing", id);
    return kStatusNoMemory;
  }
  const uint8_t* bytes = libbase::LockOwnTable(handle);
  // The status starts as no memory, so a failed lock returns it.
  int16_t status = kStatusNoMemory;
  if (bytes != nullptr) {
    const std::span<const uint8_t> resource(bytes, libbase::OwnTableSize(handle));
    status = ReadFromResource(resource, id, kind, params, destination, length);
  }
  // The handle is released on both paths, including a failed lock.
  libbase::ReleaseOwnTable(handle);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch",
           "own table %u kind %u (class variant %u, media class %u, resolution "
           "code %u): status %d",
           id, kind, params.classVariant, params.mediaClass, params.resolutionCode, status);
  }
  return status;
}

int16_t GetTableSize(uint16_t kind, const DerivedParams& params, uint32_t* length) {
  if (length == nullptr) return kStatusBadArgument;
  *length = 0;
  // The length is cleared before the read, which is made with no destination.
  return ReadTable(kind, params, nullptr, length);
}

}  // namespace colour
