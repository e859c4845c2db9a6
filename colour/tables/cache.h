// Result caches: direct-mapped memories of the last pixel converted per hash
// slot and its result, one per kind of result (correction, four-channel
// conversion, six inks, seven inks). The kernels look a pixel up before they
// interpolate and store the result on a miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour/params/codes.h"
#include "colour/params/context.h"

namespace colour {

// Block header; the entries follow it directly, each a 32-bit key (the pixel
// as bytes 0, c0, c1, c2, read little-endian) and then the result bytes.
struct ResultCache {
  uint16_t count;    // entries in the block
  uint16_t current;  // slot chosen by the last lookup
};
static_assert(sizeof(ResultCache) == 4);
static_assert(offsetof(ResultCache, current) == 2);

// The hash slot covers 12 bits, so every cache holds this many entries.
inline constexpr int16_t kCacheEntries = 4096;

// Result bytes per entry of each cache.
inline constexpr uint32_t kCorrectionResultBytes = 4;
inline constexpr uint32_t kConversionResultBytes = 4;
inline constexpr uint32_t kSixInkResultBytes = 6;
inline constexpr uint32_t kSevenInkResultBytes = 7;

// Slot of a key, worked in 16 bits: the low four bits of c0, of c2 (shifted
// by 4) and of c1 (shifted by 8). Always below 4096.
inline uint16_t CacheSlotOf(uint32_t k) {
  uint16_t a = static_cast<uint16_t>(static_cast<uint16_t>((k >> 20) | (k << 4)) & 0x00F0u);
  uint16_t b = static_cast<uint16_t>((k >> 8) & 0x0F0Fu);
  return static_cast<uint16_t>(a | b);
}

// Operations on the block itself, for kernels that hold the cache pointer
// they reloaded at entry. kResult is the result size of the cache.
template <uint32_t kResult>
inline uint8_t* CacheEntry(ResultCache* cache, uint16_t slot) {
  return reinterpret_cast<uint8_t*>(cache) + sizeof(ResultCache) + static_cast<size_t>(slot) * (4 + kResult);
}

template <uint32_t kResult>
inline const uint8_t* CacheEntry(const ResultCache* cache, uint16_t slot) {
  return reinterpret_cast<const uint8_t*>(cache) + sizeof(ResultCache) + static_cast<size_t>(slot) * (4 + kResult);
}

template <uint32_t kResult>
inline int16_t CacheLookupIn(ResultCache* cache, uint32_t key) {
  uint16_t slot = CacheSlotOf(key);
  cache->current = slot;
  uint32_t stored;
  std::memcpy(&stored, CacheEntry<kResult>(cache, slot), 4);
  return stored == key ? 1 : 0;
}

template <uint32_t kResult>
inline void CacheGetFrom(const ResultCache* cache, uint8_t* result) {
  std::memcpy(result, CacheEntry<kResult>(cache, cache->current) + 4, kResult);
}

template <uint32_t kResult>
inline void CachePutIn(ResultCache* cache, uint32_t key, const uint8_t* result) {
  uint8_t* e = CacheEntry<kResult>(cache, cache->current);
  std::memcpy(e, &key, 4);
  std::memcpy(e + 4, result, kResult);
}

// Allocation: 0; -128 for a count that cannot hold every slot (below 4096,
// zero and negative counts included); -108 when out of memory. The slot's
// descriptor is emptied and its pointer cleared first.
int16_t AllocResultCache(WCContext* context, int16_t count);      // correction
int16_t AllocConversionCache(WCContext* context, int16_t count);  // four channels
int16_t AllocSixInkCache(WCContext* context, int16_t count);
int16_t AllocSevenInkCache(WCContext* context, int16_t count);

// Frees the block when there is one and clears the pointer; a cache never
// allocated is left as it is.
void FreeCorrectionCache(WCContext* context);
void FreeConversionCache(WCContext* context);
void FreeSixInkCache(WCContext* context);
void FreeSevenInkCache(WCContext* context);

// Lookup (1 hit, 0 miss; remembers the slot), get and put on the context's
// caches. The cache must be allocated.
inline int16_t CorrectionCacheLookup(const uint32_t* key, WCContext* context) {
  return CacheLookupIn<kCorrectionResultBytes>(context->correctionCache.cache, *key);
}
inline void CorrectionCacheGet(uint8_t* result, const WCContext* context) {
  CacheGetFrom<kCorrectionResultBytes>(context->correctionCache.cache, result);
}
inline void CorrectionCachePut(const uint32_t* key, const uint8_t* result, WCContext* context) {
  CachePutIn<kCorrectionResultBytes>(context->correctionCache.cache, *key, result);
}

inline int16_t ConversionCacheLookup(const uint32_t* key, WCContext* context) {
  return CacheLookupIn<kConversionResultBytes>(context->conversionCache.cache, *key);
}
inline void ConversionCacheGet(uint8_t* result, const WCContext* context) {
  CacheGetFrom<kConversionResultBytes>(context->conversionCache.cache, result);
}
inline void ConversionCachePut(const uint32_t* key, const uint8_t* result, WCContext* context) {
  CachePutIn<kConversionResultBytes>(context->conversionCache.cache, *key, result);
}

inline int16_t SixInkCacheLookup(const uint32_t* key, WCContext* context) {
  return CacheLookupIn<kSixInkResultBytes>(context->sixInkCache.cache, *key);
}
inline void SixInkCacheGet(uint8_t* result, const WCContext* context) {
  CacheGetFrom<kSixInkResultBytes>(context->sixInkCache.cache, result);
}
inline void SixInkCachePut(const uint32_t* key, const uint8_t* result, WCContext* context) {
  CachePutIn<kSixInkResultBytes>(context->sixInkCache.cache, *key, result);
}

inline int16_t SevenInkCacheLookup(const uint32_t* key, WCContext* context) {
  return CacheLookupIn<kSevenInkResultBytes>(context->sevenInkCache.cache, *key);
}
inline void SevenInkCacheGet(uint8_t* result, const WCContext* context) {
  CacheGetFrom<kSevenInkResultBytes>(context->sevenInkCache.cache, result);
}
inline void SevenInkCachePut(const uint32_t* key, const uint8_t* result, WCContext* context) {
  CachePutIn<kSevenInkResultBytes>(context->sevenInkCache.cache, *key, result);
}

}  // namespace colour
