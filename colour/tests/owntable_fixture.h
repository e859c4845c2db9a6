// Test helpers for the own colour tables: owned copies of a generated set
// that a test module serves, a plain reader of the table format written
// independently of the library's reader, and print conditions that select a
// given resource.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "colour/params/legacyparams.h"
#include "colour/tables/owntableformat.h"
#include "common/bytes.h"
#include "libbase/owntable.h"
#include "platform/module.h"
#include "platform/resourceset.h"
#include "testsupport/ownresources.h"

QZ_DECLARE_RESOURCE_SET(tintmatch_shipped)
QZ_DECLARE_RESOURCE_SET(tintmatch_reference)

namespace owntest {

using OwnedSet = testsupport::OwnedResources;

inline OwnedSet Copy(const platform::ResourceEntry* table, size_t count) {
  return testsupport::CopyResources(table, count);
}

inline OwnedSet Shipped() { return Copy(qzdata::tintmatch_shipped_table, qzdata::tintmatch_shipped_count); }
inline OwnedSet Reference() { return Copy(qzdata::tintmatch_reference_table, qzdata::tintmatch_reference_count); }

// --- a plain reader of the format --------------------------------------

inline uint16_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint16_t v = 0;
  EXPECT_TRUE(common::LoadLe16At(b, at, &v)) << "word " << at << " past " << b.size() << " bytes";
  return v;
}

// Rows of each keyed block, by resource.
inline int RowsOf(uint16_t id) { return colour::OwnTableRows(id); }

struct Row {
  uint16_t kind, classVariant, mediaClass, resolutionCode, entry;
};

// The rows of a keyed block, as stored.
inline std::vector<Row> KeyedRows(const std::vector<uint8_t>& b, uint16_t id, uint16_t kind) {
  std::vector<Row> rows;
  const size_t block = Word(b, kind);
  for (int r = 0; r < RowsOf(id); ++r) {
    const size_t at = block + 10 * r;
    rows.push_back({Word(b, at), Word(b, at + 2), Word(b, at + 4), Word(b, at + 6), Word(b, at + 8)});
  }
  return rows;
}

// The bytes of entry `index` of the block of `kind`, whose header (rows)
// takes `headerBytes`.
inline std::vector<uint8_t> EntryBytes(const std::vector<uint8_t>& b, uint16_t kind, size_t headerBytes,
                                       uint16_t index) {
  const size_t block = Word(b, kind);
  const size_t entry = block + Word(b, block + headerBytes + 2 * index);
  const uint16_t length = Word(b, entry);
  EXPECT_LE(entry + 2 + length, b.size());
  return std::vector<uint8_t>(b.begin() + entry + 2, b.begin() + entry + 2 + length);
}

inline std::vector<uint8_t> KeyedEntry(const std::vector<uint8_t>& b, uint16_t id, uint16_t kind, uint16_t index) {
  return EntryBytes(b, kind, 10 * RowsOf(id), index);
}

// The kinds a resource's directory names (slots with a block below the end
// of the stored bytes).
inline std::vector<uint16_t> Kinds(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> kinds;
  for (uint16_t k = 0; k < 256; k += 2) {
    const uint16_t v = Word(b, k);
    if (v != 0 && v < b.size()) kinds.push_back(k);
  }
  return kinds;
}

// A record whose class and ink set select the resource; the row keys are
// left to the caller.
inline colour::DerivedParams Selecting(uint16_t id) {
  colour::DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.inkSet = 1;
  switch (id) {
    case 901: d.printerClass = 0; break;
    case 902: d.printerClass = 256; break;
    case 903: d.printerClass = 512; break;
    case 904: d.printerClass = 768; break;
    case 905: d.printerClass = 1024; break;
    case 906:
      d.printerClass = 1280;
      d.inkSet = 2;
      break;
    case 907: d.printerClass = 1536; break;
    case 908: d.printerClass = 2048; break;
    case 910: d.printerClass = 1792; break;
    case 911:
      d.printerClass = 1792;
      d.inkSetVariant = 128;
      break;
    case 912:
      d.printerClass = 1792;
      d.inkSet = 4;
      break;
    case 913:
      d.printerClass = 2304;
      d.inkSet = 9;
      break;
    case 914:
      d.printerClass = 2304;
      d.inkSet = 10;
      break;
    case 915: d.printerClass = 2560; break;
    case 917:
      d.printerClass = 2048;
      d.inkSet = 4;
      d.resolutionCode = 10;
      break;
    case 918:
      d.printerClass = 2048;
      d.inkSet = 4;
      d.resolutionCode = 11;
      break;
    case 919:
      d.printerClass = 2816;
      d.inkSetVariant = 128;
      break;
    case 920: d.printerClass = 2816; break;
    default: break;
  }
  return d;
}

inline colour::DerivedParams AtRow(uint16_t id, const Row& row) {
  colour::DerivedParams d = Selecting(id);
  d.classVariant = row.classVariant;
  d.mediaClass = row.mediaClass;
  d.resolutionCode = row.resolutionCode;
  return d;
}

}  // namespace owntest
