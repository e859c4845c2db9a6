/*
 * Parses the resource script text into a Script, using a lexer with one token of lookahead and a
 * recursive-descent grammar. The constructor reads the first token; each grammar helper checks
 * tok_ and calls Next to consume it. Statement dispatches on STRINGTABLE or on the keyword after
 * an id. Strings have ${name} replaced from the defines while they are lexed, ids are checked for
 * duplicates per resource kind, and each error is thrown as a ScriptError carrying the path and
 * line. Picture paths are resolved here against the script's directory, before Compile reads them.
 */
#include "data/res/script.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "platform/styles.h"
#include "platform/ui/menutemplate.h"

namespace qzres {

namespace {

enum class Tok { End, Word, Number, String, Punct };

struct Token {
  // The End kind is both the default and the token at the end of the text; value is set only for
  // numbers.
  Tok kind = Tok::End;
  std::string text;  // word, string contents or punctuation
  int64_t value = 0;
  int line = 0;
};

const std::map<std::string, uint32_t>& StyleNames() {
  // The style table is built once from the QZ_STYLE_NAMES list, with each entry expanding to a
  // name string and its value.
  static const std::map<std::string, uint32_t> names = {
#define QZ_STYLE_ENTRY(name, value) {#name, value},
      QZ_STYLE_NAMES(QZ_STYLE_ENTRY)
#undef QZ_STYLE_ENTRY
  };
  return names;
}

class Parser {
 public:
  // text and defines are held by reference, so both must outlive the parser; ParseScript keeps
  // them alive for its one call.
  Parser(const std::string& text, const std::string& path, const std::map<std::string, std::string>& defines)
      : text_(text), path_(path), defines_(defines) {
    const size_t slash = path.rfind('/');
    // dir_ is the script's directory, or "." when the path has no slash.
    dir_ = slash == std::string::npos ? "." : path.substr(0, slash);
    // Reads the first token so that tok_ is valid before any statement.
    Next();
  }

  Script Run() {
    while (tok_.kind != Tok::End) Statement();
    // Moves the script out, so Run is meant to be called once.
    return std::move(script_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what, int line = 0) {
    // A line of 0 means the current token's line.
    throw ScriptError(path_ + ":" + std::to_string(line ? line : tok_.line) + ": " + what);
  }

  // ---- Lexer ----
  void SkipSpace() {
    for (;;) {
      while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
        // line_ counts newlines as they are skipped, so each token gets the line it starts on.
        if (text_[at_] == '\n') ++line_;
        ++at_;
      }
      // A // comment runs to the end of its line, and the loop goes round again to skip the
      // whitespace and further comments after it.
      if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
        continue;
      }
      return;
    }
  }

  void Next() {
    SkipSpace();
    tok_ = Token{};
    tok_.line = line_;
    if (at_ >= text_.size()) return;
    const char c = text_[at_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = at_;
      while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
        ++at_;
      }
      tok_.kind = Tok::Word;
      tok_.text = text_.substr(start, at_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && at_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_ + 1])))) {
      // A minus sign starts a number only when a digit follows it; a lone minus is an unexpected
      // character.
      const size_t start = at_;
      if (c == '-') ++at_;
      while (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_]))) ++at_;
      // Letters are taken too, so hex such as 0x1F stays one token. strtoll with base 0 reads
      // decimal, 0x hex and leading-zero octal, and it must consume the whole text, so 12ab and 08
      // are bad numbers.
      const std::string digits = text_.substr(start, at_ - start);
      char* end = nullptr;
      tok_.value = std::strtoll(digits.c_str(), &end, 0);
      // The range accepts both signed and unsigned 32-bit values, from -0x80000000 up to
      // 0xFFFFFFFF.
      if (end == nullptr || *end != '\0' || tok_.value > 0xFFFFFFFFll || tok_.value < -0x80000000ll) {
        Fail("bad number " + digits);
      }
      tok_.kind = Tok::Number;
    } else if (c == '"') {
      tok_.kind = Tok::String;
      tok_.text = ReadString();
    } else if (c == ',' || c == '|' || c == '{' || c == '}') {
      tok_.kind = Tok::Punct;
      tok_.text = std::string(1, c);
      ++at_;
    } else {
      Fail(std::string("unexpected character '") + c + "'");
    }
  }

  std::string ReadString() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      // A string must close on its own line.
      if (at_ >= text_.size() || text_[at_] == '\n') Fail("string without its end");
      const char c = text_[at_++];
      if (c == '"') {
        // A doubled quote inside a string stands for one quote.
        if (at_ < text_.size() && text_[at_] == '"') {
          out.push_back('"');
          ++at_;
          continue;
        }
        return out;
      }
      // ${name} is replaced by the define's text, which is not scanned again for escapes or
      // further names.
      if (c == '$' && at_ < text_.size() && text_[at_] == '{') {
        const size_t close = text_.find('}', at_);
        if (close == std::string::npos) Fail("${ without its }");
        const std::string name = text_.substr(at_ + 1, close - at_ - 1);
        auto it = defines_.find(name);
        if (it == defines_.end()) Fail("undefined name ${" + name + "}");
        out += it->second;
        at_ = close + 1;
        continue;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) Fail("string without its end");
      const char e = text_[at_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'x': {
          int v = 0, n = 0;
          // \x takes one or two hex digits: \x41 is A, while \x4g gives the byte 4 followed by g.
          while (n < 2 && at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_++])));
            v = v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
            ++n;
          }
          if (n == 0) Fail("\\x without hex digits");
          out.push_back(static_cast<char>(v));
          break;
        }
        default: Fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // ---- Grammar helpers ----
  bool IsWord(const char* w) const { return tok_.kind == Tok::Word && tok_.text == w; }
  // Punctuation tokens are a single character, so comparing the first one is enough.
  bool IsPunct(char p) const { return tok_.kind == Tok::Punct && tok_.text[0] == p; }
  // BEGIN and { are interchangeable, as are END and }.
  bool IsBegin() const { return IsWord("BEGIN") || IsPunct('{'); }
  bool IsEndWord() const { return IsWord("END") || IsPunct('}'); }

  void Expect(const char* word) {
    if (!IsWord(word)) Fail(std::string("expected ") + word);
    Next();
  }
  void Begin() {
    if (!IsBegin()) Fail("expected BEGIN");
    Next();
  }
  void Comma() {
    if (!IsPunct(',')) Fail("expected ,");
    Next();
  }
  bool OptionalComma() {
    if (!IsPunct(',')) return false;
    Next();
    return true;
  }
  int64_t Number(int64_t lo, int64_t hi, const char* what) {
    if (tok_.kind != Tok::Number) Fail(std::string("expected ") + what);
    const int64_t v = tok_.value;
    // Range errors report the line of the offending token, since Next has not yet moved past it.
    if (v < lo || v > hi) Fail(std::string(what) + " out of range");
    Next();
    return v;
  }
  uint16_t Id() { return static_cast<uint16_t>(Number(0, 65535, "an id")); }
  // Control ids: -1 (a static without an id) is 65535.
  uint16_t ControlId() { return static_cast<uint16_t>(Number(-1, 65535, "an id") & 0xFFFF); }
  int16_t Coordinate() { return static_cast<int16_t>(Number(-32768, 32767, "a coordinate")); }
  std::string String() {
    if (tok_.kind != Tok::String) Fail("expected a string");
    std::string s = tok_.text;
    Next();
    return s;
  }

  // name | number ( '|' name | number | NOT name )*, applied to `value`.
  uint32_t Style(uint32_t value) {
    // A NOT before an item clears its bits instead of setting them. Items apply from left to
    // right, so A | NOT A ends with A clear.
    for (;;) {
      bool clear = false;
      if (IsWord("NOT")) {
        clear = true;
        Next();
      }
      uint32_t v;
      if (tok_.kind == Tok::Number) {
        // Numbers are taken as 32-bit patterns, so -1 sets every bit.
        v = static_cast<uint32_t>(tok_.value);
      } else if (tok_.kind == Tok::Word) {
        auto it = StyleNames().find(tok_.text);
        if (it == StyleNames().end()) Fail("unknown style " + tok_.text);
        v = it->second;
      } else {
        Fail("expected a style");
      }
      Next();
      value = clear ? (value & ~v) : (value | v);
      if (!IsPunct('|')) return value;
      Next();
    }
  }

  void Unique(std::set<uint16_t>& seen, uint16_t id, const char* what, int line) {
    // The line passed in is the start of the statement, so the error points there rather than at
    // the current token.
    if (!seen.insert(id).second) Fail(std::string("second ") + what + " " + std::to_string(id), line);
  }

  // ---- Statements ----
  void Statement() {
    if (IsWord("STRINGTABLE")) {
      Next();
      StringTable();
      return;
    }
    // Every statement but STRINGTABLE starts with its id, and the keyword after it chooses the
    // kind. Each kind has its own id set, so a menu and a dialog may share an id.
    const int line = tok_.line;
    const uint16_t id = Id();
    if (IsWord("MENU")) {
      Next();
      Unique(menuIds_, id, "menu", line);
      Begin();
      script_.menus.emplace_back(id, MenuItems(1));
    } else if (IsWord("DIALOG")) {
      Next();
      Unique(dialogIds_, id, "dialog", line);
      Dialog(id);
    } else if (IsWord("BITMAP") || IsWord("ICON")) {
      const bool icon = IsWord("ICON");
      Next();
      Unique(icon ? iconIds_ : bitmapIds_, id, icon ? "icon" : "bitmap", line);
      Picture(id, icon, line);
    } else {
      Fail("expected MENU, DIALOG, BITMAP or ICON after the id");
    }
  }

  void StringTable() {
    Begin();
    while (!IsEndWord()) {
      const int line = tok_.line;
      const uint16_t id = Id();
      OptionalComma();
      std::string s = String();
      // Duplicates are caught across every STRINGTABLE in the script, since all of them add to the
      // same map.
      if (!script_.strings.emplace(id, s).second) Fail("second string " + std::to_string(id), line);
    }
    // Consumes the END.
    Next();
  }

  uint16_t MenuFlags(uint16_t flags) {
    // Each option is preceded by a comma; INACTIVE maps to MF_DISABLED.
    while (OptionalComma()) {
      if (IsWord("GRAYED")) flags |= platform::MF_GRAYED;
      else if (IsWord("INACTIVE")) flags |= platform::MF_DISABLED;
      else if (IsWord("CHECKED")) flags |= platform::MF_CHECKED;
      else if (IsWord("MENUBARBREAK")) flags |= platform::MF_MENUBARBREAK;
      else if (IsWord("MENUBREAK")) flags |= platform::MF_MENUBREAK;
      else if (IsWord("HELP")) flags |= platform::MF_HELP;
      else Fail("unknown menu option");
      Next();
    }
    return flags;
  }

  std::vector<MenuNode> MenuItems(int depth) {
    // The depth starts at 1 for the menu bar and grows by one for each POPUP.
    if (depth > platform::ui::kMaxMenuDepth + 1) Fail("menus nested too deep");
    std::vector<MenuNode> items;
    const int line = tok_.line;
    while (!IsEndWord()) {
      MenuNode n;
      if (IsWord("MENUITEM")) {
        Next();
        // A separator sets nothing, so the item keeps MenuNode's default text, id and flags.
        if (IsWord("SEPARATOR")) {
          Next();
        } else {
          n.text = String();
          Comma();
          n.id = Id();
          n.flags = MenuFlags(0);
        }
      } else if (IsWord("POPUP")) {
        Next();
        n.text = String();
        n.flags = MenuFlags(platform::MF_POPUP);
        Begin();
        n.items = MenuItems(depth + 1);
      } else {
        Fail("expected MENUITEM or POPUP");
      }
      items.push_back(std::move(n));
    }
    // The error line is that of the first token inside the block.
    if (items.empty()) Fail("a menu or popup without items", line);
    Next();
    return items;
  }

  void Dialog(uint16_t id) {
    DialogSpec d;
    d.id = id;
    d.x = Coordinate();
    Comma();
    d.y = Coordinate();
    Comma();
    d.cx = Coordinate();
    Comma();
    d.cy = Coordinate();
    bool styled = false, captioned = false;
    uint32_t style = 0;
    // Options may come in any order until BEGIN, and a repeated option replaces the earlier value.
    while (!IsBegin()) {
      if (IsWord("STYLE")) {
        Next();
        style = Style(0);
        styled = true;
      } else if (IsWord("EXSTYLE")) {
        Next();
        d.exStyle = Style(0);
      } else if (IsWord("CAPTION")) {
        Next();
        d.caption = String();
        captioned = true;
      } else if (IsWord("FONT")) {
        Next();
        d.pointSize = static_cast<uint16_t>(Number(1, 65535, "a point size"));
        Comma();
        d.face = String();
        d.font = true;
      } else if (IsWord("CLASS")) {
        Next();
        d.className = String();
      } else if (IsWord("MENU")) {
        Next();
        d.menuId = Id();
        d.hasMenu = true;
      } else {
        Fail("expected STYLE, EXSTYLE, CAPTION, FONT, CLASS, MENU or BEGIN");
      }
    }
    // Without STYLE the dialog gets WS_POPUP | WS_BORDER | WS_SYSMENU. A STYLE replaces these
    // entirely, since Style starts from 0. CAPTION and FONT add their bits in either case.
    d.style = styled ? style : (platform::WS_POPUP | platform::WS_BORDER | platform::WS_SYSMENU);
    if (captioned) d.style |= platform::WS_CAPTION;
    if (d.font) d.style |= platform::DS_SETFONT;
    Next();
    while (!IsEndWord()) d.controls.push_back(Control());
    // EncodeDialog stores the control count in 16 bits.
    if (d.controls.size() > 65535) Fail("too many controls");
    Next();
    script_.dialogs.push_back(std::move(d));
  }

  void Rect(ControlSpec* c) {
    c->x = Coordinate();
    Comma();
    c->y = Coordinate();
    Comma();
    c->cx = Coordinate();
    Comma();
    c->cy = Coordinate();
  }

  // [, style [, exstyle]] on top of a default style.
  void Tail(ControlSpec* c, uint32_t defaults) {
    c->style = defaults;
    if (OptionalComma()) {
      // The optional style starts from the defaults, so it can add bits or clear them with NOT;
      // the extended style starts from 0.
      c->style = Style(defaults);
      if (OptionalComma()) c->exStyle = Style(0);
    }
  }

  ControlSpec Control() {
    using namespace platform;
    const uint32_t child = WS_CHILD | WS_VISIBLE;
    ControlSpec c;
    // The keyword is captured before Next consumes it. A token that is not a word leaves it empty
    // and ends in the error below.
    const std::string kw = tok_.kind == Tok::Word ? tok_.text : "";
    struct Keyword {
      const char* name;
      const char* cls;
      uint32_t style;
    };
    static const Keyword kKeywords[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP},
        {"CTEXT", "STATIC", SS_CENTER | WS_GROUP},
        {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP},
        {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
        {"GROUPBOX", "BUTTON", BS_GROUPBOX},
    };
    Next();
    // Every keyword in the table takes "text", id, x, y, cx, cy and the optional tail; they differ
    // only in class and default style.
    for (const Keyword& k : kKeywords) {
      if (kw != k.name) continue;
      c.className = k.cls;
      c.text = String();
      Comma();
      c.id = ControlId();
      Comma();
      Rect(&c);
      Tail(&c, child | k.style);
      return c;
    }
    if (kw == "EDITTEXT") {
      c.className = "EDIT";
      c.id = ControlId();
      Comma();
      Rect(&c);
      Tail(&c, child | ES_LEFT | WS_BORDER | WS_TABSTOP);
    } else if (kw == "ICON") {
      c.className = "STATIC";
      // ICON's first number is the icon resource id, written as the control's title ordinal.
      c.titleOrdinal = true;
      c.titleId = Id();
      Comma();
      c.id = ControlId();
      Comma();
      Rect(&c);
      Tail(&c, child | SS_ICON);
    } else if (kw == "CONTROL") {
      c.text = String();
      Comma();
      c.id = ControlId();
      Comma();
      c.className = String();
      if (c.className.empty()) Fail("a control needs a class");
      Comma();
      // CONTROL's style comes before the rectangle and is applied on top of WS_CHILD | WS_VISIBLE;
      // an optional extended style follows the rectangle.
      c.style = Style(child);
      Comma();
      Rect(&c);
      if (OptionalComma()) c.exStyle = Style(0);
    } else {
      Fail("expected a control");
    }
    return c;
  }

  void Picture(uint16_t id, bool icon, int line) {
    PictureSpec p;
    p.id = id;
    p.icon = icon;
    p.line = line;
    if (IsWord("PROGRAM")) {
      Next();
      // Only the program name is resolved; the strings after it are passed unchanged as arguments.
      p.program.push_back(ResolveProgram(String()));
      while (tok_.kind == Tok::String) p.program.push_back(String());
    } else {
      p.file = ResolveFile(String());
    }
    script_.pictures.push_back(std::move(p));
  }

  // Files lie relative to the script unless absolute.
  std::string ResolveFile(const std::string& name) {
    if (name.empty()) Fail("an empty file name");
    // With the script at res/app.rc, icon.ico becomes res/icon.ico; absolute names stay as they
    // are.
    return name[0] == '/' ? name : dir_ + "/" + name;
  }
  // Programs too, except a bare name, which is looked up on PATH.
  std::string ResolveProgram(const std::string& name) {
    // A name without a slash is kept as it is for a PATH search when the program runs; one with a
    // slash is resolved like a file.
    if (name.find('/') == std::string::npos) {
      if (name.empty()) Fail("an empty program name");
      return name;
    }
    return ResolveFile(name);
  }

  const std::string& text_;
  std::string path_;
  std::string dir_;
  const std::map<std::string, std::string>& defines_;
  size_t at_ = 0;
  int line_ = 1;
  Token tok_;
  Script script_;
  std::set<uint16_t> menuIds_, dialogIds_, bitmapIds_, iconIds_;
};

}  // namespace

Script ParseScript(const std::string& text, const std::string& path,
                   const std::map<std::string, std::string>& defines) {
  // The parser is a temporary, so the references it holds to text and defines need to last only
  // for this call.
  return Parser(text, path, defines).Run();
}

}  // namespace qzres
