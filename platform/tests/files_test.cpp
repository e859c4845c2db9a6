#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/process.h"
#include "platform/root.h"
#include "platform/src/wininit.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { Write(root_ + "/windows/system/Table.Bin", "0123456789"); }
  void TearDown() override { hooks::FailFileCallAt(0); }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static HANDLE Open(const char* path, uint32_t access = GENERIC_READ, uint32_t disposition = OPEN_EXISTING) {
    return CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  testsupport::TempRoot temp_{"files"};
  std::string root_ = temp_.path();
};

TEST_F(Files, WindowsPathsResolveInsideTheRootIgnoringCase) {
  const std::string table = root_ + "/windows/system/Table.Bin";
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\SYSTEM\\TABLE.BIN"), table);
  EXPECT_EQ(ResolveWindowsPath("c:/windows/system/table.bin"), table);
  EXPECT_EQ(ResolveWindowsPath("\\Windows\\System\\table.bin"), table);
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\SYSTEM\\\\TABLE.BIN"), table) << "two separators";
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\.\\FONTS\\..\\SYSTEM\\TABLE.BIN"), table);
  EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\NEW.BIN"), root_ + "/windows/NEW.BIN")
      << "a missing name is kept as written";
}

TEST_F(Files, PathsThatWouldLeaveTheirFolderAreRefused) {
  for (const char* path : {"D:\\TABLE.BIN", "C:\\..\\etc\\passwd", "\\\\server\\share\\x",
                           "..\\x", "C:\\WINDOWS\\..\\..\\x", "C:\\a:b", ""}) {
    EXPECT_FALSE(ResolveWindowsPath(path).has_value()) << path;
  }
  EXPECT_FALSE(ResolveWindowsPath(nullptr).has_value());
  EXPECT_EQ(Open("D:\\TABLE.BIN"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, RelativePathsStartAtTheCurrentDirectory) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((root_ + "/windows").c_str()), 0);
  HANDLE f = Open("system\\TABLE.bin");
  EXPECT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(f));
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(Files, ReadsSeeksAndSizes) {
  const long open = hooks::OpenFiles();
  HANDLE f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hooks::OpenFiles(), open + 1);
  EXPECT_EQ(GetFileSize(f, nullptr), 10u);
  char buf[8] = {};
  uint32_t got = 0;
  EXPECT_EQ(SetFilePointer(f, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 4u) << "a read at the end is short, not failed";
  EXPECT_EQ(std::string(buf, got), "6789");
  ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(f, 100, nullptr, FILE_BEGIN), 100u) << "past the end is allowed";
  EXPECT_EQ(SetFilePointer(f, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  int32_t high = 0;
  EXPECT_EQ(SetFilePointer(f, static_cast<int32_t>(0x80000000u), &high, FILE_BEGIN), 0x80000000u)
      << "with a high half the low half is unsigned";
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_FALSE(CloseHandle(f)) << "a closed handle is no longer valid";
  EXPECT_EQ(hooks::OpenFiles(), open);
}

TEST_F(Files, OpensOnlyExistingRegularFilesWithTheAccessAsked) {
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\MISSING.BIN"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM"), INVALID_HANDLE_VALUE) << "a folder";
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
  if (geteuid() != 0) {
    fs::permissions(root_ + "/windows/system/Table.Bin", fs::perms::owner_read);
    EXPECT_EQ(Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE)
        << "a read-only file does not open for writing";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

TEST_F(Files, BadHandlesAndInjectedFailuresFail) {
  char buf[4];
  uint32_t got = 7;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 4, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(nullptr, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);

  HANDLE f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  hooks::FailFileCallAt(2);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_BEGIN), 0u) << "call 1 works";
  EXPECT_FALSE(ReadFile(f, buf, 4, &got, nullptr)) << "call 2 fails";
  EXPECT_TRUE(ReadFile(f, buf, 4, &got, nullptr)) << "only that one";
  EXPECT_EQ(got, 4u);
  CloseHandle(f);
}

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
  EXPECT_EQ(fs::status(root_ + "/windows/NEW.TXT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  EXPECT_EQ(Open(path, rw, CREATE_NEW), INVALID_HANDLE_VALUE) << "it exists";
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  f = Open("c:\\windows\\new.txt", rw, OPEN_ALWAYS);  // keeps the bytes, found ignoring case
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(f, 4, nullptr, FILE_BEGIN), 4u);
  ASSERT_TRUE(WriteFile(f, "XY", 2, &written, nullptr));
  CloseHandle(f);
  EXPECT_EQ(Slurp(root_ + "/windows/NEW.TXT"), "abcdXY");

  f = Open(path, rw, CREATE_ALWAYS);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(f, nullptr), 0u) << "emptied";
  CloseHandle(f);

  f = Open("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  EXPECT_FALSE(WriteFile(f, "z", 1, &written, nullptr)) << "opened for reading only";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(f);

  EXPECT_EQ(Open("C:\\WINDOWS\\NOFOLDER\\X.TXT", rw, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, DeletesFilesButNotFoldersOrFilesInUse) {
  struct Case {
    const char* path;
    uint32_t error;
  };
  for (const Case& c : {Case{"C:\\WINDOWS\\SYSTEM\\MISSING.BIN", ERROR_FILE_NOT_FOUND},
                        Case{"C:\\WINDOWS\\NOFOLDER\\X.BIN", ERROR_PATH_NOT_FOUND},
                        Case{"D:\\X.BIN", ERROR_PATH_NOT_FOUND},
                        Case{"C:\\WINDOWS\\SYSTEM", ERROR_ACCESS_DENIED}}) {
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  {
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
  fs::create_symlink(root_ + "/target.bin", root_ + "/windows/system/LINK.BIN");
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\LINK.BIN"));
  EXPECT_FALSE(fs::is_symlink(root_ + "/windows/system/LINK.BIN"));
  EXPECT_EQ(Slurp(root_ + "/target.bin"), "kept");
}

TEST_F(Files, ALoadedLibraryIsInUseUntilItIsFreed) {
  fs::copy_file(QZ_TESTLIB_PATH, SystemDirectory() + "/INUSE.DLL");
  HMODULE lib = LoadLibraryA("inuse.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL", "C:\\WINDOWS\\OLD.DLL", 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(FreeLibrary(lib));
  EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\SYSTEM\\INUSE.DLL"));
}

TEST_F(Files, MovesInsideTheRoot) {
  Write(root_ + "/windows/A.TXT", "a");
  Write(root_ + "/windows/B.TXT", "b");
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\A.TXT", "C:\\WINDOWS\\B.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\A.TXT", "C:\\WINDOWS\\B.TXT", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Slurp(root_ + "/windows/B.TXT"), "a");
  EXPECT_FALSE(fs::exists(root_ + "/windows/A.TXT"));
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\B.TXT", "C:\\WINDOWS\\SYSTEM\\C.TXT", 0));
  EXPECT_EQ(Slurp(root_ + "/windows/system/C.TXT"), "a");
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\B.TXT", "C:\\WINDOWS\\D.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\C.TXT", "D:\\C.TXT", 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\C.TXT", nullptr, 0)) << "only a delayed move deletes";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, DelayedMovesAreRefusedUnlessTheRootAcceptsThem) {
  EXPECT_FALSE(DelayedMovesAccepted()) << "a fresh root refuses, as Windows 98 does";
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_TRUE(ListDelayedMoves().empty());

  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  EXPECT_TRUE(DelayedMovesAccepted());
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(MoveFileExA("C:\\WINDOWS\\OLD.TXT", "C:\\WINDOWS\\NEW.TXT", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_FALSE(MoveFileExA("D:\\X", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) << "still never outside the root";
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  auto moves = ListDelayedMoves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].existing, "C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  EXPECT_EQ(moves[0].newName, "");
  EXPECT_EQ(moves[1].existing, "C:\\WINDOWS\\OLD.TXT");
  EXPECT_EQ(moves[1].newName, "C:\\WINDOWS\\NEW.TXT");
  EXPECT_TRUE(fs::exists(root_ + "/windows/system/Table.Bin")) << "nothing moves before the restart";
  ASSERT_TRUE(SetDelayedMovesAccepted(false));
  EXPECT_FALSE(DelayedMovesAccepted());
}

TEST_F(Files, FindsNamesByWildcardsIgnoringCase) {
  const std::string inf = root_ + "/windows/inf";
  fs::create_directories(inf + "/qvdsub.inf");
  for (const char* name : {"QVD1.INF", "qvdx.inf", "QVU2.INF", "QZUSBPRN.INF", "QVD.TXT", "AQVD1.INF"}) {
    Write(inf + "/" + name, "12345");
  }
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
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\QVD*.INF"), (V{"QVD1.INF", "qvdsub.inf", "qvdx.inf"}));
  EXPECT_EQ(names("c:/windows/INF/qvu*.inf"), (V{"QVU2.INF"}));
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\Q?D?.INF"), (V{"QVD1.INF", "qvdx.inf"}));
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\*"),
            (V{"AQVD1.INF", "QVD.TXT", "QVD1.INF", "qvdsub.inf", "qvdx.inf", "QVU2.INF", "QZUSBPRN.INF"}));
  EXPECT_EQ(names("C:\\WINDOWS\\INF\\qzusbprn.inf"), (V{"QZUSBPRN.INF"}));

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\WINDOWS\\INF\\QVD1*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(h);
  h = FindFirstFileA("C:\\WINDOWS\\INF\\QVDSUB.INF", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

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
    for (const auto& e : entries) got.emplace_back(e.target, e.source);
    EXPECT_EQ(got, c.entries) << c.text;
  }
}

TEST_F(Files, TheRestartCarriesOutRenamesThenDelayedMoves) {
  Write(root_ + "/windows/system/A.DLL", "a");
  Write(root_ + "/windows/OLD.TXT", "old");
  Write(root_ + "/windows/system/LATER.DLL", "later");
  Write(root_ + "/windows/wininit.ini",
        "[Settings]\r\nk=v\r\n[rename]\r\nNUL=C:\\WINDOWS\\SYSTEM\\A.DLL\r\nC:\\WINDOWS\\NEW.TXT=C:\\WINDOWS\\OLD.TXT\r\n"
        "NUL=D:\\OUTSIDE.DLL\r\nNUL=C:\\WINDOWS\\SYSTEM\\GONE.DLL\r\n");
  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\SYSTEM\\LATER.DLL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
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
  EXPECT_EQ(RunRestartFileSteps(), std::vector<std::string>{}) << "nothing left to do";

  Write(root_ + "/windows/wininit.ini", "[Rename]\r\nNUL=C:\\WINDOWS\\NEW.TXT\r\n\r\n");
  EXPECT_EQ(RunRestartFileSteps(), (std::vector<std::string>{"wininit delete C:\\WINDOWS\\NEW.TXT: done",
                                                             "wininit removed WININIT.INI"}));
  EXPECT_FALSE(fs::exists(root_ + "/windows/wininit.ini"));
}

TEST_F(Files, ExitWindowsRequestsAreRecordedInOrder) {
  EXPECT_TRUE(ListExitWindowsRequests().empty());
  EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT, 0xFFFFFFFFu));
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  auto requests = ListExitWindowsRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].flags, 3u);
  EXPECT_EQ(requests[0].reserved, 0xFFFFFFFFu);
  EXPECT_EQ(requests[0].processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(requests[1].flags, 0u);
  EXPECT_TRUE(ClearExitWindowsRequests());
  EXPECT_TRUE(ListExitWindowsRequests().empty());
}

}  // namespace
