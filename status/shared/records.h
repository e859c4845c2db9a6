// The three records of the status slots, read and written field by field,
// little-endian.
//
// SlotMessage: u16 size, u16 command or code, u16 0, u16 length 1, u16
// length 2, u16 length 3, string 1 (the printer driver name) and a NUL,
// string 2 (the port) and a NUL, block 3, and in the trailing-NUL form a
// NUL. A reader takes at most 1024 bytes a message and never relies on the
// size field (inkwatch writes 14 + lengths and nothing after block 3;
// portcourier and prnroster write 15 + lengths and the NUL).
//
// LmSlotMessage: u16 size (8 + data length; 9 for a command), u16 code,
// u16 0, u16 data length (0 to 128), the data; a command carries one 0 byte.
//
// DriverSlotMessage: u16 1610, u16 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace qzstatus {

inline constexpr size_t kMaxSlotMessage = 1024;
inline constexpr size_t kSlotHeader = 12;
inline constexpr size_t kMaxLmData = 128;
inline constexpr size_t kLmCommandSize = 9;
inline constexpr size_t kDriverNoticeSize = 4;

enum class SlotForm {
  kNoTrailingNul,  // size 14 + lengths, nothing after block 3 (inkwatch)
  kTrailingNul,    // size 15 + lengths, a NUL after block 3 (portcourier, prnroster)
};

struct SlotMessageView {
  uint16_t size = 0;
  uint16_t code = 0;
  // Taken by their lengths; a NUL inside a length ends the string there.
  std::string_view driver;
  std::string_view port;
  common::Bytes block;
};

// Reads a message of `message.size()` bytes (as read from the slot). Empty
// when the header is short or 12 + length 1 + 1 + length 2 + 1 + length 3
// exceeds the bytes read; the final NUL of the trailing-NUL form may be
// missing.
std::optional<SlotMessageView> ParseSlotMessage(common::Bytes message);

// Writes a SlotMessage into `out`; false (and `out` empty) when it would
// exceed 1024 bytes.
bool BuildSlotMessage(SlotForm form, uint16_t code, std::string_view driver, std::string_view port, common::Bytes block,
                      std::vector<uint8_t>* out);

struct LmSlotMessageView {
  uint16_t size = 0;
  uint16_t code = 0;
  common::Bytes data;
};

std::array<uint8_t, kLmCommandSize> BuildLmCommand(uint16_t code);
// False (and `out` empty) when the data exceed 128 bytes.
bool BuildLmData(uint16_t code, common::Bytes data, std::vector<uint8_t>* out);
// Empty when shorter than its header or the data length exceeds 128 bytes
// or the bytes read.
std::optional<LmSlotMessageView> ParseLmSlotMessage(common::Bytes message);

std::array<uint8_t, kDriverNoticeSize> BuildDriverNotice();
bool IsDriverNotice(common::Bytes message);

}  // namespace qzstatus
