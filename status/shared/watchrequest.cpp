/*
 * Parses and builds the little-endian watch-request block, and builds the escape-framed status
 * command. ParseWatchRequest reads the fixed 22-byte header with a cursor and bounds the three
 * lengths. It then takes the printer name and the model name, skipping one separator byte after
 * each, and then the command. BuildWatchRequest writes the same layout, and the zero fill supplies
 * the separators and the trailing NUL. StatusStopCommand builds a 7-character command through
 * BuildStatusCommand and keeps its 16 bytes.
 */
#include "status/shared/watchrequest.h"

#include <cstring>

namespace qzstatus {

using common::ByteCursor;

namespace {
// Copies all of `b`, then cuts at the first NUL; with no NUL, find gives npos and substr keeps the
// whole string.
std::string ByLength(common::Bytes b) {
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  return s.substr(0, s.find('\0'));
}
}  // namespace

std::optional<WatchRequest> ParseWatchRequest(common::Bytes block) {
  ByteCursor c(block);
  WatchRequest r;
  // The size field and the zero word are skipped unchecked.
  c.Skip(4);  // size, 0
  r.interval = c.U32();
  r.flags = c.U32();
  r.modelWord = c.U32();
  const size_t a = c.U16();
  const size_t b = c.U16();
  const size_t n = c.U16();
  if (!c.ok() || a > kMaxWatchPrinter || b > kMaxWatchModel || n > kMaxStatusCommand) return std::nullopt;
  // 24 counts the 22-byte header and the two separator bytes; the trailing NUL is not required.
  // For example, a=5, b=3, n=10 needs a block of at least 42 bytes.
  if (24 + a + b + n > block.size()) return std::nullopt;
  r.printer = ByLength(c.Span(a));
  c.Skip(1);
  r.model = ByLength(c.Span(b));
  c.Skip(1);
  common::Bytes command = c.Span(n);
  if (!c.ok()) return std::nullopt;
  r.command.assign(command.begin(), command.end());
  return r;
}

std::vector<uint8_t> BuildWatchRequest(const WatchRequest& request) {
  const size_t a = request.printer.size(), b = request.model.size(), n = request.command.size();
  // 25 = 22 header bytes plus one NUL after each of the printer name, model name and command; the
  // zero fill also supplies the u16 0 at offset 2.
  std::vector<uint8_t> out(25 + a + b + n, 0);
  common::MutableBytes m(out);
  common::StoreLe16(common::FirstMut<2>(m, 0), static_cast<uint16_t>(25 + a + b + n));
  common::StoreLe32(common::FirstMut<4>(m, 4), request.interval);
  common::StoreLe32(common::FirstMut<4>(m, 8), request.flags);
  common::StoreLe32(common::FirstMut<4>(m, 12), request.modelWord);
  common::StoreLe16(common::FirstMut<2>(m, 16), static_cast<uint16_t>(a));
  common::StoreLe16(common::FirstMut<2>(m, 18), static_cast<uint16_t>(b));
  common::StoreLe16(common::FirstMut<2>(m, 20), static_cast<uint16_t>(n));
  // The printer name goes at 22, the model name at 23 + a (past the printer's NUL), and the
  // command at 24 + a + b.
  if (a != 0) std::memcpy(out.data() + 22, request.printer.data(), a);
  if (b != 0) std::memcpy(out.data() + 23 + a, request.model.data(), b);
  if (n != 0) std::memcpy(out.data() + 24 + a + b, request.command.data(), n);
  return out;
}

std::vector<uint8_t> BuildStatusCommand(std::string_view text) {
  // Header: ESC [ K at 0–2, u16 LE at 3, 0x00 0x1E at 5–6, u16 BE at 7. For "SSR=NL;" (7 chars)
  // the total is 16 bytes, the LE field is 11 and the BE field is 9.
  std::vector<uint8_t> out(9 + text.size(), 0);
  common::MutableBytes m(out);
  out[0] = 0x1B;
  out[1] = '[';
  out[2] = 'K';
  common::StoreLe16(common::FirstMut<2>(m, 3), static_cast<uint16_t>(4 + text.size()));
  out[5] = 0x00;
  out[6] = 0x1E;
  common::StoreBe16(common::FirstMut<2>(m, 7), static_cast<uint16_t>(text.size() + 2));
  if (!text.empty()) std::memcpy(out.data() + 9, text.data(), text.size());
  return out;
}

std::array<uint8_t, kStatusStopCommandSize> StatusStopCommand(uint32_t flags) {
  // Both texts are 7 characters, so the built command is exactly 16 bytes and fills the array.
  std::vector<uint8_t> c = BuildStatusCommand((flags & watchflag::kSsrDf) != 0 ? "SSR=DF;" : "SSR=NL;");
  std::array<uint8_t, kStatusStopCommandSize> out{};
  std::memcpy(out.data(), c.data(), out.size());
  return out;
}

}  // namespace qzstatus
