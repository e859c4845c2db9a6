// WatchRequest (block 3 of WATCH_START, WATCH_RESTART and
// ROSTER_QUERY_STATUS), WatchFlags, and the StatusCommand.
//
// WatchRequest, little-endian: u16 size (25 + A + B + C), u16 0, u32 poll
// interval (ms), u32 WatchFlags, u32 a model word portcourier does not
// read, u16 A printer name length, u16 B model name length, u16 C command
// length, the printer name and a NUL (at 22), the model name and a NUL (at
// 23 + A), the command (at 24 + A + B) and a NUL.
//
// StatusCommand: ESC "[" "K", u16 LE n = 4 + text length, 0x00 0x1E, u16
// BE text length + 2, the text ("SSR=" keys ";").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace qzstatus {

namespace watchflag {
inline constexpr uint32_t kState32Check = 0x4;
inline constexpr uint32_t kSsrDf = 0x8;
inline constexpr uint32_t kGrace = 0x80;
inline constexpr uint32_t kAllowUsb = 0x80000;
inline constexpr uint32_t kLptUsb = 0x100000;
inline constexpr uint32_t kAllowIrcom = 0x400000;
inline constexpr uint32_t kSecondRead = 0x800000;
inline constexpr uint32_t kNoModelCheck = 0x80000000u;
}  // namespace watchflag

inline constexpr size_t kWatchRequestHeader = 22;
inline constexpr size_t kMaxWatchPrinter = 256;
inline constexpr size_t kMaxWatchModel = 259;
inline constexpr size_t kMaxStatusCommand = 1024;
inline constexpr size_t kStatusStopCommandSize = 16;

struct WatchRequest {
  uint32_t interval = 0;
  uint32_t flags = 0;
  uint32_t modelWord = 0;
  std::string printer;  // taken by its length; a NUL inside ends it
  std::string model;
  std::vector<uint8_t> command;
};

// Empty when the printer length exceeds 256, the model length 259, the
// command length 1024, or 24 + the three lengths exceed the block (the
// final NUL may be missing). The size field and the model word at 12 are
// not checked.
std::optional<WatchRequest> ParseWatchRequest(common::Bytes block);
std::vector<uint8_t> BuildWatchRequest(const WatchRequest& request);

std::vector<uint8_t> BuildStatusCommand(std::string_view text);
// "SSR=NL;", or "SSR=DF;" when `flags` hold kSsrDf.
std::array<uint8_t, kStatusStopCommandSize> StatusStopCommand(uint32_t flags);

}  // namespace qzstatus
