/*
 * Reads and writes printer profiles as "key = value" text, and builds the length-prefixed blocks
 * of a status reply. ParseProfile splits the text into trimmed lines and sends each key either to
 * the kKeys table or, for "control ..." keys, to ControlKey. Each kKeys entry pairs a parser with
 * a formatter for one PrinterProfile field, and the small value parsers write their result or set
 * an error string. ParseProfile works on a copy and stores it only when every line parses.
 * FormatProfile walks the same table in the same order, so its output parses back, then appends
 * the control answers.
 */
#include "outside/printersim/profile.h"

#include <cstdio>

#include "common/text.h"

namespace printersim {

namespace {

using Value = std::string_view;

// Drops leading blanks and tabs, and trailing blanks, tabs and carriage returns, so lines ending
// in CR LF parse like lines ending in LF only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Copies the value into *out only when it is at most kMaxTextValue bytes; a longer value leaves
// *out untouched.
bool Text(Value v, std::string* out, std::string* error) {
  if (v.size() > kMaxTextValue) {
    *error = "text longer than 1024 bytes";
    return false;
  }
  out->assign(v);
  return true;
}

// Returns 0 to 15 for a hex digit in either case, and -1 for any other character, which every
// caller treats as an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits are read in pairs, high digit first, and blanks and tabs are skipped only between pairs
// because the low digit must follow its high digit directly. For example, "0A 1b" gives {0x0a,
// 0x1b}, while "abc" fails because its last digit has no partner. Bytes collect in a local vector,
// so *out changes only on success, and an empty value succeeds with no bytes.
bool Hex(Value v, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == ' ' || v[i] == '\t') {
      ++i;
      continue;
    }
    int hi = HexDigit(v[i]);
    // lo is -1 when v[i] is the last character, which turns an odd digit count into the bad-digits
    // error.
    int lo = i + 1 < v.size() ? HexDigit(v[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      *error = "bad hex digits";
      return false;
    }
    // The check comes before the push, so exactly kMaxHexValue bytes pass and one more fails.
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

// A decimal number, or a hex one after "0x" (as docs/printersim.md and
// docs/usb.md write the defaults), of at most 32 bits.
bool Number(Value v, uint32_t* out, std::string* error) {
  // The sum is kept in 64 bits and checked after each digit, so it is at most 0xFFFFFFFF before
  // the next multiply and the multiply cannot wrap. For example, "0x1F" gives 1*16+15 = 31, and
  // "4294967296" fails on its last digit.
  uint64_t n = 0;
  uint64_t base = 10;
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  // A bare "0x" also ends here once its prefix is removed. No sign or blanks are accepted; callers
  // pass trimmed values.
  if (v.empty()) {
    *error = "a number is missing";
    return false;
  }
  for (char c : v) {
    const int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) {
      *error = "not a number";
      return false;
    }
    n = n * base + static_cast<uint64_t>(d);
    if (n > 0xFFFFFFFFu) {
      *error = "number too large";
      return false;
    }
  }
  *out = static_cast<uint32_t>(n);
  return true;
}

// Only the exact strings "0" and "1" are accepted, so "true" or "01" fail.
bool Flag(Value v, bool* out, std::string* error) {
  if (v == "0" || v == "1") {
    *out = v == "1";
    return true;
  }
  *error = "expected 0 or 1";
  return false;
}

// Splits on commas and trims each piece, so "3, 5" gives {3, 5}. A trailing comma ends the loop
// with nothing left, so "3," gives {3}, while ",3" fails on its empty first piece. An empty value
// succeeds with an empty list, which clears earlier blocks.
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

// The text form of a flag, the same "0" or "1" that the Flag parser accepts.
std::string Flag(bool v) { return v ? "1" : "0"; }

// A hex number of at most `maxDigits` digits, "0x" allowed in front.
bool HexNumber(Value v, uint32_t maxDigits, uint32_t* out, std::string* error) {
  // The prefix is stripped only when digits follow it, so "0x" alone stays as it is and fails on
  // its 'x'. Leading zeros count toward maxDigits. With maxDigits at most 8, the result fits in 32
  // bits without overflow.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
  if (v.empty() || v.size() > maxDigits) {
    *error = "expected at most " + std::to_string(maxDigits) + " hex digits";
    return false;
  }
  uint32_t n = 0;
  for (char c : v) {
    int d = HexDigit(c);
    if (d < 0) {
      *error = "bad hex digits";
      return false;
    }
    n = n * 16 + static_cast<uint32_t>(d);
  }
  *out = n;
  return true;
}

// At most 4 hex digits, so the cast to 16 bits keeps every value.
bool Hex16(Value v, uint16_t* out, std::string* error) {
  uint32_t n = 0;
  if (!HexNumber(v, 4, &n, error)) return false;
  *out = static_cast<uint16_t>(n);
  return true;
}

// Goes through Number, so "24" and "0x18" both give 24, and then rejects anything above 255.
bool Byte(Value v, uint32_t* out, std::string* error) {
  if (!Number(v, out, error)) return false;
  if (*out > 255) {
    *error = "expected 0 to 255";
    return false;
  }
  return true;
}

// Blank-separated words of a value.
std::vector<Value> Words(Value v) {
  // Each word ends at the first blank or tab, and the rest is then trimmed, so runs of blanks give
  // no empty words. Callers pass trimmed text, so there is no leading empty word either.
  std::vector<Value> words;
  while (!v.empty()) {
    size_t end = v.find_first_of(" \t");
    words.push_back(v.substr(0, end));
    if (end == std::string_view::npos) break;
    v.remove_prefix(end);
    v = Trim(v);
  }
  return words;
}

// "STATUS N [IRPSTATUS]".
bool Fault(Value v, UsbFault* out, std::string* error) {
  // For example, "c0000001 3" gives status 0xc0000001 and count 3, with irpStatus left at 0 from
  // UsbFault's default. The statuses must be hex of up to 8 digits, while the count is decimal or
  // "0x" hex through Number. *out is written only when every word parses.
  std::vector<Value> w = Words(v);
  UsbFault f;
  if (w.size() < 2 || w.size() > 3) {
    *error = "expected a status, a count and an optional IRP status";
    return false;
  }
  if (!HexNumber(w[0], 8, &f.status, error) || !Number(w[1], &f.count, error) ||
      (w.size() == 3 && !HexNumber(w[2], 8, &f.irpStatus, error))) {
    return false;
  }
  *out = f;
  return true;
}

// Eight lowercase hex digits, zero-padded, which HexNumber with 8 digits reads back; Hex4 below
// does the same with four.
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::string Hex4(uint32_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// A fault whose three fields are all zero gives no line, so the default stays out of
// FormatProfile's text. Otherwise the line is "STATUS N", with IRPSTATUS appended only when it is
// non-zero, which matches what Fault accepts.
std::vector<std::string> FormatFault(const UsbFault& f) {
  if (f.count == 0 && f.status == 0 && f.irpStatus == 0) return {};
  std::string s = Hex8(f.status) + " " + std::to_string(f.count);
  if (f.irpStatus != 0) s += " " + Hex8(f.irpStatus);
  return {s};
}

// "control TT RR VVVV IIII" = HEX | stall.
bool ControlKey(Value key, Value value, PrinterProfile* p, std::string* error) {
  // ParseProfile routes only keys starting with "control " here, so dropping the first 7
  // characters leaves the four fields. They are hex of at most 2, 2, 4 and 4 digits, which makes
  // the narrowing casts below keep every value.
  std::vector<Value> w = Words(Trim(key.substr(7)));
  UsbControlAnswer a;
  uint32_t t = 0, r = 0, val = 0, idx = 0;
  if (w.size() != 4 || !HexNumber(w[0], 2, &t, error) || !HexNumber(w[1], 2, &r, error) ||
      !HexNumber(w[2], 4, &val, error) || !HexNumber(w[3], 4, &idx, error)) {
    // The generic message is used only when the word count was wrong, because a failing HexNumber
    // has already set its own message.
    if (error->empty()) *error = "expected control TT RR VVVV IIII";
    return false;
  }
  a.requestType = static_cast<uint8_t>(t);
  a.request = static_cast<uint8_t>(r);
  a.value = static_cast<uint16_t>(val);
  a.index = static_cast<uint16_t>(idx);
  // "stall" is the only value that is not hex; any other value is parsed as hex bytes, and an
  // empty value gives an answer with no data.
  if (value == "stall") {
    a.stall = true;
  } else if (!Hex(value, &a.data, error)) {
    return false;
  }
  // An answer for the same four fields replaces the old one in place, even when the list is full.
  // At most 64 distinct requests are kept, in the order they first appeared.
  for (auto& old : p->usbControls) {
    if (old.requestType == a.requestType && old.request == a.request && old.value == a.value && old.index == a.index) {
      old = std::move(a);
      return true;
    }
  }
  if (p->usbControls.size() == 64) {
    *error = "more than 64 control answers";
    return false;
  }
  p->usbControls.push_back(std::move(a));
  return true;
}

// One profile key: its name, a parser that writes the value into the profile or sets the error,
// and a formatter. Both function pointers are filled from capture-less lambdas.
struct Key {
  const char* name;
  bool (*parse)(PrinterProfile& p, Value v, std::string* error);
  // The value lines of the key, empty when it has its default.
  std::vector<std::string> (*format)(const PrinterProfile& p);
};

// Zero or one value line: none when the field holds its default, so FormatProfile writes nothing
// for it.
std::vector<std::string> One(bool set, std::string value) {
  if (!set) return {};
  return {std::move(value)};
}

// FormatProfile writes keys in the order of this table. Several parsers assign their result to a
// has... flag, which records whether the override or raw value was given; after a failure,
// ParseProfile drops the whole working copy. Formatters that compare with a non-zero default
// (usb-product 0x0001, usb-release 0x0100, usb-status-byte 0x18, usb-port-modes 0x07) must match
// the initializers in PrinterProfile.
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
       // Joined with commas and no blanks, so NumberList reads the list back; an empty list writes
       // no line.
       std::string s;
       for (uint32_t n : p.statusBlocks) {
         if (!s.empty()) s += ',';
         s += std::to_string(n);
       }
       return One(!s.empty(), s);
     }},
    {"status-hex",
     [](PrinterProfile& p, Value v, std::string* e) { return (p.hasStatusRaw = Hex(v, &p.statusRaw, e)); },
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
       // Only kOnce and kSequence are written, since kRepeat is the default.
       return One(p.answer != AnswerMode::kRepeat, p.answer == AnswerMode::kOnce ? "once" : "sequence");
     }},
    {"sequence",
     [](PrinterProfile& p, Value v, std::string* e) {
       // Each "sequence" line appends one step instead of replacing, up to kMaxSequence steps. The
       // formatter returns every step, one line each, in order, so parsing its text on a default
       // profile restores the steps.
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
    // The USB bus face.
    {"usb-vendor", [](PrinterProfile& p, Value v, std::string* e) { return Hex16(v, &p.usbVendor, e); },
     [](const PrinterProfile& p) { return One(p.usbVendor != 0, Hex4(p.usbVendor)); }},
    {"usb-product", [](PrinterProfile& p, Value v, std::string* e) { return Hex16(v, &p.usbProduct, e); },
     [](const PrinterProfile& p) { return One(p.usbProduct != 0x0001, Hex4(p.usbProduct)); }},
    {"usb-release", [](PrinterProfile& p, Value v, std::string* e) { return Hex16(v, &p.usbRelease, e); },
     [](const PrinterProfile& p) { return One(p.usbRelease != 0x0100, Hex4(p.usbRelease)); }},
    {"usb-instance",
     [](PrinterProfile& p, Value v, std::string* e) {
       // Accepts 1 to 200 characters with no backslash, slash or blank.
       if (v.empty() || v.size() > 200 || v.find_first_of("\\/ ") != std::string_view::npos) {
         *e = "an instance name of 1 to 200 characters without \\, / or blanks";
         return false;
       }
       p.usbInstance.assign(v);
       return true;
     },
     [](const PrinterProfile& p) { return One(!p.usbInstance.empty(), p.usbInstance); }},
    {"usb-port",
     [](PrinterProfile& p, Value v, std::string* e) {
       // Only digits, '-' and '.' are allowed, up to 32 characters; the order of those characters
       // is not checked here.
       if (v.empty() || v.size() > 32 || v.find_first_not_of("0123456789-.") != std::string_view::npos) {
         *e = "expected a bus path B-P[.P...]";
         return false;
       }
       p.usbPort.assign(v);
       return true;
     },
     [](const PrinterProfile& p) { return One(!p.usbPort.empty(), p.usbPort); }},
    {"usb-device-descriptor",
     [](PrinterProfile& p, Value v, std::string* e) {
       // The raw descriptor bytes are stored as given, with no check of length or layout here.
       return (p.hasUsbDeviceDescriptor = Hex(v, &p.usbDeviceDescriptor, e));
     },
     [](const PrinterProfile& p) { return One(p.hasUsbDeviceDescriptor, common::HexLower(p.usbDeviceDescriptor)); }},
    {"usb-config-descriptor",
     [](PrinterProfile& p, Value v, std::string* e) {
       return (p.hasUsbConfigDescriptor = Hex(v, &p.usbConfigDescriptor, e));
     },
     [](const PrinterProfile& p) { return One(p.hasUsbConfigDescriptor, common::HexLower(p.usbConfigDescriptor)); }},
    {"usb-status-byte", [](PrinterProfile& p, Value v, std::string* e) { return Byte(v, &p.usbStatusByte, e); },
     [](const PrinterProfile& p) { return One(p.usbStatusByte != 0x18, std::to_string(p.usbStatusByte)); }},
    {"usb-port-modes", [](PrinterProfile& p, Value v, std::string* e) { return Byte(v, &p.usbPortModes, e); },
     [](const PrinterProfile& p) { return One(p.usbPortModes != 0x07, std::to_string(p.usbPortModes)); }},
    {"usb-port-mode", [](PrinterProfile& p, Value v, std::string* e) { return Byte(v, &p.usbPortMode, e); },
     [](const PrinterProfile& p) { return One(p.usbPortMode != 0, std::to_string(p.usbPortMode)); }},
    {"usb-fail-control", [](PrinterProfile& p, Value v, std::string* e) { return Fault(v, &p.usbFailControl, e); },
     [](const PrinterProfile& p) { return FormatFault(p.usbFailControl); }},
    {"usb-fail-in", [](PrinterProfile& p, Value v, std::string* e) { return Fault(v, &p.usbFailIn, e); },
     [](const PrinterProfile& p) { return FormatFault(p.usbFailIn); }},
    {"usb-fail-out", [](PrinterProfile& p, Value v, std::string* e) { return Fault(v, &p.usbFailOut, e); },
     [](const PrinterProfile& p) { return FormatFault(p.usbFailOut); }},
    {"usb-short-control",
     [](PrinterProfile& p, Value v, std::string* e) {
       // The has... flag tells a limit of 0 apart from no limit, so "usb-short-control = 0" is
       // written back.
       return (p.hasUsbShortControl = Number(v, &p.usbShortControl, e));
     },
     [](const PrinterProfile& p) { return One(p.hasUsbShortControl, std::to_string(p.usbShortControl)); }},
    {"usb-short-in",
     [](PrinterProfile& p, Value v, std::string* e) { return (p.hasUsbShortIn = Number(v, &p.usbShortIn, e)); },
     [](const PrinterProfile& p) { return One(p.hasUsbShortIn, std::to_string(p.usbShortIn)); }},
    {"usb-stall",
     [](PrinterProfile& p, Value v, std::string* e) {
       if (v == "none") {
         p.usbStall = UsbStall::kNone;
       } else if (v == "in") {
         p.usbStall = UsbStall::kIn;
       } else if (v == "out") {
         p.usbStall = UsbStall::kOut;
       } else {
         *e = "expected none, in or out";
         return false;
       }
       return true;
     },
     [](const PrinterProfile& p) {
       // kNone is the default and writes no line.
       return One(p.usbStall != UsbStall::kNone, p.usbStall == UsbStall::kIn ? "in" : "out");
     }},
    {"usb-hold-out", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.usbHoldOut, e); },
     [](const PrinterProfile& p) { return One(p.usbHoldOut, "1"); }},
    {"usb-no-answer", [](PrinterProfile& p, Value v, std::string* e) { return Flag(v, &p.usbNoAnswer, e); },
     [](const PrinterProfile& p) { return One(p.usbNoAnswer, "1"); }},
};

}  // namespace

// Each line is trimmed, and blank lines and lines whose first character is '#' are skipped. The
// rest is split at the first '=', so a value may itself contain '='. Every key applies to the
// working copy p, and the first failing line stops the parse with "line N: key: reason". *profile
// is replaced only after the last line. Line numbers count every line, skipped ones included, and
// a final newline adds no extra line.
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
    // nl is npos for a last line without a newline, and that line then takes the rest of the text.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::string why;
    // The length is checked on the raw line, before trimming.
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
        // Linear lookup by exact name; the table's names are distinct, so at most one entry
        // matches.
        for (const Key& k : kKeys) {
          if (key == k.name) found = &k;
        }
        // Keys starting with "control " bypass the table because the key itself carries the
        // request's four fields. A bare "control" has lost its trailing blank to Trim, so it is
        // reported as unknown.
        if (found == nullptr && key.substr(0, 8) == "control ") {
          if (!ControlKey(key, value, &p, &why)) why = "control: " + why;
        } else if (found == nullptr) {
          // The key is cut to 32 characters to bound the length of the message.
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

// Table keys come first, in table order, each with its non-default value lines. Then comes one
// "control" line per answer, in stored order, printed with the digit widths ControlKey accepts.
// The text therefore parses back into the same profile when applied to a default one.
std::string FormatProfile(const PrinterProfile& profile) {
  std::string text;
  for (const Key& k : kKeys) {
    for (const std::string& v : k.format(profile)) text += std::string(k.name) + " = " + v + "\n";
  }
  for (const UsbControlAnswer& a : profile.usbControls) {
    // "control " plus four fields and three blanks is 23 characters, plus the terminator.
    char key[40];
    std::snprintf(key, sizeof key, "control %02x %02x %04x %04x", a.requestType, a.request, a.value, a.index);
    text += std::string(key) + " = " + (a.stall ? std::string("stall") : common::HexLower(a.data)) + "\n";
  }
  return text;
}

// Each block is a 2-byte big-endian length that counts its own two bytes, followed by the piece.
// For example, "ABCDEFG" with leading pieces {3} gives 00 05 'A' 'B' 'C', then 00 06 'D' 'E' 'F'
// 'G'. Cutting stops at the first piece size not smaller than the text left, and the remainder,
// possibly all of the text, is the last block. Empty text gives the single block 00 02.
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
