// The codes that travel through the status slots, named per slot
// direction. A number means different things on different slots (1 is a
// start-watch request on smtoCOM and status data on COMtosm), so each
// direction has its own names and no code has a global one.
#pragma once

#include <cstdint>

namespace qzstatus {

// Travel on several slots: COMtosm, COMtoLST, COMtolm, smtolm.
namespace ready {
inline constexpr uint16_t kSlotReady = 769;
inline constexpr uint16_t kSlotCannotRun = 770;
}  // namespace ready

// smtoCOM: inkwatch to portcourier.
namespace watch {
inline constexpr uint16_t kStart = 1;
inline constexpr uint16_t kRestart = 2;
inline constexpr uint16_t kStop = 515;
}  // namespace watch

// LSTtoCOM: prnroster to portcourier.
namespace roster {
inline constexpr uint16_t kUp = 257;
inline constexpr uint16_t kQueryStatus = 258;
inline constexpr uint16_t kDown = 259;
inline constexpr uint16_t kQueryDeviceId = 260;
}  // namespace roster

// lmtoCOM: the language monitor to portcourier.
namespace lmcourier {
inline constexpr uint16_t kStatusData = 1;
inline constexpr uint16_t kDeviceId = 2;
inline constexpr uint16_t kNoAnswer = 257;
inline constexpr uint16_t kNoReply = 264;
inline constexpr uint16_t kState1 = 265;
inline constexpr uint16_t kNoAnswerUsb = 268;
inline constexpr uint16_t kJobStart = 518;
inline constexpr uint16_t kJobEnd = 519;
inline constexpr uint16_t kJobStartAlias = 520;
inline constexpr uint16_t kPortChanged = 774;
inline constexpr uint16_t kSetModel = 780;
}  // namespace lmcourier

// COMtosm and COMtoLST: portcourier's results (CourierStatus). 0 and those
// from 1025 on never travel through a slot; what each code does where is
// the table of status/shared/courierstatus.h.
namespace courier {
inline constexpr uint16_t kStored = 0;  // the stored and last code of a port whose query gave data
inline constexpr uint16_t kData = 1;
inline constexpr uint16_t kDeviceId = 2;
inline constexpr uint16_t kPortUnusable = 257;
inline constexpr uint16_t kOpenFailed = 258;
inline constexpr uint16_t kNoAnswer = 259;
inline constexpr uint16_t kModelMismatch = 260;
inline constexpr uint16_t kState32 = 261;
inline constexpr uint16_t kNoReply = 262;
inline constexpr uint16_t kBidiOff = 263;
inline constexpr uint16_t kLptUsb = 264;
inline constexpr uint16_t kState1 = 265;
inline constexpr uint16_t kNoAnswerUsb = 268;
inline constexpr uint16_t kPortReleased = 1025;
inline constexpr uint16_t kPortInUse = 1026;
inline constexpr uint16_t kWaiting = 2454;
inline constexpr uint16_t kSiblingPort = 2455;
inline constexpr uint16_t kWaitingPrinter = 2456;
inline constexpr uint16_t kNoData = 2457;
}  // namespace courier

// inkwatch to statcore: portcourier's replies with their code rewritten to
// the status-analysis library's (the status window shows what statcore
// makes of them).
namespace analysis {
inline constexpr uint16_t kNoAnswer = 257;
inline constexpr uint16_t kNoReply = 264;
inline constexpr uint16_t kState1 = 265;
inline constexpr uint16_t kNoAnswerUsb = 268;
inline constexpr uint16_t kBidiOff = 277;
inline constexpr uint16_t kLptUsb = 278;
inline constexpr uint16_t kState32 = 286;
inline constexpr uint16_t kModelMismatch = 287;
inline constexpr uint16_t kStatusData = 4096;
}  // namespace analysis

// COMtolm and smtolm: notices to the language monitor (LmNotice).
namespace lmnotice {
inline constexpr uint16_t kAnalysisData = 259;
inline constexpr uint16_t kCancelRequest = 265;
inline constexpr uint16_t kCancelDismissed = 266;
inline constexpr uint16_t kCancelConfirmed = 267;
inline constexpr uint16_t kAnalysisDataStop = 513;
inline constexpr uint16_t kOptionWord = 514;
inline constexpr uint16_t kPortReleased = 515;
}  // namespace lmnotice

// lmtosm: the language monitor's job messages, which inkwatch hands whole
// to statcore. The numbers are ours (the two ends are the language monitor
// and the status-analysis library); they match lmtoCOM's for the same
// events and differ from every code portcourier's replies are rewritten to.
namespace lmjob {
inline constexpr uint16_t kJobStart = 518;
inline constexpr uint16_t kJobEnd = 519;
inline constexpr uint16_t kProgress = 521;  // block 3: percent, or "percent,pages", in decimal
}  // namespace lmjob

// smtodrv: the fixed record to the printer driver.
namespace driver {
inline constexpr uint16_t kNotice = 1610;
}  // namespace driver

}  // namespace qzstatus
