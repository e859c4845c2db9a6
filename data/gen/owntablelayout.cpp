/*
 * Describes the 21 own colour-table resources as data and assembles their bytes. MakeLayouts lists
 * each resource's id, class variants, resolution codes and kinds with entry counts and sizes, and
 * Layouts builds that list once and shares it. Assemble puts a 256-byte-aligned block per kind
 * after a zeroed directory and writes the block's offset into the slot numbered by its kind. Each
 * block is a header of rows and entry offsets followed by length-prefixed entries whose bytes come
 * from the caller's EntryMaker, and the end slot is written last. RowKeys and EntryOfRow fix each
 * row's key and the entry it names, and the check file reads this same structure back.
 */
#include "data/gen/owntablelayout.h"

#include <algorithm>
#include <stdexcept>

#include "common/bytes.h"

namespace qzgen::owntables {

namespace {

// Entry sizes by kind (kind 10 holds 1536 bytes in the seven-ink resource).
using colour::kColourCurveBytes;
using colour::kCurveBytes;
using colour::kHueMixBytes;
using colour::kKind14Bytes;
using colour::kLatticeBytes;
using colour::kMatrixBytes;
using colour::kRatioBytes;
using colour::kUcrBytes;
constexpr uint16_t kColourCurves = kColourCurveBytes;
constexpr uint16_t kSevenInkCurves = colour::kManyInkCurveBytes;
constexpr uint16_t kFlagBytes = colour::kVariantFlagBytes;
constexpr uint16_t kWeightBytes = colour::kWeightsBytes;

// Kinds 0 and 2 hold one entry each, the notice and the version text.
std::vector<KindLayout> Head() { return {{0, 1, kNoticeBytes}, {2, 1, kVersionBytes}}; }

// The seven kinds of most keyed resources, with their entry counts.
std::vector<KindLayout> Common(uint16_t e4, uint16_t e6, uint16_t e8, uint16_t e10, uint16_t e12, uint16_t e16) {
  std::vector<KindLayout> k = Head();
  k.push_back({4, e4, kMatrixBytes});
  // The true marks kind 6 as drawn per class variant, so EntryOfRow keeps its entries apart
  // between variants.
  k.push_back({6, e6, kUcrBytes, true});
  k.push_back({8, e8, kCurveBytes});
  k.push_back({10, e10, kColourCurves});
  k.push_back({12, e12, kHueMixBytes});
  k.push_back({14, 1, kKind14Bytes});
  k.push_back({16, e16, kMatrixBytes});
  return k;
}

// Classes 1280 and 2304 with the variant tables of kinds 18, 20 and 22.
std::vector<KindLayout> WithVariantTables() {
  // Every kind of these resources has three entries; kind 14 has one in Common.
  std::vector<KindLayout> k = Common(3, 3, 3, 3, 3, 3);
  k.push_back({18, 3, kFlagBytes});
  k.push_back({20, 3, kWeightBytes});
  k.push_back({22, 3, kRatioBytes});
  return k;
}

// Curve resources have no class variants, so Rows() is 0; their blocks 100 and 102 take their rows
// from the key lists instead.
ResourceLayout Curves(uint16_t id, std::vector<uint16_t> gammaKeys, std::vector<uint16_t> inputKeys) {
  ResourceLayout r;
  r.id = id;
  r.kinds = Head();
  r.kinds.push_back({100, kGammaRows, kCurveBytes});
  r.kinds.push_back({102, kInputRows, kCurveBytes});
  r.gammaKeys = std::move(gammaKeys);
  r.inputKeys = std::move(inputKeys);
  return r;
}

ResourceLayout Keyed(uint16_t id, std::vector<uint16_t> classVariants, std::vector<uint16_t> resolutions,
                     std::vector<KindLayout> kinds) {
  ResourceLayout r;
  r.id = id;
  r.classVariants = std::move(classVariants);
  r.resolutions = std::move(resolutions);
  r.kinds = std::move(kinds);
  return r;
}

std::vector<ResourceLayout> MakeLayouts() {
  std::vector<ResourceLayout> all;
  all.push_back(Curves(900, {0, 1, 2, 3}, {0, 1, 2, 3}));
  // Resource 901 has 2 variants x 1 resolution x 9 = 18 rows in each keyed block, shared by each
  // kind's entries through EntryOfRow.
  all.push_back(Keyed(901, {0, 35}, {1}, Common(4, 3, 4, 4, 1, 4)));
  all.push_back(Keyed(902, {256, 291}, {1}, Common(4, 3, 4, 4, 1, 4)));
  all.push_back(Keyed(903, {512, 547}, {1, 2}, Common(16, 11, 14, 15, 4, 15)));
  {
    std::vector<KindLayout> k = Head();
    k.push_back({8, 2, kCurveBytes});
    all.push_back(Keyed(904, {768, 803}, {1}, k));
  }
  all.push_back(Keyed(905, {1024, 1059}, {1}, Common(8, 8, 8, 8, 1, 7)));
  all.push_back(Keyed(906, {1315}, {1}, WithVariantTables()));
  all.push_back(Keyed(907, {1571}, {1}, Common(3, 3, 3, 3, 3, 3)));
  all.push_back(Keyed(908, {2048, 2083}, {10, 11, 12}, Common(6, 10, 12, 15, 21, 2)));
  all.push_back(Keyed(910, {1792, 1827}, {10, 11, 12}, Common(15, 16, 15, 15, 15, 15)));
  all.push_back(Keyed(911, {1827}, {10, 11}, Common(10, 10, 10, 10, 10, 10)));
  all.push_back(Keyed(912, {1827}, {10, 11}, Common(8, 8, 8, 8, 8, 8)));
  all.push_back(Keyed(913, {2339}, {1}, Common(4, 4, 4, 4, 4, 4)));
  all.push_back(Keyed(914, {2339}, {1}, WithVariantTables()));
  all.push_back(Keyed(915, {2560, 2595}, {1, 3}, Common(16, 9, 16, 16, 1, 16)));
  all.push_back(Keyed(917, {2083}, {10}, Common(4, 4, 5, 5, 6, 2)));
  {
    // Resource 918 uses the many-ink kind-10 entry size and adds a four-entry kind-18 lattice;
    // kind 20 gets no block of its own, its slot repeating kind 18's.
    std::vector<KindLayout> k = Common(1, 1, 4, 1, 1, 1);
    for (KindLayout& x : k) {
      if (x.kind == 10) x.entrySize = kSevenInkCurves;
    }
    k.push_back({18, 4, kLatticeBytes});
    ResourceLayout r = Keyed(918, {2083}, {11}, k);
    r.kind20SharesKind18 = true;
    all.push_back(r);
  }
  all.push_back(Keyed(919, {2851}, {10}, Common(5, 6, 5, 5, 5, 5)));
  all.push_back(Keyed(920, {2816, 2851}, {10, 11, 12}, Common(10, 16, 10, 10, 10, 10)));
  all.push_back(Curves(921, {10, 14, 18, 22}, {0, 5, 2, 3}));
  all.push_back(Curves(922, {10, 14, 18, 22}, {0, 5, 2, 3}));
  return all;
}

void SetU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  // Throws rather than writing a word that would end past b.
  if (!common::Within(b.size(), at, 2)) throw std::out_of_range("word past the resource");
  common::StoreLe16(common::FirstMut<2>(b, at), v);
}

// Rounds up to the next multiple of kBlockAlign: with 256, 1000 gives 1024 and 1024 stays 1024.
uint32_t RoundUp(uint32_t v) { return (v + kBlockAlign - 1) / kBlockAlign * kBlockAlign; }

}  // namespace

// Returns the first kind that matches, or nullptr when the resource has none.
const KindLayout* ResourceLayout::Find(uint16_t kind) const {
  for (const KindLayout& k : kinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

const std::vector<ResourceLayout>& Layouts() {
  // Built on the first call and shared by every later one.
  static const std::vector<ResourceLayout> layouts = MakeLayouts();
  return layouts;
}

// The loops nest class variant, then resolution, then media class, which is the stored row order
// the checker expects.
std::vector<RowKey> RowKeys(const ResourceLayout& layout) {
  std::vector<RowKey> rows;
  for (uint16_t cv : layout.classVariants) {
    for (uint16_t res : layout.resolutions) {
      for (uint16_t media : kMediaClasses) rows.push_back({cv, media, res});
    }
  }
  return rows;
}

uint16_t EntryOfRow(const ResourceLayout& layout, const KindLayout& kind, uint16_t row) {
  const uint32_t rows = layout.Rows(), entries = kind.entries;
  // With 18 rows and 4 entries, rows 0-4 use entry 0, rows 5-8 entry 1, rows 9-13 entry 2 and rows
  // 14-17 entry 3, so with no more entries than rows each entry is used.
  const uint32_t plain = static_cast<uint32_t>(row) * entries / rows;
  const uint32_t variants = static_cast<uint32_t>(layout.classVariants.size());
  // The plain rule also holds when there are fewer than two variants or fewer entries than
  // variants.
  if (!kind.entriesPerVariant || variants < 2 || entries < variants) return static_cast<uint16_t>(plain);
  // Rows are ordered by class variant: group g of `variants` equal groups.
  const uint32_t group = row / (rows / variants);
  if (group + 1 == variants) return static_cast<uint16_t>(plain);
  const uint32_t nextFirst = (group + 1) * (rows / variants) * entries / rows;
  return static_cast<uint16_t>(std::min(plain, nextFirst - 1));
}

Resource Assemble(const ResourceLayout& layout, const EntryMaker& make) {
  // The directory starts zeroed, so slots of kinds the resource lacks read 0, as the checker
  // requires.
  std::vector<uint8_t> b(kDirectoryBytes, 0);
  const std::vector<RowKey> rowKeys = RowKeys(layout);
  uint16_t lastSlot = 0;
  for (const KindLayout& k : layout.kinds) {
    // Every block starts on a 256-byte boundary.
    b.resize(RoundUp(static_cast<uint32_t>(b.size())), 0);
    const size_t block = b.size();
    if (block > 0xFFFF) throw std::runtime_error("resource too large for 16-bit offsets");
    // The block's offset goes into the slot whose byte offset equals the kind number.
    SetU16(b, k.kind, static_cast<uint16_t>(block));
    lastSlot = k.kind;

    // Header: rows (if any), then the entry offsets.
    std::vector<uint16_t> keys;  // curve resources
    size_t rowCount = 0;
    size_t rowWords = 0;
    if (k.kind == 0 || k.kind == 2) {
      rowCount = 0;
    } else if (k.kind == 100 || k.kind == 102) {
      keys = k.kind == 100 ? layout.gammaKeys : layout.inputKeys;
      // Kind 102 gets one extra row after the listed keys, carrying kDefaultInputKey; with four
      // input keys that is row 4.
      if (k.kind == 102) keys.push_back(kDefaultInputKey);
      rowCount = keys.size();
      rowWords = 3;
    } else {
      rowCount = rowKeys.size();
      rowWords = 5;
    }
    // Byte offset within the header where the entry-offset table begins, right after the rows.
    const size_t offsets = rowCount * rowWords * 2;
    const size_t entryCount = (k.kind == 0 || k.kind == 2) ? 1 : k.entries;
    std::vector<uint8_t> head(offsets + 2 * entryCount, 0);
    for (size_t r = 0; r < rowCount; ++r) {
      const size_t at = r * rowWords * 2;
      SetU16(head, at, k.kind);
      if (rowWords == 3) {
        SetU16(head, at + 2, keys[r]);
        SetU16(head, at + 4, static_cast<uint16_t>(r));
      } else {
        SetU16(head, at + 2, rowKeys[r].classVariant);
        SetU16(head, at + 4, rowKeys[r].mediaClass);
        SetU16(head, at + 6, rowKeys[r].resolutionCode);
        SetU16(head, at + 8, EntryOfRow(layout, k, static_cast<uint16_t>(r)));
      }
    }
    // Entries, each its length and bytes, in entry order.
    std::vector<uint8_t> body;
    for (uint16_t e = 0; e < entryCount; ++e) {
      EntryContext ctx{layout.id, k.kind, e, static_cast<uint16_t>(entryCount), {0, 0, 0}, 0};
      if (rowWords == 3) {
        ctx.key = keys[e];
      } else if (rowWords == 5) {
        // The context carries the key of the first row naming entry e; it stays zeroed when no row
        // names it.
        for (size_t r = 0; r < rowCount; ++r) {
          if (EntryOfRow(layout, k, static_cast<uint16_t>(r)) == e) {
            ctx.row = rowKeys[r];
            break;
          }
        }
      }
      std::vector<uint8_t> bytes = make(ctx);
      if (bytes.size() != k.entrySize) {
        throw std::runtime_error("entry of kind " + std::to_string(k.kind) + " of resource " +
                                 std::to_string(layout.id) + " has the wrong size");
      }
      // Offsets are relative to the block start: the header size plus the entries already written.
      SetU16(head, offsets + 2 * e, static_cast<uint16_t>(head.size() + body.size()));
      PutU16(body, k.entrySize);
      body.insert(body.end(), bytes.begin(), bytes.end());
    }
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), body.begin(), body.end());
  }
  // The seven-ink resource repeats kind 18's offset in the kind-20 slot.
  if (layout.kind20SharesKind18) {
    // Copies slot 18's two bytes into slot 20, so the end slot moves to 22.
    b[20] = b[18];
    b[21] = b[19];
    lastSlot = 20;
  }
  // End slot: the end of the data on the next block boundary.
  const uint32_t end = RoundUp(static_cast<uint32_t>(b.size()));
  if (end > 0xFFFF) throw std::runtime_error("resource too large for 16-bit offsets");
  // The end slot is the word after the last used slot, and holds the data's end rounded up to the
  // next block boundary.
  SetU16(b, lastSlot + 2u, static_cast<uint16_t>(end));
  return Resource{kType, layout.id, std::move(b)};
}

}  // namespace qzgen::owntables
