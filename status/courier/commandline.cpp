#include <cstring>

#include "platform/log.h"
#include "status/courier/courier.h"
#include "status/shared/aliases.h"

namespace courier {

namespace {
// True when `text` starts with `keyword` followed by ";" or the end.
bool Keyword(const char* text, const char* keyword) {
  size_t n = std::strlen(keyword);
  return std::strncmp(text, keyword, n) == 0 && (text[n] == ';' || text[n] == '\0');
}
}  // namespace

int ParseCourierCommandLine(const char* line, int* mode, std::string* port, std::string* alias) {
  if (line == nullptr) return 0;
  // 1. Leading blanks.
  while (*line == ' ' || *line == '\t') ++line;
  // 2. "SM": started by inkwatch.
  if (Keyword(line, "SM")) {
    *mode = kModeInkwatch;
    return 1;
  }
  // 3. "LM;<port or alias>": started by the language monitor for a port.
  if (Keyword(line, "LM")) {
    *mode = kModeLanguageMonitor;
    alias->clear();
    const char* rest = line + 2;
    if (rest[0] != ';' || rest[1] == '\0') return 0;
    ++rest;
    const char* end = std::strchr(rest, ';');
    size_t length = end != nullptr ? static_cast<size_t>(end - rest) : std::strlen(rest);
    if (length < 1 || length > 257) return 0;
    std::string name(rest, length);
    std::string found;
    if (qzstatus::LookupPortAlias(qzstatus::AliasProgram::kCourier, name.c_str(), &found) == 1) {
      *port = found;
      *alias = name;
    } else {
      *port = name;
    }
    return 1;
  }
  // 4. "LST": started by prnroster.
  if (Keyword(line, "LST")) {
    *mode = kModeRoster;
    return 1;
  }
  // 5. Anything else.
  QZ_LOG("courier", "command line \"%s\" rejected", line);
  return 0;
}

}  // namespace courier
