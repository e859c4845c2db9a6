// The printer list's refresh pass: the thread that asks portcourier for
// each row's status in turn and waits for the answer, the query a row
// carries, and the end of a refresh thread.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "status/roster/prnroster.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slots.h"
#include "status/shared/watchrequest.h"

namespace roster {

using namespace platform;

namespace {

int WaitCourierReply(int row) {
  State& s = TheRoster();
  for (;;) {
    bool waiting = false;
    for (int tries = 0; tries < kAnswerTries; ++tries) {
      if (s.stop.load() != 0) return -1;
      uint32_t next = MAILSLOT_NO_MESSAGE;
      if (GetMailslotInfo(s.link.reply.slot, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE) {
        waiting = true;
        break;
      }
      Sleep(100);
    }
    if (!waiting) {
      QZ_LOG("prnroster", "row %d: no answer", row);
      return 0;
    }
    // lParam 1: the wait reads for itself, so the slot thread stays held off
    // (the flag stays 1) while the window thread reads.
    SendMessageA(s.display, kComSlotPending, static_cast<WPARAM>(row), 1);
    s.link.reply.flag.store(1);
    if (s.otherRow != 0) {
      // Another row's answer: a fresh wait, the slot still held off the
      // slot-watching thread.
      s.otherRow = 0;
      continue;
    }
    return 1;
  }
}

void EndPass() {
  State& s = TheRoster();
  s.refreshOwner.store(0);
  PostMessageA(s.display, kRefreshDone, 0, 0);
}

uint32_t ListRefreshThread(void*) {
  State& s = TheRoster();
  // 1. The refresh lock, as the list refresh.
  for (;;) {
    int none = 0;
    if (s.refreshOwner.compare_exchange_strong(none, 1)) break;
    if (s.stop.load() != 0) {
      PostMessageA(s.display, kRefreshDone, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  s.passRow.store(0);
  // 2. Each row in turn.
  for (;;) {
    const int row = s.passRow.load();
    std::string driver, port;
    std::vector<uint8_t> block;
    bool fits = false;
    {
      std::lock_guard<std::mutex> guard(s.rowLock);
      if (row >= static_cast<int>(s.rows.size())) break;
      const Row& r = *s.rows[static_cast<size_t>(row)];
      driver = std::string(Text(r.record.driver));
      port = std::string(Text(r.record.port));
      fits = !RowQuery(r, &block).empty();
    }
    s.rowRemoved = 0;
    if (!fits) {
      // A query the readers could not take whole is not sent.
      SendMessageA(s.display, kPassTooLong, static_cast<WPARAM>(row), 0);
    } else {
      s.link.reply.flag.store(1);
      qzstatus::SendRosterCommand(&s.link, qzstatus::roster::kQueryStatus, driver.c_str(), port.c_str(), block);
      const int got = WaitCourierReply(row);
      if (got < 0) {
        s.link.reply.flag.store(0);
        EndPass();
        return 0;
      }
      s.link.reply.flag.store(0);
      if (got == 0) SendMessageA(s.display, kPassNoAnswer, static_cast<WPARAM>(row), 0);
    }
    const int removed = s.rowRemoved;
    SendMessageA(s.display, kPassRowDone, static_cast<WPARAM>(row), removed);
    if (removed != 0) {
      s.rowRemoved = 0;
      continue;
    }
    s.passRow.store(s.passRow.load() + 1);
    if (s.stop.load() != 0) break;
  }
  // 3, 4. The worst state; 5. the lock given back.
  SendMessageA(s.display, kPassEnd, 0, 0);
  EndPass();
  return 0;
}

}  // namespace

std::vector<uint8_t> StatusQuery(const DeviceInfo& info, std::string_view driver, std::string_view port,
                                 std::string_view printer, std::vector<uint8_t>* block) {
  qzstatus::WatchRequest request;
  request.interval = 2000;
  request.flags = info.watchFlags;
  request.modelWord = info.modelWord;
  request.printer = std::string(printer);
  request.model = info.model;
  request.command = info.command;
  *block = qzstatus::BuildWatchRequest(request);
  std::vector<uint8_t> record;
  if (!qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, qzstatus::roster::kQueryStatus, driver, port,
                                  *block, &record)) {
    record.clear();
  }
  return record;
}

std::vector<uint8_t> RowQuery(const Row& row, std::vector<uint8_t>* block) {
  return StatusQuery(row.info, Text(row.record.driver), Text(row.record.port), Text(row.record.printer), block);
}

void StartListRefresh() {
  State& s = TheRoster();
  if (s.listThread != nullptr) return;
  s.listThread = CreateThread(nullptr, 16384, ListRefreshThread, nullptr, 0, nullptr);
}

void OnRefreshDone(WPARAM which) {
  State& s = TheRoster();
  HANDLE* thread = which == 0 ? &s.listThread : &s.treeThread;
  if (*thread == nullptr) return;
  WaitServing(*thread, 30000);
  CloseHandle(*thread);
  *thread = nullptr;
  if (s.display != nullptr) SetTimer(s.display, kRefreshTimer, kRefreshMs, nullptr);
}

}  // namespace roster
