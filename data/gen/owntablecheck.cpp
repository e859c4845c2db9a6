// The structure check of a set of own colour-table resources (see
// owntablelayout.h). It reads the bytes the way the library's table reader
// does, with every read bounds-checked, and compares what it finds with the
// layout.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "common/bytes.h"
#include "data/gen/owntablelayout.h"

namespace qzgen::owntables {

namespace {

constexpr size_t kShortRow = common::tabledir::kShortRowBytes;
constexpr size_t kKeyedRow = common::tabledir::kKeyedRowBytes;

// Holds the message prefix and the detail streamed after it; each failing check returns its str()
// at once, so only the first problem found is reported.
class Problem {
 public:
  template <typename T>
  Problem& operator<<(const T& v) {
    text_ << v;
    return *this;
  }
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

// Reads the little-endian 16-bit word at byte offset at, empty when LoadLe16At reports failure.
std::optional<uint16_t> Word(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  if (!common::LoadLe16At(b, at, &v)) return std::nullopt;
  return v;
}

// Checks one block: its header, rows and entries. blockEnd is where the next
// block starts (or the end of the stored bytes).
std::string CheckBlock(const ResourceLayout& layout, const KindLayout& k, const std::vector<uint8_t>& b, size_t block,
                       size_t blockEnd) {
  Problem p;
  p << "resource " << layout.id << " kind " << k.kind << ": ";
  // Offsets given to word are relative to the block start, and a read must end by blockEnd, so no
  // row or offset is read from the following block.
  auto word = [&](size_t at) { return at + 2 <= blockEnd - block ? Word(b, block + at) : std::nullopt; };

  size_t rowCount = 0;
  size_t rowWords = 0;
  // Kinds 0 and 2 have no rows and one entry, so rowCount and rowWords stay 0.
  const bool head = k.kind == 0 || k.kind == 2;
  if (k.kind == 100 || k.kind == 102) {
    rowCount = k.kind == 100 ? kGammaRows : kInputRows;
    rowWords = 3;
  } else if (!head) {
    rowCount = layout.Rows();
    rowWords = 5;
  }
  const size_t entries = head ? 1 : k.entries;
  // For resource 901 kind 4 (2 variants x 1 resolution x 9 = 18 rows, 4 entries): 18 * 5 * 2 + 2 *
  // 4 = 188 header bytes.
  const size_t headerBytes = rowCount * rowWords * 2 + 2 * entries;

  // Rows.
  std::vector<size_t> used(entries, 0);
  // Short rows are kind, key and entry index; a row past the layout's key list must carry
  // kDefaultInputKey.
  if (rowWords == 3) {
    const std::vector<uint16_t>& keys = k.kind == 100 ? layout.gammaKeys : layout.inputKeys;
    for (size_t r = 0; r < rowCount; ++r) {
      auto kind = word(r * kShortRow);
      auto key = word(r * kShortRow + 2);
      auto index = word(r * kShortRow + 4);
      if (!kind || !key || !index) return (p << "rows run past the block").str();
      if (*kind != k.kind) return (p << "row " << r << " carries kind " << *kind).str();
      const uint16_t want = r < keys.size() ? keys[r] : kDefaultInputKey;
      if (*key != want) {
        return (p << "row " << r << " has key " << *key << ", expected " << want).str();
      }
      if (*index >= entries) return (p << "row " << r << " names entry " << *index).str();
      ++used[*index];
    }
  } else if (rowWords == 5) {
    std::set<std::tuple<uint16_t, uint16_t, uint16_t>> expected;
    for (const RowKey& key : RowKeys(layout)) {
      expected.insert({key.classVariant, key.mediaClass, key.resolutionCode});
    }
    // Duplicate layout keys would shrink the set below rowCount and be reported here instead of as
    // a row error.
    if (expected.size() != rowCount) return (p << "layout rows are not distinct").str();
    std::set<std::tuple<uint16_t, uint16_t, uint16_t>> seen;
    for (size_t r = 0; r < rowCount; ++r) {
      auto kind = word(r * kKeyedRow);
      auto cv = word(r * kKeyedRow + 2);
      auto media = word(r * kKeyedRow + 4);
      auto res = word(r * kKeyedRow + 6);
      auto index = word(r * kKeyedRow + 8);
      if (!kind || !cv || !media || !res || !index) return (p << "rows run past the block").str();
      if (*kind != k.kind) return (p << "row " << r << " carries kind " << *kind).str();
      auto key = std::make_tuple(*cv, *media, *res);
      if (expected.count(key) == 0) {
        return (p << "row " << r << " has the unexpected key " << *cv << "/" << *media << "/" << *res).str();
      }
      // Every key being expected, none repeated and their count equal to rowCount means the stored
      // rows are exactly the layout's keys in some order.
      if (!seen.insert(key).second) return (p << "row " << r << " repeats its key").str();
      // An index with the top bit set is refused as negative, as is any index not below the entry
      // count.
      if (static_cast<int16_t>(*index) < 0 || *index >= entries) {
        return (p << "row " << r << " names entry " << *index).str();
      }
      ++used[*index];
    }
  }
  // Every entry of a keyed or curve block must be named by at least one row; head blocks have no
  // rows and are exempt.
  for (size_t e = 0; e < entries; ++e) {
    if (!head && used[e] == 0) return (p << "entry " << e << " is used by no row").str();
  }

  // Entries: each inside the block, after the header, of the stated size,
  // and not overlapping another.
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t e = 0; e < entries; ++e) {
    // The offset table follows the rows; each offset is relative to the block start.
    auto offset = word(rowCount * rowWords * 2 + 2 * e);
    if (!offset) return (p << "entry offsets run past the block").str();
    // An offset below headerBytes would point into the rows or the offset table.
    if (*offset < headerBytes) return (p << "entry " << e << " overlaps the header").str();
    auto length = word(*offset);
    if (!length) return (p << "entry " << e << " starts past the block").str();
    if (*length != k.entrySize) {
      return (p << "entry " << e << " holds " << *length << " bytes, expected " << k.entrySize).str();
    }
    // An entry is its 2-byte length word followed by that many bytes, and must end by blockEnd.
    if (block + *offset + 2 + *length > blockEnd) {
      return (p << "entry " << e << " runs past the block").str();
    }
    spans.push_back({*offset, *offset + 2u + *length});
  }
  // Sorting by start offset lets the overlap test compare only neighbours.
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return (p << "entries overlap").str();
  }
  // Kind 2 has one entry, so spans[0] is the version entry; its first four bytes after the length
  // word must read "1.00".
  if (k.kind == 2) {
    const size_t at = block + spans[0].first + 2;
    if (std::string(b.begin() + at, b.begin() + at + 4) != "1.00") {
      return (p << "version text is not 1.00").str();
    }
  }
  return {};
}

std::string CheckResource(const ResourceLayout& layout, const std::vector<uint8_t>& b) {
  Problem p;
  p << "resource " << layout.id << ": ";
  // The directory slots are read below with an unchecked *Word, so the whole directory must be
  // present.
  if (b.size() < kDirectoryBytes) return (p << "shorter than its directory").str();
  // The library takes the rows of a keyed block from its own table.
  if (!layout.classVariants.empty() && colour::OwnTableRows(layout.id) != layout.Rows()) {
    return (p << "the library reads " << colour::OwnTableRows(layout.id) << " rows, the layout has " << layout.Rows())
        .str();
  }
  // Block offsets and the end slot are 16-bit words, so nothing past 0xFFFF can be addressed.
  if (b.size() > 0xFFFF) return (p << "larger than 16-bit offsets reach").str();

  // Which slot holds which block, and where the end slot is.
  std::map<uint16_t, const KindLayout*> kinds;
  for (const KindLayout& k : layout.kinds) kinds[k.kind] = &k;
  // The end slot is the word after the last used slot: kinds are in directory order, so for
  // resource 906 (last kind 22) it is slot 24, and for 918 slot 22.
  uint16_t lastSlot = layout.kinds.back().kind;
  if (layout.kind20SharesKind18) lastSlot = 20;
  const uint16_t endSlot = static_cast<uint16_t>(lastSlot + 2);
  // The data size rounded up to kBlockAlign, e.g. 1000 bytes give 1024 with 256-byte alignment.
  const uint32_t end = (static_cast<uint32_t>(b.size()) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

  std::vector<std::pair<size_t, const KindLayout*>> blocks;
  // Slots are byte offsets of directory words, and each kind number is also its slot offset.
  for (uint16_t slot = 0; slot < kDirectoryBytes; slot += 2) {
    // Known kinds must point to aligned offsets inside the data, the shared kind-20 slot must
    // repeat slot 18, the end slot must be exact, and every other slot must be zero.
    const uint16_t v = *Word(b, slot);
    if (kinds.count(slot) != 0) {
      if (v == 0) return (p << "kind " << slot << " is missing").str();
      if (v % kBlockAlign != 0) return (p << "kind " << slot << " is not on a 256-byte boundary").str();
      if (v < kDirectoryBytes || v >= b.size()) return (p << "kind " << slot << " lies outside").str();
      blocks.push_back({v, kinds[slot]});
    } else if (layout.kind20SharesKind18 && slot == 20) {
      if (v != *Word(b, 18)) return (p << "the kind-20 slot does not repeat kind 18").str();
    } else if (slot == endSlot) {
      if (v != end) return (p << "end slot holds " << v << ", expected " << end).str();
    } else if (v != 0) {
      return (p << "slot " << slot << " names a table the layout does not have").str();
    }
  }
  // Blocks follow each other in kind order, without overlap.
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Blocks were collected in slot order, so rising offsets mean storage follows kind order; the
    // last block runs to the end of the stored bytes.
    if (i > 0 && blocks[i].first <= blocks[i - 1].first) return (p << "blocks out of order").str();
    const size_t blockEnd = i + 1 < blocks.size() ? blocks[i + 1].first : b.size();
    std::string problem = CheckBlock(layout, *blocks[i].second, b, blocks[i].first, blockEnd);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

// With equal counts and each layout id found exactly once, the set holds exactly the layouts'
// resources; checking stops at the first problem.
std::string Validate(const std::vector<Resource>& set) {
  const std::vector<ResourceLayout>& layouts = Layouts();
  if (set.size() != layouts.size()) {
    return "the set holds " + std::to_string(set.size()) + " resources, expected " + std::to_string(layouts.size());
  }
  for (const ResourceLayout& layout : layouts) {
    const Resource* found = nullptr;
    for (const Resource& r : set) {
      if (r.id != layout.id) continue;
      if (found != nullptr) return "resource " + std::to_string(layout.id) + " appears twice";
      found = &r;
    }
    if (found == nullptr) return "resource " + std::to_string(layout.id) + " is missing";
    if (found->type != kType) return "resource " + std::to_string(layout.id) + " has the wrong type";
    std::string problem = CheckResource(layout, found->bytes);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace qzgen::owntables
