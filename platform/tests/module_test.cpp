/*
 * Tests the resource lookup of modules built from in-memory tables, library loading by bare file
 * name from the system directory, and the root and file-name helpers. A test module takes the
 * first N entries of a table. A resource handle belongs to one module for loading and sizing, but
 * it can be found from its bytes through any module. The LibraryLoad fixture gives each test its
 * own QZ_ROOT and copies the test library into the system directory under a mixed-case name.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/handle.h"
#include "platform/module.h"
#include "platform/root.h"

namespace {

using namespace platform;

const uint8_t kOne[] = {1, 2, 3};
const uint8_t kTwo[] = {9};
// Id 900 appears under two types, and QZTABLE under ids 900 and 7; a module made with count 1
// holds only the first entry.
const ResourceEntry kTable[] = {
    {"QZTABLE", 900, kOne, sizeof kOne},
    {"OTHER", 900, kTwo, sizeof kTwo},
    {"QZTABLE", 7, kTwo, sizeof kTwo},
};

TEST(Resources, FoundByTypeAndIdIgnoringTypeCase) {
  HMODULE m = hooks::MakeTestModule("m", kTable, 3);
  // The type is matched ignoring case, so "qztable" finds the QZTABLE entry of size 3.
  HRSRC r = FindResourceA(m, 900, "qztable");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(m, r), 3u);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(m, r)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[2], 3);
  HRSRC other = FindResourceA(m, 900, "OTHER");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SizeofResource(m, other), 1u);
  EXPECT_EQ(FindResourceA(m, 901, "QZTABLE"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, 900, "QZTABLE"), nullptr);
}

TEST(Resources, ResourceOfOneModuleIsNotLoadedThroughAnother) {
  HMODULE a = hooks::MakeTestModule("a", kTable, 3);
  HMODULE b = hooks::MakeTestModule("b", kTable, 1);
  HRSRC r = FindResourceA(a, 7, "QZTABLE");
  ASSERT_NE(r, nullptr);
  // Module b holds only the first entry, so it refuses a handle found in a: LoadResource gives
  // null and the size is 0.
  EXPECT_EQ(LoadResource(b, r), nullptr);
  EXPECT_EQ(SizeofResource(b, r), 0u);
}

TEST(Resources, FoundAgainByTheAddressOfTheirBytes) {
  const uint8_t only[] = {5, 6};
  const ResourceEntry table[] = {{"#5", 40, only, sizeof only}};
  HMODULE m = hooks::MakeTestModule("by-data", table, 1);
  HMODULE other = hooks::MakeTestModule("other", kTable, 3);
  const void* bytes = LockResource(LoadResource(m, FindResourceA(m, 40, "#5")));
  // Through its own module, through another (every module is searched), and
  // an address that begins no resource.
  EXPECT_EQ(FindResourceByData(m, bytes), &table[0]);
  HRSRC found = FindResourceByData(other, bytes);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(m, found), 2u);
  // An address inside the bytes but not at their start finds nothing.
  EXPECT_EQ(FindResourceByData(m, only + 1), nullptr);
  EXPECT_EQ(FindResourceByData(nullptr, nullptr), nullptr);
}

TEST(Resources, SwapReplacesAndRestores) {
  HMODULE m = hooks::MakeTestModule("m", kTable, 3);
  const ResourceEntry* previous = nullptr;
  size_t previousCount = 0;
  // Puts the id 7 entry alone in place of the table and returns the old table and count, which the
  // second call restores.
  hooks::SwapResources(m, kTable + 2, 1, &previous, &previousCount);
  EXPECT_EQ(FindResourceA(m, 900, "QZTABLE"), nullptr);
  EXPECT_NE(FindResourceA(m, 7, "QZTABLE"), nullptr);
  hooks::SwapResources(m, previous, previousCount);
  EXPECT_NE(FindResourceA(m, 900, "QZTABLE"), nullptr);
}

class LibraryLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzroot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("QZ_ROOT", root_.c_str(), 1);
    // The system directory lies under the new QZ_ROOT, so it must be created after QZ_ROOT is set.
    std::filesystem::create_directories(SystemDirectory());
    std::filesystem::copy_file(QZ_TESTLIB_PATH, SystemDirectory() + "/TestLib.DLL");
  }
  void TearDown() override {
    unsetenv("QZ_ROOT");
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

TEST_F(LibraryLoad, ByFileNameIgnoringCaseFromTheSystemDirectory) {
  long before = hooks::LoadedLibraries();
  // The lowercase name finds the file copied as "TestLib.DLL", and the loaded count rises by one
  // until FreeLibrary.
  HMODULE m = LoadLibraryA("testlib.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(hooks::LoadedLibraries(), before + 1);
  using Fn = int (*)(int);
  auto fn = reinterpret_cast<Fn>(GetProcAddress(m, "TestLibTwice"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(21), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(hooks::LoadedLibraries(), before);
}

TEST_F(LibraryLoad, MissingOrPathNamesAreRefused) {
  EXPECT_EQ(LoadLibraryA("absent.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  // Relative paths, absolute paths and ".." are refused, even when they lead to the library; only
  // bare names load.
  EXPECT_EQ(LoadLibraryA("../system/TestLib.DLL"), nullptr);
  EXPECT_EQ(LoadLibraryA((SystemDirectory() + "/TestLib.DLL").c_str()), nullptr);
  EXPECT_EQ(LoadLibraryA(".."), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(LibraryLoad, EntryGlueAttachesTheOwnModuleBeforeAnyExportRuns) {
  std::filesystem::copy_file(QZ_ENTRYLIB_PATH, SystemDirectory() + "/ENTRY.DLL");
  HMODULE m = LoadLibraryA("entry.dll");
  ASSERT_NE(m, nullptr);
  using Fn = int (*)();
  auto attaches = reinterpret_cast<Fn>(GetProcAddress(m, "EntryLibAttaches"));
  ASSERT_NE(attaches, nullptr);
  EXPECT_EQ(attaches(), 1) << "one attach, and the own resource is found through its handle";
  // The library carries its own copy of the layer; the error it sets is the
  // one its caller reads, per thread.
  using SetError = void (*)(uint32_t);
  auto setError = reinterpret_cast<SetError>(GetProcAddress(m, "EntryLibSetLastError"));
  ASSERT_NE(setError, nullptr);
  // The error is cleared first, so the value read next can only come from the library's call.
  SetLastError(0);
  setError(ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  uint32_t other = 1;
  // A new thread sees 0, which shows the error is kept per thread.
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Root, FollowsQzRootAndStaysInside) {
  setenv("QZ_ROOT", "/some/root", 1);
  EXPECT_EQ(RootDirectory(), "/some/root");
  // rfind with position 0 tests for the prefix "/some/root/".
  EXPECT_EQ(SystemDirectory().rfind("/some/root/", 0), 0u);
  EXPECT_EQ(WindowsDirectory().rfind("/some/root/", 0), 0u);
  unsetenv("QZ_ROOT");
  // Without QZ_ROOT a default root is still given.
  EXPECT_FALSE(RootDirectory().empty());
  // Separators, a drive colon, "." and the empty name are not bare names; a plain file name is.
  EXPECT_FALSE(IsBareFileName("a/b"));
  EXPECT_FALSE(IsBareFileName("a\\b"));
  EXPECT_FALSE(IsBareFileName("c:x"));
  EXPECT_FALSE(IsBareFileName("."));
  EXPECT_FALSE(IsBareFileName(""));
  EXPECT_TRUE(IsBareFileName("TINTRES059X.DLL"));
}

}  // namespace
