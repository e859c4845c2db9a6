#include "outside/printersim/profile.h"

#include <cstdio>

#include "common/text.h"

namespace printersim {

namespace {

using Value = std::string_view;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool Text(Value v, std::string* out, std::string* error) {
  if (v.size() > kMaxTextValue) {
    *error = "text longer than 1024 bytes";
    return false;
  }
  out->assign(v);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Hex(Value v, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == ' ' || v[i] == '\t') {
      ++i;
      continue;
    }
    int hi = HexDigit(v[i]);
    int lo = i + 1 < v.size() ? HexDigit(v[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      *error = "bad hex digits";
      return false;
    }
    if (bytes.size() == kMaxHexValue) {
      *error = "more than 2048 hex bytes";
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
  }
  *out = std::move(bytes);
  return true;
}

bool Number(Value v, uint32_t* out, std::string* error) {
  uint64_t n = 0;
  if (v.empty()) {
    *error = "a number is missing";
    return false;
  }
  for (char c : v) {
    if (c < '0' || c > '9') {
      *error = "not a number";
      return false;
    }
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) {
      *error = "number too large";
      return false;
    }
  }
  *out = static_cast<uint32_t>(n);
  return true;
}

bool Flag(Value v, bool* out, std::string* error) {
  if (v == "0" || v == "1") {
    *out = v == "1";
    return true;
  }
  *error = "expected 0 or 1";
  return false;
}

bool NumberList(Value v, std::vector<uint32_t>* out, std::string* error) {
  std::vector<uint32_t> list;
  while (!v.empty()) {
    size_t comma = v.find(',');
    uint32_t n = 0;
    if (!Number(Trim(v.substr(0, comma)), &n, error)) return false;
    if (n == 0 || n > kMaxTextValue || list.size() == kMaxSequence) {
      *error = "block sizes are 1 to 1024, at most 32 of them";
      return false;
    }
    list.push_back(n);
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  *out = std::move(list);
  return true;
}

std::string Flag(bool v) { return v ? "1" : "0"; }

struct Key {
  const char* name;
  bool (*parse)(PrinterProfile& p, Value v, std::string* error);
  // The value lines of the key, empty when it has its default.
  std::vector<std::string> (*format)(const PrinterProfile& p);
};

std::vector<std::string> One(bool set, std::string value) {
  if (!set) return {};
  return {std::move(value)};
}

const Key kKeys[] = {
    {"device-id", [](PrinterProfile& p, Value v, std::string* e) { return Text(v, &p.deviceId, e); },
     [](const PrinterProfile& p) { return One(!p.deviceId.empty(), p.deviceId); }},
    {"device-id-first",
     [](PrinterProfile& p, Value v, std::string* e) { return (p.hasDeviceIdFirst = Text(v, &p.deviceIdFirst, e)); },
     [](const PrinterProfile& p) { return One(p.hasDeviceIdFirst, p.deviceIdFirst); }},
    {"device-id-hex",
     [](PrinterProfile& p, Value v, std::string* e) { return (p.hasDeviceIdRaw = Hex(v, &p.deviceIdRaw, e)); },
     [](const PrinterProfile& p) { return One(p.hasDeviceIdRaw, common::HexLower(p.deviceIdRaw)); }},
    {"status", [](PrinterProfile& p, Value v, std::string* e) { return Text(v, &p.status, e); },
     [](const PrinterProfile& p) { return One(!p.status.empty(), p.status); }},
    {"status-blocks", [](PrinterProfile& p, Value v, std::string* e) { return NumberList(v, &p.statusBlocks, e); },
     [](const PrinterProfile& p) {
       std::string s;
       for (uint32_t n : p.statusBlocks) {
         if (!s.empty()) s += ',';
         s += std::to_string(n);
       }
       return One(!s.empty(), s);
     }},
    {"status-hex", [](PrinterProfile& p, Value v, std::string* e) { return (p.hasStatusRaw = Hex(v, &p.statusRaw, e)); },
     [](const PrinterProfile& p) { return One(p.hasStatusRaw, common::HexLower(p.statusRaw)); }},
    {"answer",
     [](PrinterProfile& p, Value v, std::string* e) {
       if (v == "repeat") {
         p.answer = AnswerMode::kRepeat;
       } else if (v == "once") {
         p.answer = AnswerMode::kOnce;
       } else if (v == "sequence") {
         p.answer = AnswerMode::kSequence;
       } else {
         *e = "expected repeat, once or sequence";
         return false;
       }
       return true;
     },
     [](const PrinterProfile& p) {
       return One(p.answer != AnswerMode::kRepeat, p.answer == AnswerMode::kOnce ? "once" : "sequence");
     }},
    {"sequence",
     [](PrinterProfile& p, Value v, std::string* e) {
       std::string step;
       if (!Text(v, &step, e)) return false;
       if (p.sequence.size() == kMaxSequence) {
         *e = "more than 32 sequence steps";
         return false;
       }
       p.sequence.push_back(std::move(step));
       return true;
     },
     [](const PrinterProfile& p) { return p.sequence; }},
    {"reply-delay", [](PrinterProfile& p, Value v, std::string* e) { return Number(v, &p.replyDelayMs, e); },
     [](const PrinterProfile& p) { return One(p.replyDelayMs != 0, std::to_string(p.replyDelayMs)); }},
    {"silent", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.silent, e); },
     [](const PrinterProfile& p) { return One(p.silent, "1"); }},
    {"reply-waiting", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.replyWaiting, e); },
     [](const PrinterProfile& p) { return One(p.replyWaiting, "1"); }},
    {"empty-read",
     [](PrinterProfile& p, Value v, std::string* e) {
       if (v != "now" && v != "hold") {
         *e = "expected now or hold";
         return false;
       }
       p.emptyRead = v == "now" ? EmptyRead::kNow : EmptyRead::kHold;
       return true;
     },
     [](const PrinterProfile& p) { return One(p.emptyRead == EmptyRead::kHold, "hold"); }},
    {"write-chunk", [](PrinterProfile& p, Value v, std::string* e) { return Number(v, &p.writeChunk, e); },
     [](const PrinterProfile& p) { return One(p.writeChunk != 0, std::to_string(p.writeChunk)); }},
    {"write-hold", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.writeHold, e); },
     [](const PrinterProfile& p) { return One(p.writeHold, "1"); }},
    {"unplugged", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.unplugged, e); },
     [](const PrinterProfile& p) { return One(p.unplugged, Flag(true)); }},
    {"refuse-open", [](PrinterProfile& p, Value v, std::string* e) { return Number(v, &p.refuseOpen, e); },
     [](const PrinterProfile& p) { return One(p.refuseOpen != 0, std::to_string(p.refuseOpen)); }},
    {"fail-read", [](PrinterProfile& p, Value v, std::string* e) { return Number(v, &p.failRead, e); },
     [](const PrinterProfile& p) { return One(p.failRead != 0, std::to_string(p.failRead)); }},
    {"fail-device-id", [](PrinterProfile& p, Value v, std::string* e) { return Number(v, &p.failDeviceId, e); },
     [](const PrinterProfile& p) { return One(p.failDeviceId != 0, std::to_string(p.failDeviceId)); }},
};

}  // namespace

bool ParseProfile(std::string_view text, PrinterProfile* profile, std::string* error) {
  if (text.size() > kMaxProfileText) {
    *error = "profile longer than 65536 bytes";
    return false;
  }
  PrinterProfile p = *profile;
  size_t lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string why;
    if (raw.size() > kMaxProfileLine) {
      why = "line longer than 8192 bytes";
    } else {
      std::string_view line = Trim(raw);
      if (line.empty() || line.front() == '#') continue;
      size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        why = "expected key = value";
      } else {
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        const Key* found = nullptr;
        for (const Key& k : kKeys) {
          if (key == k.name) found = &k;
        }
        if (found == nullptr) {
          why = "unknown key \"" + std::string(key.substr(0, 32)) + "\"";
        } else if (!found->parse(p, value, &why)) {
          why = std::string(found->name) + ": " + why;
        }
      }
    }
    if (!why.empty()) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  *profile = std::move(p);
  return true;
}

std::string FormatProfile(const PrinterProfile& profile) {
  std::string text;
  for (const Key& k : kKeys) {
    for (const std::string& v : k.format(profile)) text += std::string(k.name) + " = " + v + "\n";
  }
  return text;
}

std::vector<uint8_t> ReplyBlocks(std::string_view text, const std::vector<uint32_t>& leadingPieces) {
  std::vector<uint8_t> out;
  auto block = [&](std::string_view piece) {
    size_t n = piece.size() + 2;
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), piece.begin(), piece.end());
  };
  for (uint32_t n : leadingPieces) {
    if (text.size() <= n) break;
    block(text.substr(0, n));
    text.remove_prefix(n);
  }
  block(text);
  return out;
}

}  // namespace printersim
