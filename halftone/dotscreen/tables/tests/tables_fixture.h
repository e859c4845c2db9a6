// Test helpers for dotscreen's own tables: the generated sets served by a
// test module, a plain reader and writer of curve sets, and the plain
// scrambler stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "platform/resourceset.h"
#include "testsupport/bytes.h"
#include "testsupport/ownresources.h"

QZ_DECLARE_RESOURCE_SET(dotscreen_shipped)
QZ_DECLARE_RESOURCE_SET(dotscreen_reference)

namespace dottest {

using OwnedTables = testsupport::OwnedResources;

inline OwnedTables Shipped() {
  return testsupport::CopyResources(qzdata::dotscreen_shipped_table, qzdata::dotscreen_shipped_count);
}
inline OwnedTables Reference() {
  return testsupport::CopyResources(qzdata::dotscreen_reference_table, qzdata::dotscreen_reference_count);
}

// A test with the reference tables installed, the allocation hook reset
// after it and the blocks it leaves counted.
class ReferenceTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Install();
    live_ = platform::hooks::LiveBlocks();
  }
  void TearDown() override { platform::hooks::FailAllocationAt(0); }
  long Live() const { return platform::hooks::LiveBlocks() - live_; }
  OwnedTables tables_ = Reference();
  long live_ = 0;
};

inline uint16_t Level(const std::vector<uint8_t>& b, int plane, int level) {
  const size_t at = 2u * static_cast<size_t>(plane * 256 + level);
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void SetLevel(std::vector<uint8_t>& b, int plane, int level, uint16_t v) {
  testsupport::PutLe16(b, 2u * static_cast<size_t>(plane * 256 + level), v);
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
