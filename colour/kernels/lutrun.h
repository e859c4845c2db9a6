// The run loop of the lookup-table method, shared by both colour libraries:
// the last-pixel shortcut, the result cache, and the conversion of misses,
// pixel by pixel or in blocks.
//
// The one-pixel loop, per pixel: a key equal to the previous key repeats the
// previous result; otherwise the cache is looked up (its current index
// becomes the key's slot), a hit gives the entry's result, a miss converts
// the key and writes key and result into the slot.
//
// A block (kLutBlockPixels pixels) ends with the same outputs and the same
// cache block, byte for byte:
// 1. probe: in pixel order, each key that is not a repeat is looked up in
//    the cache as the block has left it so far. A hit takes the entry's
//    result (the preset white entry included). A miss marks its slot by
//    writing the key with byte 0 set, which no pixel key has (byte 0 of a
//    key is 0): the slot holds no result for it yet, so a later pixel of the
//    same key misses too and converts to the same result, and a later pixel
//    of another key misses as it would on the one-pixel loop;
// 2. the misses are converted together (the context's LutKeysFn, chosen
//    when the context was created);
// 3. key and result of every miss are written into its slot in pixel order,
//    so each slot ends with its last key and no mark is left, and the
//    current index is the slot of the last key looked up;
// 4. the results are stored in pixel order, a repeat taking the result of
//    the pixel it repeats.
// A run starts in the one-pixel loop, in stretches of kLutProbePixels; a
// stretch with at least kLutProbeMinMisses misses sends the rest to blocks,
// a quiet one doubles the next stretch (up to kLutProbeMaxPixels), and a
// block with fewer than kLutBlockMinMisses misses sends the rest back to
// stretches of kLutProbePixels: runs of repeated colours and of cache hits
// keep the one-pixel loop's speed, runs of new colours take the blocks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "colour/kernels/lutbatch.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"

namespace colour {

inline constexpr int32_t kLutBlockPixels = 256;
inline constexpr int32_t kLutBlockMinMisses = 32;
inline constexpr int32_t kLutProbePixels = 64;
inline constexpr int32_t kLutProbeMaxPixels = 1024;
inline constexpr int32_t kLutProbeMinMisses = 8;

// The result bytes of a cache entry, channel j in bits 8j to 8j + 7 (the
// host is little-endian, as the keys' memory order already assumes).
static_assert(std::endian::native == std::endian::little);
template <uint32_t kBytes>
inline uint64_t LoadCachedResult(const uint8_t* p) {
  uint64_t r = 0;
  std::memcpy(&r, p, kBytes);
  return r;
}
template <uint32_t kBytes>
inline void StoreCachedResult(uint8_t* p, uint64_t r) {
  std::memcpy(p, &r, kBytes);
}

// The loop of RunLutPixels (below), with (kCached) or without a cache:
// chosen once per call, so that no pixel tests for the cache.
template <int D, bool kOut, uint32_t kBytes, bool kCached, class Reader, class Out>
inline void RunLutPixelsOf(const uint8_t* src, int32_t stride, int32_t n, const LutPlan& plan, LutKeysFn convert,
                           ResultCache* cache, uint64_t white, Out out) {
  static_assert(kBytes >= static_cast<uint32_t>(D) && kBytes <= 8);
  const bool blocks = convert != nullptr && n > kLutProbePixels;
  uint32_t previousKey = kWhiteKey;
  uint64_t previous = white;

  // Block scratch (only touched in blocks). from[i]: the pixel of the
  // block whose result pixel i repeats (itself when it is not a repeat;
  // kLutBlockPixels, whose result is the one before the block, for a
  // repeat at the block's start).
  uint16_t from[kLutBlockPixels];
  uint64_t results[kLutBlockPixels + 1];
  uint32_t missKeys[kLutBlockPixels];
  uint16_t missAt[kLutBlockPixels];
  uint16_t missSlot[kLutBlockPixels];
  uint32_t lo[kLutBlockPixels];
  uint32_t hi[kLutBlockPixels];

  bool inBlocks = false;
  int32_t stretch = blocks ? kLutProbePixels : n;
  for (int32_t done = 0; done < n;) {
    if (!inBlocks) {
      // The one-pixel loop over the next stretch, counting misses.
      const int32_t len = n - done < stretch ? n - done : stretch;
      done += len;
      int32_t misses = 0;
      for (int32_t i = 0; i < len; ++i, src += stride) {
        const uint32_t key = Reader::Key(src);
        if (key != previousKey) {
          previousKey = key;
          if (kCached && CacheLookupIn<kBytes>(cache, key)) {
            previous = LoadCachedResult<kBytes>(CacheEntry<kBytes>(cache, cache->current) + 4);
          } else {
            ++misses;
            previous = ConvertLutKey<D, kOut>(plan, key);
            if constexpr (kCached) {
              uint8_t* e = CacheEntry<kBytes>(cache, cache->current);
              std::memcpy(e, &key, 4);
              StoreCachedResult<kBytes>(e + 4, previous);
            }
          }
        }
        out.Put(previous);
      }
      inBlocks = blocks && misses >= kLutProbeMinMisses;
      stretch = inBlocks ? kLutProbePixels : stretch < kLutProbeMaxPixels ? 2 * stretch : stretch;
      continue;
    }
    const int32_t len = n - done < kLutBlockPixels ? n - done : kLutBlockPixels;
    done += len;
    // 1. Probe.
    results[kLutBlockPixels] = previous;
    uint16_t last = kLutBlockPixels;
    int32_t m = 0;
    int32_t current = -1;
    for (int32_t i = 0; i < len; ++i, src += stride) {
      const uint32_t key = Reader::Key(src);
      if (key == previousKey) {
        from[i] = last;
        continue;
      }
      previousKey = key;
      last = static_cast<uint16_t>(i);
      from[i] = last;
      missKeys[m] = key;
      missAt[m] = static_cast<uint16_t>(i);
      if constexpr (kCached) {
        const uint16_t slot = CacheSlotOf(key);
        current = slot;
        uint8_t* e = CacheEntry<kBytes>(cache, slot);
        uint32_t stored;
        std::memcpy(&stored, e, 4);
        const bool hit = stored == key;
        results[i] = LoadCachedResult<kBytes>(e + 4);  // kept only on a hit
        const uint32_t mark = key | (hit ? 0u : 1u);   // a hit writes its own key
        std::memcpy(e, &mark, 4);
        missSlot[m] = slot;
        m += hit ? 0 : 1;
      } else {
        ++m;
      }
    }
    if (kCached && current >= 0) cache->current = static_cast<uint16_t>(current);
    // 2. Convert the misses.
    convert(plan, missKeys, m, lo, hi);
    // 3. Write them back in pixel order.
    for (int32_t q = 0; q < m; ++q) {
      uint64_t r = lo[q];
      if constexpr (D > 4) r |= static_cast<uint64_t>(hi[q]) << 32;
      results[missAt[q]] = r;
      if constexpr (kCached) {
        uint8_t* e = CacheEntry<kBytes>(cache, missSlot[q]);
        std::memcpy(e, &missKeys[q], 4);
        StoreCachedResult<kBytes>(e + 4, r);
      }
    }
    // 4. Store, without a branch on the repeats.
    for (int32_t i = 0; i < len; ++i) out.Put(results[from[i]]);
    previous = results[last];
    inBlocks = m >= kLutBlockMinMisses;
  }
}

// Converts n pixels (n > 0) from src (stride bytes apart) by the plan, D
// channels with output curves when kOut, the misses of blocks by `convert`
// (the context's choice, ChosenLutKeys() when it was created; null: pixel
// by pixel throughout), through `cache` (entries of kBytes
// result bytes; null: every pixel that is not a repeat is converted). The
// previous key starts as white and the previous result as `white`.
// out.Put(r) stores one result; `out` is taken by value, so that the
// compiler keeps it (and the loop's state, never captured by reference) in
// registers while the stores write bytes.
template <int D, bool kOut, uint32_t kBytes, class Reader, class Out>
inline void RunLutPixels(const uint8_t* src, int32_t stride, int32_t n, const LutPlan& plan, LutKeysFn convert,
                         ResultCache* cache, uint64_t white, Out out) {
  if (cache != nullptr) {
    RunLutPixelsOf<D, kOut, kBytes, true, Reader>(src, stride, n, plan, convert, cache, white, out);
  } else {
    RunLutPixelsOf<D, kOut, kBytes, false, Reader>(src, stride, n, plan, convert, nullptr, white, out);
  }
}

}  // namespace colour
