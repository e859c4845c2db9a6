// The requester's side of the link to portcourier, for inkwatch and
// prnroster: starting portcourier when its window is missing, the reply
// slot and the thread that watches it, the wait for the ready code, and
// sending a request. The two programs differ in slots, keyword, commands,
// the wait's limit, the record's size rule, the box and its mutex: each
// program passes its profile.
//
// Threads: a slot's poll thread and the window thread share only the poll
// flag (0 the thread watches the slot, 1 a message is announced or read
// elsewhere, 2 stop). The thread claims a waiting message by changing the
// flag from 0 to 1 and posts only when that succeeds, so each posted
// announcement stands for one message; the window thread sets 0 before it
// reads. Everything else runs on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "platform/handle.h"
#include "platform/module.h"
#include "platform/windowcore.h"
#include "status/shared/records.h"

namespace qzstatus {

inline constexpr char kCourierWindowClass[] = "Tolvar QZ Status Monitor US Class";
inline constexpr char kCourierWindowTitle[] = "Tolvar QZ Status COM US";
inline constexpr char kCourierFile[] = "PORTCOURIER.EXE";
inline constexpr char kInkwatchMutex[] = "QZ StatusMonitor Double Execute";
inline constexpr char kRosterMutex[] = "QZ PrinterMonitor Double Execute";
// inkwatch's largest request record.
inline constexpr size_t kMaxWatchMessage = 524;

struct RequesterProfile {
  const char* replySlot;    // created and read here
  const char* inboundSlot;  // portcourier's, written here
  const char* keyword;      // on portcourier's command line
  int readyTries;           // tries of 100 ms for SLOT_READY
  uint16_t boxCaption;      // uiparts strings of the misplaced-portcourier box
  uint16_t boxText;
  const char* mutexName;  // guards that box
  SlotForm form;          // the record's size rule
  const char* program;    // the requester's name, for its messages
};
extern const RequesterProfile kInkwatchProfile;
extern const RequesterProfile kRosterProfile;

// A slot and the thread that announces its messages to a window.
struct SlotPoll {
  platform::HANDLE slot = platform::INVALID_HANDLE_VALUE;
  std::atomic<int32_t> flag{0};
  platform::HWND window = nullptr;
  platform::UINT message = 0;
  platform::HANDLE thread = nullptr;
};
// Starts the thread, leaving the flag as it is; false when it cannot be
// created.
bool StartSlotPoll(SlotPoll* poll);
// Flag 2, the fixed 100 ms wait, then the thread is joined (bounded) and
// its handle closed.
void StopSlotPoll(SlotPoll* poll);

struct RequesterLink {
  explicit RequesterLink(const RequesterProfile& p) : profile(&p) {}
  const RequesterProfile* profile;
  SlotPoll reply;                         // the reply slot and its poll thread
  int courierNotReady = 0;                // inkwatch: the first message of a wait was not 769
  int firstRequest = 1;                   // prnroster: nothing written yet
  platform::HMODULE resources = nullptr;  // uiparts, for the box's strings
  platform::HWND boxOwner = nullptr;
  // portcourier started since its window was last found (StartCourier's
  // bound), the tick of the last start, and whether the bound was said.
  int unseenStarts = 0;
  uint32_t lastStartTick = 0;
  bool boundSaid = false;
};

// A portcourier whose window never comes up (a root whose files cannot be
// written: a full disk) is not started over and over: after
// kUnseenStartLimit starts in a row without its window found in between,
// StartCourier starts no other until kUnseenStartPauseMs of the platform
// clock have passed since the last, and then one more at a time. The first
// refusal is said once on standard error.
inline constexpr int kUnseenStartLimit = 3;
inline constexpr uint32_t kUnseenStartPauseMs = 60000;

// The box of a missing or misplaced file: when the mutex can be opened
// (another start shows its box) nothing is shown; else the mutex is created
// owned for the box's life. Strings from `resources` (a missing string
// reads empty).
void ShowGuardedBox(const char* mutexName, platform::HWND owner, platform::HMODULE resources, uint16_t caption,
                    uint16_t text, uint32_t extraType = 0);

// -1 portcourier runs; 1 started; -2 misplaced (after the guarded box) or
// not started (it could not be, or the bound above holds it back).
int StartCourier(RequesterLink* link);
// 1 created, 0 failed (the last error says why).
int OpenComSlot(RequesterLink* link);
// When the last error is a full disk (error 39, or the registry database's
// 1009 for want of space), says on standard error that the requester's
// `what` (its reply slot, its window) cannot be made; its start then ends.
// Any other failure is left to the requester's own handling.
void SayNotMadeOnFullDisk(const RequesterProfile& profile, const char* what);
// ReadSlotMessage on the reply slot.
int ReadReply(RequesterLink* link, std::span<uint8_t, kMaxSlotMessage> buffer, uint32_t* length = nullptr);
// 1 ready or nothing in time, 0 the first message was something else (it
// is consumed). The poll flag is 1 during the wait and 0 after it.
int WaitCourierReady(RequesterLink* link);

// inkwatch: WATCH_START (with portcourier ensured first and the write
// retried), WATCH_RESTART, WATCH_STOP. True when timer 4 is due: a
// WATCH_START that reached the slot. A record over 1024 bytes is not sent.
// `written` (when given) tells whether a write of the record succeeded.
bool SendWatchCommand(RequesterLink* link, uint16_t command, const char* driver, const char* port, common::Bytes block,
                      bool* written = nullptr);
// prnroster: its commands, written once; portcourier is ensured before the
// first status query.
void SendRosterCommand(RequesterLink* link, uint16_t command, const char* driver, const char* port,
                       common::Bytes block);

}  // namespace qzstatus
