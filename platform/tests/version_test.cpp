// Version information read from generated fixtures, and VerFindFile.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/gen/versionwriter.h"
#include "platform/root.h"
#include "platform/version.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

class Versions : public ::testing::Test {
 protected:
  // Writes a fixture file into the system directory; its Windows path.
  std::string Fixture(const char* name, const std::vector<uint8_t>& bytes) {
    // The returned path is the Windows spelling of the file just written: MapWindowsPath turns
    // C:\WINDOWS\SYSTEM into root_.SystemDirectory(), so the version calls read this same file.
    std::ofstream(root_.SystemDirectory() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::string("C:\\WINDOWS\\SYSTEM\\") + name;
  }
  std::string FixtureVersion(const char* name, const qzdata::VersionFields& f) {
    // Wraps the built block in its container with the trailer, which is the file layout the size
    // call accepts; the broken-file test feeds raw and damaged forms instead.
    return Fixture(name, qzdata::VersionContainer(qzdata::BuildVersionBlock(f)));
  }
  static std::string Query(const std::vector<uint8_t>& block, const std::string& path) {
    void* value = nullptr;
    uint32_t length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length)) return "<none>";
    std::string s(static_cast<const char*>(value), length);
    // Cutting at the first NUL keeps a stored terminator out of the comparison.
    return s.substr(0, s.find('\0'));
  }
  // Reads a file's version data in two steps: the size call, then a fetch into a buffer of exactly
  // that size; an empty vector means the size was 0 or the fetch failed.
  static std::vector<uint8_t> Block(const std::string& path) {
    uint32_t handle = 0;
    // The size call fills `handle`, and the fetch is given that value back.
    uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    std::vector<uint8_t> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return {};
    return block;
  }
  // gtest builds a new fixture object for every test, so each test constructs its own root_.
  testsupport::TempRoot root_;
};

TEST_F(Versions, FileVersionStringsAndTranslations) {
  struct Case {
    const char* text;
    uint16_t lang, cp;
    const char* table;  // as a caller names it
    uint32_t ms, ls;
  };
  const std::vector<Case> cases = {
      {"7.00", 0x0409, 0x04E4, "040904e4", 0x00070000, 0},
      {"6.50", 0x0409, 0x04E4, "040904E4", 0x00060032, 0},
      {"7.0.1.2", 0x0411, 0x03A4, "041103a4", 0x00070000, 0x00010002},
      {"1.20 beta", 0x0809, 0x04B0, "080904B0", 0x00010014, 0},
  };
  for (const auto& c : cases) {
    qzdata::VersionFields f;
    f.fileVersion = c.text;
    f.translation = std::make_pair(c.lang, c.cp);
    // CASE.DRV is rewritten on every pass, so each case reads only its own block.
    auto block = Block(FixtureVersion("CASE.DRV", f));
    ASSERT_FALSE(block.empty()) << c.text;
    EXPECT_EQ(Query(block, std::string("\\StringFileInfo\\") + c.table + "\\FileVersion"), c.text);
    EXPECT_EQ(Query(block, std::string("\\stringfileinfo\\") + c.table + "\\fileversion"), c.text)
        << "keys ignore case";
    void* value = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* t = static_cast<const uint8_t*>(value);
    // The 4-byte translation value is the language, then the code page, each rebuilt here from two
    // bytes, low byte first.
    EXPECT_EQ(t[0] | (t[1] << 8), c.lang);
    EXPECT_EQ(t[2] | (t[3] << 8), c.cp);
    // The root path "\\" answers the fixed info, 52 bytes, with its signature field set.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, 52u);
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, c.ms) << c.text;
    EXPECT_EQ(fixed->dwFileVersionLS, c.ls) << c.text;
    // A table name that matches no translation finds nothing, even though FileVersion exists under
    // the block's real table.
    EXPECT_EQ(Query(block, "\\StringFileInfo\\00000000\\FileVersion"), "<none>");
  }
}

TEST_F(Versions, AMissingTranslationHasNoVarFileInfo) {
  qzdata::VersionFields f;
  f.fileVersion = "2.1";
  // Resetting the optional translation removes VarFileInfo entirely, yet the string table is still
  // found under 040904E4.
  f.translation.reset();
  auto block = Block(FixtureVersion("NOTR.DLL", f));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Query(block, "\\VarFileInfo\\Translation"), "<none>");
  EXPECT_EQ(Query(block, "\\StringFileInfo\\040904E4\\FileVersion"), "2.1");
}

TEST_F(Versions, BrokenOrCutBlocksCountAsNone) {
  qzdata::VersionFields f;
  f.fileVersion = "7.00";
  // `block` is the raw version data with no container, and each broken file below is built from
  // it.
  auto block = qzdata::BuildVersionBlock(f);
  // Cut short: the trailer claims the whole block, the file holds less.
  std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(block.size() / 2));
  auto container = qzdata::VersionContainer(block);
  container.erase(container.begin(), container.begin() + static_cast<long>(block.size() / 2));
  // A node length past its parent.
  auto lying = block;
  lying[0x5C] = 0xFF;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // The size call must answer 0 in every case: no trailer, a trailer claiming more than the file
  // holds, an empty block, a child longer than its parent, and a half block whose trailer matches
  // it.
  const std::vector<Case> cases = {
      {"no trailer", block},
      {"block cut short", container},
      {"trailer only", std::vector<uint8_t>(qzdata::VersionContainer({}))},
      {"a child's length past its parent", qzdata::VersionContainer(lying)},
      {"half a block under a matching trailer", qzdata::VersionContainer(cut)},
  };
  for (const auto& c : cases) {
    // Every case reuses BROKEN.DRV; the ofstream truncates it, so each write replaces the previous
    // file.
    auto path = Fixture("BROKEN.DRV", c.file);
    uint32_t handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u) << c.what;
  }
  // A file that does not exist also gives 0, and a null handle pointer is accepted.
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM\\NONE.DRV", nullptr), 0u);
  // A buffer shorter than the block is refused rather than cut.
  auto path = FixtureVersion("GOOD.DRV", f);
  std::vector<uint8_t> small(10);
  // A 10-byte buffer is smaller than the block, so the fetch fails.
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, 10, small.data()));
}

TEST_F(Versions, AProgramStampedAfterItsCodeKeepsBoth) {
  std::vector<uint8_t> code = {0x7F, 'E', 'L', 'F', 1, 2, 3};
  std::string host = root_.SystemDirectory() + "/PROG.EXE";
  qzdata::VersionFields f;
  f.fileVersion = "0.1";
  // StampFile writes the code bytes, then the block and its trailer, to `host`; the code need not
  // be a Windows program, as this ELF-headed prefix shows.
  ASSERT_TRUE(qzdata::StampFile(host, code, qzdata::BuildVersionBlock(f)));
  f.fileVersion = "0.2";
  std::ifstream in(host, std::ios::binary);
  std::vector<uint8_t> stamped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second stamp gets the already stamped file, old block and trailer included, as its code.
  ASSERT_TRUE(qzdata::StampFile(host, stamped, qzdata::BuildVersionBlock(f)));  // stamped again: replaced
  std::ifstream again(host, std::ios::binary);
  std::vector<uint8_t> now((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::equal(code.begin(), code.end(), now.begin()));
  // For the 7 code bytes the file is 7 + block size + kVersionTrailerSize, so it holds exactly one
  // block: the old one was removed, not kept between the code and the new one.
  EXPECT_EQ(now.size(), code.size() + qzdata::BuildVersionBlock(f).size() + kVersionTrailerSize);
  // Block reads the same file through its Windows path.
  EXPECT_EQ(Query(Block("C:\\WINDOWS\\SYSTEM\\PROG.EXE"), "\\StringFileInfo\\040904E4\\FileVersion"), "0.2");
}

TEST_F(Versions, VerFindFileReportsTheCurrentCopyAndItsDestination) {
  // INSYS.EXE exists only in the system directory, and INWIN.DLL only in the Windows directory.
  Fixture("INSYS.EXE", {1});
  std::ofstream(root_.path() + "/windows/INWIN.DLL") << "x";
  struct Case {
    const char* file;
    uint32_t flags;
    const char* app;
    const char* current;
    const char* destination;
    uint32_t result;
  };
  // `current` is the directory where the file already lies, spelled as on disk. `destination` is
  // the app directory as given, or the system directory for a shared file. The result is
  // VFF_CURNEDEST only when the two differ beyond case. A missing file leaves `current` empty with
  // result 0.
  const std::vector<Case> cases = {
      {"INSYS.EXE", 0, "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", 0},
      {"insys.exe", 0, "C:\\windows\\system", "C:\\WINDOWS\\SYSTEM", "C:\\windows\\system", 0},
      {"INWIN.DLL", 0, "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", VFF_CURNEDEST},
      {"INWIN.DLL", VFFF_ISSHAREDFILE, "C:\\APP", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", VFF_CURNEDEST},
      {"INSYS.EXE", 0, "C:\\APP", "C:\\WINDOWS\\SYSTEM", "C:\\APP", VFF_CURNEDEST},
      {"NOWHERE.EXE", 0, "C:\\WINDOWS\\SYSTEM", "", "C:\\WINDOWS\\SYSTEM", 0},
  };
  for (const auto& c : cases) {
    char cur[64] = "?", dest[64] = "?";
    uint32_t curLen = sizeof cur, destLen = sizeof dest;
    uint32_t r = VerFindFileA(c.flags, c.file, "C:\\WINDOWS", c.app, cur, &curLen, dest, &destLen);
    EXPECT_EQ(r, c.result) << c.file << " " << c.app;
    EXPECT_STREQ(cur, c.current) << c.file;
    EXPECT_STREQ(dest, c.destination) << c.file;
    // curLen comes back as the characters written plus the NUL, so an empty `current` gives 1.
    EXPECT_EQ(curLen, std::strlen(c.current) + 1);
  }
  char tiny[4];
  uint32_t tinyLen = sizeof tiny, destLen = 64;
  char dest[64];
  // The current directory C:\WINDOWS\SYSTEM needs 17 characters plus a NUL, so a 4-byte buffer
  // gives VFF_BUFFTOOSMALL and tinyLen is set to the 18 needed.
  EXPECT_EQ(VerFindFileA(0, "INSYS.EXE", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", tiny, &tinyLen, dest, &destLen),
            VFF_BUFFTOOSMALL);
  EXPECT_EQ(tinyLen, 18u);
}

TEST(WindowsPaths, MapIntoTheRootAndNeverLeaveIt) {
  testsupport::TempRoot root;
  char buffer[32];
  // A successful call returns the length without the NUL: "C:\WINDOWS" is 10 and
  // "C:\WINDOWS\SYSTEM" 17. When the buffer is too small, it returns the size needed with the NUL,
  // 18.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 17u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(GetSystemDirectoryA(buffer, 5), 18u) << "the size needed";
  EXPECT_EQ(MapWindowsPath("C:\\WINDOWS\\SYSTEM"), root.SystemDirectory());
  // Mapping ignores the case of drive and directories, accepts either slash, resolves . and ..
  // segments, and maps a path with no drive from the root as well.
  EXPECT_EQ(MapWindowsPath("c:/Windows/system/NEW.TXT"), root.SystemDirectory() + "/NEW.TXT");
  EXPECT_EQ(MapWindowsPath("\\windows\\.\\system\\..\\system"), root.SystemDirectory());
  EXPECT_EQ(MapWindowsPath("C:\\"), root.path());
  // Another drive, a path that climbs above the root, or an empty path maps to nothing.
  EXPECT_FALSE(MapWindowsPath("D:\\WINDOWS"));
  EXPECT_FALSE(MapWindowsPath("C:\\..\\etc"));
  EXPECT_FALSE(MapWindowsPath("windows\\..\\..\\x"));
  EXPECT_FALSE(MapWindowsPath(""));
}

}  // namespace
