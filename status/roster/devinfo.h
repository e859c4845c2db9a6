// The device information block statcore fills for a printer driver
// (QZS_GetDeviceInfo), read within the size the library returned.
//
// Layout, little-endian: u32 (not read), u32 WatchFlags, u32 model word,
// s16 length A, s16 model length, s16 command length, s16 ink-list length,
// text A and a NUL (at 20), the model name and a NUL (at 21 + A), the
// StatusCommand bytes (at 22 + A + model length), the ink list: pairs of a
// NUL-terminated ink name and text, ended by an empty name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "status/roster/decoder.h"

namespace roster {

struct DeviceInfo {
  uint32_t watchFlags = 0;
  uint32_t modelWord = 0;
  std::string textA;  // the driver's name as the library knows it
  std::string model;  // the model name of the device ID
  std::vector<uint8_t> command;
  // Up to kInkNames pairs, each cut to 31 characters; `inkCount` in use.
  InkName inks[kInkNames] = {};
  int inkCount = 0;
};

// Empty when a length is negative or the fields do not lie within the
// block. The ink list is read within its own length; a pair cut short by
// its end ends the list.
std::optional<DeviceInfo> ParseDeviceInfo(common::Bytes block);

}  // namespace roster
