/*
 * Builds and parses the little-endian records carried on the status mailslots. A SlotMessage has
 * six 16-bit fields: size, code, a zero word, then the lengths of driver, port and block 3. The
 * driver and port strings follow, each with one separator byte, and then the block. An
 * LmSlotMessage has four 16-bit fields and its data. Parsers return views into the caller's bytes,
 * which must outlive the result.
 */
#include "status/shared/records.h"

#include <cstring>

#include "status/shared/slotnames.h"

namespace qzstatus {

using common::ByteCursor;
using common::Bytes;

// Takes everything before the first colon, or the whole text when there is none: "LPT1:" gives
// "LPT1".
std::string PortKey(std::string_view portOrAlias) {
  size_t colon = portOrAlias.find(':');
  return std::string(portOrAlias.substr(0, colon));
}

std::string PortSlotName(std::string_view portOrAlias, const char* tail) {
  return std::string(kSlotDirectory) + PortKey(portOrAlias) + "\\" + tail;
}

namespace {
std::string_view CutAtNul(Bytes bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return s.substr(0, s.find('\0'));
}

void Put16(std::vector<uint8_t>* out, size_t at, uint16_t v) { common::StoreLe16(common::FirstMut<2>(*out, at), v); }
}  // namespace

std::optional<SlotMessageView> ParseSlotMessage(Bytes message) {
  // Bytes past kMaxSlotMessage are ignored, so lengths that reach into them make the record
  // malformed.
  if (message.size() > kMaxSlotMessage) message = message.first(kMaxSlotMessage);
  ByteCursor c(message);
  SlotMessageView view;
  view.size = c.U16();
  view.code = c.U16();
  c.Skip(2);
  const size_t l1 = c.U16();
  const size_t l2 = c.U16();
  const size_t l3 = c.U16();
  if (!c.ok()) return std::nullopt;
  // 12 + l1 + 1 + l2 + 1 + l3 must lie within the bytes read.
  if (kSlotHeader + l1 + 1 + l2 + 1 + l3 > message.size()) return std::nullopt;
  Bytes s1 = c.Span(l1);
  c.Skip(1);
  Bytes s2 = c.Span(l2);
  c.Skip(1);
  view.block = c.Span(l3);
  if (!c.ok()) return std::nullopt;
  // Each string stops at its first NUL, even inside its declared length.
  view.driver = CutAtNul(s1);
  view.port = CutAtNul(s2);
  return view;
}

bool BuildSlotMessage(SlotForm form, uint16_t code, std::string_view driver, std::string_view port, Bytes block,
                      std::vector<uint8_t>* out) {
  out->clear();
  const bool nul = form == SlotForm::kTrailingNul;
  const size_t total = kSlotHeader + driver.size() + 1 + port.size() + 1 + block.size() + (nul ? 1 : 0);
  if (total > kMaxSlotMessage) return false;
  // The zero fill supplies both separators, the reserved word and the optional trailing NUL.
  out->assign(total, 0);
  // Equals total, because the 12-byte header and the two separators make 14. Driver "a", port "b",
  // an empty block and no NUL give 16.
  Put16(out, 0, static_cast<uint16_t>(14 + driver.size() + port.size() + block.size() + (nul ? 1 : 0)));
  Put16(out, 2, code);
  Put16(out, 4, 0);
  Put16(out, 6, static_cast<uint16_t>(driver.size()));
  Put16(out, 8, static_cast<uint16_t>(port.size()));
  Put16(out, 10, static_cast<uint16_t>(block.size()));
  size_t at = kSlotHeader;
  if (!driver.empty()) std::memcpy(out->data() + at, driver.data(), driver.size());
  at += driver.size() + 1;
  if (!port.empty()) std::memcpy(out->data() + at, port.data(), port.size());
  at += port.size() + 1;
  if (!block.empty()) std::memcpy(out->data() + at, block.data(), block.size());
  return true;
}

std::array<uint8_t, kLmCommandSize> BuildLmCommand(uint16_t code) {
  std::array<uint8_t, kLmCommandSize> r{};
  common::StoreLe16(common::FirstMut<2>(r, 0), static_cast<uint16_t>(kLmCommandSize));
  common::StoreLe16(common::FirstMut<2>(r, 2), code);
  return r;  // 0, data length 0, one 0 byte
}

bool BuildLmData(uint16_t code, Bytes data, std::vector<uint8_t>* out) {
  out->clear();
  if (data.size() > kMaxLmData) return false;
  // An 8-byte header of size, code, a zero word and the data length, where the size counts the
  // header too.
  out->assign(8 + data.size(), 0);
  Put16(out, 0, static_cast<uint16_t>(8 + data.size()));
  Put16(out, 2, code);
  Put16(out, 6, static_cast<uint16_t>(data.size()));
  if (!data.empty()) std::memcpy(out->data() + 8, data.data(), data.size());
  return true;
}

std::optional<LmSlotMessageView> ParseLmSlotMessage(Bytes message) {
  ByteCursor c(message);
  LmSlotMessageView view;
  view.size = c.U16();
  view.code = c.U16();
  c.Skip(2);
  const size_t length = c.U16();
  // Data longer than kMaxLmData is rejected before its bytes are taken. A record shorter than its
  // declared length fails through the cursor.
  if (!c.ok() || length > kMaxLmData) return std::nullopt;
  view.data = c.Span(length);
  if (!c.ok()) return std::nullopt;
  return view;
}

std::array<uint8_t, kDriverNoticeSize> BuildDriverNotice() { return {0x4A, 0x06, 0x01, 0x00}; }

bool IsDriverNotice(Bytes message) {
  return message.size() == kDriverNoticeSize && message[0] == 0x4A && message[1] == 0x06 && message[2] == 0x01 &&
         message[3] == 0x00;
}

}  // namespace qzstatus
