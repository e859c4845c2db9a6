#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root.h"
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
      << "only existing files are opened";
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

}  // namespace
