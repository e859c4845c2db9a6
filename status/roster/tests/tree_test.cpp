// The USB device tree in-process: the display window of this process with
// its tree threads, the device nodes of a kernel host (qzkernel driven by
// qzroot, printers plugged from the shipped profiles and bound to usbbidi
// as the installer binds them), a fake portcourier answering the tree's
// queries from a file (tests/rosterfake.cpp), and a stand-in statcore
// whose device table the test writes (tests/stubstatcore.cpp). REGEDIT4
// fixtures stand in for the kernel host only where the bus cannot give
// the case. Strings come from uiparts' ids variant ("S" and the id).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/resourceset.h"
#include "platform/sync.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/font.h"
#include "platform/ui/icon.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "platform/ui/trayicon.h"
#include "status/roster/devnodes.h"
#include "status/roster/prnroster.h"
#include "status/roster/tests/displayhelpers.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/window/tests/statusroot.h"
#include "testsupport/process.h"

QZ_DECLARE_RESOURCE_SET(prnroster)

namespace {

using namespace platform;
using roster::TheRoster;
using statustest::CountContaining;
using statustest::Lines;

// The raster driver's two models of these tests, and the printer "Tank"
// installed for the first on USBPRN01.
constexpr char kDrivers[] =
    "REGEDIT4\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KV7]\n\"Driver\"=\"Morwen.DRV\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers\\Tolvar "
    "KB1]\n\"Driver\"=\"Morwen.DRV\"\n\n";
constexpr char kTankPrinter[] =
    "REGEDIT4\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Other]\n\"Name\"=\"Other\"\n"
    "\"Port\"=\"USBPRN01\"\n\"Printer Driver\"=\"Tolvar KB1\"\n\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Tank]\n\"Name\"=\"Tank\"\n"
    "\"Port\"=\"USBPRN01\"\n\"Printer Driver\"=\"Tolvar KV7\"\n\n";
// statcore's table: KV7 may be watched on USB (bit 19), KB1 not.
constexpr char kModels[] = "KV7 00880080 Tolvar KV7\nKB1 00100004 Tolvar KB1\n";
constexpr char kKv7Id[] = "MFG:Tolvar;CMD:QZRaster3,BSCC;MDL:KV7;CLS:PRINTER;DES:Tolvar KV7;";

std::string Qzroot(const std::string& args) {
  return testsupport::CommandOutput(std::string(QZ_QZROOT_PATH) + " " + args + " 2>&1");
}

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QZ_UI", "none", 1);
    hooks::UseFixedFont(true);
    root_.LinkBuild();
    root_.Install("UIPARTS.DLL", QZ_UIPARTS_IDS_PATH);
    root_.Install("PORTCOURIER.EXE", QZ_FAKE_PATH);
    root_.Install("INKWATCH.EXE", QZ_FAKE_PATH);
    root_.Install("STATCORE.DLL", QZ_STUB_STATCORE_PATH);
    Env("FAKE_LOG", root_.File("fake.log"));
    Env("FAKE_ANSWERS", root_.File("answers.txt"));
    Env("STUB_DEVICEINFO", root_.File("models.txt"));
    Env("STUB_LOG", root_.File("statcore.log"));
    Write("boxes.txt", "");
    Env("QZ_MSGBOX_SCRIPT", root_.File("boxes.txt"));
    Write("models.txt", kModels);
    Answers("");
    root_.Import(kDrivers);
    roster::ResetState();
    auto& s = TheRoster();
    s.instance = hooks::MakeTestModule("PRNROSTER.EXE", qzdata::prnroster_table, qzdata::prnroster_count);
    s.uiparts = LoadLibraryA("UIPARTS.DLL");
    ASSERT_NE(s.uiparts, nullptr);
    s.link.resources = s.uiparts;
    s.win98 = true;
    ASSERT_TRUE(roster::RegisterDisplayClass(s.instance));
    ASSERT_NE(roster::CreateDisplayWindow(s.instance), nullptr);
    KillTimer(s.display, roster::kRefreshTimer);
    // The tray: its window and icon, so that the tree's worst state shows.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "RosterTreeTestTray";
    RegisterClassA(&wc);
    s.tray = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    s.trayIcons[0] = LoadIconA(s.instance, roster::res::kTrayNormal);
    s.trayIcons[1] = LoadIconA(s.instance, roster::res::kTrayWarning);
    s.trayIcons[2] = LoadIconA(s.instance, roster::res::kTrayError);
    NOTIFYICONDATAA n{};
    n.cbSize = sizeof n;
    n.hWnd = s.tray;
    n.uID = roster::kTrayIconId;
    n.uFlags = NIF_ICON;
    n.hIcon = s.trayIcons[0];
    Shell_NotifyIconA(NIM_ADD, &n);
    // portcourier, answering from answers.txt.
    ASSERT_EQ(qzstatus::OpenComSlot(&s.link), 1);
    root_.Start("PORTCOURIER.EXE", " LST;");
    ASSERT_EQ(qzstatus::WaitCourierReady(&s.link), 1);
  }
  void TearDown() override {
    auto& s = TheRoster();
    rostertest::EndRefreshThreads();
    qzstatus::SendRosterCommand(&s.link, qzstatus::roster::kDown, nullptr, nullptr, {});
    if (kernel_) Qzroot("kernel stop");
    NOTIFYICONDATAA n{};
    n.cbSize = sizeof n;
    n.hWnd = s.tray;
    n.uID = roster::kTrayIconId;
    Shell_NotifyIconA(NIM_DELETE, &n);
    DestroyWindow(s.tray);
    UnregisterClassA("RosterTreeTestTray", nullptr);
    if (s.display != nullptr) DestroyWindow(s.display);
    for (HICON& icon : s.trayIcons) {
      if (icon != nullptr) DestroyIcon(icon);
      icon = nullptr;
    }
    roster::FreeRows();
    roster::FreeNodes();
    CloseHandle(s.link.reply.slot);
    UnregisterClassA(roster::kDisplayClass, s.instance);
    if (s.uiparts != nullptr) FreeLibrary(s.uiparts);
    roster::ResetState();
    for (const char* name : {"FAKE_LOG", "FAKE_ANSWERS", "STUB_DEVICEINFO", "STUB_LOG", "QZ_MSGBOX_SCRIPT", "QZ_UI"}) {
      unsetenv(name);
    }
  }

  static void Env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_.File(name), std::ios::binary | std::ios::trunc) << text;
  }
  void Answers(const std::string& lines) { Write("answers.txt", lines); }

  void KernelStart() {
    const std::string out = Qzroot("kernel start");
    ASSERT_NE(out.find("kernel started"), std::string::npos) << out;
    kernel_ = true;
  }
  // Our printer's driver node and its device instance at `busPath` bound to
  // it, by the installer (`qzinstall device`): usbbidi gives the port USBPRN
  // and two digits at the printer's arrival.
  void Bind(const std::string& busPath) {
    char vid[8];
    std::snprintf(vid, sizeof vid, "%04x", QZ_USB_VENDOR_ID);
    const std::string out = testsupport::CommandOutput(std::string(QZ_QZINSTALL_PATH) + " device --vid " + vid +
                                                       " --pid 0001 --bus-path " + busPath + " 2>&1");
    ASSERT_NE(out.find("bound to"), std::string::npos) << out;
  }
  // The kernel host with our printer plugged into root port 1, bound to
  // driver node 0000 (USBPRN01), and `answers` for portcourier.
  void OnePrinter(const std::string& answers) {
    Answers(answers);
    KernelStart();
    Bind("1-1");
    Plug("kv7-ready", "1-1");
    WaitFriendlyName("0000");
    WaitUsbCount(2);
  }
  void Plug(const std::string& profile, const std::string& path = "") {
    const std::string out = Qzroot("usb plug " + profile + (path.empty() ? "" : " --bus-path " + path));
    ASSERT_NE(out.find("plugged"), std::string::npos) << out;
  }
  // Waits until the mirror holds `count` USB nodes (a plug's device nodes
  // come with its arrival).
  static void WaitUsbCount(int count) {
    const uint32_t start = GetTickCount();
    while (roster::CountUsbDevices() != count && GetTickCount() - start < 60000) Sleep(20);
    ASSERT_EQ(roster::CountUsbDevices(), count);
  }
  // Waits until the port of a bound printer is assigned.
  static void WaitFriendlyName(const std::string& node) {
    const std::string path = "System\\CurrentControlSet\\Services\\Class\\USB\\" + node;
    const uint32_t start = GetTickCount();
    for (;;) {
      HKEY key = nullptr;
      bool has = false;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == 0) {
        has = RegQueryValueExA(key, "FriendlyName", nullptr, nullptr, nullptr, nullptr) == 0;
        RegCloseKey(key);
      }
      if (has) return;
      ASSERT_LT(GetTickCount() - start, 60000u) << "no port for " << node;
      Sleep(20);
    }
  }

  static void SwitchTab(int tab) { rostertest::SwitchTab(tab); }
  // Serves the window thread until no tree thread runs (bounded).
  static void WaitTree() {
    const uint32_t start = GetTickCount();
    while (TheRoster().treeThread != nullptr && GetTickCount() - start < 120000) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(10);
    }
    ASSERT_EQ(TheRoster().treeThread, nullptr);
    KillTimer(TheRoster().display, roster::kRefreshTimer);
  }
  // The tree tab shown, its first walk done.
  static void ShowTree() {
    SwitchTab(1);
    WaitTree();
  }
  // The view, one "depth image label" line per item in pre-order.
  static std::vector<std::string> Items() {
    std::vector<std::string> out;
    HWND tree = TheRoster().tree;
    std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
      for (; item != nullptr; item = Next(item, TVGN_NEXT)) {
        char text[300] = {0};
        TVITEMA it{};
        it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE;
        it.hItem = item;
        it.pszText = text;
        it.cchTextMax = sizeof text;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
        out.push_back(std::to_string(depth) + " " + std::to_string(it.iImage) + " " + text);
        walk(Next(item, TVGN_CHILD), depth + 1);
      }
    };
    if (tree != nullptr) walk(Next(nullptr, TVGN_ROOT), 0);
    return out;
  }
  static HTREEITEM Next(HTREEITEM item, WPARAM how) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(TheRoster().tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  }
  // The item whose text begins with `text`.
  static HTREEITEM Find(const std::string& text) {
    for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item != nullptr; item = Next(item, TVGN_NEXTVISIBLE)) {
      char buffer[300] = {0};
      TVITEMA it{};
      it.mask = TVIF_HANDLE | TVIF_TEXT;
      it.hItem = item;
      it.pszText = buffer;
      it.cchTextMax = sizeof buffer;
      SendMessageA(TheRoster().tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
      if (std::string(buffer).rfind(text, 0) == 0) return item;
    }
    return nullptr;
  }
  static bool Grey(int item) { return rostertest::Grey(item); }
  // The queries the fake received: "CODE PORT DRIVER", with block 3 in
  // *blocks when given.
  std::vector<std::string> Queries(std::vector<std::vector<uint8_t>>* blocks = nullptr) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(root_.File("fake.log"))) {
      if (l.rfind("LSTtoCOM ", 0) != 0) continue;
      const std::string hex = l.substr(9, l.find(" @") - 9);
      std::vector<uint8_t> bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      auto m = qzstatus::ParseSlotMessage(common::Bytes(bytes.data(), bytes.size()));
      if (!m || (m->code != qzstatus::roster::kQueryStatus && m->code != qzstatus::roster::kQueryDeviceId)) continue;
      out.push_back(std::to_string(m->code) + " " + std::string(m->port) + " " + std::string(m->driver));
      if (blocks != nullptr) blocks->emplace_back(m->block.begin(), m->block.end());
    }
    return out;
  }
  std::string TrayLine() {
    std::istringstream in(platform::ui::testing::SceneDump());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("tray ", 0) == 0) return line;
    }
    return "";
  }
  static std::string Icon(int id) { return "\"PRNROSTER.EXE\":" + std::to_string(id); }

  statustest::StatusRoot root_{"roster-tree"};
  bool kernel_ = false;
};

// No kernel host: the mirror is empty, the tree its root alone.
TEST_F(Tree, NoKernelHostShowsTheRootAlone) {
  ShowTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327"}));
  EXPECT_EQ(TheRoster().visitedCount.load(), 0);
  EXPECT_EQ(TheRoster().nodes.size(), 1u);
}

// A running kernel host with nothing plugged has no USB device node: the
// root alone, a visited count of 0; the check finds the count unchanged
// and starts the status pass, which has nothing to ask.
TEST_F(Tree, NoUsbDeviceGivesTheRootAndAStatusPassWithNothingToAsk) {
  KernelStart();
  ShowTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327"}));
  EXPECT_EQ(TheRoster().visitedCount.load(), 0);
  roster::CheckDeviceTree();
  ASSERT_NE(TheRoster().treeThread, nullptr);  // the status pass
  WaitTree();
  EXPECT_TRUE(Queries().empty());
  EXPECT_EQ(Items().size(), 1u);
}

// A known printer bound to usbbidi: under its root hub, labelled with its
// driver, port, installed printer and state; a warning (265) gives image
// 2 and the tray's warning icon. The enumerator's LPTENUM child is not
// shown. Its request names the installed printer; another driver's
// printer on the same port is not taken.
TEST_F(Tree, KnownPrinterUnderItsRootHub) {
  root_.Import(kTankPrinter);
  OnePrinter(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 265\n");
  ShowTree();
  EXPECT_EQ(Items(),
            (std::vector<std::string>{"0 7 S1327", "1 6 USB Root Hub", "2 2 Tolvar KV7 on USBPRN01 (Tank , S1411)"}));
  EXPECT_EQ(TheRoster().visitedCount.load(), 2);
  std::vector<std::vector<uint8_t>> blocks;
  EXPECT_EQ(Queries(&blocks), (std::vector<std::string>{"260 USBPRN01 ", "258 USBPRN01 Tolvar KV7"}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].empty());
  // 22 + "Tank" 4 + 1 + "KV7" 3 + 1 + "ST" 2 + 1 = 34 bytes; size field 25 + 4 + 3 + 2 = 34.
  const std::vector<uint8_t> request = {34, 0, 0, 0, 0xD0, 0x07, 0,   0,   0x80, 0x00, 0x88, 0x00, 1,   0, 0,   0,   4,
                                        0,  3, 0, 2, 0,    'T',  'a', 'n', 'k',  0,    'K',  'V',  '7', 0, 'S', 'T', 0};
  EXPECT_EQ(blocks[1], request);
  EXPECT_NE(TrayLine().find("icon=" + Icon(roster::res::kTrayWarning)), std::string::npos) << TrayLine();
  // The selection: the printer enables Open, the root does not.
  SendMessageA(TheRoster().tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find("Tolvar KV7")));
  EXPECT_FALSE(Grey(roster::id::kOpen));
  EXPECT_NE(SendMessageA(TheRoster().toolbar, TB_ISBUTTONENABLED, roster::id::kButtonOpen, 0), 0);
  SendMessageA(TheRoster().tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find("S1327")));
  EXPECT_TRUE(Grey(roster::id::kOpen));
  EXPECT_EQ(SendMessageA(TheRoster().toolbar, TB_ISBUTTONENABLED, roster::id::kButtonOpen, 0), 0);
}

// Enter and a double click on the installed printer start inkwatch for it;
// a double click on a device node or the root does nothing.
TEST_F(Tree, EnterAndDoubleClickOpenTheStatusWindow) {
  root_.Import(kTankPrinter);
  OnePrinter(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 260\n");
  ShowTree();
  ASSERT_EQ(Items().back(), "2 0 Tolvar KV7 on USBPRN01 (Tank , )");  // 260: normal, no state text
  auto doubleClick = [](HTREEITEM item) {
    RECT r{};
    std::memcpy(&r, &item, sizeof item);
    ASSERT_NE(SendMessageA(TheRoster().tree, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)), 0);
    SendMessageA(TheRoster().tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    SendMessageA(TheRoster().tree, WM_LBUTTONDBLCLK, 0, MAKELPARAM(r.left + 2, (r.top + r.bottom) / 2));
  };
  doubleClick(Find("S1327"));
  doubleClick(Find("USB Root Hub"));
  SendMessageA(TheRoster().tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find("Tolvar KV7")));
  SendMessageA(TheRoster().tree, WM_KEYDOWN, VK_RETURN, 0);
  doubleClick(Find("Tolvar KV7"));
  // Two launches: Enter and the double click on the printer.
  const uint32_t start = GetTickCount();
  std::vector<std::string> lines = Lines(root_.File("fake.log"));
  while (CountContaining(lines, "start INKWATCH.EXE") < 2 && GetTickCount() - start < 60000) {
    Sleep(20);
    lines = Lines(root_.File("fake.log"));
  }
  EXPECT_EQ(CountContaining(lines, "start INKWATCH.EXE"), 2u);
  EXPECT_EQ(CountContaining(lines, "USBPRN01;Tolvar KV7;Tank;"), 2u);
}

// Without an installed printer: string 1370 in the label, no Open, no
// launch, and a request with an empty printer name.
TEST_F(Tree, PrinterWithoutAnInstalledPrinter) {
  OnePrinter(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 259\n");
  ShowTree();
  EXPECT_EQ(Items().back(), "2 4 Tolvar KV7 on USBPRN01 (S1370 , S1411)");
  std::vector<std::vector<uint8_t>> blocks;
  ASSERT_EQ(Queries(&blocks).size(), 2u);
  // 22 + 1 + "KV7" 3 + 1 + "ST" 2 + 1 = 30 bytes; size field 25 + 0 + 3 + 2 = 30.
  const std::vector<uint8_t> request = {30, 0, 0, 0, 0xD0, 0x07, 0, 0, 0x80, 0x00, 0x88, 0x00, 1,   0,   0,
                                        0,  0, 0, 3, 0,    2,    0, 0, 'K',  'V',  '7',  0,    'S', 'T', 0};
  EXPECT_EQ(blocks[1], request);
  SendMessageA(TheRoster().tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Find("Tolvar KV7")));
  EXPECT_TRUE(Grey(roster::id::kOpen));
  EXPECT_EQ(roster::OpenTreeItem(TheRoster().tree, false), 0);
  EXPECT_NE(TrayLine().find("icon=" + Icon(roster::res::kTrayError)), std::string::npos) << TrayLine();
}

// Behind a hub: the hub's node between the root hub and the printer; an
// other-vendor device without a driver node is a plain node; a model
// statcore does not allow on USB stays a plain node.
TEST_F(Tree, HubsOtherVendorsAndModelsNotOnUsb) {
  Answers(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 265\nUSBPRN02 id MDL:KB1;\n");
  KernelStart();
  Bind("1-3.2");
  Plug("kv7-ready", "1-3.2");
  WaitFriendlyName("0000");
  Plug("other-vendor", "1-1");
  WaitUsbCount(4);
  ShowTree();
  EXPECT_EQ(Items(),
            (std::vector<std::string>{"0 7 S1327", "1 6 USB Root Hub", "2 6 USB Hub",
                                      "3 2 Tolvar KV7 on USBPRN01 (S1370 , S1411)", "2 6 USB Printing Support"}));
  EXPECT_EQ(TheRoster().visitedCount.load(), 4);
}

// A model whose flags have bit 21: its USB device's node becomes the
// printer, with no child. Unplugged, the next check rebuilds and frees the
// surplus nodes.
TEST_F(Tree, BitTwentyOneRelabelsTheParentAndUnplugRebuilds) {
  Write("models.txt", "KV7 00280000 Tolvar KV7\n");
  OnePrinter(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 265\n");
  ShowTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327", "1 2 Tolvar KV7 on USBPRN01 (S1370 , S1411)"}));
  EXPECT_EQ(TheRoster().nodes.size(), 2u);
  EXPECT_EQ(TheRoster().visitedCount.load(), 2);
  // Unplugged: one USB node left; the check rebuilds.
  Qzroot("usb unplug 1-1");
  WaitUsbCount(1);
  roster::CheckDeviceTree();
  WaitTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327", "1 6 USB Root Hub"}));
  EXPECT_EQ(TheRoster().nodes.size(), 2u);
  EXPECT_EQ(TheRoster().visitedCount.load(), 1);
}

// A late answer of another query (for "LPT9:") arriving during the tree's
// device-ID query is dropped, and the wait takes the printer's own.
TEST_F(Tree, ALateAnswerForAnotherPortIsDropped) {
  OnePrinter(std::string("USBPRN01 pid ") + kKv7Id + "\nUSBPRN01 p265\n");
  ShowTree();
  EXPECT_EQ(Items().back(), "2 2 Tolvar KV7 on USBPRN01 (S1370 , S1411)");
}

// The status pass asks each printer node again by the fields it keeps and
// relabels it; switching tabs during a walk and during a status pass
// leaves the table and the view consistent.
TEST_F(Tree, TabSwitchesDuringAWalkAndAStatusPass) {
  root_.Import(kTankPrinter);
  Answers(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 265\nUSBPRN02 id " + kKv7Id + "\nUSBPRN02 259\n");
  KernelStart();
  Bind("1-1");
  Bind("1-2");
  Plug("kv7-ready", "1-1");
  WaitFriendlyName("0000");
  Plug("kv7-ready", "1-2");
  WaitFriendlyName("0001");
  WaitUsbCount(3);
  auto switchWhileRunning = [&]() {
    for (int i = 0; i < 40 && TheRoster().treeThread != nullptr; ++i) {
      SwitchTab(i % 2 == 0 ? 0 : 1);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(15);
    }
  };
  SwitchTab(1);
  switchWhileRunning();
  if (roster::ListTabShown()) SwitchTab(1);
  WaitTree();
  const std::vector<std::string> walked = {"0 7 S1327", "1 6 USB Root Hub", "2 2 Tolvar KV7 on USBPRN01 (Tank , S1411)",
                                           "2 4 Tolvar KV7 on USBPRN02 (S1370 , S1411)"};
  EXPECT_EQ(Items(), walked);
  EXPECT_EQ(TheRoster().nodes.size(), 4u);
  // The status pass, with new answers.
  Answers(std::string("USBPRN01 id ") + kKv7Id + "\nUSBPRN01 260\nUSBPRN02 id " + kKv7Id + "\nUSBPRN02 265\n");
  roster::CheckDeviceTree();
  ASSERT_NE(TheRoster().treeThread, nullptr);
  switchWhileRunning();
  if (roster::ListTabShown()) SwitchTab(1);
  WaitTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327", "1 6 USB Root Hub", "2 0 Tolvar KV7 on USBPRN01 (Tank , )",
                                               "2 2 Tolvar KV7 on USBPRN02 (S1370 , S1411)"}));
  // The status pass asked by driver name.
  EXPECT_NE(CountContaining(Lines(root_.File("statcore.log")), "65536 Tolvar KV7"), 0u);
}

// ---- what the bus cannot give: REGEDIT4 fixtures, no kernel host ----

std::string MirrorNode(const std::string& name, const std::string& hardwareKey, const std::string& parent) {
  std::string escaped;
  for (char c : hardwareKey) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "[HKEY_DYN_DATA\\Config Manager\\Enum\\" + name + "]\n\"HardWareKey\"=\"" + escaped +
         "\"\n\"Parent\"=dword:" + parent + "\n\n";
}

// A hardware key whose Enum key is missing (a node with an empty text), a
// driver node without "FriendlyName" (a node with the description), a
// "Parent" that names no node (not reached), and more than 50 devices
// (the walk adds no further node, but counts them).
TEST_F(Tree, FixtureCases) {
  std::string text =
      "REGEDIT4\n\n" + MirrorNode("00000002", "USB\\ROOT_HUB\\1", "00000001") +
      MirrorNode("00000003", "USB\\VID_1A2B&PID_0009\\1&1USB&ROOT_HUB", "00000002") +
      MirrorNode("00000004", "USB\\VID_1A2B&PID_0008\\1&2USB&ROOT_HUB", "00000002") +
      MirrorNode("00000005", "USB\\VID_1A2B&PID_0007\\1&3USB&ROOT_HUB", "000000ff") +
      "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_1A2B&PID_0008\\1&2USB&ROOT_HUB]\n\"DeviceDesc\"=\"No port\"\n"
      "\"Driver\"=\"USB\\\\0005\"\n\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\USB\\0005]\n\"Device\"=\"USBPRN\"\n\n";
  root_.Import(text);
  ShowTree();
  EXPECT_EQ(Items(), (std::vector<std::string>{"0 7 S1327", "1 6 ", "2 6 ", "2 6 No port"}));
  EXPECT_EQ(roster::CountUsbDevices(), 4);
  EXPECT_EQ(TheRoster().visitedCount.load(), 3);
  EXPECT_TRUE(Queries().empty());
  // 51 more devices under the root hub: 50 nodes in all.
  text = "REGEDIT4\n\n";
  for (int i = 0; i < 51; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", 0x100 + i);
    text += MirrorNode(name, "USB\\VID_1A2B&PID_0100\\" + std::to_string(i), "00000002");
  }
  root_.Import(text);
  roster::CheckDeviceTree();  // another count: a rebuild
  WaitTree();
  EXPECT_EQ(TheRoster().nodes.size(), 50u);
  EXPECT_EQ(Items().size(), 50u);
  EXPECT_EQ(TheRoster().visitedCount.load(), 3 + 51);
}

}  // namespace
