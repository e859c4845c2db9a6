// The table of portcourier's codes against the rules each program follows,
// written out here code by code: every column is checked for every 16-bit
// code, so a code without a row must take the "any other code" value too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "status/shared/courierstatus.h"

namespace {

using qzstatus::CodeReach;
using qzstatus::CourierStatusOf;
using qzstatus::OwnQueryTakes;
using qzstatus::PollTakes;
using qzstatus::RosterTakes;
using qzstatus::StoreKey;

// Every 16-bit code, each checked against the expectation.
template <class F>
void ForEveryCode(F check) {
  for (uint32_t code = 0; code <= 0xFFFF; ++code) check(static_cast<uint16_t>(code));
}

bool In(std::initializer_list<uint16_t> codes, uint16_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(CourierStatusTable, ValuesNamesAndWhereEachGoes) {
  struct Named {
    const char* name;
    CodeReach reach;
  };
  // The result codes with their names: 1, 2 and 257 to 268 travel to the
  // requesters, 0, 1025 and 1026 exist only in the store, 2454 to 2457
  // never leave portcourier; 256 is shown by the printer list though
  // portcourier never sends it.
  const std::map<uint16_t, Named> expected = {
      {0, {"(data)", CodeReach::kStore}},
      {1, {"CS_DATA", CodeReach::kSlots}},
      {2, {"CS_DEVICE_ID", CodeReach::kSlots}},
      {256, {"", CodeReach::kNotSent}},
      {257, {"CS_PORT_UNUSABLE", CodeReach::kSlots}},
      {258, {"CS_OPEN_FAILED", CodeReach::kSlots}},
      {259, {"CS_NO_ANSWER", CodeReach::kSlots}},
      {260, {"CS_MODEL_MISMATCH", CodeReach::kSlots}},
      {261, {"CS_STATE_32", CodeReach::kSlots}},
      {262, {"CS_NO_REPLY", CodeReach::kSlots}},
      {263, {"CS_BIDI_OFF", CodeReach::kSlots}},
      {264, {"CS_LPT_USB", CodeReach::kSlots}},
      {265, {"CS_STATE_1", CodeReach::kSlots}},
      {268, {"CS_NO_ANSWER_USB", CodeReach::kSlots}},
      {1025, {"CS_PORT_RELEASED", CodeReach::kStore}},
      {1026, {"CS_PORT_IN_USE", CodeReach::kStore}},
      {2454, {"CS_WAITING", CodeReach::kInside}},
      {2455, {"CS_SIBLING_PORT", CodeReach::kInside}},
      {2456, {"CS_WAITING_PRINTER", CodeReach::kInside}},
      {2457, {"CS_NO_DATA", CodeReach::kInside}},
  };
  EXPECT_EQ(std::size(qzstatus::kCourierStatus), expected.size());
  ForEveryCode([&](uint16_t code) {
    const qzstatus::CourierStatusRow& row = CourierStatusOf(code);
    auto it = expected.find(code);
    if (it == expected.end()) {
      EXPECT_EQ(&row, &qzstatus::kOtherCourierStatus) << code;
      EXPECT_EQ(row.reach, CodeReach::kOther) << code;
      return;
    }
    EXPECT_EQ(row.code, code);
    EXPECT_EQ(std::string(row.name), it->second.name) << code;
    EXPECT_EQ(row.reach, it->second.reach) << code;
  });
  // A code is found at compile time as well.
  static_assert(CourierStatusOf(qzstatus::courier::kState32).store.monitoring == 3);
}

TEST(CourierStatusTable, OnTheRosterSlot268ArrivesAs259) {
  ForEveryCode([](uint16_t code) {
    const uint16_t as = CourierStatusOf(code).onRosterSlot;
    EXPECT_EQ(as, code == 268 ? 259 : 0) << code;
  });
}

TEST(CourierStatusTable, TheStoreValuesOfEachCode) {
  // "Monitoring": 0 (data) 1; 257, 263, 264, 1025 0; 261 3; 265 4; 2454 5;
  // any other 2.
  const std::map<uint16_t, int> states = {{0, 1},    {257, 0}, {263, 0}, {264, 0},
                                          {1025, 0}, {261, 3}, {265, 4}, {2454, 5}};
  ForEveryCode([&](uint16_t code) {
    const qzstatus::StoreFacts& f = CourierStatusOf(code).store;
    // "PortMonitoring": 0 for 257, 263, 264, 1025; 1 for every other code.
    EXPECT_EQ(f.portMonitoring, In({257, 263, 264, 1025}, code) ? 0 : 1) << code;
    // "PortConnection": 0 for 257, 258, 259, 263, 264, 268, 1025; 2 for
    // 1026; 1 for every other code.
    const int connection = In({257, 258, 259, 263, 264, 268, 1025}, code) ? 0 : code == 1026 ? 2 : 1;
    EXPECT_EQ(f.portConnection, connection) << code;
    EXPECT_EQ(f.monitoring, states.count(code) != 0 ? states.at(code) : 2) << code;
    // The port's write: nothing for 257; 263, 264 and 1025 only open the
    // port key; other codes create it.
    const StoreKey port = code == 257                  ? StoreKey::kNone
                          : In({263, 264, 1025}, code) ? StoreKey::kOpen
                                                       : StoreKey::kCreate;
    EXPECT_EQ(f.portKey, port) << code;
    // The model's write: 257, 263, 264 and 1025 only open the model key.
    EXPECT_EQ(f.modelKey, In({257, 263, 264, 1025}, code) ? StoreKey::kOpen : StoreKey::kCreate) << code;
    // Except for 1025 and 1026, the port's write writes the device ID.
    EXPECT_EQ(f.deviceId, !In({1025, 1026}, code)) << code;
    // Two 263s in a row: the second writes none of the values.
    EXPECT_EQ(f.repeatSkipped, code == 263) << code;
  });
}

TEST(CourierStatusTable, TheQueryEngineAndThePollingThreads) {
  ForEveryCode([](uint16_t code) {
    const qzstatus::CourierFacts& f = CourierStatusOf(code).courier;
    // The data held and the fields stay until a code outside 1, 265 and
    // 2454 to 2457 clears them.
    EXPECT_EQ(f.keepsFields, In({1, 265, 2454, 2455, 2456, 2457}, code)) << code;
    // A cycle: CS_DATA takes the reply; 2454 is a wait; 2455 and 2456 do
    // nothing; 2457 is no news; any other code becomes the last code.
    const PollTakes poll = code == 1                ? PollTakes::kData
                           : code == 2454           ? PollTakes::kWait
                           : In({2455, 2456}, code) ? PollTakes::kNothing
                           : code == 2457           ? PollTakes::kNoNews
                                                    : PollTakes::kCode;
    EXPECT_EQ(f.poll, poll) << code;
    // Each cycle and each own roster query is recorded, except with 2455.
    EXPECT_EQ(f.recorded, code != 2455) << code;
    // After 257 or 264 a polling thread waits 10 steps of 200 ms more.
    EXPECT_EQ(f.waitsLonger, In({257, 264}, code)) << code;
  });
}

TEST(CourierStatusTable, ThePrinterListsRequests) {
  ForEveryCode([](uint16_t code) {
    const qzstatus::CourierFacts& f = CourierStatusOf(code).courier;
    // A watch is active while its last code is not 257, 263 or 264.
    EXPECT_EQ(f.watchActive, !In({257, 263, 264}, code)) << code;
    // A watch whose last code is none of 257, 258, 259, 260, 263, 264, 268
    // is busy with another printer that answers.
    EXPECT_EQ(f.portBusy, !In({257, 258, 259, 260, 263, 264, 268}, code)) << code;
    // An own query: 1 and 2457 answer with the printer's text, 2455 from
    // the entry, 2454 waits, 2456 is treated as 259, any other code is sent.
    const OwnQueryTakes own = In({1, 2457}, code) ? OwnQueryTakes::kData
                              : code == 2455      ? OwnQueryTakes::kFromEntry
                              : code == 2454      ? OwnQueryTakes::kWait
                                                  : OwnQueryTakes::kCode;
    EXPECT_EQ(f.ownQuery, own) << code;
    EXPECT_EQ(f.ownQueryAs, code == 2456 ? 259 : 0) << code;
  });
}

TEST(CourierStatusTable, WhatThePrinterListShows) {
  struct Shows {
    RosterTakes takes;
    int status, severity, cartridgeInk;  // -1: unchanged, 0: emptied
  };
  constexpr int kKept = -1, kEmptied = 0;
  const Shows notAnswering{RosterTakes::kTexts, 1412, 4, 1411};
  const std::map<uint16_t, Shows> expected = {
      {1, {RosterTakes::kDecode, kKept, 0, kKept}},
      {2, {RosterTakes::kModelName, kKept, 0, kKept}},
      {256, notAnswering},
      {257, {RosterTakes::kRemoveRow, kKept, 0, kKept}},
      {258, notAnswering},
      {259, notAnswering},
      {260, {RosterTakes::kTexts, 1413, 0, kEmptied}},
      {261, {RosterTakes::kTexts, 1414, 0, 1411}},
      {262, notAnswering},
      {263, notAnswering},
      {264, {RosterTakes::kRemoveRow, kKept, 0, kKept}},
      {265, {RosterTakes::kTexts, 1407, 2, kKept}},
  };
  ForEveryCode([&](uint16_t code) {
    const qzstatus::RosterFacts& f = CourierStatusOf(code).roster;
    auto it = expected.find(code);
    const Shows want = it != expected.end() ? it->second : Shows{RosterTakes::kIgnore, kKept, 0, kKept};
    EXPECT_EQ(f.takes, want.takes) << code;
    EXPECT_EQ(f.status, want.status) << code;
    EXPECT_EQ(f.severity, want.severity) << code;
    EXPECT_EQ(f.cartridgeInk, want.cartridgeInk) << code;
  });
}

TEST(CourierStatusTable, WhatInkwatchHandsStatcore) {
  struct Passed {
    int code, grouped, hasData;  // grouped: for the models with name ids 30023, 30025, 30030
  };
  const std::map<uint16_t, Passed> expected = {
      {1, {4096, 4096, 1}}, {257, {257, 268, 0}}, {258, {257, 268, 0}}, {259, {257, 257, 0}},
      {260, {287, 287, 0}}, {261, {286, 286, 0}}, {262, {264, 264, 0}}, {263, {277, 277, 0}},
      {264, {278, 278, 0}}, {265, {265, 265, 0}}, {268, {268, 268, 0}},
  };
  ForEveryCode([&](uint16_t code) {
    const qzstatus::WindowFacts& f = CourierStatusOf(code).window;
    auto it = expected.find(code);
    const Passed want = it != expected.end() ? it->second : Passed{0, 0, 0};  // dropped
    EXPECT_EQ(f.statcore, want.code) << code;
    EXPECT_EQ(f.statcoreGrouped != 0 ? f.statcoreGrouped : f.statcore, want.grouped) << code;
    EXPECT_EQ(f.hasData ? 1 : 0, want.hasData) << code;
  });
}

}  // namespace
