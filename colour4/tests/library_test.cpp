// The built library: it loads beside tintmatch, which exports the same
// names, and each answers from its own code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "colour4/api/tintmatch4_types.h"
#include "colour4/tests/fixture.h"
#include "data/gen/printmodes.h"

namespace {

using namespace colour4_test;

TEST_F(Tm4Test, LoadsBesideTintmatch) {
  std::ifstream in(QZ_TABLE_FILE, std::ios::binary);
  InstallBytes({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
               qzgen::printmodes::kTableFileName);
  void* t4 = dlopen(QZ_TINTMATCH4_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(t4, nullptr) << dlerror();
  void* t = dlopen(QZ_TINTMATCH_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(t, nullptr) << dlerror();
  auto init = reinterpret_cast<tintmatch4::WC4InitFn>(dlsym(t4, "WC4Init"));
  auto kind = reinterpret_cast<tintmatch4::WC4InitColorConversionFn>(dlsym(t4, "WC4InitColorConversion"));
  auto close = reinterpret_cast<tintmatch4::WC4CloseFn>(dlsym(t4, "WC4Close"));
  ASSERT_TRUE(init && kind && close);
  EXPECT_NE(reinterpret_cast<void*>(init), dlsym(t, "WC4Init")) << "each library has its own";

  colour::WC4Params p = Params(1, 1, qzgen::printmodes::kTableFileName);  // 720 dpi
  p.mediaCode = 2;
  p.modeKey2 = 6;
  colour4::WC4Context* c = nullptr;
  ASSERT_EQ(init(&c, &p), 1);
  EXPECT_EQ(kind(c, 0, nullptr), 6);
  close(c);
  // tintmatch answers from its own code while tintmatch4 is loaded: its
  // colour-space call refuses a null context, tintmatch4's a colour space
  // above 4.
  auto tKind = reinterpret_cast<int16_t (*)(void*, int32_t, void*)>(dlsym(t, "WC4InitColorConversion"));
  ASSERT_NE(tKind, nullptr);
  EXPECT_EQ(tKind(nullptr, 0, nullptr), -128);
  EXPECT_EQ(dlsym(t, "WC4GetSearchData"), nullptr) << "tintmatch has no search-data query";
  dlclose(t);
  dlclose(t4);
}

}  // namespace
