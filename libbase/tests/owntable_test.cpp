/*
 * Tests the own-table access against a test module built from the generated probe resource set.
 * Each test runs DllMain with process attach first, so the lookups go through that module. The
 * tests check the bytes and size read back, that release leaves the resource loaded, and that
 * FindOwnTable's second argument changes nothing. They also check that only process attach stores
 * the handle.
 */
#include <gtest/gtest.h>

#include "libbase/owntable.h"
#include "platform/resourceset.h"

// Brings in qzdata::probe_table and qzdata::probe_count, which MakeTestModule takes below.
QZ_DECLARE_RESOURCE_SET(probe)

namespace {

using namespace libbase;

// The probe set's resource 1: the words 0..7 and then "QZ".
TEST(OwnTables, GeneratedResourceReadsBackThroughTheModuleHandle) {
  platform::HMODULE m = platform::hooks::MakeTestModule("probe", qzdata::probe_table, qzdata::probe_count);
  EXPECT_NE(DllMain(m, platform::kDllProcessAttach, nullptr), 0);
  ASSERT_EQ(OwnModuleHandle(), m);
  OwnTableHandle h = FindOwnTable(1, 0);
  ASSERT_NE(h, nullptr);
  const uint8_t* bytes = LockOwnTable(h);
  ASSERT_NE(bytes, nullptr);
  // 18 bytes: eight 2-byte words followed by the two letters.
  ASSERT_EQ(OwnTableSize(h), 18u);
  for (int i = 0; i < 8; ++i) {
    // Each word is read low byte first.
    EXPECT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), i);
  }
  EXPECT_EQ(bytes[16], 'Q');
  EXPECT_EQ(bytes[17], 'Z');
  ReleaseOwnTable(h);
  // Finding and locking again after release gives the same address, so release changed nothing.
  EXPECT_EQ(LockOwnTable(FindOwnTable(1, 0)), bytes) << "still loaded after release";
}

TEST(OwnTables, SecondArgumentIsIgnoredAndMissingIdsGiveNull) {
  platform::HMODULE m = platform::hooks::MakeTestModule("probe", qzdata::probe_table, qzdata::probe_count);
  DllMain(m, platform::kDllProcessAttach, nullptr);
  OwnTableHandle a = FindOwnTable(1, 0);
  EXPECT_EQ(FindOwnTable(1, 0xFFFFFFFFu), a);
  EXPECT_EQ(FindOwnTable(1, 12345), a);
  EXPECT_EQ(FindOwnTable(2, 0), nullptr);
  EXPECT_EQ(LockOwnTable(nullptr), nullptr);
}

TEST(OwnTables, OnlyProcessAttachStoresTheHandleAndDllMainAlwaysSucceeds) {
  // A module with no resources, so any lookup in it gives null.
  platform::HMODULE m = platform::hooks::MakeTestModule("x", nullptr, 0);
  EXPECT_NE(DllMain(m, platform::kDllProcessAttach, nullptr), 0);
  EXPECT_NE(DllMain(nullptr, platform::kDllProcessDetach, nullptr), 0);
  EXPECT_NE(DllMain(nullptr, 2, nullptr), 0);  // thread notifications
  EXPECT_EQ(OwnModuleHandle(), m) << "only process attach stores the handle";
  EXPECT_EQ(FindOwnTable(1, 0), nullptr);
}

}  // namespace
