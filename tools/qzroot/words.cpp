/*
 * Turns values into the text qzroot prints and reads text back into values: a Windows error code
 * becomes words plus its number, a name gets quoted, hex text becomes bytes, and a number may be
 * written in decimal, 0x hex or with a leading 0.
 */
#include "tools/qzroot/words.h"

#include <cerrno>
#include <cstdlib>
#include <span>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/registry.h"

namespace qzroot {

using namespace platform;

std::string ErrorWords(uint32_t code) {
  const char* words = nullptr;
  switch (code) {
    case ERROR_FILE_NOT_FOUND: words = "not found"; break;
    case ERROR_PATH_NOT_FOUND: words = "no such path"; break;
    case ERROR_ACCESS_DENIED: words = "access denied"; break;
    case ERROR_INVALID_PARAMETER: words = "bad argument"; break;
    case ERROR_HANDLE_DISK_FULL: words = "no space left"; break;
    // ERROR_BADDB has no fixed words: the words come from the registry's own record of its last
    // trouble, so they describe whatever the registry met most recently.
    case ERROR_BADDB: words = RegistryTroubleWords(LastRegistryTrouble()); break;
    case ERROR_KEY_DELETED: words = "the key was deleted meanwhile"; break;
    default: break;
  }
  const std::string number = "error " + std::to_string(code);
  // A code with no words here prints as its number alone, such as "error 1234"; a known one puts
  // the number in brackets after the words.
  return words != nullptr ? std::string(words) + " (" + number + ")" : number;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Only backslashes and double quotes are escaped, and every other byte is copied unchanged:
    // a"b becomes "a\"b".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Bytes are appended to `out` and never replace what it already holds. On false, the bytes parsed
// before the bad pair have already been appended.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ',' && c != ':') digits += c;
  }
  // The separators are dropped before the digits are paired, so "0a 1b", "0a:1b" and "0a1b" all
  // give the bytes 0a 1b, while "a 1b" fails because three digits are left.
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string two = digits.substr(i, 2);
    long v = std::strtol(two.c_str(), &end, 16);
    // Each pair is read on its own. A pair that strtol does not read all the way through, such as
    // "g1", makes the whole text fail.
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string Hex(const uint8_t* p, size_t n) { return common::HexLower(std::span<const uint8_t>(p, n)); }

bool Number(const std::string& text, uint64_t* out) {
  char* end = nullptr;
  // errno is cleared first so that the ERANGE strtoull sets on overflow can be told apart from an
  // earlier error.
  errno = 0;
  *out = std::strtoull(text.c_str(), &end, 0);
  // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Empty text
  // fails because nothing is read, and so does "12ab" because text is left over.
  return errno == 0 && end != text.c_str() && *end == '\0';
}

}  // namespace qzroot
