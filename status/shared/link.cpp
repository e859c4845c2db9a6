/*
 * Drives a requester's exchange with portcourier through two mailslots: its own reply slot, read
 * here, and portcourier's inbound slot, opened for each write. StartCourier launches portcourier
 * from the system directory when its window is absent, and limits repeated starts that never bring
 * a window up. WaitCourierReady then polls the reply slot up to readyTries times at 100 ms,
 * holding the poll flag at 1 so the poll thread does not announce the reply. SendWatchCommand and
 * SendRosterCommand build a record with BuildSlotMessage and write it, each with its own rule for
 * when portcourier is ensured first.
 */
#include "status/shared/link.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/namedobj.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "status/shared/codes.h"
#include "status/shared/locate.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"

namespace qzstatus {

using namespace platform;

// inkwatch's records carry no trailing NUL. It waits up to 30 tries, about 3 s, for the ready
// code, and its box uses strings 191 and 1016.
const RequesterProfile kInkwatchProfile = {
    kComToSm, kSmToCom, " SM;", 30, 191, 1016, kInkwatchMutex, SlotForm::kNoTrailingNul, "inkwatch"};
// prnroster's records end with an extra NUL, and its ready wait allows 50 tries, about 5 s.
const RequesterProfile kRosterProfile = {
    kComToLst, kLstToCom, " LST;", 50, 192, 1373, kRosterMutex, SlotForm::kTrailingNul, "prnroster"};

namespace {

constexpr uint32_t kPollMs = 100;

// Loops until the flag reads 2, checking every 100 ms. GetMailslotInfo only peeks, so the message
// stays in the slot. A post happens only when the flag is 0 and the exchange from 0 to 1 succeeds.
// A failed exchange means the window thread took the flag meanwhile, and further messages stay
// unannounced until it sets 0 again.
uint32_t PollThread(void* parameter) {
  auto* poll = static_cast<SlotPoll*>(parameter);
  while (poll->flag.load() != 2) {
    if (poll->slot != INVALID_HANDLE_VALUE && poll->flag.load() == 0) {
      uint32_t next = MAILSLOT_NO_MESSAGE;
      if (GetMailslotInfo(poll->slot, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE) {
        int32_t expected = 0;
        if (poll->flag.compare_exchange_strong(expected, 1)) PostMessageA(poll->window, poll->message, 0, 0);
      }
    }
    Sleep(kPollMs);
  }
  return 0;
}

// A missing module or string leaves the zeroed buffer, so the result is empty. LoadStringA cuts
// longer strings to 1023 characters.
std::string LoadText(HMODULE module, uint16_t id) {
  char buffer[1024] = {0};
  if (module != nullptr) LoadStringA(module, id, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

bool StartSlotPoll(SlotPoll* poll) {
  // The flag is left as it is (0 from the start): prnroster's first pass
  // may already hold it at 1 for the answer it waits for.
  poll->thread = CreateThread(nullptr, 0, PollThread, poll, 0, nullptr);
  return poll->thread != nullptr;
}

void StopSlotPoll(SlotPoll* poll) {
  if (poll->thread == nullptr) return;
  poll->flag.store(2);
  // The fixed sleep gives the thread one poll period to see flag 2 before the join, which waits at
  // most 1000 ms.
  Sleep(kPollMs);
  // The thread sees the flag within one of its sleeps; waiting for it keeps
  // it from outliving the record it reads.
  WaitForSingleObject(poll->thread, 10 * kPollMs);
  CloseHandle(poll->thread);
  // Clearing the handle makes a second stop do nothing.
  poll->thread = nullptr;
}

void ShowGuardedBox(const char* mutexName, HWND owner, HMODULE resources, uint16_t caption, uint16_t text,
                    uint32_t extraType) {
  if (HANDLE open = OpenMutexA(SYNCHRONIZE, false, mutexName)) {
    CloseHandle(open);
    return;
  }
  // The mutex is created owned, so its name exists while the modal box is up. If creation fails,
  // the box is still shown without the guard.
  HANDLE mutex = CreateMutexA(nullptr, true, mutexName);
  const std::string captionText = LoadText(resources, caption);
  const std::string bodyText = LoadText(resources, text);
  MessageBoxA(owner, bodyText.c_str(), captionText.c_str(), MB_OK | MB_ICONWARNING | extraType);
  if (mutex != nullptr) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}

int StartCourier(RequesterLink* link) {
  const RequesterProfile& p = *link->profile;
  if (FindWindowA(kCourierWindowClass, kCourierWindowTitle) != nullptr) {
    // Finding the window resets the count and the said flag, so the limit counts only starts in a
    // row with no window seen.
    link->unseenStarts = 0;
    link->boundSaid = false;
    return -1;
  }
  if (IsMisplaced(kCourierFile)) {
    QZ_LOG("link", "%s lies outside the system directory", kCourierFile);
    ShowGuardedBox(p.mutexName, link->boxOwner, link->resources, p.boxCaption, p.boxText);
    return -2;
  }
  const uint32_t now = GetTickCount();
  // With the limit of 3: after three unseen starts, a call 20 s after the third is refused. A call
  // 60 s or more after it sets the count to 2 and starts once, and the count returns to 3. The
  // unsigned subtraction stays correct across the tick counter's wraparound.
  if (link->unseenStarts >= kUnseenStartLimit) {
    if (now - link->lastStartTick < kUnseenStartPauseMs) {
      QZ_LOG("link", "%d starts without a window of %s: no other before tick %u", link->unseenStarts, kCourierFile,
             link->lastStartTick + kUnseenStartPauseMs);
      // Keeps the standard-error note to once per run of refusals; finding the window clears the
      // flag.
      if (!link->boundSaid) {
        link->boundSaid = true;
        std::fprintf(stderr,
                     "%s: portcourier was started %d times and its window never came up (can the root's files be "
                     "written?); it is started again at most once a minute\n",
                     p.program, link->unseenStarts);
      }
      return -2;
    }
    link->unseenStarts = kUnseenStartLimit - 1;  // the pause is over: one more start
  }
  // The keyword follows the path directly, so it carries its own leading space, as in " SM;".
  std::string line = SystemFilePath(kCourierFile) + p.keyword;
  if (!StartProgram(line, "link")) return -2;
  ++link->unseenStarts;
  link->lastStartTick = now;
  return 1;
}

int OpenComSlot(RequesterLink* link) {
  // The handle goes into the poll record so that the poll thread and ReadReply use the same slot.
  link->reply.slot = CreateStatusSlot(link->profile->replySlot);
  return link->reply.slot != INVALID_HANDLE_VALUE ? 1 : 0;
}

void SayNotMadeOnFullDisk(const RequesterProfile& profile, const char* what) {
  // A full disk shows as the object's own error (39), or as the registry
  // database's refusal (1009) for what lives in the database.
  const uint32_t error = GetLastError();
  // ERROR_BADDB counts only when the registry layer noted a lack of space, so other database
  // errors stay silent.
  const bool full = error == ERROR_HANDLE_DISK_FULL ||
                    (error == ERROR_BADDB && LastRegistryTrouble() == RegistryTrouble::kNoSpace);
  if (!full) return;
  std::fprintf(stderr, "%s: %s cannot be made (no space left in the root, error %u)\n", profile.program, what, error);
}

int ReadReply(RequesterLink* link, std::span<uint8_t, kMaxSlotMessage> buffer, uint32_t* length) {
  // Returns 0 without reading while no reply slot exists. WaitCourierReady treats that as an empty
  // poll.
  if (link->reply.slot == INVALID_HANDLE_VALUE) return 0;
  return ReadSlotMessage(buffer, link->reply.slot, length);
}

int WaitCourierReady(RequesterLink* link) {
  // Holding the flag at 1 keeps the poll thread from announcing the reply read here. It is set
  // back to 0 after a reply or after the last try, so later messages are announced again. When
  // nothing arrives, inkwatch waits about 3 s and gets 1.
  link->reply.flag.store(1);
  int result = 1;
  for (int i = 0; i < link->profile->readyTries; ++i) {
    std::array<uint8_t, kMaxSlotMessage> buffer{};
    uint32_t length = 0;
    if (ReadReply(link, buffer, &length) == 0) {
      Sleep(kPollMs);
      continue;
    }
    uint16_t code = 0;
    // Takes the code from byte 2, little-endian, where BuildSlotMessage and BuildLmData both place
    // it.
    common::LoadLe16At(common::Bytes(buffer.data(), length), 2, &code);
    const bool ready = code == ready::kSlotReady;
    // Only the inkwatch profile records the outcome in courierNotReady.
    if (link->profile == &kInkwatchProfile) link->courierNotReady = ready ? 0 : 1;
    result = ready ? 1 : 0;
    break;
  }
  link->reply.flag.store(0);
  return result;
}

bool SendWatchCommand(RequesterLink* link, uint16_t command, const char* driver, const char* port, common::Bytes block,
                      bool* written) {
  if (written != nullptr) *written = false;
  const bool start = command == watch::kStart;
  // 1. A start needs portcourier.
  if (start) {
    int started = StartCourier(link);
    // A misplaced or held-back portcourier stops the request before a record is built. A result of
    // -1, already running, goes straight on.
    if (started == -2) return false;
    if (started == 1) WaitCourierReady(link);
  }
  // The record: 14 + lengths and no byte after block 3; one that would not
  // fit the readers' 1024 bytes is not sent at all.
  std::vector<uint8_t> record;
  if (!BuildSlotMessage(link->profile->form, command, driver != nullptr ? driver : "", port != nullptr ? port : "",
                        block, &record)) {
    QZ_LOG("link", "request %u too long to send", command);
    return false;
  }
  // 2. The slot.
  HANDLE slot = CreateFileA(link->profile->inboundSlot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (slot == INVALID_HANDLE_VALUE) return false;
  // 4. One write; a start is retried after portcourier is ensured again.
  uint32_t count = 0;
  bool ok = WriteFile(slot, record.data(), static_cast<uint32_t>(record.size()), &count, nullptr);
  // Only a start is retried. After a failed write, portcourier is ensured again and the record is
  // written once more. If that also fails, StartCourier runs a third time, with no further write.
  if (!ok && start) {
    int started = StartCourier(link);
    if (started == -2) {
      CloseHandle(slot);
      return false;
    }
    if (started == 1) WaitCourierReady(link);
    ok = WriteFile(slot, record.data(), static_cast<uint32_t>(record.size()), &count, nullptr);
    if (!ok) {
      started = StartCourier(link);
      if (started == 1) WaitCourierReady(link);
    }
  }
  // 5. Timer 4 follows a start that reached the slot.
  CloseHandle(slot);
  // written reports the write's outcome; the return value depends only on the command being a
  // start.
  if (written != nullptr) *written = ok;
  return start;
}

void SendRosterCommand(RequesterLink* link, uint16_t command, const char* driver, const char* port,
                       common::Bytes block) {
  // Until a record has gone out through an opened slot, each status query first ensures
  // portcourier; after that, none does.
  if (link->firstRequest != 0 && command == roster::kQueryStatus) {
    int started = StartCourier(link);
    if (started == -2) return;
    if (started == 1) WaitCourierReady(link);
  }
  std::vector<uint8_t> record;
  if (!BuildSlotMessage(link->profile->form, command, driver != nullptr ? driver : "", port != nullptr ? port : "",
                        block, &record)) {
    return;
  }
  HANDLE slot = CreateFileA(link->profile->inboundSlot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (slot == INVALID_HANDLE_VALUE) return;
  uint32_t written = 0;
  WriteFile(slot, record.data(), static_cast<uint32_t>(record.size()), &written, nullptr);
  CloseHandle(slot);
  // Cleared once the slot opened, whatever WriteFile returned, so later status queries skip
  // StartCourier.
  link->firstRequest = 0;
}

}  // namespace qzstatus
