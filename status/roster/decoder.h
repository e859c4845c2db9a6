// prnroster's own reading of a printer's StatusText: the eight keys it
// knows split from the text, their values turned into 16-bit slots through
// fixed code tables, and the four list columns (status with its severity,
// cartridge, ink, other) chosen from the slots.
//
// Slots: before each decode every slot reads -1, so a key the text lacks
// reads -1 everywhere; a listed key the text has gets its 51 slots set to
// 0 before its items are stored from slot 0 on. Every value is kept as its
// low 16 bits (65535 is -1, 32768 is 0x8000 = -32768).
//
// The decoder keeps no state between two decodes: the two-cartridge flag
// starts at 0 every time, so a text without CHD shows one cartridge.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace roster {

inline constexpr int kListSlots = 51;

struct StatusSlots {
  int16_t pid = -1;
  int16_t dbs = -1;
  std::array<int16_t, kListSlots> dws;
  std::array<int16_t, kListSlots> doc;
  std::array<int16_t, kListSlots> dsc;
  std::array<int16_t, kListSlots> chd;
  std::array<int16_t, kListSlots> sps;
  std::array<int16_t, kListSlots> opt;
  int twoCartridges = 0;  // 1 when the CHD list had two or more items
  StatusSlots() {
    for (auto* list : {&dws, &doc, &dsc, &chd, &sps, &opt}) list->fill(-1);
  }
};

// The hexadecimal value of an item: up to five digits (either case), empty
// gives 0, any other character or six or more characters give 0.
int32_t HexItem(std::string_view item);

// Splits and decodes the text. False (and the slots as they were) when the
// text does not parse: a colon that is not the fourth character from where
// a key starts, a known key without a semicolon after its value, or no
// known key at all. Keys compare case-sensitively; a key given twice keeps
// its last value; a PID value is cut to 127 characters.
bool DecodeStatusSlots(std::string_view text, StatusSlots* slots);

// The rules' tests on the slots.
bool DocContains(const StatusSlots& s, int16_t value);
bool DwsContains(const StatusSlots& s, int16_t value);

// One ink-name pair of the device information: the CHD code and its text.
struct InkName {
  char name[32];
  char text[32];
};
inline constexpr int kInkNames = 9;

// What one decode needs besides the text, and where its columns go.
struct ReplySink {
  void* context = nullptr;
  // Loads a string of the resource library (empty when missing).
  std::string (*loadString)(void* context, int id) = nullptr;
  // Status column text and severity (0, 2, 4); cartridge column text.
  void (*putStatus)(void* context, const std::string& text, int severity) = nullptr;
  void (*putCartridge)(void* context, const std::string& text) = nullptr;
  // Ink and other columns: only while the list refresh owns the refresh
  // lock (listOwner); the ink cell is what the list view shows now.
  bool listOwner = false;
  void (*setInk)(void* context, const std::string& text) = nullptr;
  void (*setOther)(void* context, const std::string& text) = nullptr;
  std::string (*readInkCell)(void* context) = nullptr;
};

struct ReplyFacts {
  // The record's driver name equals the large-tank model's name.
  bool largeTankModel = false;
  // That printer's LargeInkTank value (missing counts 0): bit 0 hides the
  // warning 0x1500, bit 1 0x1501, bit 2 0x1510.
  int32_t largeTankOption = 0;
  const InkName* inks = nullptr;  // kInkNames pairs, or null
};

// Decodes the text and sets the columns through the sink. 0 when the text
// is empty or does not parse (nothing is set), else 1.
int DecodeStatusReply(std::string_view text, const ReplyFacts& facts, const ReplySink& sink);

}  // namespace roster
