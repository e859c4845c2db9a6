/*
 * Parses a device information block whose four 16-bit lengths fix every later offset. It returns
 * nothing when a length is negative, the fields run past the block, or either text lacks its
 * closing NUL. For example, A = 5 and model = 3 put text A at 20, the model at 26, and the command
 * at 30. After the command come up to kInkNames name/text pairs, each field NUL-terminated and
 * read only within the ink list's own length.
 */
#include "status/roster/devinfo.h"

#include <cstring>

#include "common/text.h"

namespace roster {

namespace {

// The NUL-terminated text at `at` within `b`, or empty when no NUL ends it
// there.
std::optional<std::string_view> TextAt(common::Bytes b, size_t at, size_t end) {
  // Stops at end or at the block size, whichever comes first; no NUL in that span gives nullopt.
  for (size_t i = at; i < end && i < b.size(); ++i) {
    if (b[i] == 0) return std::string_view(reinterpret_cast<const char*>(b.data()) + at, i - at);
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeviceInfo> ParseDeviceInfo(common::Bytes b) {
  if (b.size() < 20) return std::nullopt;
  DeviceInfo info;
  info.watchFlags = common::LoadLe32(common::First<4>(b, 4));
  info.modelWord = common::LoadLe32(common::First<4>(b, 8));
  const int16_t a = common::LoadLeS16(common::First<2>(b, 12));
  const int16_t model = common::LoadLeS16(common::First<2>(b, 14));
  const int16_t command = common::LoadLeS16(common::First<2>(b, 16));
  const int16_t inks = common::LoadLeS16(common::First<2>(b, 18));
  if (a < 0 || model < 0 || command < 0 || inks < 0) return std::nullopt;
  const size_t textAt = 20, modelAt = 21 + static_cast<size_t>(a);
  const size_t commandAt = modelAt + static_cast<size_t>(model) + 1;
  const size_t inksAt = commandAt + static_cast<size_t>(command);
  const size_t end = inksAt + static_cast<size_t>(inks);
  if (end > b.size()) return std::nullopt;
  // The texts end in their NULs where the lengths say.
  if (b[textAt + a] != 0 || b[modelAt + model] != 0) return std::nullopt;
  info.textA.assign(reinterpret_cast<const char*>(b.data()) + textAt, static_cast<size_t>(a));
  info.model.assign(reinterpret_cast<const char*>(b.data()) + modelAt, static_cast<size_t>(model));
  info.textA = std::string(common::BufferText(info.textA.data(), info.textA.size()));
  info.model = std::string(common::BufferText(info.model.data(), info.model.size()));
  info.command.assign(b.begin() + static_cast<ptrdiff_t>(commandAt), b.begin() + static_cast<ptrdiff_t>(inksAt));
  size_t at = inksAt;
  while (info.inkCount < kInkNames) {
    std::optional<std::string_view> name = TextAt(b, at, end);
    // An empty name ends the list, as does a name without a NUL. The next pair starts right after
    // both NULs.
    if (!name || name->empty()) break;
    std::optional<std::string_view> text = TextAt(b, at + name->size() + 1, end);
    if (!text) break;
    InkName& pair = info.inks[info.inkCount++];
    common::CopyBounded(pair.name, sizeof pair.name, *name);
    common::CopyBounded(pair.text, sizeof pair.text, *text);
    at += name->size() + 1 + text->size() + 1;
  }
  return info;
}

}  // namespace roster
