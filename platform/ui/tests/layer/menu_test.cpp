// Menus: built from the sample's template, their check and grey states,
// choosing items (no WM_COMMAND for a grey one), popups without a desktop.
#include "platform/ui/dc.h"
#include "platform/ui/tests/layer/helpers.h"

namespace {

using namespace platform;
using namespace uitest;

class Menus : public LayerTest {};

TEST_F(Menus, TemplateStatesAndChangesByCommandAndPosition) {
  HMENU bar = LoadMenuA(Sample(), 300);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  HMENU options = GetSubMenu(bar, 0);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(GetMenuItemCount(options), 4);
  EXPECT_EQ(GetMenuItemID(options, 1), 1212u);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));  // a popup
  // By command the search goes into popups.
  EXPECT_EQ(GetMenuState(bar, 1211, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(bar, 1213, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4u << 8)));
  EXPECT_EQ(GetMenuState(bar, 4242, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(CheckMenuItem(bar, 1211, MF_BYCOMMAND | MF_UNCHECKED), static_cast<uint32_t>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 1211, MF_BYCOMMAND | MF_CHECKED), static_cast<uint32_t>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 4242, MF_CHECKED), static_cast<uint32_t>(-1));
  EXPECT_EQ(EnableMenuItem(bar, 1213, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(options, 3, MF_BYPOSITION | MF_GRAYED), static_cast<int>(MF_ENABLED));
  // A printer popup inserted at position 1 of the bar, items appended.
  HMENU printers = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(printers, MF_STRING, 0x7000, "LPT1:"));
  ASSERT_TRUE(AppendMenuA(printers, MF_STRING, 0x7001, "LPT2:"));
  ASSERT_TRUE(InsertMenuA(bar, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(printers), "P&rinter"));
  EXPECT_EQ(GetSubMenu(bar, 1), printers);
  char text[16];
  EXPECT_EQ(GetMenuStringA(bar, 1, text, sizeof text, MF_BYPOSITION), 8);
  EXPECT_STREQ(text, "P&rinter");
  ASSERT_TRUE(DeleteMenu(bar, 0x7000, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(printers), 1);
  EXPECT_EQ(GetMenuItemID(printers, 0), 0x7001u);
  EXPECT_TRUE(DestroyMenu(bar));
  // Destroyed with the bar, popups included; the handles stay dead.
  EXPECT_EQ(GetMenuItemCount(printers), -1);
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(CreateMenu() == bar, false);
}

TEST_F(Menus, ChoosingSendsMenuSelectAndOnlyEnabledItemsCommand) {
  HWND w = Keep(MakeWindow("w", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200));
  HMENU bar = LoadMenuA(Sample(), 300);
  ASSERT_TRUE(SetMenu(w, bar));
  EXPECT_EQ(GetMenu(w), bar);
  Pump();
  Log().clear();
  ASSERT_TRUE(ui::testing::ChooseMenuCommand(w, 1211));
  Pump();
  // The popup by position (MF_POPUP | MF_HILITE), the item with its flags
  // (MF_CHECKED | MF_HILITE), the close, then the command.
  EXPECT_EQ(Log(), (std::vector<std::string>{"w menuselect:0/144", "w menuselect:1211/136", "w menuselect:0/65535",
                                             "w command:1211"}));
  Log().clear();
  EXPECT_FALSE(ui::testing::ChooseMenuCommand(w, 1213));  // grey
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w menuselect:0/144", "w menuselect:1213/129", "w menuselect:0/65535"}));
  Log().clear();
  EXPECT_FALSE(ui::testing::ChooseMenuCommand(w, 4242));
  EXPECT_TRUE(Log().empty());
  // The check-mark bitmaps and states are in the scene dump.
  HBITMAP off = ui::CreateBitmapFromSurface(ui::Surface(4, 4, 0), Sample(), 1259);
  HBITMAP on = ui::CreateBitmapFromSurface(ui::Surface(4, 4, 0), Sample(), 1258);
  ASSERT_TRUE(SetMenuItemBitmaps(bar, 1212, MF_BYCOMMAND, off, on));
  const std::string dump = ui::testing::SceneDump();
  EXPECT_NE(dump.find("item id=1211 text=\"&Printing\" checked=1 grey=0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("item id=1213 text=\"&Ink change\" checked=0 grey=1"), std::string::npos);
  EXPECT_NE(dump.find("item id=1212 text=\"Always on &top\" checked=0 grey=0 checkmarks=\"SAMPLE.EXE\":1259,"
                      "\"SAMPLE.EXE\":1258"),
            std::string::npos);
  DeleteObject(off);
  DeleteObject(on);
}

TEST_F(Menus, TrackPopupMenuTakesTheQueuedChoiceWithoutADesktop) {
  HWND w = Keep(MakeWindow("w", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
  Pump();
  HMENU tray = CreatePopupMenu();
  AppendMenuA(tray, MF_STRING, 1437, "&Show");
  AppendMenuA(tray, MF_STRING | MF_GRAYED, 1438, "E&xit");
  // Nothing queued: nothing chosen.
  EXPECT_EQ(TrackPopupMenu(tray, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, 10, 10, 0, w, nullptr), 0);
  ui::testing::QueuePopupChoice(1437);
  EXPECT_EQ(TrackPopupMenu(tray, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, 10, 10, 0, w, nullptr), 1);
  ui::testing::QueuePopupChoice(1437);
  EXPECT_EQ(TrackPopupMenu(tray, TPM_RETURNCMD, 10, 10, 0, w, nullptr), 1437);
  ui::testing::QueuePopupChoice(1438);
  EXPECT_EQ(TrackPopupMenu(tray, 0, 10, 10, 0, w, nullptr), 0);  // grey
  Log().clear();
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"w command:1437"}));  // the one without TPM_RETURNCMD
  DestroyMenu(tray);
}

}  // namespace
