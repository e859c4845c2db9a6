// The in-process tests' ways into prnroster's display window: menu item
// states, notifications, the user's tab change, and the end of the
// refresh threads before the state goes.
#pragma once

#include <gtest/gtest.h>

#include "platform/sync.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menu.h"
#include "status/roster/prnroster.h"

namespace rostertest {

inline bool MenuState(int item, platform::UINT flag) {
  using namespace platform;
  return (GetMenuState(GetMenu(roster::TheRoster().display), static_cast<UINT>(item), MF_BYCOMMAND) & flag) != 0;
}
inline bool Checked(int item) { return MenuState(item, platform::MF_CHECKED); }
inline bool Grey(int item) { return MenuState(item, platform::MF_GRAYED); }

inline void Notify(platform::HWND from, int id, platform::UINT code) {
  platform::NMHDR n{from, static_cast<uintptr_t>(id), code};
  platform::SendMessageA(roster::TheRoster().display, platform::WM_NOTIFY, static_cast<platform::WPARAM>(id),
                         reinterpret_cast<platform::LPARAM>(&n));
}

// The user's change to tab `tab`; the early check it arms is stopped.
inline void SwitchTab(int tab) {
  using namespace platform;
  roster::State& s = roster::TheRoster();
  Notify(s.tab, roster::id::kTab, TCN_SELCHANGING);
  SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  Notify(s.tab, roster::id::kTab, TCN_SELCHANGE);
  KillTimer(s.display, roster::kRefreshTimer);
}

// The stop flag set and the refresh threads waited for, served meanwhile.
inline void EndRefreshThreads() {
  roster::State& s = roster::TheRoster();
  s.stop.store(1);
  for (platform::HANDLE* thread : {&s.treeThread, &s.listThread}) {
    if (*thread == nullptr) continue;
    EXPECT_TRUE(roster::WaitServing(*thread, 60000));
    platform::CloseHandle(*thread);
    *thread = nullptr;
  }
}

}  // namespace rostertest
