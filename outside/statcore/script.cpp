/*
 * Reads a script text into rules: each "on CALL" line starts a Rule with optional conditions
 * (once, code=, mode=, port=), and each later return, send or post line adds an Action to the most
 * recent rule. Tokens splits a line, MessageNumber turns a message name or number into its value,
 * and ReadArgument turns each send or post argument into an Argument of one kind. Numbers are read
 * by strtoll with base 0, so "16", "0x10" and "020" all give 16. ParseScript clears the rules
 * first and stops at the first bad line, keeping the rules read up to then and an error that names
 * the line.
 */
#include "outside/statcore/script.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "status/shared/statcore_api.h"

namespace statcore {

namespace {

using Kind = Argument::Kind;

// The names a script may use for messages, compared exactly (case counts) in this order; any other
// name must be a number, which MessageNumber handles.
const std::pair<const char*, uint32_t> kMessages[] = {
    {"SWM_LMSLOT_PENDING", qzstatus::swm::kLmSlotPending},
    {"SWM_PORT_SEEN", qzstatus::swm::kPortSeen},
    {"SWM_SELECT_PORT", qzstatus::swm::kSelectPort},
    {"SWM_PRINTER_NAME", qzstatus::swm::kPrinterName},
    {"SWM_STATUS_TEXT", qzstatus::swm::kStatusText},
    {"SWM_DETAIL_TEXT", qzstatus::swm::kDetailText},
    {"SWM_SHOW_WINDOW", qzstatus::swm::kShowWindow},
    {"SWM_STATUS_RECORD", qzstatus::swm::kStatusRecord},
    {"SWM_DETAIL_RECORD", qzstatus::swm::kDetailRecord},
    {"SWM_PROGRESS", qzstatus::swm::kProgress},
    {"SWM_COUNT", qzstatus::swm::kCount},
    {"SWM_CARTRIDGE_KIND", qzstatus::swm::kCartridgeKind},
    {"SWM_INK_MASK", qzstatus::swm::kInkMask},
    {"SWM_CLOSE_TIMER", qzstatus::swm::kCloseTimer},
    {"SWM_LM_DATA", qzstatus::swm::kLmData},
    {"SWM_LM_DATA_STOP", qzstatus::swm::kLmDataStop},
    {"SWM_LM_COMMAND", qzstatus::swm::kLmCommand},
    {"SWM_DRIVER_NOTICE", qzstatus::swm::kDriverNotice},
    {"SWM_REMOVE_PORT", qzstatus::swm::kRemovePort},
    {"SWM_CANCEL_BUTTON", qzstatus::swm::kCancelButton},
    {"SWM_PRINTER_MENU", qzstatus::swm::kPrinterMenu},
    {"SWM_GAUGE_VISIBLE", qzstatus::swm::kGaugeVisible},
    {"SWM_CANCEL_JOB", qzstatus::swm::kCancelJob},
    {"SWM_SUPPRESS_DIALOGS", qzstatus::swm::kSuppressDialogs},
    {"SWM_INK_PAGE_FLAG", qzstatus::swm::kInkPageFlag},
    {"SWM_ERROR_CODE", qzstatus::swm::kErrorCode},
    {"SWM_COUNT_DISABLED", qzstatus::swm::kCountDisabled},
    {"SWM_INK_NAMES", qzstatus::swm::kInkNames},
    {"SWM_LM_OPTION", qzstatus::swm::kLmOption},
    {"SWM_JOB_END_A", qzstatus::swm::kJobEndA},
    {"SWM_ANALYSIS_REQUEST", qzstatus::swm::kAnalysisRequest},
    {"SWM_JOB_END_B", qzstatus::swm::kJobEndB},
    {"SWM_UNSUPPRESS", qzstatus::swm::kUnsuppress},
    {"SWM_PORT_STOPPED", qzstatus::swm::kPortStopped},
    {"SWM_RECREATE_PAGE", qzstatus::swm::kRecreatePage},
    {"SWM_COMSLOT_PENDING", qzstatus::swm::kComSlotPending},
    {"SWM_INK_INFO_FLAG", qzstatus::swm::kInkInfoFlag},
    {"SWM_CANCEL_REQUEST", qzstatus::swm::kCancelRequest},
    {"SWM_PORT_KEY", qzstatus::swm::kPortKey},
};

bool ReadInteger(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be the number: "12x" fails because end stops at 'x', while a sign such as
  // "-5" is accepted.
  if (end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
}

// The words of a line: blanks separate; "..." may hold blanks (a token's
// quoted parts are kept with their quotes for the argument reader).
bool Tokens(const std::string& line, std::vector<std::string>* out) {
  // Tokens appends to out without clearing it, so each caller passes an empty vector. Example:
  // send X text:"a b" 1 # note gives send, X, text:"a b" and 1.
  std::string token;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      token += c;
      // Inside quotes a backslash and the character after it are both kept, so \" does not end the
      // quote; Quoted removes the backslash later.
      if (c == '\\' && i + 1 < line.size()) {
        token += line[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    // A '#' starts a comment only outside quotes, so text:"#1" keeps its '#'.
    if (c == '#') break;
    if (c == ' ' || c == '\t') {
      if (!token.empty()) out->push_back(token);
      token.clear();
      continue;
    }
    if (c == '"') quoted = true;
    token += c;
  }
  // A quote still open at the end of the line fails the line, and ParseScript reports it as an
  // unclosed quote.
  if (quoted) return false;
  if (!token.empty()) out->push_back(token);
  return true;
}

// A quoted text at `at` of `s`; `at` moves past it.
bool Quoted(const std::string& s, size_t* at, std::string* out) {
  // On failure `at` is left unchanged; it moves only when a closing quote is found.
  if (*at >= s.size() || s[*at] != '"') return false;
  out->clear();
  for (size_t i = *at + 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      *out += s[++i];
    } else if (s[i] == '"') {
      *at = i + 1;
      return true;
    } else {
      *out += s[i];
    }
  }
  return false;
}

bool ReadArgument(const std::string& token, Argument* a, std::string* why) {
  // A plain word is tried first, then a prefix, and anything else must be an integer. The fields
  // of the Argument are not reset, so each call needs a fresh one.
  auto prefixed = [&](const char* p) { return token.rfind(p, 0) == 0; };
  if (token == "port") {
    a->kind = Kind::kPort;
  } else if (token == "driver") {
    a->kind = Kind::kDriver;
  } else if (token == "pair") {
    a->kind = Kind::kPair;
  } else if (token == "null") {
    a->kind = Kind::kNull;
  } else if (prefixed("pair:")) {
    a->kind = Kind::kPairOf;
    size_t at = 5;
    // Example: pair:"LPT1","Drv". Here `at` starts at 5 on the first quote and moves past "LPT1".
    // Then it must sit on the comma, step over it, read "Drv" and end exactly at the end of the
    // token.
    if (!Quoted(token, &at, &a->first) || at >= token.size() || token[at] != ',' ||
        !(++at, Quoted(token, &at, &a->second)) || at != token.size()) {
      *why = "pair:\"PORT\",\"DRIVER\" expected";
      return false;
    }
  } else if (prefixed("text:") || prefixed("names:")) {
    a->kind = prefixed("text:") ? Kind::kText : Kind::kNames;
    // 5 and 6 are the lengths of "text:" and "names:", so `at` points at the opening quote.
    size_t at = a->kind == Kind::kText ? 5 : 6;
    if (!Quoted(token, &at, &a->first) || at != token.size()) {
      *why = "a quoted text expected";
      return false;
    }
    // The limit applies to the text after backslashes are removed.
    if (a->kind == Kind::kNames && a->first.size() > 255) {
      *why = "names hold at most 255 characters";
      return false;
    }
  } else if (prefixed("record:") || prefixed("slotkind:")) {
    const bool record = prefixed("record:");
    a->kind = record ? Kind::kRecord : Kind::kSlotKind;
    // Example: record:1,0x10 gives the words 1 and 16. "record:" alone gives no words and fails
    // the size check below, and an empty part as in 1,,2 fails ReadInteger.
    std::istringstream in(token.substr(record ? 7 : 9));
    std::string part;
    while (std::getline(in, part, ',')) {
      int64_t v = 0;
      if (!ReadInteger(part, &v)) {
        *why = "not a number: " + part;
        return false;
      }
      a->words.push_back(static_cast<int32_t>(v));
    }
    if ((record && (a->words.empty() || a->words.size() > qzstatus::kStatusRecordWords)) ||
        (!record && a->words.size() != 2)) {
      *why = record ? "a record has 1 to 13 words" : "slotkind:SLOT,KIND expected";
      return false;
    }
  } else if (prefixed("data:")) {
    a->kind = Kind::kData;
    const std::string hex = token.substr(5);
    if (hex.size() % 2 != 0) {
      *why = "data: an even number of hexadecimal digits expected";
      return false;
    }
    // Each pair of digits is read as "0x" plus the pair, so data:0aFF gives the bytes 0x0a and
    // 0xFF. "data:" with no digits gives no bytes and is accepted.
    for (size_t i = 0; i < hex.size(); i += 2) {
      int64_t v = 0;
      if (!ReadInteger("0x" + hex.substr(i, 2), &v)) {
        *why = "data: not hexadecimal";
        return false;
      }
      a->bytes.push_back(static_cast<uint8_t>(v));
    }
  } else {
    a->kind = Kind::kInt;
    if (!ReadInteger(token, &a->value)) {
      *why = "unknown argument " + token;
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<uint32_t> MessageNumber(const std::string& name) {
  for (const auto& [n, v] : kMessages) {
    if (name == n) return v;
  }
  int64_t v = 0;
  // A numeric name must lie from 0 to 0xFFFF, so "70000" and "-1" are rejected.
  if (ReadInteger(name, &v) && v >= 0 && v <= 0xFFFF) return static_cast<uint32_t>(v);
  return std::nullopt;
}

bool ParseScript(const std::string& text, std::vector<Rule>* rules, std::string* error) {
  rules->clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> t;
    // Line numbers start at 1 and count blank and comment-only lines, so the error matches the
    // line in the script text.
    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (!Tokens(line, &t)) return fail("an unclosed quote");
    if (t.empty()) continue;
    if (t[0] == "on") {
      if (t.size() < 2) return fail("on CALL expected");
      Rule r;
      r.call = t[1];
      for (size_t i = 2; i < t.size(); ++i) {
        int64_t v = 0;
        if (t[i] == "once") {
          r.once = true;
        } else if (t[i].rfind("code=", 0) == 0 && ReadInteger(t[i].substr(5), &v)) {
          // The code is cut to 16 bits, so code=0x10040 gives 0x40. A code= or mode= that is not a
          // number falls through to "unknown condition".
          r.code = static_cast<uint16_t>(v);
        } else if (t[i].rfind("mode=", 0) == 0 && ReadInteger(t[i].substr(5), &v)) {
          r.mode = static_cast<int32_t>(v);
        } else if (t[i].rfind("port=", 0) == 0) {
          // The port text is kept exactly as written and may be empty.
          r.port = t[i].substr(5);
        } else {
          return fail("unknown condition " + t[i]);
        }
      }
      rules->push_back(std::move(r));
      continue;
    }
    // An action needs a rule to belong to, so a script must open with an "on" line.
    if (rules->empty()) return fail("a line before the first \"on\"");
    Action a;
    if (t[0] == "return") {
      if (t.size() != 2 || !ReadInteger(t[1], &a.result)) return fail("return N expected");
      a.verb = Action::Verb::kReturn;
    } else if (t[0] == "send" || t[0] == "post") {
      a.verb = t[0] == "send" ? Action::Verb::kSend : Action::Verb::kPost;
      if (t.size() != 4) return fail(t[0] + " MESSAGE WPARAM LPARAM expected");
      std::optional<uint32_t> m = MessageNumber(t[1]);
      if (!m) return fail("unknown message " + t[1]);
      a.message = *m;
      std::string why;
      if (!ReadArgument(t[2], &a.wParam, &why) || !ReadArgument(t[3], &a.lParam, &why)) return fail(why);
      // Both arguments of a post must be plain integers; text, records, data and the port or
      // driver forms are accepted only by send.
      if (a.verb == Action::Verb::kPost && (a.wParam.kind != Kind::kInt || a.lParam.kind != Kind::kInt)) {
        return fail("a post carries integers only");
      }
    } else {
      return fail("unknown line " + t[0]);
    }
    // Each action joins the rule opened by the latest "on" line.
    rules->back().actions.push_back(std::move(a));
  }
  return true;
}

}  // namespace statcore
