// The platform layer on a full disk, in a helper process that the shim of
// testsupport/fulldisk.h refuses every write growing a root file: a
// top-level window, a new named mutex, a slot and a device endpoint whose
// files cannot be written are not made (ERROR_HANDLE_DISK_FULL, 39), and a
// title that cannot be written fails, the window keeping its former title
// for other processes. Freed, they are made again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/windowcore.h"
#include "testsupport/fulldisk.h"
#include "testsupport/process.h"
#include "testsupport/root.h"

namespace {

using namespace platform;
using testsupport::Child;

std::string Lines(Child& child) {
  std::string text, line;
  while (child.ReadLine(&line)) text += line + "\n";
  return text;
}

class FullDiskObjects : public ::testing::Test {
 protected:
  testsupport::TempRoot root_{"fulldisk"};
  testsupport::FullDisk disk_{root_.path()};
};

TEST_F(FullDiskObjects, AreNotMadeWhenTheirFilesCannotBeWritten) {
  disk_.Fill();
  {
    Child helper(QZ_HELPER_PATH, {"full-objects", "Full"});
    EXPECT_EQ(Lines(helper), "window fail 39\nmutex fail 39\nslot fail 39\ndevice fail 39\n");
    EXPECT_EQ(helper.Wait(), 0);
  }
  EXPECT_EQ(FindWindowA("Full", nullptr), nullptr);
  disk_.Free();
  Child helper(QZ_HELPER_PATH, {"full-objects", "Free"});
  EXPECT_EQ(Lines(helper), "window ok\nmutex ok\nslot ok\ndevice ok\n");
  EXPECT_EQ(helper.Wait(), 0);
}

TEST_F(FullDiskObjects, ATitleThatCannotBeWrittenFailsAndTheFormerStays) {
  const std::string go = disk_.LogFolder() + "/go";
  Child helper(QZ_HELPER_PATH, {"retitle", "Retitled", "Before", "After", go});
  std::string line;
  ASSERT_TRUE(helper.ReadLine(&line));
  ASSERT_EQ(line.rfind("hwnd ", 0), 0u) << line;
  disk_.Fill();
  std::ofstream(go).put('x');
  ASSERT_TRUE(helper.ReadLine(&line));
  EXPECT_EQ(line, "retitle fail 39 title Before");
  EXPECT_NE(FindWindowA("Retitled", "Before"), nullptr) << "the record keeps the former title";
  EXPECT_EQ(FindWindowA("Retitled", "After"), nullptr);
  unlink(go.c_str());
  EXPECT_EQ(helper.Wait(), 0);
}

}  // namespace
