// The interface between the status programs and the status-analysis
// library STATCORE.DLL: the types of its twelve exports, the plain records
// they and the status window's private messages carry, and the messages'
// numbers. Shared by inkwatch, prnroster and the library, so that both
// sides read one definition.
//
// Every record here is a plain structure; MonitorOptions is exactly twelve
// signed 32-bit fields (statcore may keep its address and write field 5).
// Strings travel as pointers to NUL-terminated text, valid for the call or
// the sent message only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/qzapi.h"
#include "platform/windowcore.h"

extern "C" {

// The port and the driver a request is about (SWM_CANCEL_REQUEST: the port
// and the printer name).
struct QzsNamesPair {
  const char* port;
  const char* driver;
};

// A request as inkwatch keeps it: port, driver, printer, each 256 bytes.
struct QzsRequest {
  char port[256];
  char driver[256];
  char printer[256];
};
static_assert(sizeof(QzsRequest) == 768);

// inkwatch's options record, handed to statcore by SetMenuItem.
struct QzsMonitorOptions {
  int32_t printing;      // "Printing"
  int32_t alwaysTop;     // "AlwaysTop"
  int32_t inkChange;     // "InkChange"
  int32_t photoInk;      // "PhotoInk"
  int32_t optionWord;    // the language monitor's option word (low 16 bits sent); statcore sets it
  int32_t orgX;          // "StatusMonitor OrgX"
  int32_t orgY;          // "StatusMonitor OrgY"
  int32_t startUp;       // "StartUp"
  int32_t startUpLst;    // "StartUpLST"
  int32_t largeInkTank;  // LargeInkTank of the current printer (the large-tank model)
  int32_t stringOffset;  // the string-id offset (0)
  int32_t newerOs;       // the newer-OS flag
};
static_assert(sizeof(QzsMonitorOptions) == 48);
static_assert(offsetof(QzsMonitorOptions, optionWord) == 16);
static_assert(offsetof(QzsMonitorOptions, largeInkTank) == 36);
static_assert(offsetof(QzsMonitorOptions, newerOs) == 44);

// SWM_LM_DATA and SWM_LM_DATA_STOP: bytes for the language monitor.
struct QzsDataRef {
  const uint8_t* data;
  int32_t length;
};

// SWM_CARTRIDGE_KIND: a cartridge slot and its kind.
struct QzsSlotKind {
  int32_t slot;
  int32_t kind;
};
static_assert(sizeof(QzsSlotKind) == 8);

// The exports (stdcall on 32-bit Windows).
using QzsSetPernickHandle = void(QZ_API*)(platform::HWND window);
using QzsSetMenuItem = void(QZ_API*)(QzsMonitorOptions* options);
using QzsStatusAnalysis = int32_t(QZ_API*)(const uint8_t* record, const QzsNamesPair* pair);
using QzsCurDispPort = void(QZ_API*)(const QzsNamesPair* pair);
using QzsStatusAnalysisSave = void(QZ_API*)(const char* port);
using QzsSetStatMode = void(QZ_API*)(const QzsRequest* request, int32_t mode);
using QzsJobEnd = void(QZ_API*)(const char* port);
using QzsGetJobID = uint32_t(QZ_API*)(const char* port);
using QzsComCloseCheck = int32_t(QZ_API*)(const char* port);
using QzsStatPortClose = void(QZ_API*)(const char* port);
using QzsSetPrinterName = void(QZ_API*)(const char* port, const char* printer);
// prnroster's device information (selector 0x10000 by driver name, 0x40000
// by model name): 1 with the block filled; otherwise the error code says
// why, 3 when the block is too small (*needed then holds the size).
using QzsGetDeviceInfo = uint32_t(QZ_API*)(uint32_t selector, const char* name, uint8_t* block, uint32_t size,
                                           uint32_t* word, uint32_t* needed, uint32_t* error);

}  // extern "C"

namespace qzstatus {

inline constexpr uint32_t kDeviceInfoByDriver = 0x10000;
inline constexpr uint32_t kDeviceInfoByModel = 0x40000;
inline constexpr uint32_t kDeviceInfoTooSmall = 3;
inline constexpr uint32_t kDeviceInfoNotFound = 2;
inline constexpr uint32_t kDeviceInfoBadArgument = 1;
// The fixed part of a device information block (offsets 0 to 19).
inline constexpr size_t kDeviceInfoHeader = 20;

// An AnalysisRequest: a SlotMessage whose size field is 524.
inline constexpr uint16_t kAnalysisRequestSize = 524;
inline constexpr uint16_t kAnalysisKind1 = 256;
inline constexpr uint16_t kAnalysisKind2 = 512;

// The status window's private messages (StatusWindowMessages).
namespace swm {
using platform::UINT;
using platform::WM_USER;
inline constexpr UINT kLmSlotPending = WM_USER + 1;
inline constexpr UINT kPortSeen = WM_USER + 2;
inline constexpr UINT kSelectPort = WM_USER + 3;
inline constexpr UINT kPrinterName = WM_USER + 4;
inline constexpr UINT kStatusText = WM_USER + 5;
inline constexpr UINT kDetailText = WM_USER + 6;
inline constexpr UINT kShowWindow = WM_USER + 7;
inline constexpr UINT kStatusRecord = WM_USER + 8;
inline constexpr UINT kDetailRecord = WM_USER + 9;
inline constexpr UINT kProgress = WM_USER + 10;
inline constexpr UINT kCount = WM_USER + 11;
inline constexpr UINT kCartridgeKind = WM_USER + 12;
inline constexpr UINT kInkMask = WM_USER + 13;
inline constexpr UINT kCloseTimer = WM_USER + 14;
inline constexpr UINT kLmData = WM_USER + 15;
inline constexpr UINT kLmDataStop = WM_USER + 16;
inline constexpr UINT kLmCommand = WM_USER + 17;
inline constexpr UINT kDriverNotice = WM_USER + 18;
inline constexpr UINT kRemovePort = WM_USER + 19;
inline constexpr UINT kCancelButton = WM_USER + 20;
inline constexpr UINT kPrinterMenu = WM_USER + 21;
inline constexpr UINT kGaugeVisible = WM_USER + 22;
inline constexpr UINT kCancelJob = WM_USER + 23;
inline constexpr UINT kSuppressDialogs = WM_USER + 24;
inline constexpr UINT kInkPageFlag = WM_USER + 25;
inline constexpr UINT kErrorCode = WM_USER + 26;
inline constexpr UINT kCountDisabled = WM_USER + 27;
inline constexpr UINT kInkNames = WM_USER + 28;
inline constexpr UINT kLmOption = WM_USER + 29;
inline constexpr UINT kForwardRequest = WM_USER + 33;  // to the hidden main window
inline constexpr UINT kNothing = WM_USER + 34;
inline constexpr UINT kJobEndA = WM_USER + 35;
inline constexpr UINT kAnalysisRequest = WM_USER + 36;
inline constexpr UINT kJobEndB = WM_USER + 37;
inline constexpr UINT kUnsuppress = WM_USER + 38;
inline constexpr UINT kPortStopped = WM_USER + 39;
inline constexpr UINT kRecreatePage = WM_USER + 40;
inline constexpr UINT kComSlotPending = WM_USER + 41;
inline constexpr UINT kInkInfoFlag = WM_USER + 46;
inline constexpr UINT kCancelRequest = WM_USER + 49;
inline constexpr UINT kPortKey = WM_USER + 54;
}  // namespace swm

// A status or detail record: thirteen 32-bit words, word 1 at offset 0.
inline constexpr size_t kStatusRecordWords = 13;
inline constexpr size_t kStatusRecordSize = 52;

}  // namespace qzstatus
