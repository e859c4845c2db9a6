// The version block writer (layout in platform/version.h): stamps the
// deliverables at build time (qzverstamp) and makes fixture files (tests,
// qzroot version write).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qzdata {

struct VersionFields {
  std::string fileVersion;  // "FileVersion" text; its leading numbers fill the fixed information
  // The translation (language, code page); none: no "VarFileInfo", and the
  // string table is named 040904E4.
  std::optional<std::pair<uint16_t, uint16_t>> translation = std::make_pair<uint16_t, uint16_t>(0x0409, 0x04E4);
  // Further pairs appended to the "Translation" value (a value longer than
  // four bytes), when there is a translation.
  std::vector<std::pair<uint16_t, uint16_t>> moreTranslations;
  uint32_t fileType = 1;  // 1 a program, 2 a library
  // Further string values of the table, after "FileVersion".
  std::vector<std::pair<std::string, std::string>> strings;
};

std::vector<uint8_t> BuildVersionBlock(const VersionFields& fields);
// The block followed by its 16-byte trailer.
std::vector<uint8_t> VersionContainer(const std::vector<uint8_t>& block);
// Parses "LLLLCCCC" (8 hex digits) or "none".
bool ParseTranslation(const std::string& text, std::optional<std::pair<uint16_t, uint16_t>>* out);
// Writes `path` as `content` (may be empty) with the block appended,
// replacing a block already appended there. The new file is written beside
// the old one and renamed over it, so a failure leaves the old file whole;
// it keeps the old file's mode and owner (`mode` when given, 0644 new).
bool StampFile(const std::string& path, const std::vector<uint8_t>& content, const std::vector<uint8_t>& block,
               int mode = -1);

}  // namespace qzdata
