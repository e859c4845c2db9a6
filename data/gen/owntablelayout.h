// The generator's description of the colour library's own "QZTABLE"
// resources, ids 900-908, 910-915 and 917-922, in the keyed table layout the
// library reads (common/tabledir.h; kinds, entry sizes and rows per resource
// in colour/tables/owntableformat.h).
//
// The directory slot after the last table holds the end of the data,
// rounded up to the next 256-byte boundary (so it may lie past the stored
// bytes), and names no table. Keyed rows are (kind, classVariant,
// mediaClass, resolutionCode, entry index); their number N is the number of
// (class variant, resolution code, media class) combinations of the
// resource, the same for all its keyed kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "colour/tables/owntableformat.h"
#include "common/tabledir.h"
#include "data/gen/sets.h"
#include "libbase/owntable.h"

namespace qzgen::owntables {

// The stored layout's constants are the library's (common/tabledir.h,
// colour/tables/owntableformat.h).
inline constexpr const char* kType = libbase::kOwnTableType;
using colour::kMediaClasses;
using colour::kNoticeBytes;
using colour::kVersionBytes;
using common::tabledir::kBlockAlign;
using common::tabledir::kDirectoryBytes;
using common::tabledir::kGammaRows;
using common::tabledir::kInputRows;
inline constexpr uint16_t kDefaultInputKey = 0xFFFF;  // key word of the unkeyed row 4

struct KindLayout {
  uint16_t kind;
  uint16_t entries;
  uint16_t entrySize;
  // Entries drawn for one class variant each (kind 6, whose gray balance
  // differs between the variants): no entry serves rows of two variants.
  bool entriesPerVariant = false;
};

struct ResourceLayout {
  uint16_t id;
  std::vector<uint16_t> classVariants;  // empty for the curve resources 900, 921, 922
  std::vector<uint16_t> resolutions;
  std::vector<KindLayout> kinds;    // in directory order, kinds 0 and 2 first
  std::vector<uint16_t> gammaKeys;  // kind-100 row keys (curve resources)
  std::vector<uint16_t> inputKeys;  // kind-102 keys of rows 0-3 (curve resources)
  bool kind20SharesKind18 = false;  // 918: the kind-20 slot repeats kind 18's offset

  // Rows of each keyed block.
  uint16_t Rows() const { return static_cast<uint16_t>(classVariants.size() * resolutions.size() * 9); }
  const KindLayout* Find(uint16_t kind) const;
};

// The 21 resources, in id order.
const std::vector<ResourceLayout>& Layouts();

struct RowKey {
  uint16_t classVariant;
  uint16_t mediaClass;
  uint16_t resolutionCode;
};

// Row keys of a keyed block in stored order: class variant, then resolution
// code, then media class.
std::vector<RowKey> RowKeys(const ResourceLayout& layout);

// Entry used by row `row` of a block of kind `kind`: row * entries / rows,
// so that every entry is used and neighbouring rows share entries. For a
// kind whose entries are drawn per class variant (and that has an entry for
// each), the rows of a variant stop below the first entry of the next
// variant's rows, so that the variants share none; the last variant's rows
// keep the plain rule.
uint16_t EntryOfRow(const ResourceLayout& layout, const KindLayout& kind, uint16_t row);

// What an entry stands for, for the content makers: for keyed kinds the key
// of the first row that uses the entry; for kinds 100 and 102 the row key
// (kDefaultInputKey for the default input curve).
struct EntryContext {
  uint16_t resourceId;
  uint16_t kind;
  uint16_t entry;
  uint16_t entries;
  RowKey row;    // keyed kinds
  uint16_t key;  // kinds 100 and 102
};

// Makes the bytes of one entry; must return exactly the layout's entry size.
using EntryMaker = std::function<std::vector<uint8_t>(const EntryContext&)>;

// Builds one resource of the layout from its entries.
Resource Assemble(const ResourceLayout& layout, const EntryMaker& make);

// Checks a set of resources against the layout: exactly the 21 resources,
// every kind with its entry count and size, every block on a 256-byte
// boundary, the rows and their keys, the entry offsets and lengths inside
// their blocks, and the directory's end slot. Empty when valid, else what is
// wrong.
std::string Validate(const std::vector<Resource>& set);

}  // namespace qzgen::owntables
