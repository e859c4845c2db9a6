// Dialogs from the sample template (compiled by qzres): creation order,
// placement, the dialog manager's keys, and the sample's picture.
#include <cstdlib>

#include "platform/root.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/font.h"
#include "platform/ui/resource.h"
#include "platform/ui/tests/layer/helpers.h"

namespace {

using namespace platform;
using namespace uitest;

std::vector<std::string> g_dialog;

intptr_t SampleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_dialog.push_back("init children=" + std::to_string(GetDlgItem(hwnd, 107) != nullptr) +
                         " param=" + std::to_string(lParam));
      SetDlgItemTextA(hwnd, 105, "Ready");
      SetDlgItemTextA(hwnd, 106, "The status of the printer is shown here, with every word wrapped.");
      {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>("Status");
        SendDlgItemMessageA(hwnd, 107, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.pszText = const_cast<char*>("Details");
        SendDlgItemMessageA(hwnd, 107, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
      }
      return 1;
    case WM_COMMAND: g_dialog.push_back("command " + std::to_string(LOWORD(wParam))); return 1;
    default: return 0;
  }
}

class Dialogs : public LayerTest {
 protected:
  HWND Open() {
    g_dialog.clear();
    HWND d = CreateDialogParamA(Sample(), 100, nullptr, SampleProc, 42);
    if (d != nullptr) {
      Keep(d);
      ShowWindow(d, SW_SHOWNORMAL);
      Pump({d});
    }
    return d;
  }
  int FocusId() { return GetFocus() != nullptr ? GetDlgCtrlID(GetFocus()) : -1; }
  void Press(HWND d, const char* keys) {
    ASSERT_TRUE(ui::testing::Keys(keys)) << keys;
    Pump({d});
  }
  bool IsDefault(HWND d, int id) {
    return (GetWindowLongA(GetDlgItem(d, id), GWL_STYLE) & BS_TYPEMASK) == static_cast<int32_t>(BS_DEFPUSHBUTTON);
  }
};

TEST_F(Dialogs, TemplatePlacesTheClientAndCreatesControlsBeforeInit) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_dialog, (std::vector<std::string>{"init children=1 param=42"}));
  // No owner: x, y place the client area on the screen; cx, cy its size.
  POINT origin{0, 0};
  ClientToScreen(d, &origin);
  EXPECT_EQ(origin.x, 20);
  EXPECT_EQ(origin.y, 30);
  RECT c;
  GetClientRect(d, &c);
  EXPECT_EQ(c.right, 360);
  EXPECT_EQ(c.bottom, 250);
  RECT w;
  GetWindowRect(d, &w);
  EXPECT_EQ(w.left, 17);
  EXPECT_EQ(w.top, 30 - 19 - 19 - 3);  // frame, caption and the template's menu
  // The icon static took the icon's size; the focus went to the first tab
  // stop (WM_INITDIALOG answered TRUE).
  RECT icon;
  GetWindowRect(GetDlgItem(d, 0xFFFF), &icon);
  EXPECT_EQ(icon.right - icon.left, 32);
  EXPECT_EQ(FocusId(), 103);
  EXPECT_TRUE(IsDefault(d, IDOK));
  char text[16];
  EXPECT_EQ(GetDlgItemTextA(d, 105, text, sizeof text), 5u);
  EXPECT_STREQ(text, "Ready");
  EXPECT_NE(GetMenu(d), nullptr);
}

TEST_F(Dialogs, MalformedOrMissingTemplatesFailOnlyTheirDialog) {
  EXPECT_EQ(CreateDialogParamA(Sample(), 999, nullptr, SampleProc, 0), nullptr);
  const uint8_t broken[] = {0x00, 0x00, 0xC0, 0x80, 0, 0, 0, 0, 5, 0};  // five items promised, none there
  const ResourceEntry table[] = {{RT_DIALOG, 7, broken, sizeof broken}};
  HMODULE m = hooks::MakeTestModule("BROKEN.DLL", table, 1);
  EXPECT_EQ(CreateDialogParamA(m, 7, nullptr, SampleProc, 0), nullptr);
  const void* bytes = LockResource(LoadResource(m, FindResourceA(m, 7, RT_DIALOG)));
  EXPECT_EQ(CreateDialogIndirectParamA(m, bytes, nullptr, SampleProc, 0), nullptr);
  // An address that is no resource's is refused, not read.
  EXPECT_EQ(CreateDialogIndirectParamA(m, broken + 2, nullptr, SampleProc, 0), nullptr);
  // The good template through its address works.
  const void* sample = LockResource(LoadResource(Sample(), FindResourceA(Sample(), 100, RT_DIALOG)));
  HWND d = CreateDialogIndirectParamA(Sample(), sample, nullptr, SampleProc, 1);
  ASSERT_NE(d, nullptr);
  Keep(d);
}

TEST_F(Dialogs, TabAndShiftTabWalkTheTabStopsAndMoveTheDefaultButton) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  const int forward[] = {104, 105, 106, 107, IDOK, IDCANCEL, 103};
  for (int id : forward) {
    Press(d, "Tab");
    EXPECT_EQ(FocusId(), id);
    if (id == IDCANCEL) {
      EXPECT_TRUE(IsDefault(d, IDCANCEL));
      EXPECT_FALSE(IsDefault(d, IDOK));
    }
  }
  EXPECT_TRUE(IsDefault(d, IDOK));  // back on a check box: the default id's button
  EXPECT_FALSE(IsDefault(d, IDCANCEL));
  Press(d, "shift+Tab");
  EXPECT_EQ(FocusId(), IDCANCEL);
  Press(d, "shift+Tab");
  EXPECT_EQ(FocusId(), IDOK);
  EXPECT_TRUE(g_dialog.size() == 1);  // no command from moving
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST_F(Dialogs, EnterEscAndSpaceClickWhatTheyShould) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  g_dialog.clear();
  // On the auto check box: Space toggles and notifies, Enter is the default.
  Press(d, "space");
  EXPECT_EQ(IsDlgButtonChecked(d, 103), BST_CHECKED);
  Press(d, "Return");
  Press(d, "Escape");
  EXPECT_EQ(g_dialog, (std::vector<std::string>{"command 103", "command 1", "command 2"}));
  // On the plain check box Space notifies only; on Cancel Enter is Cancel.
  g_dialog.clear();
  Press(d, "Tab");
  Press(d, "space");
  EXPECT_EQ(IsDlgButtonChecked(d, 104), BST_UNCHECKED);
  ui::testing::Keys("Tab Tab Tab Tab Tab");
  Pump({d});
  EXPECT_EQ(FocusId(), IDCANCEL);
  Press(d, "Return");
  Press(d, "space");
  EXPECT_EQ(g_dialog, (std::vector<std::string>{"command 104", "command 2", "command 2"}));
  // A disabled default button takes no Enter.
  g_dialog.clear();
  EnableWindow(GetDlgItem(d, IDOK), false);
  Press(d, "shift+Tab");  // past the disabled OK
  EXPECT_EQ(FocusId(), 107);
  Press(d, "Return");
  EXPECT_TRUE(g_dialog.empty());
}

std::vector<std::string> g_edit;
WNDPROC g_editProc = nullptr;

LRESULT WantsTab(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return CallWindowProcA(g_editProc, hwnd, message, wParam, lParam) | DLGC_WANTTAB;
  if (message == WM_KEYDOWN && wParam == VK_TAB) g_edit.push_back("tab");
  return CallWindowProcA(g_editProc, hwnd, message, wParam, lParam);
}

TEST_F(Dialogs, AControlThatWantsTabKeepsTheFocus) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  HWND edit = GetDlgItem(d, 106);
  g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWL_WNDPROC, reinterpret_cast<intptr_t>(WantsTab)));
  SetFocus(edit);
  Press(d, "Tab");
  EXPECT_EQ(FocusId(), 106);
  EXPECT_EQ(g_edit, (std::vector<std::string>{"tab"}));
  // Shift+Tab is a Tab key too: the control keeps it as well.
  Press(d, "shift+Tab");
  EXPECT_EQ(FocusId(), 106);
  // Escape still goes to the dialog.
  g_dialog.clear();
  Press(d, "Escape");
  EXPECT_EQ(g_dialog, (std::vector<std::string>{"command 2"}));
}

TEST_F(Dialogs, ClicksByIdReachButtonsAndTheCloseBoxGivesCancel) {
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  g_dialog.clear();
  ASSERT_TRUE(ui::testing::ClickControl(d, 104));
  Pump({d});
  EXPECT_EQ(FocusId(), 104);
  ASSERT_TRUE(ui::testing::ClickControl(d, IDOK));
  Pump({d});
  EXPECT_FALSE(ui::testing::ClickControl(d, 4242));
  ui::testing::FrameCommand(d, SC_CLOSE);
  Pump({d});
  EXPECT_EQ(g_dialog, (std::vector<std::string>{"command 104", "command 1", "command 2"}));
}

// The sample with every control, as a picture for a person to look at. The
// file goes where QZ_UI_SAMPLE_PNG says (then drawn with the system font),
// else into the test's root. The probes hold for either font.
TEST_F(Dialogs, SampleDialogPicture) {
  const char* named = std::getenv("QZ_UI_SAMPLE_PNG");
  if (named != nullptr) hooks::UseFixedFont(false);
  HWND d = Open();
  ASSERT_NE(d, nullptr);
  CheckDlgButton(d, 103, BST_CHECKED);
  SetFocus(GetDlgItem(d, 104));
  Pump({d});
  const std::string path = named != nullptr ? named : RootDirectory() + "/sample.png";
  std::string error;
  ASSERT_TRUE(ui::testing::WriteWindowPng(d, path, &error)) << error;
  Picture p;
  ASSERT_TRUE(ReadPng(path, &p));
  EXPECT_EQ(p.width, 366);
  EXPECT_EQ(p.height, 294);
  // The black frame static at (10, 218) of the client, which starts at
  // (3, 41) of the picture.
  EXPECT_EQ(p.at(3 + 10, 41 + 218), 0u);
  EXPECT_EQ(p.at(3 + 33, 41 + 241), 0u);
  EXPECT_EQ(p.at(3 + 20, 41 + 230), 0xC0C0C0u);
  hooks::UseFixedFont(true);
}

}  // namespace
