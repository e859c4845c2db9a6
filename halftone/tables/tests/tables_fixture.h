// Test helpers for dotscreen's own tables: a generated set copied into
// exact-size buffers (so the sanitizer sees any read past a resource) and
// served by a test module, and a plain reader of curve sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/owntable.h"
#include "data/resources.h"
#include "platform/memory.h"
#include "platform/module.h"

QZ_DECLARE_RESOURCE_SET(dotscreen_shipped)
QZ_DECLARE_RESOURCE_SET(dotscreen_reference)

namespace dottest {

struct OwnedTables {
  std::vector<uint16_t> ids;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> bytes;
  std::vector<platform::ResourceEntry> entries;
  bool installed = false;

  OwnedTables() = default;
  OwnedTables(const OwnedTables&) = delete;
  OwnedTables& operator=(const OwnedTables&) = delete;
  OwnedTables(OwnedTables&& o) noexcept
      : ids(std::move(o.ids)), bytes(std::move(o.bytes)), entries(std::move(o.entries)),
        installed(o.installed) {
    o.installed = false;
  }
  ~OwnedTables() {
    if (installed) common::DllMain(nullptr, platform::kDllProcessAttach, nullptr);
  }

  std::vector<uint8_t>& Resource(uint16_t id) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) return *bytes[i];
    }
    ADD_FAILURE() << "no resource " << id;
    static std::vector<uint8_t> none;
    return none;
  }
  void Add(uint16_t id, std::vector<uint8_t> b) {
    ids.push_back(id);
    bytes.push_back(std::make_unique<std::vector<uint8_t>>(std::move(b)));
  }
  void Remove(uint16_t id) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) {
        ids.erase(ids.begin() + static_cast<long>(i));
        bytes.erase(bytes.begin() + static_cast<long>(i));
        return;
      }
    }
  }
  // Points the own-table code at a module serving these bytes; call after
  // the last change of sizes.
  void Install() {
    entries.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
      entries.push_back({"QZTABLE", ids[i], bytes[i]->data(), static_cast<uint32_t>(bytes[i]->size())});
    }
    platform::HMODULE m = platform::hooks::MakeTestModule("dotscreen", entries.data(), entries.size());
    common::DllMain(m, platform::kDllProcessAttach, nullptr);
    installed = true;
  }
};

inline OwnedTables Copy(const platform::ResourceEntry* table, size_t count) {
  OwnedTables t;
  for (size_t i = 0; i < count; ++i) t.Add(table[i].id, {table[i].data, table[i].data + table[i].size});
  return t;
}
inline OwnedTables Shipped() { return Copy(qzdata::dotscreen_shipped_table, qzdata::dotscreen_shipped_count); }
inline OwnedTables Reference() {
  return Copy(qzdata::dotscreen_reference_table, qzdata::dotscreen_reference_count);
}

inline uint16_t Level(const std::vector<uint8_t>& b, int plane, int level) {
  const size_t at = 2u * static_cast<size_t>(plane * 256 + level);
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void SetLevel(std::vector<uint8_t>& b, int plane, int level, uint16_t v) {
  const size_t at = 2u * static_cast<size_t>(plane * 256 + level);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A curve set of `planes` planes built from a rule.
template <typename Rule>
std::vector<uint8_t> CurveSet(int planes, Rule rule) {
  std::vector<uint8_t> b(static_cast<size_t>(planes) * 512);
  for (int p = 0; p < planes; ++p) {
    for (int i = 0; i < 256; ++i) SetLevel(b, p, i, static_cast<uint16_t>(rule(p, i)));
  }
  return b;
}

// The plain scrambler stream of the rule, written out bit by bit: the
// register's low byte, then the shift with bit 0 set when the new bits 15
// and 14 differ.
inline std::vector<uint8_t> PlainStream(uint16_t seed, size_t n) {
  std::vector<uint8_t> out;
  unsigned reg = seed;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<uint8_t>(reg % 256));
    reg = (reg * 2) % 65536;
    const unsigned b15 = reg / 32768;
    const unsigned b14 = (reg / 16384) % 2;
    if (b15 != b14) reg += 1;
  }
  return out;
}

}  // namespace dottest
