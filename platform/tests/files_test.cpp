/*
 * Exercises the platform layer's file emulation against a temporary root on the host. Windows
 * paths are mapped into the root's folders with case ignored, and each test compares the API's
 * results and last-error codes with what the host file system holds afterwards. The Files fixture
 * writes a ten-byte system table before every test and disarms injected failures after it.
 * RootLinks adds symbolic links into and out of the root and runs its tests once for each
 * resolution method. Further tests cover the rename-section parser, relative root records,
 * recorded exit requests and the modes the root keeps private.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/src/internal.h"
#include "platform/src/wininit.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Each test gets its own temporary root, with the system table written into it before the test
// body runs.
class Files : public ::testing::Test {
 protected:
  // Ten bytes, so the read, seek and size tests can count on a size of 10 and on offset N holding
  // the digit N.
  void SetUp() override { Write(root_ + "/windows/system/Table.Bin", "0123456789"); }
  // Disarms any failure a test armed with FailFileCallAt, so a pending count cannot fail a file
  // call in the next test.
  void TearDown() override { hooks::FailFileCallAt(0); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Defaults to a read-only open of an existing file, sharing reads; tests pass other access or
  // disposition values to reach the create and write rules.
  static HANDLE Open(const char* path, uint32_t access = GENERIC_READ, uint32_t disposition = OPEN_EXISTING) {
    return CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // temp_ is declared before root_, so it is built first and root_ can copy its path during
  // construction.
  testsupport::TempRoot temp_{"files"};
  std::string root_ = temp_.path();
};

// The table is stored on disk as "Table.Bin", yet every spelling reaches it: drive letters,
// forward or back slashes, doubled separators, and "." or ".." segments that stay inside the root.
TEST_F(Files, WindowsPathsResolveInsideTheRootIgnoringCase) {
  const std::string table = root_ + "/windows/system/Table.Bin";
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\SYSTEM\\TABLE.BIN"), table);
  EXPECT_EQ(ResolveWindowsPath("c:/windows/system/table.bin"), table);
  EXPECT_EQ(ResolveWindowsPath("\\Windows\\System\\table.bin"), table);
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\SYSTEM\\\\TABLE.BIN"), table) << "two separators";
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\.\\FONTS\\..\\SYSTEM\\TABLE.BIN"), table);
  // A name with no match on disk keeps its spelling, so a later create makes exactly "NEW.BIN".
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\NEW.BIN"), root_ + "/windows/NEW.BIN")
      << "a missing name is kept as written";
}

TEST_F(Files, PathsThatWouldLeaveTheirFolderAreRefused) {
  // Each path is refused: another drive, a climb above C:\, a UNC share, a relative climb, a climb
  // past WINDOWS, a colon inside a name, and the empty string.
  for (const char* path : {"D:\\TABLE.BIN", "C:\\..\\etc\\passwd", "\\\\server\\share\\x", "..\\x",
                           "C:\\WINDOWS\\..\\..\\x", "C:\\a:b", ""}) {
    EXPECT_FALSE(ResolveWindowsPath(path).has_value()) << path;
  }
  EXPECT_FALSE(ResolveWindowsPath(nullptr).has_value());
  // CreateFileA turns a refused path into an invalid handle and ERROR_PATH_NOT_FOUND, the same
  // code it gives a missing folder.
  EXPECT_EQ(Open("D:\\TABLE.BIN"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, RelativePathsStartAtTheCurrentDirectory) {
  // The working directory is shared by the whole process, so it is saved here and restored once
  // the open has been checked.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((root_ + "/windows").c_str()), 0);
  // Resolved from root/windows, the current directory, and still matched with case ignored.
  HANDLE f = Open("system\\TABLE.bin");
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(f));
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(Files, ReadsSeeksAndSizes) {
  // OpenFiles counts the layer's open handles; comparing against the starting value shows the open
  // adds exactly one handle and the close removes it.
  const long open = hooks::OpenFiles();
  HANDLE f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hooks::OpenFiles(), open + 1);
  EXPECT_EQ(GetFileSize(f, nullptr), 10u);
  char buf[8] = {};
  uint32_t got = 0;
  // Traced: size 10, pointer moved to 6, read of 8 asked, so only bytes 6..9 remain and got
  // becomes 4.
  EXPECT_EQ(SetFilePointer(f, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 4u) << "a read at the end is short, not failed";
  EXPECT_EQ(std::string(buf, got), "6789");
  // At the end of the file a read still succeeds, with zero bytes.
  ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(f, 100, nullptr, FILE_BEGIN), 100u) << "past the end is allowed";
  // Without a high-half pointer the distance is signed, so -1 lands before the start and is
  // refused.
  EXPECT_EQ(SetFilePointer(f, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  int32_t high = 0;
  // The int32 cast makes this -2147483648; with a high half of 0 supplied, the pair is read as the
  // unsigned offset 2147483648 (0x80000000).
  EXPECT_EQ(SetFilePointer(f, static_cast<int32_t>(0x80000000u), &high, FILE_BEGIN), 0x80000000u)
      << "with a high half the low half is unsigned";
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_FALSE(CloseHandle(f)) << "a closed handle is no longer valid";
  EXPECT_EQ(hooks::OpenFiles(), open);
}

// Each refusal is checked along with its error code, so the reason for a failure is pinned down,
// not just the failure.
TEST_F(Files, OpensOnlyExistingRegularFilesWithTheAccessAsked) {
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\MISSING.BIN"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM"), INVALID_HANDLE_VALUE) << "a folder";
  // CREATE_ALWAYS would empty the table, which read-only access must not allow; the layer refuses
  // it as a parameter error before touching the file.
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE)
      << "creating needs the write access";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_READ | GENERIC_WRITE, 9), INVALID_HANDLE_VALUE)
      << "an unknown disposition";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_WRITE), INVALID_HANDLE_VALUE)
      << "writing alone is not served";
  HANDLE rw = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(rw, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(rw));
  // The superuser ignores permission bits, so the read-only case is checked only for other users.
  if (geteuid() != 0) {
    fs::permissions(root_ + "/windows/system/Table.Bin", fs::perms::owner_read);
    EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE)
        << "a read-only file does not open for writing";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

TEST_F(Files, BadHandlesAndInjectedFailuresFail) {
  char buf[4];
  // Set to 7 first, so the check below proves a failed read clears the count rather than leaving
  // it untouched.
  uint32_t got = 7;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 4, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(nullptr, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);

  HANDLE f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Arms a single failure: the second file call after this point fails and every other call goes
  // through.
  hooks::FailFileCallAt(2);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_BEGIN), 0u) << "call 1 works";
  EXPECT_FALSE(ReadFile(f, buf, 4, &got, nullptr)) << "call 2 fails";
  EXPECT_TRUE(ReadFile(f, buf, 4, &got, nullptr)) << "only that one";
  EXPECT_EQ(got, 4u);
  CloseHandle(f);
}

// Reads a host file directly, bypassing the layer, so the tests see what actually reached the
// disk.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Files, CreatesWritesAndEmptiesFiles) {
  const char* path = "C:\\WINDOWS\\NEW.TXT";
  const uint32_t rw = GENERIC_READ | GENERIC_WRITE;
  HANDLE f = Open(path, rw, CREATE_NEW);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  uint32_t written = 0;
  ASSERT_TRUE(WriteFile(f, "abcdef", 6, &written, nullptr));
  EXPECT_EQ(written, 6u);
  ASSERT_TRUE(CloseHandle(f));
  EXPECT_EQ(Slurp(root_ + "/windows/NEW.TXT"), "abcdef");
  // A created file ends up 0644: read and write for the owner, read for everyone else.
  EXPECT_EQ(fs::status(root_ + "/windows/NEW.TXT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  EXPECT_EQ(Open(path, rw, CREATE_NEW), INVALID_HANDLE_VALUE) << "it exists";
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // OPEN_ALWAYS on an existing file keeps its bytes, so writing "XY" at offset 4 turns "abcdef"
  // into "abcdXY".
  f = Open("c:\\windows\\new.txt", rw, OPEN_ALWAYS);  // keeps the bytes, found ignoring case
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(f, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(WriteFile(f, "XY", 2, &written, nullptr));
  CloseHandle(f);
  EXPECT_EQ(Slurp(root_ + "/windows/NEW.TXT"), "abcdXY");

  // CREATE_ALWAYS on an existing file empties it, so its size drops from 6 to 0.
  f = Open(path, rw, CREATE_ALWAYS);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(f, nullptr), 0u) << "emptied";
  CloseHandle(f);

  f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  EXPECT_FALSE(WriteFile(f, "z", 1, &written, nullptr)) << "opened for reading only";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(f);

  // A missing parent folder gives ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Open("C:\\WINDOWS\\NOFOLDER\\X.TXT", rw, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, DeletesFilesButNotFoldersOrFilesInUse) {
  struct Case {
    const char* path;
    uint32_t error;
  };
  // Each case pairs a path with its error: a missing file, a missing folder, another drive, and a
  // folder, which DeleteFileA refuses as access denied.
  for (const Case& c : {Case{"C:\\WINDOWS\\SYSTEM\\MISSING.BIN", ERROR_FILE_NOT_FOUND},
                        Case{"C:\\WINDOWS\\NOFOLDER\\X.BIN", ERROR_PATH_NOT_FOUND},
                        Case{"D:\\X.BIN", ERROR_PATH_NOT_FOUND}, Case{"C:\\WINDOWS\\SYSTEM", ERROR_ACCESS_DENIED}}) {
    // Cleared first, so a code left over from the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  {
    // While mark is alive the table counts as in use; its scope ends at the closing brace, which
    // frees the file for the delete after it.
    FileInUse mark("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
    ASSERT_TRUE(mark.held());
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN")) << "in use";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(root_ + "/windows/system/Table.Bin"));
  }
  EXPECT_TRUE(DeleteFileA("c:\\windows\\system\\table.bin")) << "free again";
  EXPECT_FALSE(fs::exists(root_ + "/windows/system/Table.Bin"));

  // A link goes, what it points to stays.
  Write(root_ + "/target.bin", "kept");
  // The link lives inside the root, but its target lies outside windows/system.
  fs::create_symlink(root_ + "/target.bin", root_ + "/windows/system/LINK.BIN");
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\LINK.BIN"));
  EXPECT_FALSE(fs::is_symlink(root_ + "/windows/system/LINK.BIN"));
  EXPECT_EQ(Slurp(root_ + "/target.bin"), "kept");
}

TEST_F(Files, ALoadedLibraryIsInUseUntilItIsFreed) {
  // The copy is loaded by a lower-case name, which exercises the case-ignoring lookup in the
  // system folder.
  fs::copy_file(QZ_TESTLIB_PATH, SystemDirectory() + "/INUSE.DLL");
  HMODULE lib = LoadLibraryA("inuse.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A loaded library can be neither renamed nor deleted; both are refused until FreeLibrary
  // releases it.
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL", "C:\\WINDOWS\\OLD.DLL", 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(FreeLibrary(lib));
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL"));
}

TEST_F(Files, MovesInsideTheRoot) {
  Write(root_ + "/windows/A.TXT", "a");
  Write(root_ + "/windows/B.TXT", "b");
  // Without MOVEFILE_REPLACE_EXISTING an existing target is left alone and the move fails with
  // ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\A.TXT", "C:\\WINDOWS\\B.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\A.TXT", "C:\\WINDOWS\\B.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Slurp(root_ + "/windows/B.TXT"), "a");
  EXPECT_FALSE(fs::exists(root_ + "/windows/A.TXT"));
  // Moving into another folder of the root works as well.
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\B.TXT", "C:\\WINDOWS\\SYSTEM\\C.TXT", 0));
  EXPECT_EQ(Slurp(root_ + "/windows/system/C.TXT"), "a");
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\B.TXT", "C:\\WINDOWS\\D.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\C.TXT", "D:\\C.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A null target means delete, and that is accepted only with MOVEFILE_DELAY_UNTIL_REBOOT.
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\C.TXT", nullptr, 0)) << "only a delayed move deletes";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, DelayedMovesAreRefusedUnlessTheRootAcceptsThem) {
  // A refusal returns ERROR_CALL_NOT_IMPLEMENTED and records nothing.
  EXPECT_FALSE(DelayedMovesAccepted()) << "a fresh root refuses, as Windows 98 does";
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_TRUE(ListDelayedMoves().empty());

  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  EXPECT_TRUE(DelayedMovesAccepted());
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // OLD.TXT does not exist; the move is still recorded, because recording checks only that the
  // path is inside the root.
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\OLD.TXT", "C:\\WINDOWS\\NEW.TXT", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_FALSE(MoveFileExA("D:\\X", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << "still never outside the root";
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Records keep the paths as the caller wrote them, in call order; a delete has an empty newName.
  auto moves = ListDelayedMoves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].existing, "C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  EXPECT_EQ(moves[0].newName, "");
  EXPECT_EQ(moves[1].existing, "C:\\WINDOWS\\OLD.TXT");
  EXPECT_EQ(moves[1].newName, "C:\\WINDOWS\\NEW.TXT");
  EXPECT_TRUE(fs::exists(root_ + "/windows/system/Table.Bin")) << "nothing moves before the restart";
  // Switches acceptance back off, the value a fresh root starts with.
  ASSERT_TRUE(SetDelayedMovesAccepted(false));
  EXPECT_FALSE(DelayedMovesAccepted());
}

TEST_F(Files, FindsNamesByWildcardsIgnoringCase) {
  const std::string inf = root_ + "/windows/inf";
  // A folder whose name looks like an INF file, used to show that searches list folders too.
  fs::create_directories(inf + "/qvdsub.inf");
  for (const char* name : {"QVD1.INF", "qvdx.inf", "QVU2.INF", "QZUSBPRN.INF", "QVD.TXT", "AQVD1.INF"}) {
    Write(inf + "/" + name, "12345");
  }
  // Collects every name a pattern finds, then checks that the walk ended with ERROR_NO_MORE_FILES
  // and that the handle closes.
  auto names = [](const char* pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      out.push_back(data.cFileName);
    } while (FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
  };
  using V = std::vector<std::string>;
  // "*" may match nothing and the match starts at the first character, so AQVD1.INF is not found.
  // The folder qvdsub.inf is found. Names come back sorted with case ignored: '1' before 's'
  // before 'x'.
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\QVD*.INF"), (V{"QVD1.INF", "qvdsub.inf", "qvdx.inf"}));
  EXPECT_EQ(names("c:/windows/INF/qvu*.inf"), (V{"QVU2.INF"}));
  // Each "?" matches exactly one character, so QVD.TXT and qvdsub.inf drop out.
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\Q?D?.INF"), (V{"QVD1.INF", "qvdx.inf"}));
  // With case ignored the order holds: "QVD.TXT" sorts before "QVD1.INF" because '.' comes before
  // '1'.
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\*"),
            (V{"AQVD1.INF", "QVD.TXT", "QVD1.INF", "qvdsub.inf", "qvdx.inf", "QVU2.INF", "QZUSBPRN.INF"}));
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\qzusbprn.inf"), (V{"QZUSBPRN.INF"}));

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\WINDOWS\\INF\\QVD1*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  // A file reports FILE_ATTRIBUTE_NORMAL and a folder FILE_ATTRIBUTE_DIRECTORY, in the data of the
  // first match.
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(h);
  h = FindFirstFileA("C:\\WINDOWS\\INF\\QVDSUB.INF", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  // No match in an existing folder gives ERROR_FILE_NOT_FOUND; a missing folder or a path outside
  // the root gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileA("C:\\WINDOWS\\INF\\NONE*.INF", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\WINDOWS\\NOFOLDER\\*.INF", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("D:\\*.INF", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));

  // The walk lists the names found first: deleting them on the way is safe.
  h = FindFirstFileA("C:\\WINDOWS\\INF\\QV*.INF", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int seen = 0;
  do {
    ++seen;
    DeleteFileA(("C:\\WINDOWS\\INF\\" + std::string(data.cFileName)).c_str());
  } while (FindNextFileA(h, &data));
  FindClose(h);
  // Four names match QV*.INF: QVD1.INF, qvdsub.inf, qvdx.inf and QVU2.INF. Deleting each file as
  // it is seen removes nothing from the walk, and the folder's delete fails but still counts.
  EXPECT_EQ(seen, 4);
}

TEST(RenameSections, TakesEverySectionAndKeepsTheRest) {
  using platform::internal::RenameEntry;
  using platform::internal::TakeRenameSections;
  struct Case {
    const char* text;
    const char* rest;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Each case gives the input, the text left once every Rename section is taken out, and the
  // (target, source) pairs found, in order.
  const Case cases[] = {
      {"", "", {}},
      {"[Rename]\r\nNUL=C:\\A.DLL\r\n", "", {{"NUL", "C:\\A.DLL"}}},
      {"[Other]\r\nx=y\r\n [ rename ] \r\n C:\\N.TXT = C:\\O.TXT \r\n;NUL=C:\\C.DLL\r\n\r\nnoequals\r\n=C:\\D\r\nNUL=\r\n"
       "[Next]\r\nNUL=C:\\KEPT\r\n",
       "[Other]\r\nx=y\r\n[Next]\r\nNUL=C:\\KEPT\r\n",
       {{"C:\\N.TXT", "C:\\O.TXT"}}},
      {"[RENAME]\nNUL=C:\\A\n[rename]\nNUL=C:\\B", "", {{"NUL", "C:\\A"}, {"NUL", "C:\\B"}}},
      {"x[Rename]\r\nNUL=C:\\A\r\n", "x[Rename]\r\nNUL=C:\\A\r\n", {}},
      {"[Renamed]\r\nNUL=C:\\A\r\n", "[Renamed]\r\nNUL=C:\\A\r\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<RenameEntry> entries;
    EXPECT_EQ(TakeRenameSections(c.text, &entries), c.rest) << c.text;
    std::vector<std::pair<std::string, std::string>> got;
    // The key is the target (NUL for a delete) and the value is the source, so pairs are compared
    // as (target, source).
    for (const auto& e : entries) got.emplace_back(e.target, e.source);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

TEST_F(Files, TheRestartCarriesOutRenamesThenDelayedMoves) {
  Write(root_ + "/windows/system/A.DLL", "a");
  Write(root_ + "/windows/OLD.TXT", "old");
  Write(root_ + "/windows/system/LATER.DLL", "later");
  Write(
      root_ + "/windows/wininit.ini",
      "[Settings]\r\nk=v\r\n[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\A.DLL\r\nC:\\WINDOWS\\NEW.TXT=C:\\WINDOWS\\OLD.TXT\r\n"
      "NUL=D:\\OUTSIDE.DLL\r\nNUL=C:\\WINDOWS\\SYSTEM\\GONE.DLL\r\n");
  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\LATER.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // The Rename lines run in file order, and then the section is cut from the file; because
  // [Settings] remains, the file is kept. Recorded delayed moves run after that. Error 3 is
  // ERROR_PATH_NOT_FOUND for the other drive; error 2 is ERROR_FILE_NOT_FOUND for GONE.DLL.
  const std::vector<std::string> expected = {
      "wininit delete C:\\WINDOWS\\SYSTEM\\A.DLL: done",
      "wininit move C:\\WINDOWS\\OLD.TXT to C:\\WINDOWS\\NEW.TXT: done",
      "wininit delete D:\\OUTSIDE.DLL: error 3",
      "wininit delete C:\\WINDOWS\\SYSTEM\\GONE.DLL: error 2",
      "wininit section removed from WININIT.INI",
      "delayed delete C:\\WINDOWS\\SYSTEM\\LATER.DLL: done",
  };
  EXPECT_EQ(RunRestartFileSteps(), expected);
  EXPECT_FALSE(fs::exists(root_ + "/windows/system/A.DLL"));
  EXPECT_FALSE(fs::exists(root_ + "/windows/system/LATER.DLL"));
  EXPECT_EQ(Slurp(root_ + "/windows/NEW.TXT"), "old");
  EXPECT_EQ(Slurp(root_ + "/windows/wininit.ini"), "[Settings]\r\nk=v\r\n");
  EXPECT_TRUE(ListDelayedMoves().empty());
  // Both sources are used up on the first run, so a second run reports nothing.
  EXPECT_EQ(RunRestartFileSteps(), std::vector<std::string>{}) << "nothing left to do";

  // When the Rename section is all the file holds, taking it out leaves nothing, and the whole
  // file is removed.
  Write(root_ + "/windows/wininit.ini", "[Rename]\r\nNUL=C:\\WINDOWS\\NEW.TXT\r\n\r\n");
  EXPECT_EQ(RunRestartFileSteps(),
            (std::vector<std::string>{"wininit delete C:\\WINDOWS\\NEW.TXT: done", "wininit removed WININIT.INI"}));
  EXPECT_FALSE(fs::exists(root_ + "/windows/wininit.ini"));
}

TEST(RootData, ARelativePathStartsAtTheRoot) {
  // A path with no drive and no leading separator gets "C:\" in front. Drive-relative,
  // other-drive, rooted and empty paths come back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"victim.txt", "C:\\victim.txt"},
      {"StartUp\\QZ.lnk", "C:\\StartUp\\QZ.lnk"},
      {"..\\x", "C:\\..\\x"},  // which the resolver then refuses
      {"C:\\WINDOWS\\X", "C:\\WINDOWS\\X"},
      {"c:x", "c:x"},
      {"D:\\X", "D:\\X"},
      {"\\WINDOWS", "\\WINDOWS"},
      {"/WINDOWS", "/WINDOWS"},
      {"", ""},
  };
  for (const auto& [given, wanted] : cases) EXPECT_EQ(RootDataPath(given), wanted) << given;
}

// A record of the root that holds a relative path (an older record, or one
// written by hand) names a place from C:\ at the restart, wherever the
// restart runs.
TEST_F(Files, TheRestartReadsRelativeRecordsFromTheRoot) {
  // A folder beside the root holds files with the same names, and the restart runs from inside it;
  // if records were resolved from the current directory, these files would be hit.
  const std::string caller = root_ + ".caller";
  fs::create_directories(caller);
  Write(caller + "/victim.txt", "the caller's");
  Write(caller + "/mine.txt", "the caller's too");
  Write(root_ + "/victim.txt", "the root's");
  ASSERT_TRUE(internal::RecordDelayedMove("victim.txt", ""));
  ASSERT_TRUE(internal::RecordDelayedMove("mine.txt", "C:\\WINDOWS\\MINE.TXT"));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(caller.c_str()), 0);
  const std::vector<std::string> report = RunRestartFileSteps();
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(report, (std::vector<std::string>{"delayed delete victim.txt: done",
                                              "delayed move mine.txt to C:\\WINDOWS\\MINE.TXT: error 2"}));
  EXPECT_EQ(Slurp(caller + "/victim.txt"), "the caller's");
  EXPECT_EQ(Slurp(caller + "/mine.txt"), "the caller's too");
  EXPECT_FALSE(fs::exists(root_ + "/victim.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/windows/MINE.TXT"));
  fs::remove_all(caller);
}

TEST_F(Files, ExitWindowsRequestsAreRecordedInOrder) {
  EXPECT_TRUE(ListExitWindowsRequests().empty());
  // EWX_SHUTDOWN | EWX_REBOOT gives flags 3; the reserved word is kept exactly as passed.
  EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0xFFFFFFFFu));
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  auto requests = ListExitWindowsRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].flags, 3u);
  EXPECT_EQ(requests[0].reserved, 0xFFFFFFFFu);
  // Each request also records the process that made it.
  EXPECT_EQ(requests[0].processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(requests[1].flags, 0u);
  // Clearing empties the list, so a later test starts without requests.
  EXPECT_TRUE(ClearExitWindowsRequests());
  EXPECT_TRUE(ListExitWindowsRequests().empty());
}

// A folder outside every root, with one file, and links to it from the
// root's Windows directory; links that stay inside the root beside them.
class RootLinks : public Files, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter picks the resolution method: true forces the folder-by-folder walk, false leaves
  // openat2 in use where the kernel offers it.
  void SetUp() override {
    Files::SetUp();
    internal::ForceComponentWalk(GetParam());
    outside_ = root_ + ".outside";
    fs::create_directories(outside_);
    Write(outside_ + "/file.txt", "outside");
    Write(outside_ + "/file2.txt", "outside 2");
    fs::create_symlink(outside_, root_ + "/windows/linkdir");
    fs::create_symlink(outside_ + "/file.txt", root_ + "/windows/linkfile");
    // The link sits in root/windows: ".." goes up to the root, "../.." to its parent, and "<root
    // name>.outside" is then the outside folder beside the root.
    fs::create_symlink("../../" + fs::path(root_).filename().string() + ".outside", root_ + "/windows/reldir");
    // indir, relin and infile point back into the root, by absolute path, relative folder and
    // relative file.
    fs::create_symlink(root_ + "/windows/system", root_ + "/windows/indir");
    fs::create_symlink("system", root_ + "/windows/relin");
    fs::create_symlink("system/Table.Bin", root_ + "/windows/infile");
  }
  void TearDown() override {
    // Turns the forced walk back off so later tests use the default. outside_ lies beside the root
    // and is removed here, with errors ignored.
    internal::ForceComponentWalk(false);
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
    Files::TearDown();
  }
  // What the outside folder holds: every name with its text.
  std::string Outside() const {
    // directory_iterator gives no fixed order, so the names are sorted before the text is built.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& n : names) text += n + "=" + Slurp(outside_ + "/" + n) + ";";
    return text;
  }
  std::string outside_;
};

TEST_P(RootLinks, NoChangeLeavesTheRootThroughALink) {
  const std::string before = Outside();
  struct Case {
    const char* what;
    std::function<bool()> run;
  };
  // A host path, because ReplaceFileWhole and MakeFolders take host paths rather than Windows
  // ones.
  const std::string host = root_ + "/windows/linkdir/file.txt";
  // Every kind of change goes through a link that leaves the root: absolute and relative folder
  // links, the move's source and target, and a last component that is itself a link.
  const std::vector<Case> cases = {
      {"delete", [] { return DeleteFileA("C:\\WINDOWS\\LINKDIR\\FILE.TXT"); }},
      {"delete, relative link", [] { return DeleteFileA("C:\\WINDOWS\\RELDIR\\FILE.TXT"); }},
      {"move from", [] { return MoveFileExA("C:\\WINDOWS\\LINKDIR\\FILE2.TXT", "C:\\WINDOWS\\MOVED.TXT", 0); }},
      {"move to",
       [] {
         return MoveFileExA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", "C:\\WINDOWS\\LINKDIR\\FILE.TXT",
                            MOVEFILE_REPLACE_EXISTING);
       }},
      {"create",
       [] {
         HANDLE f = Open("C:\\WINDOWS\\LINKDIR\\NEW.TXT", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
         return f != INVALID_HANDLE_VALUE && CloseHandle(f);
       }},
      {"write",
       [] {
         HANDLE f = Open("C:\\WINDOWS\\LINKDIR\\FILE.TXT", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
         return f != INVALID_HANDLE_VALUE && CloseHandle(f);
       }},
      {"truncate through the last link",
       [] {
         HANDLE f = Open("C:\\WINDOWS\\LINKFILE", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
         return f != INVALID_HANDLE_VALUE && CloseHandle(f);
       }},
      {"replace", [&] { return ReplaceFileWhole(host, "x", 1); }},
      {"folders", [&] { return MakeFolders(root_ + "/windows/linkdir/sub/deeper"); }},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    // Each change must fail with ERROR_ACCESS_DENIED and leave the outside folder exactly as it
    // was.
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
    EXPECT_EQ(Outside(), before) << c.what;
  }
  // The failed "move to" must not have used up its source either.
  EXPECT_TRUE(fs::exists(root_ + "/windows/system/Table.Bin"));
  // Reading through a link out of the root stays allowed.
  for (const char* path : {"C:\\WINDOWS\\LINKDIR\\FILE.TXT", "C:\\WINDOWS\\LINKFILE"}) {
    HANDLE f = Open(path);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    char text[16] = {0};
    uint32_t read = 0;
    EXPECT_TRUE(ReadFile(f, text, sizeof text - 1, &read, nullptr));
    EXPECT_STREQ(text, "outside");
    CloseHandle(f);
  }
  // A link itself is inside the root: it may go or move, what it names stays.
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\LINKFILE", "C:\\WINDOWS\\LINK2", 0));
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\LINK2"));
  EXPECT_EQ(Outside(), before);
}

TEST_P(RootLinks, LinksThatStayInTheRootWorkForEveryChange) {
  // Created through indir, an absolute link into the root's system folder.
  HANDLE f = Open("C:\\WINDOWS\\INDIR\\NEW.TXT", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  uint32_t written = 0;
  EXPECT_TRUE(WriteFile(f, "new", 3, &written, nullptr));
  CloseHandle(f);
  EXPECT_EQ(Slurp(root_ + "/windows/system/NEW.TXT"), "new");
  // The relative link and the absolute one reach the same folder, so this move stays inside
  // system.
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\RELIN\\NEW.TXT", "C:\\WINDOWS\\INDIR\\MOVED.TXT", 0));
  EXPECT_EQ(Slurp(root_ + "/windows/system/MOVED.TXT"), "new");
  // Written through a last link that names a file of the root.
  f = Open("C:\\WINDOWS\\INFILE", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(f, "AB", 2, &written, nullptr));
  CloseHandle(f);
  // Written from offset 0, "AB" replaces the first two bytes of "0123456789", giving "AB23456789".
  EXPECT_EQ(Slurp(root_ + "/windows/system/Table.Bin"), "AB23456789");
  EXPECT_TRUE(ReplaceFileWhole(root_ + "/windows/relin/MOVED.TXT", "whole", 5));
  EXPECT_EQ(Slurp(root_ + "/windows/system/MOVED.TXT"), "whole");
  EXPECT_TRUE(MakeFolders(root_ + "/windows/indir/made/here"));
  EXPECT_TRUE(fs::is_directory(root_ + "/windows/system/made/here"));
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\INDIR\\MOVED.TXT"));
  EXPECT_FALSE(fs::exists(root_ + "/windows/system/MOVED.TXT"));
}

TEST_P(RootLinks, TheRestartsRenamesNeverLeaveTheRootThroughALink) {
  const std::string before = Outside();
  Write(root_ + "/windows/system/GONE.TXT", "gone");
  Write(root_ + "/windows/system/IN.TXT", "in");
  Write(root_ + "/windows/WININIT.INI",
        "[Rename]\r\nNUL=C:\\WINDOWS\\linkdir\\file.txt\r\nC:\\WINDOWS\\moved.txt=C:\\WINDOWS\\linkdir\\file2.txt\r\n"
        "C:\\WINDOWS\\linkdir\\file.txt=C:\\WINDOWS\\SYSTEM\\IN.TXT\r\n"
        "NUL=C:\\WINDOWS\\indir\\gone.txt\r\nC:\\WINDOWS\\relin\\out.txt=C:\\WINDOWS\\indir\\in.txt\r\n");
  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\LINKDIR\\FILE.TXT", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Every step that touches linkdir fails with error 5 (access denied), whether as target or
  // source, while the indir and relin steps are done. With only the Rename section in it, the file
  // is removed; the recorded delayed delete through linkdir is refused as well.
  const std::vector<std::string> expected = {
      "wininit delete C:\\WINDOWS\\linkdir\\file.txt: error 5",
      "wininit move C:\\WINDOWS\\linkdir\\file2.txt to C:\\WINDOWS\\moved.txt: error 5",
      "wininit move C:\\WINDOWS\\SYSTEM\\IN.TXT to C:\\WINDOWS\\linkdir\\file.txt: error 5",
      "wininit delete C:\\WINDOWS\\indir\\gone.txt: done",
      "wininit move C:\\WINDOWS\\indir\\in.txt to C:\\WINDOWS\\relin\\out.txt: done",
      "wininit removed WININIT.INI",
      "delayed delete C:\\WINDOWS\\LINKDIR\\FILE.TXT: error 5",
  };
  EXPECT_EQ(RunRestartFileSteps(), expected);
  EXPECT_EQ(Outside(), before);
  // The move into moved.txt failed, so no file appeared under that name.
  EXPECT_FALSE(fs::exists(root_ + "/windows/moved.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/windows/system/GONE.TXT"));
  EXPECT_EQ(Slurp(root_ + "/windows/system/out.txt"), "in");
}

// The names follow the parameter, so a failure shows which resolution method broke.
INSTANTIATE_TEST_SUITE_P(Resolution, RootLinks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("FolderByFolder") : std::string("Openat2WhereTheKernelHasIt");
                         });

TEST_F(Files, AReplacedFileKeepsItsModeAndAFailureKeepsItWhole) {
  const std::string path = root_ + "/windows/system/PROGRAM.EXE";
  Write(path, "old program");
  // A mode that is not the default, so keeping it on replace can be told apart from a fresh
  // create.
  ASSERT_EQ(chmod(path.c_str(), 0751), 0);
  ASSERT_TRUE(ReplaceFileWhole(path, "new program", 11));
  EXPECT_EQ(Slurp(path), "new program");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // A write that fails half-way (the file size limit) leaves the old file.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A four-byte limit lets the 21-byte write start and then fail part of the way through.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = ReplaceFileWhole(path, "a much longer program", 21);
  // The limit and the handler are restored before any check, so a failed check cannot leave them
  // set.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(Slurp(path), "new program");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root_ + "/windows/system")) entries += e.is_regular_file() ? 1 : 0;
  // Only Table.Bin and PROGRAM.EXE remain; no partly written file is left beside them.
  EXPECT_EQ(entries, 2u) << "no file left beside it";
  // A new file gets the mode asked, whatever the umask.
  const mode_t mask = umask(0);
  EXPECT_TRUE(ReplaceFileWhole(root_ + "/windows/NEW.TXT", "n", 1));
  umask(mask);
  ASSERT_EQ(stat((root_ + "/windows/NEW.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // A failed stat returns 07777, a value no test expects, so a missing file fails its check.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The root's own state is private whatever the umask: the registry's
// files and the debugger log 0600, the root and the runtime folder 0700.
TEST(RootModes, AFirstOpenUnderUmaskZeroMakesThePrivateFilesPrivate) {
  testsupport::TempRoot root("modes");
  // The root starts wide open and the umask is 0, so only the layer itself can bring the modes
  // down to the private values.
  ASSERT_EQ(chmod(root.path().c_str(), 0777), 0);
  const mode_t mask = umask(0);
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Modes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
  OutputDebugStringA("a line");
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\modes", 0, 0, nullptr);
  // The umask is restored right after the calls, before any assertion can end the test early.
  umask(mask);
  ASSERT_EQ(rc, 0);
  RegCloseKey(key);
  EXPECT_EQ(ModeOf(root.path()), 0700u);
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "debug.log"}) {
    EXPECT_EQ(ModeOf(root.path() + "/" + name), 0600u) << name;
  }
  EXPECT_EQ(ModeOf(root.path() + "/run"), 0700u);
  if (slot != INVALID_HANDLE_VALUE) CloseHandle(slot);
}

TEST(RootModes, AnOldRootWithWiderModesIsNarrowedAtOpen) {
  testsupport::TempRoot root("oldmodes");
  // Files made ahead of time at 0644, with the root at 0755, stand in for state left by an older
  // root.
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "debug.log"}) {
    const std::string path = root.path() + "/" + name;
    std::ofstream(path).flush();
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }
  ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
  HKEY key = nullptr;
  // The first registry open after that narrows both the root and its files.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Old", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
  EXPECT_EQ(ModeOf(root.path()), 0700u);
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "debug.log"}) {
    EXPECT_EQ(ModeOf(root.path() + "/" + name), 0600u) << name;
  }
}

}  // namespace
