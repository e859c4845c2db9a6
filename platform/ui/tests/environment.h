// The setting of every test program of the layer: a system root of its own
// (the code page is read from its registry) and the fixed-metrics font.
// A test program adds it once: UI_TEST_ENVIRONMENT() in one of its files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "platform/ui/codepage.h"
#include "platform/ui/font.h"
#include "testsupport/root.h"

namespace uitest {

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // No desktop, whatever the shell has: the layer keeps its model only.
    setenv("QZ_UI", "none", 1);
    root_ = std::make_unique<testsupport::TempRoot>("ui");
    platform::hooks::UseFixedFont(true);
    platform::hooks::SetAnsiCodePage(0);
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<testsupport::TempRoot> root_;
};

}  // namespace uitest

#define UI_TEST_ENVIRONMENT()                                                                                     \
  namespace {                                                                                                     \
  ::testing::Environment* const uiTestEnvironment = ::testing::AddGlobalTestEnvironment(new uitest::Environment); \
  }
