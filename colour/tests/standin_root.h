// Test system root holding copies of the colour-table library stand-ins.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "colour/params/wc4derived.h"
#include "data/gen/libtables.h"
#include "platform/root.h"
#include "testsupport/root.h"

namespace standin {

// Path of a built stand-in, e.g. Built("tintres059x_ref").
inline std::string Built(const std::string& target) { return std::string(QZ_STANDIN_DIR) + "/lib" + target + ".so"; }

inline const qzgen::libtables::LibraryManifest& Manifest(int16_t version) {
  for (const auto& m : qzgen::libtables::kLibraries) {
    if (m.version == version) return m;
  }
  return qzgen::libtables::kLibraries[0];
}

// A fresh system root per test; copies go in as "<name>.dll". Every copy can
// be opened by the test itself (Open) so the stand-in's log survives the
// loads and frees of the code under test.
class Root : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<testsupport::TempRoot>("tables");
    unsetenv("QZ_TINTRES_MISSING");
  }
  void TearDown() override {
    for (void* h : opened_) dlclose(h);
    unsetenv("QZ_TINTRES_MISSING");
    root_.reset();
  }
  // Copies the built target into the root as the library of that version.
  std::string Install(int16_t version, const std::string& variant = "_ref") {
    const std::string name = Manifest(version).name;
    const std::string to = platform::SystemDirectory() + "/" + name + ".dll";
    std::filesystem::copy_file(Built(name + variant), to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // Opens an installed copy for the test's own use (log, handle count).
  void* Open(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    if (h != nullptr) opened_.push_back(h);
    return h;
  }
  static std::vector<uint16_t> Log(void* h) {
    auto log = reinterpret_cast<int32_t (*)(uint16_t*, int32_t)>(dlsym(h, "StandInLoadLog"));
    std::vector<uint16_t> ids(256);
    int32_t n = log(ids.data(), static_cast<int32_t>(ids.size()));
    ids.resize(static_cast<size_t>(n < 256 ? n : 256));
    return ids;
  }
  static void ClearLog(void* h) { reinterpret_cast<void (*)()>(dlsym(h, "StandInClearLog"))(); }
  static int32_t OpenHandles(void* h) { return reinterpret_cast<int32_t (*)()>(dlsym(h, "StandInOpenHandles"))(); }

  std::unique_ptr<testsupport::TempRoot> root_;
  std::vector<void*> opened_;
};

}  // namespace standin
