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
#include "platform/root.h"
#include "platform/registry.h"
#include "testsupport/locks.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

LONG WriteHere(const char* name, uint32_t value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Copies", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != 0) return rc;
  const uint8_t b[4] = {static_cast<uint8_t>(value), 0, 0, 0};
  rc = RegSetValueExA(key, name, 0, REG_DWORD, b, 4);
  RegCloseKey(key);
  return rc;
}

// The value as another process reads it (opening and closing a connection).
std::string ReadElsewhere(const char* name) {
  testsupport::Child reader(QZ_HELPER_PATH, {"reg-get", name});
  std::string line;
  reader.ReadLine(&line);
  EXPECT_EQ(reader.Wait(), 0);
  return line;
}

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
