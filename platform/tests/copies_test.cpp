// Several copies of the layer in one process, each with its own connection
// to the root's database (every library that carries the layer has one):
// whichever opens its connection first, the process keeps SQLite's record
// locks on the database, so another process that opens and closes a
// connection leaves the log files alone, and every later write of either
// copy reaches the other processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/tests/elsewhere.h"
#include "testsupport/locks.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

using platform_test::ReadElsewhere;
using platform_test::WriteHere;

TEST(TwoCopiesOfTheLayer, EitherOpeningFirstTheProcessKeepsItsLocks) {
  for (bool libraryFirst : {false, true}) {
    SCOPED_TRACE(libraryFirst ? "the library's copy opens first" : "the program's copy opens first");
    testsupport::TempRoot root("copies");
    std::filesystem::copy_file(QZ_ENTRYLIB_PATH, SystemDirectory() + "/ENTRY.DLL");
    HMODULE library = LoadLibraryA("entry.dll");
    ASSERT_NE(library, nullptr);
    using Write = long (*)(const char*, uint32_t);
    auto writeThere = reinterpret_cast<Write>(GetProcAddress(library, "EntryLibRegWrite"));
    ASSERT_NE(writeThere, nullptr);
    if (libraryFirst) {
      ASSERT_EQ(writeThere("library", 1), 0);
      ASSERT_EQ(WriteHere("program", 1), 0);
    } else {
      ASSERT_EQ(WriteHere("program", 1), 0);
      ASSERT_EQ(writeThere("library", 1), 0);
    }
    EXPECT_TRUE(testsupport::HoldsRecordLock(getpid(), root.path() + "/registry.db"));
    EXPECT_TRUE(testsupport::HoldsRecordLock(getpid(), root.path() + "/registry.db-shm"));
    EXPECT_EQ(ReadElsewhere("program"), "value 1");
    EXPECT_EQ(ReadElsewhere("library"), "value 1");
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/registry.db-wal"));
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/registry.db-shm"));
    // Written after another process's connection closed: seen by the next.
    ASSERT_EQ(WriteHere("program", 2), 0);
    ASSERT_EQ(writeThere("library", 2), 0);
    EXPECT_EQ(ReadElsewhere("program"), "value 2");
    EXPECT_EQ(ReadElsewhere("library"), "value 2");
    EXPECT_TRUE(FreeLibrary(library));
  }
}

}  // namespace
