/*
 * Turns one raw status slot record into a line of text, and picks how to parse it from the last
 * part of the slot name. Table maps each direction's tail to a static list of code names. CodeName
 * searches that list, and CodeText falls back to the bare number when the code has no name.
 * DescribeRecord picks the record shape: the fixed notice for smtodrv, the short LmSlotMessage for
 * COMtolm and smtolm, and the full SlotMessage for every other tail. Block 3 is decoded as a
 * WatchRequest only for start and restart on smtoCOM and for the status query on LSTtoCOM.
 */
#include "status/shared/describe.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/text.h"
#include "status/shared/codes.h"
#include "status/shared/courierstatus.h"
#include "status/shared/records.h"
#include "status/shared/watchrequest.h"

namespace qzstatus {

namespace {

// One code and its display name. A direction's list is searched in order, so the first entry with
// a matching code wins.
struct Named {
  uint16_t code;
  const char* name;
};

// Compares tails without regard to ASCII case, so "SMTOCOM" selects the same list as "smtoCOM".
// Each list is a function-local static built on first use. An unknown tail yields the empty list,
// and CodeName then finds nothing.
const std::vector<Named>* Table(std::string_view tail) {
  static const std::vector<Named> smToCom = {
      {watch::kStart, "WATCH_START"}, {watch::kRestart, "WATCH_RESTART"}, {watch::kStop, "WATCH_STOP"}};
  static const std::vector<Named> lstToCom = {{roster::kUp, "ROSTER_UP"},
                                              {roster::kQueryStatus, "ROSTER_QUERY_STATUS"},
                                              {roster::kDown, "ROSTER_DOWN"},
                                              {roster::kQueryDeviceId, "ROSTER_QUERY_DEVICE_ID"}};
  static const std::vector<Named> lmToCom = {{lmcourier::kStatusData, "LM_STATUS_DATA"},
                                             {lmcourier::kDeviceId, "LM_DEVICE_ID"},
                                             {lmcourier::kNoAnswer, "LM_NO_ANSWER"},
                                             {lmcourier::kNoReply, "LM_NO_REPLY"},
                                             {lmcourier::kState1, "LM_STATE_1"},
                                             {lmcourier::kNoAnswerUsb, "LM_NO_ANSWER_USB"},
                                             {lmcourier::kJobStart, "LM_JOB_START"},
                                             {lmcourier::kJobEnd, "LM_JOB_END"},
                                             {lmcourier::kJobStartAlias, "LM_JOB_START_ALIAS"},
                                             {lmcourier::kPortChanged, "LM_PORT_CHANGED"},
                                             {lmcourier::kSetModel, "LM_SET_MODEL"}};
  // SLOT_READY and portcourier's codes that travel on the slots.
  static const std::vector<Named> toRequester = [] {
    // Built by filtering kCourierStatus on first use. SLOT_READY is joined only by rows whose
    // reach is kSlots, so a row added there with that reach gets a name here without editing this
    // file.
    std::vector<Named> named = {{ready::kSlotReady, "SLOT_READY"}};
    for (const CourierStatusRow& row : kCourierStatus) {
      if (row.reach == CodeReach::kSlots) named.push_back({row.code, row.name});
    }
    return named;
  }();
  static const std::vector<Named> comToLm = {{ready::kSlotReady, "SLOT_READY"},
                                             {ready::kSlotCannotRun, "SLOT_CANNOT_RUN"},
                                             {lmnotice::kPortReleased, "LMN_PORT_RELEASED"}};
  static const std::vector<Named> smToLm = {{ready::kSlotReady, "SLOT_READY"},
                                            {ready::kSlotCannotRun, "SLOT_CANNOT_RUN"},
                                            {lmnotice::kAnalysisData, "LMN_ANALYSIS_DATA"},
                                            {lmnotice::kAnalysisDataStop, "LMN_ANALYSIS_DATA_STOP"},
                                            {lmnotice::kOptionWord, "LMN_OPTION_WORD"},
                                            {lmnotice::kCancelRequest, "LMN_CANCEL_REQUEST"},
                                            {lmnotice::kCancelDismissed, "LMN_CANCEL_DISMISSED"},
                                            {lmnotice::kCancelConfirmed, "LMN_CANCEL_CONFIRMED"}};
  static const std::vector<Named> lmToSm = {
      {lmjob::kJobStart, "LMJ_JOB_START"}, {lmjob::kJobEnd, "LMJ_JOB_END"}, {lmjob::kProgress, "LMJ_PROGRESS"}};
  static const std::vector<Named> none;
  if (common::EqualNoCaseAscii(tail, "smtoCOM")) return &smToCom;
  if (common::EqualNoCaseAscii(tail, "LSTtoCOM")) return &lstToCom;
  if (common::EqualNoCaseAscii(tail, "lmtoCOM")) return &lmToCom;
  // Both requester-bound directions return the same list, so a code gets the same name on either
  // of them.
  if (common::EqualNoCaseAscii(tail, "COMtosm") || common::EqualNoCaseAscii(tail, "COMtoLST")) return &toRequester;
  if (common::EqualNoCaseAscii(tail, "COMtolm")) return &comToLm;
  if (common::EqualNoCaseAscii(tail, "smtolm")) return &smToLm;
  if (common::EqualNoCaseAscii(tail, "lmtosm")) return &lmToSm;
  return &none;
}

// Quotes the bytes, keeping printable ASCII except the quote and the backslash. Every other byte
// becomes a lowercase two-digit \x escape, so 'A', 0x00 and '"' come out as "A\x00\x22". Each
// escape needs five characters plus a NUL, which fits in the eight of esc.
std::string Printable(common::Bytes b) {
  std::string out = "\"";
  for (uint8_t c : b) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string Hex(common::Bytes b) { return common::HexLower(b); }

// Adds the number to a known name, as in "WATCH_STOP (n)". For a code with no name on the tail it
// gives "code 7" for code 7.
std::string CodeText(std::string_view tail, uint16_t code) {
  std::string name = CodeName(tail, code);
  return name.empty() ? "code " + std::to_string(code) : name + " (" + std::to_string(code) + ")";
}

}  // namespace

// Returns a copy of the first matching name, or an empty string, which CodeText reads as unnamed.
std::string CodeName(std::string_view slotTail, uint16_t code) {
  for (const Named& n : *Table(slotTail)) {
    if (n.code == code) return n.name;
  }
  return {};
}

// Cuts at the last backslash only, so a name without one comes back whole. The view points into
// slotName and is valid only while slotName is.
std::string_view SlotTail(std::string_view slotName) {
  size_t cut = slotName.rfind('\\');
  return cut == std::string_view::npos ? slotName : slotName.substr(cut + 1);
}

std::string DescribeRecord(std::string_view slotName, common::Bytes record) {
  std::string_view tail = SlotTail(slotName);
  // The driver slot carries only the fixed notice, so its records are matched whole rather than
  // parsed.
  if (common::EqualNoCaseAscii(tail, "smtodrv")) {
    return IsDriverNotice(record) ? "DriverSlotMessage 1610" : "not a DriverSlotMessage";
  }
  // These two directions use the shorter LmSlotMessage, which has no strings. Its data is shown in
  // hex only when there is any.
  if (common::EqualNoCaseAscii(tail, "COMtolm") || common::EqualNoCaseAscii(tail, "smtolm")) {
    auto lm = ParseLmSlotMessage(record);
    if (!lm) return "malformed LmSlotMessage";
    std::string s = CodeText(tail, lm->code) + " size " + std::to_string(lm->size);
    if (!lm->data.empty()) s += " data " + Hex(lm->data);
    return s;
  }
  // Every other tail, unknown ones included, is read as a full SlotMessage. The size shown is the
  // header's own field, not the record's length.
  auto m = ParseSlotMessage(record);
  if (!m) return "malformed SlotMessage";
  std::string s = CodeText(tail, m->code) + " size " + std::to_string(m->size) + " driver " +
                  Printable({reinterpret_cast<const uint8_t*>(m->driver.data()), m->driver.size()}) + " port " +
                  Printable({reinterpret_cast<const uint8_t*>(m->port.data()), m->port.size()});
  // Only these three direction and code pairs carry a WatchRequest in block 3. Any other non-empty
  // block is shown as quoted text.
  const bool watchBlock = (common::EqualNoCaseAscii(tail, "smtoCOM") &&
                           (m->code == watch::kStart || m->code == watch::kRestart)) ||
                          (common::EqualNoCaseAscii(tail, "LSTtoCOM") && m->code == roster::kQueryStatus);
  if (watchBlock) {
    auto w = ParseWatchRequest(m->block);
    // A block that does not parse is still shown in hex, so the listing keeps the raw bytes.
    if (!w) return s + " block3 malformed WatchRequest " + Hex(m->block);
    char head[64];
    // The longest possible text, with a ten-digit interval and eight hex digits, is 37 characters,
    // well within head.
    std::snprintf(head, sizeof head, " interval %u flags 0x%08x", w->interval, w->flags);
    return s + " block3 WatchRequest" + head + " printer " +
           Printable({reinterpret_cast<const uint8_t*>(w->printer.data()), w->printer.size()}) + " model " +
           Printable({reinterpret_cast<const uint8_t*>(w->model.data()), w->model.size()}) + " command " +
           Hex(w->command);
  }
  if (!m->block.empty()) s += " block3 " + Printable(m->block);
  return s;
}

}  // namespace qzstatus
