// inkwatch's status window in the test process: the program's state, its
// own resources as a module, UIPARTS.DLL and STATCORE.DLL from the root's
// system directory (statcore's call log in the root; without its rules
// unless asked), the window and its frame; all closed again.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/module.h"
#include "platform/resourceset.h"
#include "platform/ui/window.h"
#include "status/shared/settings.h"
#include "status/window/display.h"
#include "status/window/tests/statusroot.h"

QZ_DECLARE_RESOURCE_SET(inkwatch)

namespace statustest {

// Opens everything (with another UIPARTS.DLL when given); check with
// ASSERT_NO_FATAL_FAILURE.
inline void OpenStatusWindow(StatusRoot& root, platform::HMODULE* module, bool statcoreRules,
                             const char* uiparts = nullptr) {
  inkwatch::ResetState();
  inkwatch::ResetFrame();
  root.LinkBuild();
  if (uiparts != nullptr) root.Install("UIPARTS.DLL", uiparts);
  setenv("QZ_STATCORE_LOG", root.File("statcore.log").c_str(), 1);
  if (!statcoreRules) NoStatcoreRules(root);
  *module = platform::hooks::MakeTestModule("INKWATCH.EXE", qzdata::inkwatch_table, qzdata::inkwatch_count);
  inkwatch::LoadModelNames(*module);
  inkwatch::TheInkwatch().instance = *module;
  inkwatch::TheInkwatch().requestMode = 1;
  inkwatch::TheInkwatch().uiparts = qzstatus::LoadResourceLibrary();
  ASSERT_NE(inkwatch::TheInkwatch().uiparts, nullptr);
  ASSERT_TRUE(inkwatch::LoadStatcore());
  ASSERT_TRUE(inkwatch::RegisterStatusClass(*module));
  ASSERT_NE(inkwatch::CreateStatusWindow(*module), nullptr);
  ASSERT_NE(inkwatch::CreateTabControl(), nullptr);
}

inline void CloseStatusWindow(platform::HMODULE module) {
  if (inkwatch::TheInkwatch().statusWindow != nullptr) platform::DestroyWindow(inkwatch::TheInkwatch().statusWindow);
  platform::UnregisterClassA(inkwatch::kStatusClass, module);
  unsetenv("QZ_STATCORE_LOG");
  unsetenv("QZ_STATCORE_SCRIPT");
  inkwatch::ResetState();
  inkwatch::ResetFrame();
}

// Every test of the program starts with no window class of inkwatch's
// registered: classes live as long as the process, so one registered by a
// test (or by one that failed half-way) would make the next test's
// registration fail when the whole program runs in one process.
class FreshWindowClasses : public ::testing::EmptyTestEventListener {
 public:
  static void Unregister() {
    for (const char* name : {inkwatch::kMainClass, inkwatch::kStatusClass, "Gauge Window Class"}) {
      platform::UnregisterClassA(name, nullptr);
    }
  }
  void OnTestStart(const ::testing::TestInfo&) override { Unregister(); }
  void OnTestEnd(const ::testing::TestInfo&) override { Unregister(); }
};

inline const bool kFreshWindowClasses = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshWindowClasses);
  return true;
}();

}  // namespace statustest
