// A fresh system root per test, with table files written into its system
// directory by the builder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "colour/params/wc4params.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/root.h"
#include "tablefile/tablefile.h"
#include "testsupport/params.h"
#include "testsupport/root.h"

namespace tablefile_test {

inline constexpr const char* kSystemDir = "C:\\WINDOWS\\SYSTEM";

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveBefore_ = platform::hooks::LiveBlocks();
    filesBefore_ = platform::hooks::OpenFiles();
  }
  void TearDown() override {
    platform::hooks::FailAllocationAt(0);
    platform::hooks::FailFileCallAt(0);
    tablefile::hooks::SetByteSwapForTests(false);
    EXPECT_EQ(platform::hooks::LiveBlocks(), liveBefore_) << "a block outlived the test";
    EXPECT_EQ(platform::hooks::OpenFiles(), filesBefore_) << "a file stayed open";
  }
  // Writes bytes as a file of the system directory.
  void Install(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(platform::SystemDirectory() + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // An open-file record for a file of the system directory.
  static tablefile::TableFile FileRecord(const char* name, const char* directory = kSystemDir) {
    tablefile::TableFile f{};
    std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name - 1));
    f.directory = directory;
    return f;
  }
  // A print-mode block naming a table file of the system directory.
  static colour::WC4Params Params(const char* name, int16_t media = 0) {
    colour::WC4Params p = testsupport::BlankWC4();
    std::memcpy(p.tableFileName, name, std::min(std::strlen(name), sizeof p.tableFileName));
    p.tableDirectory = kSystemDir;
    p.mediaCode = media;
    return p;
  }

  testsupport::TempRoot root_{"tablefile"};
  long liveBefore_ = 0;
  long filesBefore_ = 0;
};

}  // namespace tablefile_test
