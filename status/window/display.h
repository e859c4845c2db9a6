// The status window's display: the frame (tab control, pages, gauge, the
// cancel-printing dialog), the status and detail pages, the menus and
// placement, and the records statcore reports for a port.
//   tabframe.cpp  the frame: tab control, pages, gauge, cancel dialog
//   pages.cpp     port selection, the refreshes, the setters, the pages
//   menus.cpp     check marks, ink items, the printer menu, placement, about
//   records.cpp   status and detail records, cartridge kinds, the ink mask
//   portlist.cpp  closing all ports, a printer's rename, the job cancel
//   statuswnd.cpp the status window's procedure
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/font.h"
#include "platform/windowcore.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

// Control ids of the pages.
namespace ctl {
inline constexpr int kPrinterLine = 1178;
inline constexpr int kStatusLine = 1179;
inline constexpr int kPrinterPicture = 1180;
inline constexpr int kStatusMessage = 1181;
inline constexpr int kDetailLine = 1182;
inline constexpr int kPercent = 1183;
inline constexpr int kGaugeFrame = 1184;
inline constexpr int kCount = 1185;
inline constexpr int kCartridgeText0 = 1187;      // layout kinds 1, 3, 4
inline constexpr int kCartridgeText0Pair = 1188;  // kinds 0, 2
inline constexpr int kCartridgePicture0Pair = 1189;
inline constexpr int kCartridgeText1 = 1191;
inline constexpr int kCartridgePicture1 = 1192;
inline constexpr int kCartridgePicture0 = 1195;
inline constexpr int kDetailPicture = 1196;
inline constexpr int kDetailMessage = 1197;
inline constexpr int kCancelButton = 1199;
inline constexpr int kPrevious = 1200;
inline constexpr int kNext = 1201;
inline constexpr int kInkFrame = 1128;
inline constexpr int kInkNote = 1209;
inline constexpr int kJobControls[] = {1169, 1170, 1171, 1172, 1179};
inline constexpr int kAboutText = 187;
}  // namespace ctl

// Menu items.
namespace menu {
inline constexpr unsigned kPrinting = 1211;
inline constexpr unsigned kAlwaysTop = 1212;
inline constexpr unsigned kInkChange = 1213;
inline constexpr unsigned kPhotoInk = 1214;
inline constexpr unsigned kHelp = 1215;
inline constexpr unsigned kAbout = 1216;
inline constexpr unsigned kStartUp = 1217;
inline constexpr unsigned kPrinterBase = 0x7000;
inline constexpr unsigned kPrinterMask = 0xFFF0;
}  // namespace menu

// uiparts ids of the display.
namespace parts {
inline constexpr uint16_t kPrinterMenuTitle = 1011;
inline constexpr uint16_t kTab0 = 1012;
inline constexpr uint16_t kTab1 = 1013;
inline constexpr uint16_t kTab2 = 1017;
inline constexpr uint16_t kTabFace = 185;
inline constexpr uint16_t kTabPoints = 186;
inline constexpr uint16_t kCancelDialog = 1037;
inline constexpr uint16_t kAboutDialog = 1303;
inline constexpr uint16_t kAboutOs[3] = {8370, 8371, 8372};
}  // namespace parts

// Own icons by icon selector.
inline constexpr uint16_t kIconOk = 1059;       // 4004
inline constexpr uint16_t kIconWarning = 1060;  // 4005
inline constexpr uint16_t kIconError = 1057;    // 4006

// The frame of the status window (one per process).
struct StatusFrame {
  platform::HWND tab = nullptr;
  platform::HFONT font = nullptr;
  platform::WNDPROC previousTabProc = nullptr;
  int originX = 0, originY = 0;
  std::array<std::array<const void*, 3>, 5> templates{};
  platform::HWND gauge = nullptr;
  int tankLayout = 0;
  int reflow = 0;
  std::string printerLine;
  std::string windowTitle;
  int menuNumber = 0;  // the printer menu's running number
  platform::HMENU printerMenu = nullptr;
};
StatusFrame& Frame();
void ResetFrame();

// Words of a 52-byte record (word 1 at offset 0).
int32_t RecordWord(const std::array<uint8_t, qzstatus::kStatusRecordSize>& record, int word);

// ---- frame (tabframe.cpp) ----
platform::HWND CreateTabControl();
int32_t FontUnit(int32_t n);
void DrawFrameSeparator();
void UpdateInkTab(const char* model);
int IsInkTabModel(const char* model);
void CreatePageDialog();
void FitWindowToPage(platform::HWND page);
void CreateGauge(platform::HWND page);
platform::LRESULT GaugeWndProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
intptr_t CancelPrintDlgProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
void CloseStatusWindow();
int SelectedTab();
// The port's printer's "Attributes" under the spooler's printer keys (0
// when missing).
uint32_t PrinterAttributes(const char* printer);
// The cancel confirmed: by the printer's direct-printing bit, the notice
// first and a 2 s wait before the cancel, or the cancel first.
void ConfirmCancel(const char* port, const char* printer);

// ---- pages (pages.cpp) ----
// Subclassing of page controls: the new procedure, the control's previous
// one for the messages it passes on.
void SubclassControl(platform::HWND page, int id, platform::WNDPROC procedure);
platform::WNDPROC PreviousOf(platform::HWND control);
// The focus to the remembered control, or to the tab control.
void FocusRemembered();
// What the read-only controls do with focus, right button and cursor
// messages; false for any other message.
bool ReadOnlyMessage(platform::UINT message, platform::LRESULT* result);
void ResetProgress();
void SetPercent(int32_t percent);
void SetCount(int32_t count);
void SetPrinterLine(const char* text);
void SetStatusLine(const char* text);
void SetDetailLine(const char* text);
void ShowGauge(int32_t flag);
void SetCountDisabled(int32_t flag);
void SetCancelState(int32_t state);
void SetCartridgeText(int slot, int32_t kind);
uint16_t CartridgeTextId(int32_t kind);
void SelectMonitoredPort(const char* port);
void RefreshStatusWindow();
void RefreshStatusText();
void UpdateWindowIcon();
void ReflowMessageBox(platform::HWND box);
// The status message of record A's string for the status code (formats of
// codes 24, 201, 60 and 94).
std::string StatusMessageText(const std::string& format, int32_t code, int32_t errorCode, const char* inkNames);
// The detail text of entry i (code 61 and 301 formats).
std::string DetailMessageText(const std::string& format, int index, int32_t code, const char* inkNames,
                              const char* rememberedDriver);
// Where ReflowMessageBox breaks a text wrapped into the lines starting at
// `starts`: the text with the first break inserted, or none.
std::optional<std::string> ReflowText(const std::string& text, const std::vector<size_t>& lineStarts,
                                      const std::vector<bool>& softWrapped);
intptr_t StatusPageDlgProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
intptr_t DetailPageDlgProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
void RepaintInkPictures();

// ---- keyboard (keyboard.cpp) ----
platform::LRESULT StatusTabSubclassProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
// The keys of a focusable page control (Tab cycle, check-box arrows, the
// remembered focus); true with the result when the message is taken.
bool PageKeyMessage(platform::HWND control, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                    platform::LRESULT* result);
platform::LRESULT PageKeyProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
void SubclassTabControl(platform::HWND tab);

// ---- the ink page and the status page's ink pictures (inkpage.cpp) ----
intptr_t InkPageDlgProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
void SubclassStatusPagePictures(platform::HWND page);

// ---- menus (menus.cpp) ----
void ApplyMenuChecks();
void ApplyMenuCheck(unsigned item);
void UpdateInkMenuItems();
void CreatePrinterSubmenu();
void UpdatePrinterMenu(int add, MonitoredPort* record);
void PlaceStatusWindow();
void CenterDialog(platform::HWND dialog);
intptr_t StatusAboutDlgProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);
void OpenAboutBox();
// The menu id for the next printer item: 0x7000 | n for n 0 to 15 while the
// run has not passed 16, then the lowest number 0 to 15 no record uses; 0
// when all sixteen are taken.
unsigned NextPrinterMenuId();

// ---- the port list (portlist.cpp) ----
// 1 when no record is left.
int CloseAllPorts();
// 1 when the printer was found (the request may then carry its new name).
int CheckPrinterRename(Request* request);
void CancelCurrentJob(const char* port);

// ---- records (records.cpp) ----
void ScanInkNames(MonitoredPort* record);
void OnStatusRecord(const uint8_t* record, const QzsNamesPair* pair);
void OnDetailRecord(const uint8_t* record, const QzsNamesPair* pair);
void OnCartridgeKind(const QzsSlotKind* slotKind, const char* port);
void OnInkMask(int32_t mask, const QzsNamesPair* pair);
// The tank and cartridge slots for a mask (the packing rule of the layout
// kind and groups; largeInkTank -1 counts as 0).
struct InkSlots {
  std::array<int32_t, 6> tanks{};
  std::array<int32_t, 2> cartridges{};
};
InkSlots PackInkMask(int32_t mask, int layoutKind, uint32_t groups, int32_t largeInkTank);

}  // namespace inkwatch
