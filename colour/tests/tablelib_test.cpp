#include <gtest/gtest.h>

#include <string>

#include "colour/params/codes.h"
#include "colour/params/wc4derived.h"
#include "colour/tables/tablelib.h"
#include "colour/tests/standin_root.h"
#include "platform/module.h"

namespace {

using namespace colour;
using standin::Root;

// Versions that have a library file; index i lines up with files[i] and suffixes[i] below, and
// version 1 is absent because it reads its own tables.
const int16_t kVersions[] = {0, 2, 3, 4, 5, 6};

// A zeroed block with only the version set, so every library field starts null and
// LoadTableLibrary chooses its file from tableVersion alone.
WC4DerivedParams Derived(int16_t version) {
  WC4DerivedParams d{};
  d.tableVersion = version;
  return d;
}

class TableLibraries : public Root {};

TEST_F(TableLibraries, EachVersionLoadsItsLibraryByFileNameAndReleasesIt) {
  for (int16_t v : kVersions) {
    Install(v);
    // Counted after Install and before the load, so a successful load must raise the count by
    // exactly one.
    const long loaded = platform::hooks::LoadedLibraries();
    WC4DerivedParams d = Derived(v);
    ASSERT_EQ(LoadTableLibrary(&d), 0) << v;
    EXPECT_NE(d.library.module, nullptr);
    EXPECT_NE(d.library.load, nullptr);
    EXPECT_NE(d.library.lock, nullptr);
    EXPECT_NE(d.library.unlockFree, nullptr);
    EXPECT_NE(d.library.size, nullptr);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded + 1);
    FreeTableLibrary(&d);
    EXPECT_EQ(d.library.module, nullptr);
    EXPECT_EQ(d.library.load, nullptr);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
    // The first free already nulled the module, so a second free must not unload anything.
    FreeTableLibrary(&d);  // nothing loaded: nothing happens
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
  }
}

// Versions 0 to 3 have an "x" in their file name but not in their export suffix; version 4, for
// example, maps to tintres073.dll with LoadResource073.
TEST_F(TableLibraries, FileNamesAndExportNames) {
  const char* files[] = {"tintres059x.dll", "tintres064x.dll", "tintres066x.dll",
                         "tintres068x.dll", "tintres073.dll",  "tintres075.dll"};
  const char* suffixes[] = {"059", "064", "066", "068", "073", "075"};
  for (int i = 0; i < 6; ++i) {
    const TableLibraryNames* n = TableLibraryNamesOf(kVersions[i]);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->fileName, files[i]);
    EXPECT_EQ(std::string(n->load), std::string("LoadResource") + suffixes[i]);
    EXPECT_EQ(std::string(n->lock), std::string("LockResource") + suffixes[i]);
    EXPECT_EQ(std::string(n->unlockFree), std::string("UnlockFreeResource") + suffixes[i]);
  }
  // Versions that have no library give no names at all.
  EXPECT_EQ(TableLibraryNamesOf(1), nullptr);
  EXPECT_EQ(TableLibraryNamesOf(7), nullptr);
  EXPECT_EQ(TableLibraryNamesOf(-1), nullptr);
}

TEST_F(TableLibraries, MissingLibraryGivesNoLibraryAndLoadsNothing) {
  for (int16_t v : kVersions) {
    const long loaded = platform::hooks::LoadedLibraries();
    WC4DerivedParams d = Derived(v);
    // Nothing was installed in the fresh root, so the file is absent.
    EXPECT_EQ(LoadTableLibrary(&d), kStatusNoLibrary) << v;
    EXPECT_EQ(d.library.module, nullptr);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
  }
}

TEST_F(TableLibraries, EachMissingExportGivesNoLibraryAndReleasesTheLibrary) {
  for (int16_t v : kVersions) {
    for (const char* missing : {"_noLoad", "_noLock", "_noUnlockFree"}) {
      // The copy overwrites the previous variant, so each pass lacks exactly one export, and the
      // loader must free the module it had opened.
      Install(v, missing);
      const long loaded = platform::hooks::LoadedLibraries();
      WC4DerivedParams d = Derived(v);
      EXPECT_EQ(LoadTableLibrary(&d), kStatusNoLibrary) << v << missing;
      EXPECT_EQ(d.library.module, nullptr);
      EXPECT_EQ(d.library.load, nullptr);
      EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
    }
  }
}

TEST_F(TableLibraries, LibraryWithoutTheSizeExportServesItsTables) {
  // The size export is an extra of our own libraries; a library with only
  // the three standard exports still serves, its tables taken at their
  // stated shapes.
  for (int16_t v : kVersions) {
    Install(v, "_noSizeof");
    WC4DerivedParams d = Derived(v);
    ASSERT_EQ(LoadTableLibrary(&d), kStatusOk) << v;
    EXPECT_NE(d.library.module, nullptr);
    // The load succeeds with the optional size export left null.
    EXPECT_EQ(d.library.size, nullptr);
    FreeTableLibrary(&d);
  }
}

TEST_F(TableLibraries, AnotherVersionsLibraryDoesNotServe) {
  // A library copied under the wrong name lacks the version's export names.
  std::filesystem::copy_file(standin::Built("tintres066x_ref"), platform::SystemDirectory() + "/tintres059x.dll");
  // Version 0 looks for exports suffixed 059, but the copy carries 066 names, so the lookup fails
  // and the module is released.
  WC4DerivedParams d = Derived(0);
  const long loaded = platform::hooks::LoadedLibraries();
  EXPECT_EQ(LoadTableLibrary(&d), kStatusNoLibrary);
  EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
}

TEST_F(TableLibraries, VersionsWithoutALibraryLoadNothing) {
  for (int16_t v : {int16_t{1}, int16_t{7}, int16_t{-1}, int16_t{0x7FFF}}) {
    const long loaded = platform::hooks::LoadedLibraries();
    WC4DerivedParams d = Derived(v);
    // Unlike a missing file, a version with no library name counts as success and loads nothing;
    // 0x7FFF is the largest int16_t.
    EXPECT_EQ(LoadTableLibrary(&d), 0) << v;
    EXPECT_EQ(d.library.module, nullptr);
    EXPECT_EQ(platform::hooks::LoadedLibraries(), loaded);
  }
}

TEST_F(TableLibraries, ForwardersReadThroughTheLibraryAndRelease) {
  void* h = Open(Install(4));
  WC4DerivedParams d = Derived(4);
  ASSERT_EQ(LoadTableLibrary(&d), 0);
  {
    // The resource stays locked for the object's lifetime: one handle is open inside the scope and
    // none after it. Node list 5430 is 10 bytes, a count byte of 9 and nine values ending at 255.
    TableResource list(&d, 5430);  // the 9-node list
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.bytes().size(), 10u);
    EXPECT_EQ(list.bytes()[0], 9);
    EXPECT_EQ(list.bytes()[9], 255);
    EXPECT_EQ(OpenHandles(h), 1);
  }
  EXPECT_EQ(OpenHandles(h), 0);
  {
    TableResource none(&d, 4999);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.bytes().empty());
  }
  // Each requested id is logged in order, the missing 4999 included, so the load export was still
  // called for it.
  EXPECT_EQ(Log(h), (std::vector<uint16_t>{5430, 4999}));
  EXPECT_EQ(OpenHandles(h), 0);
  FreeTableLibrary(&d);
}

TEST_F(TableLibraries, ListedIdsAreMissing) {
  void* h = Open(Install(2));
  WC4DerivedParams d = Derived(2);
  ASSERT_EQ(LoadTableLibrary(&d), 0);
  setenv("QZ_TINTRES_MISSING", "5204, 5202", 1);
  EXPECT_FALSE(TableResource(&d, 5202).ok());
  EXPECT_FALSE(TableResource(&d, 5204).ok());
  EXPECT_TRUE(TableResource(&d, 5203).ok());
  // Each temporary is destroyed at the end of its statement, so no handle remains open.
  EXPECT_EQ(OpenHandles(h), 0);
  FreeTableLibrary(&d);
}

TEST_F(TableLibraries, OwnTablesServeTheVersionsWithoutALibrary) {
  // Version 1 reads the own "QZTABLE" resources; this test program has none,
  // so every id is missing, and nothing is loaded.
  WC4DerivedParams d = Derived(1);
  ASSERT_EQ(LoadTableLibrary(&d), 0);
  EXPECT_FALSE(TableResource(&d, 900).ok());
  EXPECT_EQ(TableLoadResource(&d, 900, 0), nullptr);
}

// Every id of the manifest is in both builds of every library, with the size
// its role needs; the reference build also carries the malformed group.
TEST_F(TableLibraries, EveryManifestIdIsCarried) {
  using namespace qzgen::libtables;
  for (int16_t v : kVersions) {
    for (const char* variant : {"", "_ref"}) {
      Install(v, variant);
      const LibraryManifest& m = standin::Manifest(v);
      WC4DerivedParams d = Derived(v);
      ASSERT_EQ(LoadTableLibrary(&d), 0);
      for (const IdRange& r : m.ids) {
        // c is the node count of the list the range uses: 9 for 5430, 13 for 5431, otherwise 17.
        const size_t c = r.nodeList == 5430 ? 9 : r.nodeList == 5431 ? 13 : 17;
        // Counting in 32 bits lets the loop end even when last is 65535.
        for (uint32_t id = r.first; id <= r.last; ++id) {
          TableResource t(&d, static_cast<uint16_t>(id));
          ASSERT_TRUE(t.ok()) << m.name << " " << id;
          size_t want = 0;
          // Output curves take 256 bytes per ink; 4 inks give 1024.
          if (r.role == Role::OutputCurves) want = 256u * r.inks;
          if (r.role == Role::NodeList) want = 1 + c;
          if (r.role == Role::Correction || r.role == Role::Conversion) {
            const Head head = r.role == Role::Correction ? m.correctionHead : m.conversionHead;
            const size_t planes = r.role == Role::Correction ? 3 : m.planes;
            // Head bytes plus planes times c cubed; a correction table with a Kind0 head on list
            // 5430 needs 5 + 3 * 729 = 2192.
            want = (head == Head::Bare ? 0 : head == Head::Kind0 ? 5 : 6 + c) + planes * c * c * c;
          }
          EXPECT_EQ(t.bytes().size(), want) << m.name << " " << id;
        }
      }
      // The malformed id exists only in the reference build.
      EXPECT_EQ(TableResource(&d, kBadKind1Count0).ok(), std::string(variant) == "_ref");
      FreeTableLibrary(&d);
    }
  }
}

}  // namespace
