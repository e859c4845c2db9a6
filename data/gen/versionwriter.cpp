#include "data/gen/versionwriter.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/bytes.h"
#include "platform/files.h"
#include "platform/version.h"

namespace qzdata {

namespace {

void Pad4(std::vector<uint8_t>* b) {
  while (b->size() % 4 != 0) b->push_back(0);
}

// One node: u16 length, u16 value length, key and NUL (padded), value
// (padded), children. Each child starts at a 4-byte boundary of the block
// because every node's length is counted from a 4-byte boundary.
std::vector<uint8_t> Node(const std::string& key, const std::vector<uint8_t>& value,
                          const std::vector<std::vector<uint8_t>>& children) {
  // Byte by byte: GCC 12's optimiser misjudges range inserts into a
  // freshly sized vector here.
  std::vector<uint8_t> b;
  for (int i = 0; i < 4; ++i) b.push_back(0);
  for (char c : key) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  Pad4(&b);
  for (uint8_t v : value) b.push_back(v);
  for (const auto& child : children) {
    Pad4(&b);
    for (uint8_t v : child) b.push_back(v);
  }
  common::StoreLe16(common::FirstMut<2>(b, 0), static_cast<uint16_t>(b.size()));
  common::StoreLe16(common::FirstMut<2>(b, 2), static_cast<uint16_t>(value.size()));
  return b;
}

std::vector<uint8_t> Text(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { common::StoreLe32(common::FirstMut<4>(*b, at), v); }

}  // namespace

std::vector<uint8_t> BuildVersionBlock(const VersionFields& f) {
  // The leading numbers of the version text, up to four.
  uint32_t n[4] = {0, 0, 0, 0};
  size_t count = 0;
  const char* p = f.fileVersion.c_str();
  while (count < 4 && *p >= '0' && *p <= '9') {
    n[count++] = static_cast<uint32_t>(std::strtoul(p, const_cast<char**>(&p), 10)) & 0xFFFF;
    if (*p != '.') break;
    ++p;
  }
  std::vector<uint8_t> fixed(platform::kFixedFileInfoSize, 0);
  Put32(&fixed, 0, platform::kFixedFileInfoSignature);
  Put32(&fixed, 4, 0x00010000);
  Put32(&fixed, 8, (n[0] << 16) | n[1]);
  Put32(&fixed, 12, (n[2] << 16) | n[3]);
  Put32(&fixed, 16, (n[0] << 16) | n[1]);
  Put32(&fixed, 20, (n[2] << 16) | n[3]);
  Put32(&fixed, 24, 0x3F);
  Put32(&fixed, 32, 0x00010004);  // VOS_DOS_WINDOWS32
  Put32(&fixed, 36, f.fileType);
  const auto tr = f.translation.value_or(std::make_pair<uint16_t, uint16_t>(0x0409, 0x04E4));
  char table[9];
  std::snprintf(table, sizeof table, "%04X%04X", tr.first, tr.second);
  std::vector<std::vector<uint8_t>> strings = {Node("FileVersion", Text(f.fileVersion), {})};
  for (const auto& kv : f.strings) strings.push_back(Node(kv.first, Text(kv.second), {}));
  std::vector<std::vector<uint8_t>> children = {Node("StringFileInfo", {}, {Node(table, {}, strings)})};
  if (f.translation) {
    std::vector<uint8_t> pair(4 + 4 * f.moreTranslations.size(), 0);
    common::StoreLe16(common::FirstMut<2>(pair, 0), tr.first);
    common::StoreLe16(common::FirstMut<2>(pair, 2), tr.second);
    for (size_t i = 0; i < f.moreTranslations.size(); ++i) {
      common::StoreLe16(common::FirstMut<2>(pair, 4 + 4 * i), f.moreTranslations[i].first);
      common::StoreLe16(common::FirstMut<2>(pair, 6 + 4 * i), f.moreTranslations[i].second);
    }
    children.push_back(Node("VarFileInfo", {}, {Node("Translation", pair, {})}));
  }
  return Node("VS_VERSION_INFO", fixed, children);
}

std::vector<uint8_t> VersionContainer(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> out = block;
  out.insert(out.end(), platform::kVersionTrailerMagic, platform::kVersionTrailerMagic + 12);
  out.resize(out.size() + 4);
  Put32(&out, out.size() - 4, static_cast<uint32_t>(block.size()));
  return out;
}

bool ParseTranslation(const std::string& text, std::optional<std::pair<uint16_t, uint16_t>>* out) {
  if (text == "none") {
    out->reset();
    return true;
  }
  if (text.size() != 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *out = std::make_pair(static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v));
  return true;
}

bool StampFile(const std::string& path, const std::vector<uint8_t>& content, const std::vector<uint8_t>& block,
               int mode) {
  std::vector<uint8_t> body = content;
  // Drop a block appended before.
  const size_t t = body.size() >= platform::kVersionTrailerSize ? body.size() - platform::kVersionTrailerSize : 0;
  if (body.size() >= platform::kVersionTrailerSize &&
      std::memcmp(body.data() + t, platform::kVersionTrailerMagic, 12) == 0) {
    uint32_t length = 0;
    common::LoadLe32At(body, t + 12, &length);
    if (length <= t) body.resize(t - length);
  }
  std::vector<uint8_t> tail = VersionContainer(block);
  body.insert(body.end(), tail.begin(), tail.end());
  // Written beside it and renamed into place: a program still running from
  // the old file keeps it, no reader sees half a file, and the file keeps
  // its mode and owner.
  return platform::ReplaceFileWhole(path, body.data(), body.size(), mode);
}

}  // namespace qzdata
