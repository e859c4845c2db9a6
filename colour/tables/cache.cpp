#include "colour/tables/cache.h"

#include "colour/params/codes.h"
#include "libbase/memblock.h"

namespace colour {

namespace {

// Allocates count entries of 4 + resultBytes bytes into the slot and presets
// each entry to the white key and the given result.
int16_t AllocCache(CacheSlot* slot, int16_t count, uint32_t resultBytes, const uint8_t* preset) {
  slot->block = libbase::kEmptyMemBlock;
  slot->cache = nullptr;
  // Lookups index the block by a 12-bit slot: a smaller cache would be read
  // past its end.
  if (count < kCacheEntries) return kStatusBadArgument;
  const uint32_t entryBytes = 4 + resultBytes;
  const uint32_t bytes = sizeof(ResultCache) + static_cast<uint32_t>(count) * entryBytes;
  if (libbase::MemBlockAlloc(bytes, &slot->block) != 0) return kStatusNoMemory;
  auto* cache = static_cast<ResultCache*>(slot->block.pointer);
  cache->count = static_cast<uint16_t>(count);
  cache->current = 0;
  uint8_t* e = reinterpret_cast<uint8_t*>(cache) + sizeof(ResultCache);
  for (int16_t i = 0; i < count; ++i, e += entryBytes) {
    std::memcpy(e, &kWhiteKey, 4);
    std::memcpy(e + 4, preset, resultBytes);
  }
  slot->cache = cache;
  return kStatusOk;
}

void FreeCache(CacheSlot* slot) {
  if (slot->block.pointer != nullptr) libbase::MemBlockFree(&slot->block);
  // The pointer is cleared for every cache so no stale address stays behind.
  slot->cache = nullptr;
}

const uint8_t kWhiteResult[4] = {0, 255, 255, 255};
const uint8_t kZeroResult[7] = {0, 0, 0, 0, 0, 0, 0};

}  // namespace

int16_t AllocResultCache(WCContext* context, int16_t count) {
  return AllocCache(&context->correctionCache, count, kCorrectionResultBytes, kWhiteResult);
}
int16_t AllocConversionCache(WCContext* context, int16_t count) {
  return AllocCache(&context->conversionCache, count, kConversionResultBytes, kZeroResult);
}
int16_t AllocSixInkCache(WCContext* context, int16_t count) {
  return AllocCache(&context->sixInkCache, count, kSixInkResultBytes, kZeroResult);
}
int16_t AllocSevenInkCache(WCContext* context, int16_t count) {
  return AllocCache(&context->sevenInkCache, count, kSevenInkResultBytes, kZeroResult);
}

void FreeCorrectionCache(WCContext* context) { FreeCache(&context->correctionCache); }
void FreeConversionCache(WCContext* context) { FreeCache(&context->conversionCache); }
void FreeSixInkCache(WCContext* context) { FreeCache(&context->sixInkCache); }
void FreeSevenInkCache(WCContext* context) { FreeCache(&context->sevenInkCache); }

}  // namespace colour
