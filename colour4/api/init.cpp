// The context exports: initialise, reset, close, the colour-space
// announcement and the two queries.
#include <cstring>

#include "colour/context/wc4compare.h"
#include "colour4/api/tintmatch4.h"
#include "colour4/context/setup.h"
#include "colour4/params/context.h"
#include "common/bytes.h"
#include "platform/log.h"
#include "tablefile/modedb.h"

using colour4::WC4Context;

namespace colour4 {
namespace {

// The query word is the four bytes of work.queryWord read little-endian; both query exports return
// it.
uint32_t QueryWord(const WC4Context& c) { return common::LoadLe32(std::span<const uint8_t, 4>(c.work.queryWord, 4)); }

}  // namespace
}  // namespace colour4

using namespace colour4;

// The steps run in this order: format, mode record, working block, context; each failure returns
// its status with *handle still null.
QZ_EXPORT int16_t QZ_API WC4Init(WC4Context** handle, const colour::WC4Params* params) {
  // A missing handle or block is refused before any file is opened.
  if (handle == nullptr) return kStatusBadArgument;
  *handle = nullptr;
  if (params == nullptr) return kStatusBadArgument;
  // 1. The record format of the medium's mode database.
  const int16_t format = tablefile::ReadModeDbFormat(*params);
  // A negative format is the reader's own status and is passed through.
  if (format < 0) {
    QZ_LOG("tintmatch4", "WC4Init: media %d: no mode database (status %d)", params->mediaCode, format);
    return format;
  }
  // Only record formats 0 and 1 are handled.
  if (format > 1) {
    QZ_LOG("tintmatch4", "WC4Init: media %d: record format %d", params->mediaCode, format);
    return kStatusBadFile;
  }
  // 2. The print mode's record.
  tablefile::ModeRecord record;
  int16_t status = tablefile::FindModeRecord(*params, &record);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch4", "WC4Init: mode key 0x%08X: status %d", tablefile::MakeModeKey(*params), status);
    return status;
  }
  // 3. The working block, then the context.
  WC4WorkParams work{};
  ApplyModeRecord(record, &work);
  // Because the copy comes last, work.params equals the caller's block whatever ApplyModeRecord
  // wrote.
  std::memcpy(&work.params, params, sizeof work.params);
  status = SetupContext(&work, handle);
  if (status != kStatusOk) return status;
  // The result is 1 only when colourAdjust is exactly 1; it is kept in the context so that
  // WC4Reset can return it.
  const int16_t result = params->colourAdjust == 1 ? 1 : 0;
  (*handle)->initResult = result;
  QZ_LOG("tintmatch4", "WC4Init: media %d, mode key 0x%08X, format %d: result %d", params->mediaCode,
         tablefile::MakeModeKey(*params), format, result);
  return result;
}

QZ_EXPORT int16_t QZ_API WC4Reset(WC4Context** handle, const colour::WC4Params* params) {
  if (handle == nullptr || *handle == nullptr || params == nullptr) return kStatusBadArgument;
  WC4Context* c = *handle;
  // The new block is compared against the copy the context holds.
  if (colour::SameWC4Params(params, &c->params) == 1) {
    QZ_LOG("tintmatch4", "WC4Reset: same print mode, context kept");
    // With the init result bit 1 set the answer is 2 or 3, telling the caller the context was
    // kept.
    return static_cast<int16_t>(c->initResult | 2);
  }
  QZ_LOG("tintmatch4", "WC4Reset: print mode changed, context rebuilt");
  FreeContext(c);
  *handle = nullptr;
  return WC4Init(handle, params);
}

QZ_EXPORT void QZ_API WC4Close(WC4Context* context) { FreeContext(context); }

QZ_EXPORT int16_t QZ_API WC4InitColorConversion(WC4Context* context, uint32_t space, void* /*unused*/) {
  if (context == nullptr) return kStatusBadArgument;
  if (colour::CheckInputColorSpace(space) != kStatusOk) return kStatusBadArgument;
  // The space is only checked; the answer is the context's output kind.
  return context->outputKind;
}

QZ_EXPORT uint32_t QZ_API WC4GetSearchData(WC4Context* context, uint8_t* buffer, uint32_t /*unused*/) {
  if (context == nullptr) return 0;
  if (buffer != nullptr) {
    const uint32_t s = context->work.searchSignature;
    const uint32_t v = context->work.searchValues;
    // The signature is written most significant byte first: 0x11223344 becomes 11 22 33 44.
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(s >> (24 - 8 * i));
    common::StoreLe16(std::span<uint8_t, 2>(buffer + 4, 2), static_cast<uint16_t>(v >> 16));
    common::StoreLe16(std::span<uint8_t, 2>(buffer + 6, 2), static_cast<uint16_t>(v));
  }
  return QueryWord(*context);
}

QZ_EXPORT uint32_t QZ_API WC4GetProfileName(WC4Context* context, char* buffer, uint32_t /*unused*/) {
  if (context == nullptr) return 0;
  if (buffer != nullptr) {
    // Up to and with the terminator, never past the field.
    const char* name = context->work.name2;
    size_t n = strnlen(name, sizeof context->work.name2);
    // The terminator is counted only when it lies inside the field: a 5-character name copies 6
    // bytes, and a full field copies its whole size with no terminator.
    if (n < sizeof context->work.name2) ++n;
    std::memcpy(buffer, name, n);
  }
  return QueryWord(*context);
}
