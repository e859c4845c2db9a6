/*
 * Sends status records to the mailslots and reads them back. Each Send function builds a record
 * with a builder from records.h and hands it to WriteSlotRecord, which opens the slot by name,
 * writes once and closes it. A failure is logged and the record dropped. portcourier's replies go
 * to COMtosm or COMtoLST, chosen by the roster flag, while per-port records go to a name made from
 * the port key and a tail. Readers check the waiting size before calling ReadFile, so the infinite
 * time-out of CreateStatusSlot is never waited on.
 */
#include "status/shared/slots.h"

#include <vector>

#include "platform/log.h"
#include "platform/mailslot.h"
#include "status/shared/courierstatus.h"
#include "status/shared/slotnames.h"

namespace qzstatus {

using namespace platform;

HANDLE CreateStatusSlot(const char* name) { return CreateMailslotA(name, 0, MAILSLOT_WAIT_FOREVER, nullptr); }

int ReadSlotMessage(std::span<uint8_t, kMaxSlotMessage> buffer, HANDLE slot, uint32_t* length) {
  uint32_t next = MAILSLOT_NO_MESSAGE;
  // A failed query and an empty slot both return 0 before any read, so the buffer is left as it
  // was.
  if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) || next == MAILSLOT_NO_MESSAGE) return 0;
  // The read is capped at the buffer size: a 1500-byte message asks ReadFile for 1024 bytes.
  uint32_t size = next > kMaxSlotMessage ? static_cast<uint32_t>(kMaxSlotMessage) : next;
  uint32_t read = 0;
  if (!ReadFile(slot, buffer.data(), size, &read, nullptr)) return 0;
  // `length` is optional and is written only after a successful read.
  if (length != nullptr) *length = read;
  return 1;
}

bool WriteSlotRecord(const std::string& slotName, common::Bytes record) {
  // OPEN_EXISTING means this only opens a slot some reader has already created; it never makes
  // one, so a slot with no reader ends at the next check.
  HANDLE h = CreateFileA(slotName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    QZ_LOG("slots", "no reader on %s: record of %zu bytes dropped", slotName.c_str(), record.size());
    return false;
  }
  uint32_t written = 0;
  // A short write counts as a failure, just like a failed call.
  bool ok = WriteFile(h, record.data(), static_cast<uint32_t>(record.size()), &written, nullptr) &&
            written == record.size();
  // The handle is closed on both outcomes, before the failure is logged.
  CloseHandle(h);
  if (!ok) QZ_LOG("slots", "write to %s failed: record dropped", slotName.c_str());
  return ok;
}

namespace {
// A null string becomes an empty view, so the record carries length 0 for it.
std::string_view Text(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view(); }
const char* ReplySlot(int rosterFlag) { return rosterFlag == 0 ? kComToSm : kComToLst; }
}  // namespace

// Example: "AB;CD;EF;" with room 7 gives the head "AB;CD;E", whose last ";" is at index 5, so the
// result is "AB;CD;". A head with no ";" gives empty text. Text that already fits is returned
// whole, even without a final ";".
std::string_view FitWholeItems(std::string_view text, size_t room) {
  if (text.size() <= room) return text;
  std::string_view head = text.substr(0, room);
  size_t last = head.rfind(';');
  return last == std::string_view::npos ? std::string_view() : head.substr(0, last + 1);
}

bool SendSlotCode(uint16_t code, const char* driver, const char* port, int rosterFlag) {
  // Only codes whose row names a roster substitute change, and only when sending to the roster
  // slot.
  if (rosterFlag != 0 && CourierStatusOf(code).onRosterSlot != 0) code = CourierStatusOf(code).onRosterSlot;
  std::vector<uint8_t> record;
  if (!BuildSlotMessage(SlotForm::kTrailingNul, code, Text(driver), Text(port), {}, &record)) return false;
  return WriteSlotRecord(ReplySlot(rosterFlag), record);
}

bool SendSlotData(uint16_t code, std::string_view text, const char* driver, const char* port, int rosterFlag) {
  std::string_view d = Text(driver), p = Text(port);
  // The bytes taken by the header and both strings, each string with one extra byte, plus one more
  // byte. If these alone exceed a record, nothing is sent.
  const size_t fixed = kSlotHeader + d.size() + 1 + p.size() + 1 + 1;
  if (fixed > kMaxSlotMessage) return false;
  std::string_view block = FitWholeItems(text, kMaxSlotMessage - fixed);
  if (block.size() != text.size()) {
    QZ_LOG("slots", "text of %zu bytes cut to %zu to fit one record", text.size(), block.size());
  }
  std::vector<uint8_t> record;
  // A view over the cut text's bytes, used as block 3 of the record.
  common::Bytes bytes(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  if (!BuildSlotMessage(SlotForm::kTrailingNul, code, d, p, bytes, &record)) return false;
  return WriteSlotRecord(ReplySlot(rosterFlag), record);
}

bool SendLmCommand(uint16_t code, std::string_view portOrAlias, const char* tail) {
  auto record = BuildLmCommand(code);
  return WriteSlotRecord(PortSlotName(portOrAlias, tail), record);
}

bool SendLmData(uint16_t code, common::Bytes data, std::string_view portOrAlias) {
  std::vector<uint8_t> record;
  // The builder's refusal, for data over 128 bytes, returns false before any slot is opened.
  if (!BuildLmData(code, data, &record)) return false;
  return WriteSlotRecord(PortSlotName(portOrAlias, kSmToLmTail), record);
}

bool SendDriverNotice(std::string_view portOrAlias) {
  auto record = BuildDriverNotice();
  return WriteSlotRecord(PortSlotName(portOrAlias, kSmToDrvTail), record);
}

}  // namespace qzstatus
