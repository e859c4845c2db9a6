// The registry's text form (REGEDIT4): reading it, applying it in one
// transaction, and writing keys out in it.
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/registry.h"
#include "platform/src/database.h"
#include "platform/src/regkeys.h"

namespace platform {

using internal::Statement;
using namespace regkeys;

namespace {

std::string EscapeText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Writes each byte as two lowercase hex digits with a comma after every byte but the last. A line
// that would pass 76 characters ends in a backslash and the next one starts with two spaces, which
// ParseRegText joins again. The `i > 0` test keeps the first byte on the prefix line however long
// the name is.
void AppendHex(std::string* out, const std::string& prefix, const std::vector<uint8_t>& data) {
  std::string line = prefix;
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    std::string byte{kDigits[data[i] >> 4], kDigits[data[i] & 15]};
    if (i + 1 < data.size()) byte += ',';
    if (line.size() + byte.size() > 76 && i > 0) {
      *out += line + "\\\n";
      line = "  ";
    }
    line += byte;
  }
  *out += line + "\n";
}

// The default value, whose name is empty, is written as `@`; any other name is quoted with
// EscapeText so that ReadQuoted reads it back unchanged.
void ExportValue(std::string* out, const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  std::string left = "@";
  if (!name.empty()) {
    left = "\"";
    left += EscapeText(name);
    left += "\"";
  }
  // A REG_SZ value is written as a quoted string only when its single zero byte is the last one.
  // For example, bytes 'h','i',0 give "hi". Data with no terminator or with an inner zero falls
  // through to the hex(n) form instead.
  if (type == REG_SZ && !data.empty() && data.back() == 0 && std::memchr(data.data(), 0, data.size() - 1) == nullptr) {
    *out += left + "=\"" + EscapeText(std::string(data.begin(), data.end() - 1)) + "\"\n";
  } else if (type == REG_DWORD && data.size() == 4) {
    char text[16];
    // The four stored bytes are little-endian, so bytes 01 00 00 00 give v = 1 and the line reads
    // dword:00000001.
    uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    std::snprintf(text, sizeof text, "%08x", v);
    *out += left + "=dword:" + text + "\n";
  } else if (type == REG_BINARY) {
    AppendHex(out, left + "=hex:", data);
  } else {
    AppendHex(out, left + "=hex(" + std::to_string(type) + "):", data);
  }
}

// Writes the key's header line, then its values in row order and a blank line, then each child key
// depth-first under a path built from this one.
void ExportKey(sqlite3* db, int64_t id, const std::string& path, std::string* out) {
  *out += "[" + path + "]\n";
  Statement v(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
  v.Bind(id);
  while (v.Step() == SQLITE_ROW) ExportValue(out, v.Text(0), static_cast<uint32_t>(v.Int(1)), v.Blob(2));
  *out += "\n";
  // The children are collected before recursing, so the recursive calls' statements never run
  // while this query is still stepping.
  std::vector<std::pair<int64_t, std::string>> children;
  Statement k(db, "SELECT id, name FROM keys WHERE parent = ? ORDER BY id");
  k.Bind(id);
  while (k.Step() == SQLITE_ROW) children.emplace_back(k.Int(0), k.Text(1));
  for (const auto& c : children) ExportKey(db, c.first, path + "\\" + c.second, out);
}

// Reads a quoted string at `p`; `p` is left after the closing quote.
bool ReadQuoted(std::string_view line, size_t* p, std::string* out) {
  // A backslash takes the next character literally, which undoes EscapeText. Text that ends after
  // a lone backslash, or that has no closing quote, fails.
  if (*p >= line.size() || line[*p] != '"') return false;
  ++*p;
  out->clear();
  while (*p < line.size()) {
    char c = line[(*p)++];
    if (c == '"') return true;
    if (c == '\\') {
      if (*p >= line.size()) return false;
      c = line[(*p)++];
    }
    *out += c;
  }
  return false;
}

// Returns -1 for anything that is not a hex digit; the callers treat that as a parse failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts a comma-separated list of two-digit bytes with blanks allowed around them. For example,
// " 0a, ff " gives {10, 255}. Blank or empty text gives no bytes and succeeds, while a single
// digit, a three-digit group or a trailing comma fails.
bool ParseHexList(std::string_view text, std::vector<uint8_t>* out) {
  out->clear();
  size_t i = 0;
  auto skipBlank = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipBlank();
  if (i == text.size()) return true;
  for (;;) {
    skipBlank();
    if (i + 2 > text.size()) return false;
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
    skipBlank();
    if (i == text.size()) return true;
    if (text[i] != ',') return false;
    ++i;
  }
}

// Strips spaces and tabs at both ends, and also a trailing '\r', so text with CRLF line ends
// parses like text with LF ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Builds the op list line by line. `currentKey` is the last [key] opened, and every value line
// attaches to it. On any error `fail` empties `ops` and reports "line N: why", so the caller gets
// either every op or none.
bool ParseRegText(std::string_view text, std::vector<RegTextOp>* ops, std::string* error) {
  ops->clear();
  auto fail = [&](int line, const std::string& why) {
    if (error != nullptr) *error = "line " + std::to_string(line) + ": " + why;
    ops->clear();
    return false;
  };
  std::string currentKey;
  int lineNo = 0;
  bool sawHeader = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(Trim(text.substr(pos, end - pos)));
    pos = end + 1;
    // `startLine` is the first physical line of a joined entry, so errors point at where the entry
    // began.
    int startLine = ++lineNo;
    // A hex list continues while a line ends in a backslash.
    while (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos &&
           line.find("=\"") == std::string::npos && pos <= text.size()) {
      // Only lines that hold '=' but no '="' are joined, so a quoted string that ends in a
      // backslash is never taken for a continued hex list. A backslash on the last line of the
      // text is dropped with nothing joined.
      line.pop_back();
      if (pos >= text.size()) break;
      size_t e2 = text.find('\n', pos);
      if (e2 == std::string_view::npos) e2 = text.size();
      line += std::string(Trim(text.substr(pos, e2 - pos)));
      pos = e2 + 1;
      ++lineNo;
    }
    if (line.empty() || line[0] == ';') continue;
    if (!sawHeader) {
      if (line != "REGEDIT4") return fail(startLine, "the text must begin with REGEDIT4");
      sawHeader = true;
      continue;
    }
    if (line[0] == '[') {
      // The size test rejects "[]". For "[-HKEY_X\A]", `del` is true and the substring drops "[-"
      // and "]", which leaves "HKEY_X\A".
      if (line.back() != ']' || line.size() < 3) return fail(startLine, "a key line must end in ]");
      bool del = line[1] == '-';
      std::string path = line.substr(del ? 2 : 1, line.size() - (del ? 3 : 2));
      std::string canonical;
      if (!CanonicalKey(path, &canonical)) return fail(startLine, "unknown root in [" + path + "]");
      // A root stays: "[-HKEY_LOCAL_MACHINE]" would otherwise pass and do nothing.
      if (del && canonical.find('\\') == std::string::npos) return fail(startLine, "cannot delete a root key");
      RegTextOp op;
      op.kind = del ? RegTextOp::Kind::DeleteKey : RegTextOp::Kind::CreateKey;
      op.key = canonical;
      op.line = startLine;
      ops->push_back(op);
      // After a deleted key, `currentKey` is emptied, so value lines that follow it fail instead
      // of recreating the key.
      currentKey = del ? std::string() : canonical;
      continue;
    }
    if (currentKey.empty()) return fail(startLine, "a value outside a key");
    RegTextOp op;
    op.key = currentKey;
    op.line = startLine;
    size_t p = 0;
    // `@` names the default value, and `op.name` stays empty for it.
    if (line[0] == '@') {
      p = 1;
    } else if (!ReadQuoted(line, &p, &op.name)) {
      return fail(startLine, "a value name must be quoted");
    }
    if (p >= line.size() || line[p] != '=') return fail(startLine, "= expected after the name");
    std::string_view right = Trim(std::string_view(line).substr(p + 1));
    if (right == "-") {
      op.kind = RegTextOp::Kind::DeleteValue;
    } else if (!right.empty() && right[0] == '"') {
      size_t q = 0;
      std::string value;
      // `q` must reach the end of `right`, so any text after the closing quote is rejected.
      if (!ReadQuoted(right, &q, &value) || q != right.size()) return fail(startLine, "bad string");
      op.kind = RegTextOp::Kind::SetValue;
      op.type = REG_SZ;
      op.data.assign(value.begin(), value.end());
      // The terminating zero is stored, which lets ExportValue write the value back in string
      // form.
      op.data.push_back(0);
    } else if (right.substr(0, 6) == "dword:") {
      std::string_view digits = right.substr(6);
      // Takes one to eight hex digits. For example, dword:1a gives v = 26, stored as bytes 1a 00
      // 00 00.
      if (digits.empty() || digits.size() > 8) return fail(startLine, "bad dword");
      uint32_t v = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return fail(startLine, "bad dword");
        v = v * 16 + static_cast<uint32_t>(d);
      }
      op.kind = RegTextOp::Kind::SetValue;
      op.type = REG_DWORD;
      op.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                 static_cast<uint8_t>(v >> 24)};
    } else if (right.substr(0, 4) == "hex:" || right.substr(0, 4) == "hex(") {
      op.kind = RegTextOp::Kind::SetValue;
      op.type = REG_BINARY;
      std::string_view list = right.substr(4);
      if (right[3] == '(') {
        size_t close = right.find("):");
        // `close` is the offset of "):". The value 4 means empty parentheses, and anything above
        // 12 means more than eight digits. For example, "hex(7):00" gives close = 5, type 7 and
        // data {0}.
        if (close == std::string_view::npos || close <= 4 || close > 12) return fail(startLine, "bad hex(n)");
        uint64_t t = 0;
        for (char c : right.substr(4, close - 4)) {
          int d = HexDigit(c);
          if (d < 0) return fail(startLine, "bad hex(n)");
          t = t * 16 + static_cast<uint64_t>(d);
        }
        if (t > 0xFFFFFFFFu) return fail(startLine, "bad hex(n)");
        op.type = static_cast<uint32_t>(t);
        list = right.substr(close + 2);
      }
      if (!ParseHexList(list, &op.data)) return fail(startLine, "bad hex list");
    } else {
      return fail(startLine, "unknown value form");
    }
    ops->push_back(std::move(op));
  }
  if (!sawHeader) return fail(lineNo, "the text must begin with REGEDIT4");
  return true;
}

// The whole text is parsed before the database is touched, so a syntax error returns kBadParam
// without applying anything. The ops are then applied in order within one WithDatabase call, and
// the first nonzero code returned ends the walk at that op.
LONG RegImportText(std::string_view text, bool makeVolatile, std::string* error) {
  std::vector<RegTextOp> ops;
  if (!ParseRegText(text, &ops, error)) return kBadParam;
  return internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    for (const auto& op : ops) {
      HKEY root;
      std::string rest;
      // The result is not checked because every op key already passed CanonicalKey in the parser.
      SplitRoot(op.key, &root, &rest);
      auto parts = Split(rest.c_str());
      int64_t id = 0;
      // CallFault is consulted before every op, using the root id and the path below it.
      if (LONG fault = CallFault(db, RootId(root), parts)) return fault;
      switch (op.kind) {
        case RegTextOp::Kind::CreateKey:
          if (LONG rc = Resolve(db, RootId(root), parts, true, makeVolatile, &id, nullptr)) return rc;
          break;
        case RegTextOp::Kind::DeleteKey:
          // Deleting a key that is not there is not an error. The `id > kRootDynData` test never
          // lets ids 1 to 3, the roots, reach DeleteTree.
          if (Resolve(db, RootId(root), parts, false, false, &id, nullptr) == kOk && id > kRootDynData) {
            if (LONG rc = DeleteTree(db, id)) return rc;
          }
          break;
        case RegTextOp::Kind::SetValue: {
          if (LONG rc = Resolve(db, RootId(root), parts, true, makeVolatile, &id, nullptr)) return rc;
          // Values are matched by their ASCII-folded name, so an existing value keeps its stored
          // spelling and only its type and data change. An insert stores the name as written.
          Statement find(db, "SELECT id FROM vals WHERE key = ? AND fold = ?");
          find.Bind(id).BindText(common::FoldAscii(op.name));
          if (find.Step() == SQLITE_ROW) {
            Statement up(db, "UPDATE vals SET type = ?, data = ? WHERE id = ?");
            up.Bind(op.type).BindBlob(op.data.data(), op.data.size()).Bind(find.Int(0));
            if (up.Step() != SQLITE_DONE) return kBadDb;
          } else {
            Statement ins(db, "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)");
            ins.Bind(id)
                .BindText(op.name)
                .BindText(common::FoldAscii(op.name))
                .Bind(op.type)
                .BindBlob(op.data.data(), op.data.size());
            if (ins.Step() != SQLITE_DONE) return kBadDb;
          }
          break;
        }
        case RegTextOp::Kind::DeleteValue:
          // A missing key or value is ignored, as for DeleteKey.
          if (Resolve(db, RootId(root), parts, false, false, &id, nullptr) == kOk) {
            Statement del(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
            del.Bind(id).BindText(common::FoldAscii(op.name));
            if (del.Step() != SQLITE_DONE) return kBadDb;
          }
          break;
      }
    }
    return kOk;
  });
}

LONG RegExportText(const std::string& keyPath, std::string* out) {
  // The header is written first, so on failure `out` holds only the header.
  out->assign("REGEDIT4\n\n");
  return internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    if (keyPath.empty()) {
      // An empty path exports the three roots in id order under their RootName names.
      for (int64_t root = kRootLocalMachine; root <= kRootDynData; ++root) ExportKey(db, root, RootName(root), out);
      return kOk;
    }
    HKEY root;
    std::string rest;
    if (!SplitRoot(keyPath, &root, &rest)) return kBadParam;
    int64_t id = 0;
    if (LONG rc = Resolve(db, RootId(root), Split(rest.c_str()), false, false, &id, nullptr)) return rc;
    // The header line uses the stored path from FullPath rather than the caller's spelling of
    // `keyPath`.
    ExportKey(db, id, FullPath(db, id), out);
    return kOk;
  });
}

}  // namespace platform
