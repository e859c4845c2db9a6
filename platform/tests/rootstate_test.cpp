// The root's own state (registry.db with its log files and journal,
// debug.log, the runtime folder run/) is no part of the Windows file system
// the programs see: no file call reaches it, by any spelling or link, and
// none opens a descriptor of it. This process keeps a connection to the
// registry open through every call: closing any descriptor of the database
// or its shared-memory file would drop SQLite's record locks, and another
// process would then take itself for the last connection and delete the
// log files under this one.
#include <gtest/gtest.h>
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
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/shelllink.h"
#include "platform/src/internal.h"
#include "platform/tests/elsewhere.h"
#include "platform/version.h"
#include "testsupport/locks.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

using platform_test::ReadElsewhere;
using platform_test::WriteHere;

std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ino_t InodeAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A root whose registry this process has open, with the debugger log, a
// runtime folder, a file of the root and links in the Windows directory
// that lead to the root folder and to its state files.
class RootState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(WriteHere("kept", 1), 0);
    ASSERT_TRUE(testsupport::HoldsRecordLock(getpid(), db_));
    ASSERT_TRUE(testsupport::HoldsRecordLock(getpid(), db_ + "-shm"));
    inode_ = InodeAt(db_);
    WriteText(root_ + "/debug.log", "a line\n");
    fs::create_directory(root_ + "/run");
    fs::permissions(root_ + "/run", fs::perms::owner_all);
    WriteText(root_ + "/run/marker", "live");
    WriteText(root_ + "/Kept.txt", "the root's");
    WriteText(root_ + "/windows/OTHER.DB", "other");
    fs::create_symlink("..", root_ + "/windows/UP");
    MakeLinks();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
  }
  void TearDown() override { EXPECT_EQ(chdir(cwd_), 0); }
  // Links whose last step leads to the state files (a change may take the
  // link itself away; it is made again).
  void MakeLinks() {
    std::error_code ignored;
    for (const char* name : {"DB", "ABSDB", "LOG"}) fs::remove(root_ + "/windows/" + name, ignored);
    fs::create_symlink("../registry.db", root_ + "/windows/DB");
    fs::create_symlink(db_, root_ + "/windows/ABSDB");
    fs::create_symlink("../debug.log", root_ + "/windows/LOG");
  }
  // What a call left, as this process sees it: its record locks kept, the
  // same database file, the log files, the debugger log and the runtime
  // folder as they were, no journal made.
  void ExpectUntouched(const std::string& what) {
    EXPECT_TRUE(testsupport::HoldsRecordLock(getpid(), db_)) << what;
    EXPECT_TRUE(testsupport::HoldsRecordLock(getpid(), db_ + "-shm")) << what;
    EXPECT_EQ(InodeAt(db_), inode_) << what;
    EXPECT_TRUE(fs::exists(db_ + "-wal")) << what;
    EXPECT_FALSE(fs::exists(db_ + "-journal")) << what;
    EXPECT_EQ(TextOf(root_ + "/debug.log"), "a line\n") << what;
    EXPECT_EQ(TextOf(root_ + "/run/marker"), "live") << what;
    EXPECT_EQ(fs::status(root_ + "/run").permissions() & fs::perms::all, fs::perms::owner_all) << what;
  }
  // The registry as the other processes see it: another connection opened
  // and closed leaves the log files, and a later write of this process is
  // seen by the next one.
  void ExpectOthersSeeTheRegistry() {
    EXPECT_EQ(ReadElsewhere("kept"), "value 1");
    EXPECT_TRUE(fs::exists(db_ + "-wal"));
    EXPECT_TRUE(fs::exists(db_ + "-shm"));
    ASSERT_EQ(WriteHere("later", 2), 0);
    EXPECT_EQ(ReadElsewhere("later"), "value 2");
  }
  testsupport::TempRoot temp_{"rootstate"};
  std::string root_ = temp_.path();
  std::string db_ = root_ + "/registry.db";
  ino_t inode_ = 0;
  char cwd_[4096] = {};
};

struct Outcome {
  bool ok;
  uint32_t error;
};

Outcome Done(bool ok) { return {ok, ok ? 0u : GetLastError()}; }

Outcome Open(const char* path, uint32_t access, uint32_t disposition) {
  HANDLE f = CreateFileA(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {false, GetLastError()};
  CloseHandle(f);
  return {true, 0};
}

// A path that names a state file. `folder`: the current folder it is
// given in (below the root), for a relative one. `lookup`: the error of a
// search for it. `link`: its last step is a link, which a change may take
// away or replace (the link itself, never what it leads to).
struct Spelling {
  const char* path;
  uint32_t lookup = ERROR_FILE_NOT_FOUND;
  bool link = false;
  const char* folder = nullptr;
};

const Spelling kSpellings[] = {
    {"C:\\REGISTRY.DB"},
    {"\\registry.db"},
    {"c:/Registry.Db"},
    {"C:registry.db"},
    {"C:\\\\.\\REGISTRY.DB"},
    {"C:\\WINDOWS\\..\\Registry.DB"},
    {"C:\\WINDOWS\\UP\\REGISTRY.DB"},
    {"C:\\WINDOWS\\DB", ERROR_FILE_NOT_FOUND, true},
    {"C:\\WINDOWS\\ABSDB", ERROR_FILE_NOT_FOUND, true},
    {"REGISTRY.DB", ERROR_FILE_NOT_FOUND, false, ""},
    {"UP\\registry.db", ERROR_FILE_NOT_FOUND, false, "windows"},
    {"C:\\REGISTRY.DB-WAL"},
    {"\\registry.db-shm"},
    {"c:/WINDOWS/../Registry.DB-Journal"},
    {"C:\\DEBUG.LOG"},
    {"C:\\WINDOWS\\LOG", ERROR_FILE_NOT_FOUND, true},
    {"C:\\RUN\\MARKER", ERROR_PATH_NOT_FOUND},
    {"C:\\WINDOWS\\UP\\run\\marker", ERROR_PATH_NOT_FOUND},
};

// Every file call on every spelling: opened, made or emptied never; deleted,
// moved, replaced, recorded for the restart never (a last link itself may
// go); marked in use, read for its version or as a shortcut never.
TEST_F(RootState, NoFileCallReachesTheRootsOwnStateByAnySpelling) {
  ASSERT_TRUE(SetDelayedMovesAccepted(true));
  const uint32_t rw = GENERIC_READ | GENERIC_WRITE;
  // What a call that does not reach the state says: the error of a change
  // or an open, that of a look-up, or none of its own (a false result).
  enum class Says { Denied, LookUp, Version, Nothing };
  struct Call {
    const char* what;
    std::function<Outcome(const char*)> run;
    Says says;
    bool linkItself;  // on a last link, takes the link itself and succeeds
  };
  const std::vector<Call> calls = {
      {"read", [](const char* p) { return Open(p, GENERIC_READ, OPEN_EXISTING); }, Says::Denied, false},
      {"read and write", [&](const char* p) { return Open(p, rw, OPEN_EXISTING); }, Says::Denied, false},
      {"open always", [&](const char* p) { return Open(p, rw, OPEN_ALWAYS); }, Says::Denied, false},
      {"create always", [&](const char* p) { return Open(p, rw, CREATE_ALWAYS); }, Says::Denied, false},
      {"delete", [](const char* p) { return Done(DeleteFileA(p)); }, Says::Denied, true},
      {"move away", [](const char* p) { return Done(MoveFileExA(p, "C:\\WINDOWS\\MOVED.DB", 0)); }, Says::Denied, true},
      {"move onto",
       [](const char* p) { return Done(MoveFileExA("C:\\WINDOWS\\OTHER.DB", p, MOVEFILE_REPLACE_EXISTING)); },
       Says::Denied, true},
      {"delayed delete", [](const char* p) { return Done(MoveFileExA(p, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)); },
       Says::Denied, true},
      {"delayed move onto",
       [](const char* p) { return Done(MoveFileExA("C:\\WINDOWS\\OTHER.DB", p, MOVEFILE_DELAY_UNTIL_REBOOT)); },
       Says::Denied, true},
      {"search",
       [](const char* p) {
         WIN32_FIND_DATAA data;
         HANDLE h = FindFirstFileA(p, &data);
         if (h == INVALID_HANDLE_VALUE) return Outcome{false, GetLastError()};
         FindClose(h);
         return Outcome{true, 0};
       },
       Says::LookUp, true},
      {"version",
       [](const char* p) {
         uint32_t handle = 0;
         const bool ok = GetFileVersionInfoSizeA(p, &handle) != 0;
         return Outcome{ok, ok ? 0u : GetLastError()};
       },
       Says::Version, false},
      {"in use",
       [](const char* p) {
         return Outcome{FileInUse(p).held(), 0};
       },
       Says::Nothing, false},
      {"shortcut",
       [](const char* p) {
         return Outcome{CreateShellLink("C:\\X.EXE", p, "d", "a") == S_OK, 0};
       },
       Says::Nothing, false},
      {"shortcut read",
       [](const char* p) {
         ShellLinkInfo info;
         return Outcome{ReadShellLink(p, &info), 0};
       },
       Says::Nothing, false},
      {"resolve",
       [](const char* p) {
         return Outcome{ResolveWindowsPath(p).has_value(), 0};
       },
       Says::Nothing, false},
  };
  for (const Spelling& s : kSpellings) {
    for (const Call& c : calls) {
      const std::string what = std::string(c.what) + " " + s.path;
      if (s.folder != nullptr) {
        ASSERT_EQ(chdir((root_ + "/" + s.folder).c_str()), 0);
      }
      SetLastError(0);
      const Outcome got = c.run(s.path);
      ASSERT_EQ(chdir(cwd_), 0);
      if (s.link && c.linkItself) {
        EXPECT_TRUE(got.ok) << what << ": the link itself";
      } else {
        EXPECT_FALSE(got.ok) << what;
        if (c.says == Says::Denied) {
          EXPECT_EQ(got.error, ERROR_ACCESS_DENIED) << what;
        }
        if (c.says == Says::LookUp) {
          EXPECT_EQ(got.error, s.lookup) << what;
        }
        // The version calls read a relative path from C:\ (another place
        // for one given below it).
        if (c.says == Says::Version && (s.folder == nullptr || s.folder[0] == '\0')) {
          EXPECT_EQ(got.error, ERROR_FILE_NOT_FOUND) << what;
        }
      }
      ExpectUntouched(what);
      std::error_code ignored;
      fs::remove(root_ + "/windows/MOVED.DB", ignored);
      if (s.link) MakeLinks();
      if (!fs::exists(root_ + "/windows/OTHER.DB")) WriteText(root_ + "/windows/OTHER.DB", "other");
    }
    if (s.folder == nullptr) {
      EXPECT_FALSE(MapWindowsPath(s.path).has_value()) << s.path;
    }
  }
  // What the restart would carry out: only the links themselves.
  for (const DelayedMove& m : ListDelayedMoves()) {
    EXPECT_TRUE(m.existing == "C:\\WINDOWS\\DB" || m.existing == "C:\\WINDOWS\\ABSDB" ||
                m.existing == "C:\\WINDOWS\\LOG" || m.existing == "C:\\WINDOWS\\OTHER.DB")
        << m.existing << " to " << m.newName;
    EXPECT_TRUE(m.newName.empty() || m.newName == "C:\\WINDOWS\\DB" || m.newName == "C:\\WINDOWS\\ABSDB" ||
                m.newName == "C:\\WINDOWS\\LOG")
        << m.existing << " to " << m.newName;
  }
  ExpectOthersSeeTheRegistry();
}

// A library named in the system directory by a link that leads to the
// registry is none the loader opens.
TEST_F(RootState, TheLoaderOpensNoLinkToTheRootsOwnState) {
  fs::create_symlink("../../registry.db", root_ + "/windows/system/STATE.DLL");
  EXPECT_EQ(LoadLibraryA("state.dll"), nullptr);
  EXPECT_FALSE(FindFileNoCase(SystemDirectory(), "STATE.DLL").has_value());
  ExpectUntouched("load");
  ExpectOthersSeeTheRegistry();
}

// The file calls on host paths (the target of a copy, a file replaced
// whole, the folders made for one): by the root's spellings, a link in the
// root, and a link outside it that leads back into the root.
TEST_F(RootState, NoChangeOfAHostPathReachesTheRootsOwnState) {
  const std::string outside = root_ + ".outside";
  fs::create_directories(outside);
  fs::create_symlink(root_, outside + "/root");
  for (const std::string& path :
       {db_, root_ + "/./REGISTRY.DB", root_ + "/windows/../registry.db-wal", root_ + "/windows/UP/registry.db-shm",
        outside + "/root/registry.db", outside + "/root/debug.log", outside + "/root/windows/UP/run/marker"}) {
    SetLastError(0);
    EXPECT_FALSE(ReplaceFileWhole(path, "x", 1)) << path;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << path;
    ExpectUntouched(path);
  }
  // A link in the root that leads there is replaced itself, never written
  // through.
  EXPECT_TRUE(ReplaceFileWhole(root_ + "/windows/DB", "x", 1));
  EXPECT_EQ(TextOf(root_ + "/windows/DB"), "x");
  ExpectUntouched("a link replaced");
  EXPECT_FALSE(MakeFolders(root_ + "/run/made"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(root_ + "/run/made"));
  ExpectUntouched("folders");
  fs::remove_all(outside);
  ExpectOthersSeeTheRegistry();
}

// A listing of C:\ shows the root's files and folders but not its state,
// however the folder is named; the runtime folder is not found.
TEST_F(RootState, AListingOfTheRootLeavesItsOwnStateOut) {
  auto names = [](const char* pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      out.push_back(data.cFileName);
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return out;
  };
  using V = std::vector<std::string>;
  for (const char* pattern : {"C:\\*", "\\*", "c:/WINDOWS/../*", "C:\\WINDOWS\\UP\\*"}) {
    EXPECT_EQ(names(pattern), (V{"Kept.txt", "windows"})) << pattern;
  }
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(names("*"), (V{"Kept.txt", "windows"})) << "from the current folder";
  ASSERT_EQ(chdir(cwd_), 0);
  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA("C:\\R*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\RUN\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Other folders list their links as they are.
  EXPECT_EQ(names("C:\\WINDOWS\\*"), (V{"ABSDB", "DB", "LOG", "OTHER.DB", "system", "UP"}));
  ExpectUntouched("listings");
  ExpectOthersSeeTheRegistry();
}

// The simulated restart, from outside: WININIT.INI's "[Rename]" lines and
// accepted delayed moves that name the state files by several spellings
// are refused (error 5) while this process keeps its connection open; a
// link that leads there goes itself. A file replaced whole from the
// command line is refused too.
TEST_F(RootState, TheRestartAndTheCommandLineLeaveTheRootsOwnState) {
  WriteText(root_ + "/windows/WININIT.INI",
            "[Rename]\r\nNUL=C:\\REGISTRY.DB\r\nNUL=\\registry.db-wal\r\nNUL=c:/WINDOWS/../Registry.DB-SHM\r\n"
            "NUL=C:\\DEBUG.LOG\r\nNUL=registry.db\r\nC:\\WINDOWS\\TAKEN.DB=C:\\WINDOWS\\UP\\REGISTRY.DB\r\n"
            "C:\\REGISTRY.DB=C:\\WINDOWS\\OTHER.DB\r\nC:\\WINDOWS\\DEBUG.TXT=C:\\debug.log\r\nNUL=C:\\WINDOWS\\DB\r\n");
  ASSERT_TRUE(internal::RecordDelayedMove("C:\\WINDOWS\\OTHER.DB", "c:\\registry.db"));
  ASSERT_TRUE(internal::RecordDelayedMove("\\REGISTRY.DB-WAL", ""));
  // The restart clears the runtime folder; its state is not this test's.
  fs::remove_all(root_ + "/run");
  testsupport::Child restart(QZROOT_PATH, {"restart"});
  std::vector<std::string> lines;
  std::string line;
  while (restart.ReadLine(&line)) lines.push_back(line);
  EXPECT_EQ(restart.Wait(), 0);
  const std::vector<std::string> expected = {
      "wininit delete C:\\REGISTRY.DB: error 5",
      "wininit delete \\registry.db-wal: error 5",
      "wininit delete c:/WINDOWS/../Registry.DB-SHM: error 5",
      "wininit delete C:\\DEBUG.LOG: error 5",
      "wininit delete registry.db: error 5",
      "wininit move C:\\WINDOWS\\UP\\REGISTRY.DB to C:\\WINDOWS\\TAKEN.DB: error 5",
      "wininit move C:\\WINDOWS\\OTHER.DB to C:\\REGISTRY.DB: error 5",
      "wininit move C:\\debug.log to C:\\WINDOWS\\DEBUG.TXT: error 5",
      "wininit delete C:\\WINDOWS\\DB: done",
      "wininit removed WININIT.INI",
      "delayed move C:\\WINDOWS\\OTHER.DB to c:\\registry.db: error 5",
      "delayed delete \\REGISTRY.DB-WAL: error 5",
      "restarted",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(fs::is_symlink(root_ + "/windows/DB"));
  EXPECT_EQ(TextOf(root_ + "/windows/OTHER.DB"), "other");
  EXPECT_FALSE(fs::exists(root_ + "/windows/TAKEN.DB"));
  EXPECT_FALSE(fs::exists(root_ + "/windows/DEBUG.TXT"));

  testsupport::Child stamp(QZROOT_PATH, {"version", "write", db_, "--file-version", "1.0"});
  EXPECT_EQ(stamp.Wait(), 1);

  fs::create_directory(root_ + "/run");
  fs::permissions(root_ + "/run", fs::perms::owner_all);
  WriteText(root_ + "/run/marker", "live");
  ExpectUntouched("the restart");
  ExpectOthersSeeTheRegistry();
}

}  // namespace
