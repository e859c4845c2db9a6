// portcourier's status codes (CourierStatus) in one table: a row per code
// with all that each program does with it: whether it travels on the slots
// or stays inside portcourier, what the status store writes for it, how
// portcourier's polling threads and the printer list's own queries take it,
// what prnroster's list and tree show and what inkwatch hands statcore.
// A new code is a new row; a code without a row is "any other code"
// (kOtherCourierStatus).
//
// Callers rely on:
// - CourierStatusOf is constexpr and costs one bounds check and two loads
//   (an index built at compile time), so the store's path, which runs on
//   every poll of every port, pays nothing for the table.
// - The row of a code is the same in every program; each reads its own
//   columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "status/shared/codes.h"

namespace qzstatus {

// Where a code goes.
enum class CodeReach : uint8_t {
  kOther,    // not a code of portcourier's
  kSlots,    // travels to the requesters (COMtosm, COMtoLST)
  kStore,    // exists only in the status store
  kInside,   // never leaves portcourier
  kNotSent,  // portcourier never sends it; prnroster shows it all the same
};

// What a write of the code does to a key of the store.
enum class StoreKey : uint8_t {
  kCreate,  // creates it when missing
  kOpen,    // only opens it (missing: nothing is written)
  kNone,    // writes nothing there
};

// The status store ("PrinterStatus"): the port key's and the model key's
// values for the code.
struct StoreFacts {
  uint8_t portConnection = 1;  // "PortConnection"
  uint8_t portMonitoring = 1;  // "PortMonitoring"
  uint8_t monitoring = 2;      // "Monitoring", the MonitoringState
  StoreKey portKey = StoreKey::kCreate;
  StoreKey modelKey = StoreKey::kCreate;
  bool deviceId = true;        // the port key's write also writes "Device ID" and "Printer"
  bool repeatSkipped = false;  // stored twice in a row: the second write makes none of these values
};

// A polling thread's cycle with this result.
enum class PollTakes : uint8_t {
  kCode,     // the last code; sent to inkwatch while it watches
  kData,     // a reply: last code 0, the fields take it, the rebuilt text goes to inkwatch
  kWait,     // a wait window: the last code, unless that is CS_NO_REPLY
  kNoNews,   // nothing new: after CS_STATE_1 the data held count again (last code 0, text sent)
  kNothing,  // nothing changes and nothing is sent
};

// A listed printer's own query with this result.
enum class OwnQueryTakes : uint8_t {
  kCode,       // the printer's last code, sent
  kData,       // last code 0, the printer's rebuilt text sent as data
  kFromEntry,  // answered from what the listed printer holds
  kWait,       // the request must wait (kept for the retry timer)
};

// portcourier's own use of the code: its query engine, its polling
// threads and the printer list's requests.
struct CourierFacts {
  bool keepsFields = false;  // a query ending with it keeps the data held and the status fields
  PollTakes poll = PollTakes::kCode;
  OwnQueryTakes ownQuery = OwnQueryTakes::kCode;
  uint16_t ownQueryAs = 0;   // the code the own query takes and sends in its place; 0: itself
  bool recorded = true;      // the cycle or query is recorded in the store
  bool watchActive = true;   // a watch with this last code holds its port for the printer list
  bool portBusy = true;      // a watch with this last code has a printer on the port that answers
  bool waitsLonger = false;  // the polling thread waits 10 steps of 200 ms more after it
};

// prnroster's list and tree on an answer with the code.
enum class RosterTakes : uint8_t {
  kIgnore,     // nothing changes
  kDecode,     // block 3 is a StatusText for the reply decoder
  kModelName,  // block 3 is a device ID: its MDL for the tree
  kTexts,      // the texts below
  kRemoveRow,  // the list row goes (the tree keeps its node as it was)
};

// The printer list's texts for codes: uiparts string ids, or what the
// column does without one.
namespace rostertext {
inline constexpr int16_t kUnchanged = -1;  // the column keeps its text
inline constexpr int16_t kEmpty = 0;       // the column is emptied
inline constexpr int16_t kState1 = 1407;
inline constexpr int16_t kFiller = 1411;        // a column whose value is missing
inline constexpr int16_t kNotAnswering = 1412;  // a printer that cannot be asked or does not answer
inline constexpr int16_t kMismatch = 1413;
inline constexpr int16_t kState32 = 1414;
}  // namespace rostertext

// kTexts: the list row's status text and severity (0 normal, 2 warning, 4
// error; the tree's picture), its cartridge and ink texts (the tree's state
// text) and an emptied other text.
struct RosterFacts {
  RosterTakes takes = RosterTakes::kIgnore;
  int16_t status = rostertext::kUnchanged;
  int8_t severity = 0;
  int16_t cartridgeInk = rostertext::kUnchanged;
};

// inkwatch hands statcore the reply with the code rewritten (the status
// window shows what statcore makes of it).
struct WindowFacts {
  uint16_t statcore = 0;         // the code statcore gets; 0: the reply is dropped
  uint16_t statcoreGrouped = 0;  // for the models of kGroupCode268 instead; 0: the same
  bool hasData = false;          // the port's has-data flag
};

struct CourierStatusRow {
  uint16_t code = 0;
  const char* name = "";
  CodeReach reach = CodeReach::kOther;
  uint16_t onRosterSlot = 0;  // the code written to COMtoLST in its place; 0: itself
  StoreFacts store = {};
  CourierFacts courier = {};
  RosterFacts roster = {};
  WindowFacts window = {};
};

namespace courierstatus_table {
namespace c = courier;
namespace a = analysis;
namespace t = rostertext;
using R = CourierStatusRow;
using P = PollTakes;
using Q = OwnQueryTakes;
using enum CodeReach;
using enum StoreKey;
using enum RosterTakes;

inline constexpr R kRows[] = {
    {.code = c::kStored,
     .name = "(data)",
     .reach = kStore,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 1}},
    {.code = c::kData,
     .name = "CS_DATA",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .courier = {.keepsFields = true, .poll = P::kData, .ownQuery = Q::kData},
     .roster = {.takes = kDecode},
     .window = {.statcore = a::kStatusData, .hasData = true}},
    {.code = c::kDeviceId,
     .name = "CS_DEVICE_ID",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .roster = {.takes = kModelName}},
    {.code = 256,
     .name = "",
     .reach = kNotSent,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .roster = {.takes = kTexts, .status = t::kNotAnswering, .severity = 4, .cartridgeInk = t::kFiller}},
    {.code = c::kPortUnusable,
     .name = "CS_PORT_UNUSABLE",
     .reach = kSlots,
     .store = {.portConnection = 0, .portMonitoring = 0, .monitoring = 0, .portKey = kNone, .modelKey = kOpen},
     .courier = {.watchActive = false, .portBusy = false, .waitsLonger = true},
     .roster = {.takes = kRemoveRow},
     .window = {.statcore = a::kNoAnswer, .statcoreGrouped = a::kNoAnswerUsb}},
    {.code = c::kOpenFailed,
     .name = "CS_OPEN_FAILED",
     .reach = kSlots,
     .store = {.portConnection = 0, .portMonitoring = 1, .monitoring = 2},
     .courier = {.portBusy = false},
     .roster = {.takes = kTexts, .status = t::kNotAnswering, .severity = 4, .cartridgeInk = t::kFiller},
     .window = {.statcore = a::kNoAnswer, .statcoreGrouped = a::kNoAnswerUsb}},
    {.code = c::kNoAnswer,
     .name = "CS_NO_ANSWER",
     .reach = kSlots,
     .store = {.portConnection = 0, .portMonitoring = 1, .monitoring = 2},
     .courier = {.portBusy = false},
     .roster = {.takes = kTexts, .status = t::kNotAnswering, .severity = 4, .cartridgeInk = t::kFiller},
     .window = {.statcore = a::kNoAnswer}},
    {.code = c::kModelMismatch,
     .name = "CS_MODEL_MISMATCH",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .courier = {.portBusy = false},
     .roster = {.takes = kTexts, .status = t::kMismatch, .severity = 0, .cartridgeInk = t::kEmpty},
     .window = {.statcore = a::kModelMismatch}},
    {.code = c::kState32,
     .name = "CS_STATE_32",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 3},
     .roster = {.takes = kTexts, .status = t::kState32, .severity = 0, .cartridgeInk = t::kFiller},
     .window = {.statcore = a::kState32}},
    {.code = c::kNoReply,
     .name = "CS_NO_REPLY",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .roster = {.takes = kTexts, .status = t::kNotAnswering, .severity = 4, .cartridgeInk = t::kFiller},
     .window = {.statcore = a::kNoReply}},
    {.code = c::kBidiOff,
     .name = "CS_BIDI_OFF",
     .reach = kSlots,
     .store = {.portConnection = 0,
               .portMonitoring = 0,
               .monitoring = 0,
               .portKey = kOpen,
               .modelKey = kOpen,
               .repeatSkipped = true},
     .courier = {.watchActive = false, .portBusy = false},
     .roster = {.takes = kTexts, .status = t::kNotAnswering, .severity = 4, .cartridgeInk = t::kFiller},
     .window = {.statcore = a::kBidiOff}},
    {.code = c::kLptUsb,
     .name = "CS_LPT_USB",
     .reach = kSlots,
     .store = {.portConnection = 0, .portMonitoring = 0, .monitoring = 0, .portKey = kOpen, .modelKey = kOpen},
     .courier = {.watchActive = false, .portBusy = false, .waitsLonger = true},
     .roster = {.takes = kRemoveRow},
     .window = {.statcore = a::kLptUsb}},
    {.code = c::kState1,
     .name = "CS_STATE_1",
     .reach = kSlots,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 4},
     .courier = {.keepsFields = true},
     .roster = {.takes = kTexts, .status = t::kState1, .severity = 2, .cartridgeInk = t::kUnchanged},
     .window = {.statcore = a::kState1}},
    {.code = c::kNoAnswerUsb,
     .name = "CS_NO_ANSWER_USB",
     .reach = kSlots,
     .onRosterSlot = c::kNoAnswer,
     .store = {.portConnection = 0, .portMonitoring = 1, .monitoring = 2},
     .courier = {.portBusy = false},
     .window = {.statcore = a::kNoAnswerUsb}},
    {.code = c::kPortReleased,
     .name = "CS_PORT_RELEASED",
     .reach = kStore,
     .store = {.portConnection = 0,
               .portMonitoring = 0,
               .monitoring = 0,
               .portKey = kOpen,
               .modelKey = kOpen,
               .deviceId = false}},
    {.code = c::kPortInUse,
     .name = "CS_PORT_IN_USE",
     .reach = kStore,
     .store = {.portConnection = 2, .portMonitoring = 1, .monitoring = 2, .deviceId = false}},
    {.code = c::kWaiting,
     .name = "CS_WAITING",
     .reach = kInside,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 5},
     .courier = {.keepsFields = true, .poll = P::kWait, .ownQuery = Q::kWait}},
    {.code = c::kSiblingPort,
     .name = "CS_SIBLING_PORT",
     .reach = kInside,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .courier = {.keepsFields = true, .poll = P::kNothing, .ownQuery = Q::kFromEntry, .recorded = false}},
    {.code = c::kWaitingPrinter,
     .name = "CS_WAITING_PRINTER",
     .reach = kInside,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .courier = {.keepsFields = true, .poll = P::kNothing, .ownQueryAs = c::kNoAnswer}},
    {.code = c::kNoData,
     .name = "CS_NO_DATA",
     .reach = kInside,
     .store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2},
     .courier = {.keepsFields = true, .poll = P::kNoNews, .ownQuery = Q::kData}},
};

// Any other code.
inline constexpr R kOtherRow = {.store = {.portConnection = 1, .portMonitoring = 1, .monitoring = 2}};

inline constexpr uint8_t kNoRow = 0xFF;

// The row of every code up to the highest, built at compile time; two
// rows of one code do not compile.
inline constexpr auto kIndex = [] {
  constexpr size_t size = [] {
    size_t highest = 0;
    for (const R& r : kRows) highest = r.code > highest ? r.code : highest;
    return highest + 1;
  }();
  static_assert(std::size(kRows) < kNoRow);
  std::array<uint8_t, size> index{};
  index.fill(kNoRow);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (index[kRows[i].code] != kNoRow) throw "two rows of one code";
    index[kRows[i].code] = static_cast<uint8_t>(i);
  }
  return index;
}();
}  // namespace courierstatus_table

inline constexpr auto& kCourierStatus = courierstatus_table::kRows;
inline constexpr const CourierStatusRow& kOtherCourierStatus = courierstatus_table::kOtherRow;

// The row of a code; kOtherCourierStatus for a code without one.
constexpr const CourierStatusRow& CourierStatusOf(uint16_t code) {
  const auto& index = courierstatus_table::kIndex;
  if (code < index.size() && index[code] != courierstatus_table::kNoRow) return kCourierStatus[index[code]];
  return kOtherCourierStatus;
}

}  // namespace qzstatus
