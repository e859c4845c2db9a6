// prnroster's process: its state and the operations its files share.
//
// Threads: the main thread runs the tray window, the display window and
// the about box; beside it the slot-watching thread of COMtoLST (the
// requester link), at most one list refresh thread and the USB device tree's
// threads. The refresh lock (refreshOwner: 0 none, 1 list, 2 tree) keeps
// the refreshes apart; the refresh thread touches no window itself: it
// sends the display window private messages, handled on the main thread,
// which also removes rows (inside the answer that asks for it). The row
// table's lock covers the rows' order and count: the refresh thread holds
// it while it copies a row's request fields, the main thread while it
// adds, removes or frees rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/module.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "status/roster/decoder.h"
#include "status/roster/devinfo.h"
#include "status/shared/courierstatus.h"
#include "status/shared/link.h"

namespace roster {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

inline constexpr char kTrayClass[] = "Tolvar QZ Status Monitor US Class";
inline constexpr char kTrayTitle[] = "Tolvar QZ Printer Monitor US";
inline constexpr char kDisplayClass[] = "Status Monitor Display Class";
inline constexpr char kQuitRequestName[] = "QZINST_QUITREQUEST";
inline constexpr char kInkwatchFile[] = "INKWATCH.EXE";
inline constexpr char kStatcoreFile[] = "STATCORE.DLL";
inline constexpr char kHelpFile[] = "PRNROSTER.HLP";
inline constexpr char kRasterDriverFile[] = "Morwen.DRV";

// Window messages.
inline constexpr UINT kTrayNotify = platform::WM_USER + 1;
inline constexpr UINT kForwardRequest = platform::WM_USER + 33;
inline constexpr UINT kComSlotPending = platform::WM_USER + 41;
inline constexpr UINT kRefreshDone = platform::WM_USER + 101;
// Ours: the refresh thread's steps, handled on the main thread.
inline constexpr UINT kPassRowDone = platform::WM_USER + 300;  // wParam row
inline constexpr UINT kPassNoAnswer = platform::WM_USER + 301;
inline constexpr UINT kPassEnd = platform::WM_USER + 302;
inline constexpr UINT kPassTooLong = platform::WM_USER + 303;
// A tree thread's change of the node table or the tree view (wParam what,
// lParam its arguments), handled on the main thread.
inline constexpr UINT kTreeOp = platform::WM_USER + 310;

inline constexpr uint32_t kRefreshTimer = 10;
inline constexpr uint32_t kRefreshMs = 10000;
inline constexpr int kMaxRows = 50;
inline constexpr int kMaxNodes = 50;
inline constexpr int kAnswerTries = 150;
inline constexpr int kTrayIconId = 100;

// Resource ids.
namespace res {
inline constexpr int kCaption = 192;          // own and uiparts
inline constexpr int kPartsMissing = 1455;    // own
inline constexpr int kLargeTankName = 30025;  // own
inline constexpr int kProgramIcon = 1233;
inline constexpr int kTrayNormal = 1242, kTrayWarning = 1240, kTrayError = 1241;
inline constexpr int kMenuBar = 1302, kTrayMenu = 1309, kAboutDialog = 1036;
inline constexpr int kCheckMarked = 1258, kCheckClear = 1259;
inline constexpr int kFontFace = 185, kFontPoints = 186;
inline constexpr int kTabList = 1305, kTabTree = 1306;
inline constexpr int kInkwatchMissing = 1015, kStatcoreMissing = 1373;
inline constexpr int kTreeRoot = 1327, kNoPrinter = 1370;
inline constexpr int kFiller = qzstatus::rostertext::kFiller;  // the codes' texts are in their table
}  // namespace res

// Control and command ids.
namespace id {
inline constexpr int kList = 1307, kTree = 1308, kToolbar = 1451, kStatusBar = 1452, kTab = 1300;
inline constexpr int kAboutText = 187;
inline constexpr int kHelp = 1421, kAbout = 1422, kHide = 1423, kRefresh = 1424, kOpen = 1425;
inline constexpr int kGroup1 = 1428, kGroup2 = 1429, kGroup4 = 1430, kStatusBarItem = 1431;
inline constexpr int kViewLarge = 1432, kViewSmall = 1433, kViewList = 1434, kViewDetails = 1435;
inline constexpr int kStartup = 1436, kTrayShow = 1437, kTrayExit = 1438;
inline constexpr int kButtonOpen = 1441, kButtonLarge = 1444, kButtonSmall = 1445, kButtonList = 1446,
                     kButtonDetails = 1447, kButtonRefresh = 1448, kButtonHelp = 1449, kButtonAbout = 1450;
}  // namespace id

struct PrinterRecord {
  char driver[256];
  char printer[256];
  int32_t image;
  char server[256];
  int16_t remote;
  char port[256];
  char status[512];
  char cartridge[256];
  char ink[256];
  int32_t jobs;
  char other[256];
  InkName inks[kInkNames];
};

// A node of the USB device tree. Beside its label it keeps the driver,
// port and printer the label shows, which the status pass and the open
// command read (a label cannot be split back when a name holds " on ").
struct TreeNode {
  platform::HTREEITEM item = nullptr;  // the view's item, null when none
  int32_t parent = -1;                 // index of the parent node, -1 for the root
  int32_t image = 0;                   // 0, 2, 4 a printer's severity, 6 a device, 7 the root
  char label[256] = {0};
  uint16_t reserved = 0;
  std::string driver, port, printer;  // a printer's; printer empty when none is installed
  bool installed = false;
};

struct Row {
  DeviceInfo info;
  PrinterRecord record{};
};

// The window and column layout. columns: printer, a spare slot (always
// 0), port, status, cartridge, ink, job, other.
struct ListLayout {
  int32_t left = 0, top = 0, width = 640, height = 300;
  int32_t columns[8] = {120, 0, 75, 90, 90, 90, 50, 115};
};
inline constexpr int32_t kDefaultColumns[8] = {120, 0, 75, 90, 90, 90, 50, 115};

struct State {
  platform::HINSTANCE instance = nullptr;
  platform::HMODULE uiparts = nullptr;
  qzstatus::RequesterLink link{qzstatus::kRosterProfile};
  UINT quitMessage = 0;
  char largeTankName[65] = {0};
  // Version facts.
  bool startHidden = false;
  bool win95Early = false;
  bool win98 = true;
  int systemKind = 1;
  // Windows.
  HWND tray = nullptr, display = nullptr, tab = nullptr, list = nullptr, tree = nullptr;
  HWND toolbar = nullptr, statusBar = nullptr, about = nullptr;
  platform::HMENU trayMenu = nullptr;
  platform::HICON classIcon = nullptr;
  platform::HICON trayIcons[3] = {nullptr, nullptr, nullptr};  // normal, warning, error
  platform::HFONT tabFont = nullptr;
  platform::HIMAGELIST largeImages = nullptr, smallImages = nullptr;
  platform::HBITMAP checkMarked = nullptr, checkClear = nullptr;
  platform::HIMAGELIST treeImages = nullptr;
  platform::WNDPROC listProc = nullptr, tabProc = nullptr, treeProc = nullptr;
  // Rows.
  std::mutex rowLock;
  std::vector<std::unique_ptr<Row>> rows;
  std::atomic<int> refreshOwner{0};
  std::atomic<int> stop{0};
  platform::HANDLE listThread = nullptr;
  platform::HANDLE treeThread = nullptr;
  std::atomic<int> passRow{0};     // the row the list refresh asks about; moved down when an earlier row goes
  std::atomic<int> rowRemoved{0};  // the answer handler removed the row being refreshed
  std::atomic<int> otherRow{0};    // the answer belonged to another row
  int replyRow = 0;                // the row the pending answer is for
  int selectedRow = -1;            // remembered from the last mouse hit test
  int rememberedSelection = -1;    // the list item selected when leaving for the tree
  int printerCount = -1;
  // The tree's nodes (main thread only), the number the current walk
  // used, and the devices the last walk visited.
  std::vector<std::unique_ptr<TreeNode>> nodes;
  int nodesUsed = 0;
  std::atomic<int> visitedCount{0};
  // The window's state.
  int viewStyle = 1;  // 0 large icons, 1 details, 2 small icons, 3 list
  int groups = 7;
  bool statusBarShown = true;
  ListLayout layout;
};

// The process-wide state.
State& TheRoster();
void ResetState();

// Row `row` of the table, or null.
inline Row* RowAt(int row) {
  State& s = TheRoster();
  if (row < 0 || row >= static_cast<int>(s.rows.size())) return nullptr;
  return s.rows[static_cast<size_t>(row)].get();
}

// A record's text up to its NUL.
template <size_t N>
std::string_view Text(const char (&buffer)[N]) {
  return common::BufferText(buffer, N);
}

// ---- tray.cpp ----
int WinMain(platform::HINSTANCE instance, platform::HINSTANCE, char* commandLine, int);
void SetTrayState(int image);
void ShowDisplayWindow();
LRESULT RosterTrayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for a thread within `ms` of the platform clock, serving the
// messages sent to this thread's windows meanwhile; true when it ended.
bool WaitServing(platform::HANDLE thread, uint32_t ms);
void ShowGuardedStatcoreBox();

// ---- the display window (display.cpp; its parts beside it, displaywindow.h) ----
bool RegisterDisplayClass(platform::HINSTANCE instance);
HWND CreateDisplayWindow(platform::HINSTANCE instance);
LRESULT RosterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
std::string UiString(int id);
// The toolbar and the status bar (displaybar.cpp).
void MenuHelpText(int id);
void EnableOpen(bool enable);
// The tabs (displaytabs.cpp).
bool ListTabShown();
// The about box (displayabout.cpp). Its top-left corner, in screen
// coordinates: horizontally centred over the display window's client area,
// at two fifths of the free height, pushed inside the screen.
platform::POINT AboutBoxPlace(const platform::RECT& client, int boxWidth, int boxHeight, int screenWidth,
                              int screenHeight, int captionHeight);
LRESULT AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- layout.cpp ----
void LoadListLayout(ListLayout* layout);
void SaveListLayout(ListLayout* layout);
void TakeWindowRect(ListLayout* layout);
void TakeColumnWidths(ListLayout* layout);

// ---- listrows.cpp: the rows, their answers, the rebuild ----
void RebuildPrinterList();
int LoadDeviceInfo(bool checkOnly);
void CheckPrinterList();
void HandleCourierReply(const uint8_t* message, uint32_t length);
void OnComSlotPending(WPARAM row, LPARAM fromWait);
void OnPassMessage(UINT message, WPARAM wParam);
int WorstImage();
void FreeRows();

// ---- listrefresh.cpp: the list refresh pass ----
void StartListRefresh();
void OnRefreshDone(WPARAM which);
// The request a row's query carries; empty when the message would exceed
// the readers' 1024 bytes.
std::vector<uint8_t> RowQuery(const Row& row, std::vector<uint8_t>* block);
// The status query of a printer with this device information: its
// WatchRequest in *block and the whole record; empty when too long.
std::vector<uint8_t> StatusQuery(const DeviceInfo& info, std::string_view driver, std::string_view port,
                                 std::string_view printer, std::vector<uint8_t>* block);

// ---- listcontrol.cpp: the list view ----
HWND CreatePrinterList(HWND tab, platform::HINSTANCE instance, const ListLayout& layout);
void UpdateListRow(int row);
void FillListView();
std::string ReadListCell(int row, int column);
const PrinterRecord* GetSelectedPrinter();
// True when the list view has no selected item (or there is no list view).
bool NothingSelected();
// The list view loses its last item when it shows more items than `rows`
// (the rows left after one was removed); only on the list tab.
void DropSurplusListItem(int rows);
// Every item goes, on the list tab.
void ClearListItems();
LRESULT ListViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Tab key of the list or tree view: the view wants it (WM_GETDLGCODE),
// and a Tab gives the focus to the tab control (answer 2). False for any
// other message.
bool ViewTabKey(HWND view, UINT message, WPARAM wParam, LRESULT* answer);

// ---- treenodes.cpp: the USB device tree's node table ----
LRESULT OnTreeMessage(WPARAM code, LPARAM op);
void FreeNodes();
// "DRIVER on PORT (PRINTER , STATE)", cut to 255 characters.
std::string PrinterLabel(const std::string& driver, const std::string& port, const std::string& printer,
                         const std::string& state);

// ---- treerefresh.cpp: the tree's threads ----
void StartTreeRefresh();
void CheckDeviceTree();

// ---- treecontrol.cpp: the tree view ----
HWND CreateDeviceTree(HWND tab, platform::HINSTANCE instance);
void ReinsertTree();
int OpenTreeItem(HWND tree, bool open);
LRESULT TreeViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- launch.cpp ----
// The command line that starts inkwatch for the printer; empty when the
// port or driver is empty.
std::string StatusMonitorCommandLine(const PrinterRecord& printer);
void LaunchStatusMonitor(const PrinterRecord* printer);
int IsRasterDriverPrinter(const char* driver);

}  // namespace roster
