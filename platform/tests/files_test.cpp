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
  FileHandle OpenRead(const char* path) {
    return CreateFileA(path, kGenericRead, kFileShareRead, kOpenExisting, kFileAttributeNormal);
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
}

TEST_F(Files, RelativePathsStartAtTheCurrentDirectory) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((root_ + "/windows").c_str()), 0);
  FileHandle f = OpenRead("system\\TABLE.bin");
  EXPECT_NE(f, kInvalidFileHandle);
  EXPECT_TRUE(CloseFileHandle(f));
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(Files, ReadsSeeksAndSizes) {
  const long open = hooks::OpenFiles();
  FileHandle f = OpenRead("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, kInvalidFileHandle);
  EXPECT_EQ(hooks::OpenFiles(), open + 1);
  EXPECT_EQ(GetFileSize(f, nullptr), 10u);
  char buf[8] = {};
  uint32_t got = 0;
  EXPECT_EQ(SetFilePointer(f, 6, nullptr, kFileBegin), 6u);
  ASSERT_TRUE(ReadFile(f, buf, 8, &got));
  EXPECT_EQ(got, 4u) << "a read at the end is short, not failed";
  EXPECT_EQ(std::string(buf, got), "6789");
  ASSERT_TRUE(ReadFile(f, buf, 8, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(f, 100, nullptr, kFileBegin), 100u) << "past the end is allowed";
  EXPECT_EQ(SetFilePointer(f, -1, nullptr, kFileBegin), kInvalidSetFilePointer);
  int32_t high = 0;
  EXPECT_EQ(SetFilePointer(f, static_cast<int32_t>(0x80000000u), &high, kFileBegin), 0x80000000u)
      << "with a high half the low half is unsigned";
  EXPECT_TRUE(CloseFileHandle(f));
  EXPECT_FALSE(CloseFileHandle(f)) << "a closed handle is no longer valid";
  EXPECT_EQ(hooks::OpenFiles(), open);
}

TEST_F(Files, OpensOnlyExistingRegularFilesWithTheAccessAsked) {
  EXPECT_EQ(OpenRead("C:\\WINDOWS\\SYSTEM\\MISSING.BIN"), kInvalidFileHandle);
  EXPECT_EQ(OpenRead("C:\\WINDOWS\\SYSTEM"), kInvalidFileHandle) << "a folder";
  EXPECT_EQ(CreateFileA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", kGenericRead, kFileShareRead, 2,
                        kFileAttributeNormal),
            kInvalidFileHandle)
      << "only existing files are opened";
  FileHandle rw = CreateFileA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", kGenericRead | kGenericWrite,
                              kFileShareRead | kFileShareWrite, kOpenExisting, kFileAttributeNormal);
  ASSERT_NE(rw, kInvalidFileHandle);
  EXPECT_TRUE(CloseFileHandle(rw));
  if (geteuid() != 0) {
    fs::permissions(root_ + "/windows/system/Table.Bin", fs::perms::owner_read);
    EXPECT_EQ(CreateFileA("C:\\WINDOWS\\SYSTEM\\TABLE.BIN", kGenericRead | kGenericWrite, 0,
                          kOpenExisting, kFileAttributeNormal),
              kInvalidFileHandle)
        << "a read-only file does not open for writing";
  }
}

TEST_F(Files, BadHandlesAndInjectedFailuresFail) {
  char buf[4];
  uint32_t got = 7;
  EXPECT_FALSE(ReadFile(kInvalidFileHandle, buf, 4, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(SetFilePointer(nullptr, 0, nullptr, kFileBegin), kInvalidSetFilePointer);
  EXPECT_EQ(GetFileSize(kInvalidFileHandle, nullptr), kInvalidFileSize);

  FileHandle f = OpenRead("C:\\WINDOWS\\SYSTEM\\TABLE.BIN");
  ASSERT_NE(f, kInvalidFileHandle);
  hooks::FailFileCallAt(2);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, kFileBegin), 0u) << "call 1 works";
  EXPECT_FALSE(ReadFile(f, buf, 4, &got)) << "call 2 fails";
  EXPECT_TRUE(ReadFile(f, buf, 4, &got)) << "only that one";
  EXPECT_EQ(got, 4u);
  CloseFileHandle(f);
}

}  // namespace
