// inkwatch: the status window of the QZ printers. This header holds the
// program's process-wide state (all of it owned by the window thread; the
// two slot-polling threads share only their poll flags), its windows and
// the entry points of its parts:
//   startup.cpp   the command line, start-up and single instance, the
//                 hidden main window, the message loop
//   analysis.cpp  the status-analysis library STATCORE.DLL
//   models.cpp    the model table, picture libraries, the version check
//   ports.cpp     monitored ports and their watches
//   forward.cpp   portcourier's answers handed to statcore
//   statuswnd.cpp the status window's procedure, with its class and
//                 creation, menu commands, timers and close beside it
//                 (statuswindow.h)
//   display.h     the frame, pages, menus and records of the window
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "common/bytes.h"
#include "platform/module.h"
#include "platform/windowcore.h"
#include "status/shared/catalogue.h"
#include "status/shared/link.h"
#include "status/shared/settings.h"
#include "status/shared/statcore_api.h"

namespace inkwatch {

inline constexpr char kMainClass[] = "Tolvar QZ Status Monitor US Class";
inline constexpr char kMainTitle[] = "Tolvar QZ Status Monitor US";
inline constexpr char kStatusClass[] = "Status Monitor Display Class";
inline constexpr char kLmSlotName[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\lmtosm";
inline constexpr char kProgramFile[] = "INKWATCH.EXE";
inline constexpr char kJobtalkFile[] = "JOBTALK.DLL";
inline constexpr char kStatcoreFile[] = "STATCORE.DLL";

// Own resources.
inline constexpr uint16_t kIconMain = 1051;
inline constexpr uint16_t kStringTitle = 191;
inline constexpr uint16_t kStringFileMissing = 1455;
// uiparts' strings of the boxes.
inline constexpr uint16_t kPartsTitle = 191;
inline constexpr uint16_t kPartsFileMisplaced = 1016;
inline constexpr uint16_t kPartsPictureFailed = 1301;
inline constexpr uint16_t kPartsMenu = 1035;

// Timers of the status window.
inline constexpr uintptr_t kTimerBlink = 1;
inline constexpr uintptr_t kTimerClose = 2;
inline constexpr uintptr_t kTimerCourier = 4;
inline constexpr uintptr_t kTimerRename = 5;
// Looks whether the portcourier that holds the watches still runs.
inline constexpr uintptr_t kTimerCourierCheck = 6;
inline constexpr uint32_t kCourierRetryMs = 3000;
inline constexpr uint32_t kCourierCheckMs = 3000;
// No window: the last watch reached no portcourier.
inline platform::HWND const kWatchNotDelivered = reinterpret_cast<platform::HWND>(static_cast<intptr_t>(-1));

// The request buffer: port, driver, printer.
using Request = QzsRequest;

// ---- model table (models.cpp) ----

struct ModelEntry {
  uint32_t nameId = 0;
  char displayName[64] = {0};
  uint32_t shortId = 0;
  char shortName[32] = {0};
  uint32_t libraryId = 0;
  char libraryName[16] = {0};
  const qzstatus::CatalogueCommand* command = nullptr;
  uint32_t watchFlags = 0;
  const qzstatus::CatalogueModel* catalogue = nullptr;  // the row's layout kind and groups
};
struct ModelPictureEntry {
  const ModelEntry* model = nullptr;
  const char* libraryName = nullptr;  // the model row's
  uint16_t blinkId = 0;
};
inline constexpr size_t kModelRows = qzstatus::kCatalogueModelCount;

void LoadModelNames(platform::HINSTANCE instance);
const ModelEntry* FindModelEntry(const char* driver);
// The kind of the driver's row (1 for none); SetLayoutKind also makes it
// the window's current layout kind.
int LayoutKindOf(const char* driver);
int GetLayoutKind(const char* driver);
// Whether the driver's model is in one of the catalogue's groups.
bool ModelInGroup(const char* driver, uint32_t group);
int HasAnyModelPictureDll();
int HasModelPictureDll(const char* driver);
platform::HMODULE LoadModelPictureDll(const char* driver);
uint16_t GetBlinkBitmapId(const char* driver);
int CheckJobtalkVersion();
// The version string CheckJobtalkVersion reads (for tests): empty when the
// file has no usable translation; false when the file has no block or a
// missing or empty value.
bool ReadFileVersionString(const char* fileName, std::string* version);

// ---- monitored ports (ports.cpp) ----

struct MonitoredPort {
  int32_t headFlag = 0;
  char port[256] = {0};
  char driver[64] = {0};
  char portKey[256] = {0};
  platform::HMODULE pictureLibrary = nullptr;  // kPictureFailed after a failed load
  int32_t menuId = 0;
  char printer[256] = {0};
  char statusText[256] = {0};
  char detailText[64] = {0};
  int32_t gaugeVisible = 0;
  int32_t countDisabled = 0;
  int32_t percent = 0;
  int32_t count = 0;
  uint16_t inkInfoFlag = 0;
  int32_t errorCode = 0;
  char inkNames[256] = {0};
  // The last scan of this port's ink names (ScanInkNames): the bits of the
  // inks named and their count. Kept per port so that one port's out inks
  // never mark another's tanks.
  uint32_t inkOutFlags = 0;
  int32_t inkOutCount = 0;
  char previousInkNames[256] = {0};
  std::array<int32_t, 2> cartridgeKinds{};
  int32_t inkMask = -32768;
  std::array<int32_t, 2> cartridgeSlots{};
  std::array<int32_t, 6> tankSlots{};
  int32_t blinkPhase = 0;
  int32_t detailIndex = 0;
  int32_t cancelButtonState = 0;
  std::array<uint8_t, qzstatus::kStatusRecordSize> recordA{};
  std::array<uint8_t, qzstatus::kStatusRecordSize> recordB{};
  int32_t inkPageFlag = -1;
  Request remembered{};
  int32_t requested = 0;
  int32_t watched = 0;
  int32_t hasData = 0;
  std::array<int32_t, 2> jobEndHalves{};  // B, A
};
inline platform::HMODULE const kPictureFailed = reinterpret_cast<platform::HMODULE>(static_cast<intptr_t>(-1));

MonitoredPort* FindMonitoredPort(const char* port);
MonitoredPort* CreateMonitoredPort(const char* port, const char* driver);
void UnlinkPort(const char* port);
int StartPortMonitoring(Request* request, int start);
size_t BuildWatchRequest(const Request& request, std::vector<uint8_t>* block);
int StopPortMonitoring(const Request& request);
// WATCH_START or WATCH_RESTART to portcourier (SendWatchCommand), noting
// the portcourier window that got it; true when timer 4 is due.
bool SendWatch(uint16_t command, const Request& request, common::Bytes block);
// A lost portcourier (its window gone, or another one's in its place) while
// ports are watched: started again and every watch sent anew; when that
// fails, statcore hears that the ports' printers are not answering.
void CheckCourier();
int ShowPortStatus(const Request& request);
void ApplyMonitorRequest(Request* request);
void SelectPortFromMenu(const char* port);
void SetJobControlsState(int watched);
int SaveStartupState();

// ---- statcore (analysis.cpp) ----

// Locates and loads STATCORE.DLL (step 8 of the start); false ends the start.
bool LoadStatcore();
void FreeStatcore();
void CallSetPernickHandle(platform::HWND window);
void CallSetMenuItem();
void CallStatusAnalysis(common::Bytes record, const QzsNamesPair* pair);
void CallCurDispPort(const char* port, const char* driver);
void CallStatusAnalysisSave(const char* port);
void CallSetStatMode(const Request& request, int32_t mode);
void CallJobEnd(const char* port);
uint32_t CallGetJobID(const char* port);
void CallComCloseCheck(const char* port);
void CallStatPortClose(const char* port);
void CallSetPrinterName(const char* port, const char* printer);
// An AnalysisRequest: a 524-byte record, size field 524, command kind +
// code, the driver and port with their NULs.
std::array<uint8_t, qzstatus::kAnalysisRequestSize> BuildAnalysisRequest(uint16_t kind, uint16_t code,
                                                                         const char* driver, const char* port);

// ---- portcourier's answers (forward.cpp) ----

// The code statcore gets for portcourier's code, and the has-data flag; 0
// for a code that is dropped.
uint16_t RewriteCourierCode(uint16_t code, const char* driver, int32_t* hasData);
void ForwardCourierMessage(common::Bytes message);

// ---- status window (statuswnd.cpp; the class and the creation in
// statuscreate.cpp, the StartUp item in statuscommands.cpp) ----

platform::LRESULT StatusWndProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                platform::LPARAM lParam);
// A class of inkwatch's two windows: redrawn on size changes, 30 bytes of
// window words, icon 1051, arrow cursor, the system colour's brush.
bool RegisterInkwatchClass(platform::HINSTANCE instance, const char* name, platform::WNDPROC procedure, int background);
bool RegisterStatusClass(platform::HINSTANCE instance);
platform::HWND CreateStatusWindow(platform::HINSTANCE instance);
void EnableStartUpItem(bool enabled);

// ---- start-up (startup.cpp) ----

// -1 invalid, 0 a port-only start, 1 a full request. Clears the iconic
// flag first; "icon" as the fourth field waits 3 s and sets it.
int ParseMonitorRequest(const char* text, Request* request);
int WinMain(platform::HINSTANCE instance, platform::HINSTANCE previous, char* commandLine, int show);
platform::LRESULT MainWndProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// The process-wide state.
struct State {
  platform::HINSTANCE instance = nullptr;
  platform::HMODULE uiparts = nullptr;
  platform::HMODULE statcore = nullptr;
  platform::HWND mainWindow = nullptr;
  platform::HWND statusWindow = nullptr;

  // Start-up.
  int requestMode = 0;
  int displayedPortWatched = 0;
  std::string portOnlyPort;
  int iconicStart = 0;
  int osKind = 0;
  int newerOs = 0;
  int stringOffset = 0;
  Request request{};

  // Slots and their threads.
  qzstatus::RequesterLink link{qzstatus::kInkwatchProfile};
  qzstatus::SlotPoll lm;

  // Settings.
  qzstatus::MonitorOptions options = qzstatus::DefaultOptions();
  qzstatus::StartupTables startup;

  // Models.
  std::array<ModelEntry, kModelRows> models{};
  std::array<ModelPictureEntry, kModelRows> pictures{};
  int layoutKind = 1;

  // Monitored ports; `current` is the displayed one (or none).
  std::list<MonitoredPort> ports;
  MonitoredPort* current = nullptr;
  int displayHold = 0;
  int versionMismatch = 0;
  // The portcourier window the last watch went to (none: nothing to check;
  // kWatchNotDelivered: it reached no slot), and whether the ports were
  // reported not answering since it was lost.
  platform::HWND courierWindow = nullptr;
  int courierLost = 0;

  // The status window's flags.
  int autoClose = 0;
  int closePending = 0;
  MonitoredPort* closeRecord = nullptr;
  int closeRecordFlag = 0;
  int dialogsSuppressed = 0;
  platform::HWND focusWindow = nullptr;
  platform::HWND cancelDialog = nullptr;
  platform::HWND aboutBox = nullptr;
  platform::HWND currentPage = nullptr;
};
State& TheInkwatch();
// A fresh state (tests).
void ResetState();

}  // namespace inkwatch
