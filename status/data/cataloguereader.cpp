/*
 * Reads the line-based model catalogue into a Catalogue and checks its content. ParseCatalogue
 * splits each line into words (Words), takes "command N TEXT" and "model FIELD=VALUE ..." records,
 * fills each model field by field (ModelField), and stops at the first fault of form.
 * ValidateCatalogue then compares the parsed catalogue with the fixed id sets here and with the
 * field widths from the header. It does not stop at a fault: it returns one text per fault, so a
 * single run reports all of them. HandlerName and ParseHandler use the same handler names, so a
 * handler written by name reads back as the same value.
 */
#include "status/data/cataloguereader.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "status/shared/watchrequest.h"

namespace qzcatalog {

namespace {

// The id sets the status programs are written for, by name id.
const std::set<uint32_t> kNameIds = {30004, 30005, 30010, 30013, 30014, 30015, 30016, 30017, 30019, 30020,
                                     30021, 30022, 30023, 30024, 30025, 30026, 30027, 30028, 30029, 30030,
                                     30032, 30033, 30034, 30035, 30038, 30039, 30040, 30041, 30042};
// The layout-kind sets do not overlap. An id that is in none of them is expected to have kind 1
// (see ExpectedKind).
const std::set<uint32_t> kKind0 = {30004, 30005, 30014, 30015};
const std::set<uint32_t> kKind2 = {30010, 30013, 30021, 30024, 30027, 30033, 30038};
const std::set<uint32_t> kKind3 = {30019, 30022, 30023, 30030, 30032, 30034, 30035, 30041};
const std::set<uint32_t> kKind4 = {30025};
// The catalogue's group S (the ink mask fills the tank slots) and group T
// (the tanks gray first).
const std::set<uint32_t> kInkMaskToTanks = {30019, 30022, 30032, 30034, 30035, 30041};
// CheckSet compares this set and the other per-model sets below with each model's flag, in both
// directions.
const std::set<uint32_t> kTanksGrayFirst = {30013, 30019, 30021, 30022, 30024, 30027,
                                            30032, 30033, 30034, 30035, 30038, 30041};
const std::set<uint32_t> kInkPageByFlag = {30010, 30023, 30030};
const std::set<uint32_t> kLargeTank = {30025};
const std::set<uint32_t> kCode268 = {30023, 30025, 30030};
const std::set<uint32_t> kTwoCartridges = {30013, 30021, 30024, 30027, 30033, 30038};
const std::set<uint32_t> kGrayAndBlack = {30010};
const std::set<uint32_t> kSixTanks = {30019, 30035};
const std::set<uint32_t> kOneCartridge = {30022, 30032, 30034, 30041};
const std::set<uint32_t> kCartridgeLevels = {30023, 30025, 30030};

// Each cartridge's code must be one of these, and each ink name must be one of kInkNames; the
// validator reports any other value.
const std::set<std::string> kCartridgeCodes = {"BK", "CL", "PB", "SC", "LD", "LS", "VC", "VL"};
const std::set<std::string> kInkNames = {"K", "C", "M", "Y", "PC", "PM", "G"};

// No id is in more than one of these sets, so the order of the tests does not matter. For example,
// 30016 is in none of them and gets kind 1.
int ExpectedKind(uint32_t id) {
  if (kKind0.count(id)) return 0;
  if (kKind2.count(id)) return 2;
  if (kKind3.count(id)) return 3;
  if (kKind4.count(id)) return 4;
  return 1;
}

// These sets do not overlap either. An id found in none of them, such as 30016, must have
// Handler::kNone.
Handler ExpectedHandler(uint32_t id) {
  if (kTwoCartridges.count(id)) return Handler::kTwoCartridges;
  if (kGrayAndBlack.count(id)) return Handler::kGrayAndBlack;
  if (kSixTanks.count(id)) return Handler::kSixTanks;
  if (kOneCartridge.count(id)) return Handler::kOneCartridge;
  if (kCartridgeLevels.count(id)) return Handler::kCartridgeLevels;
  return Handler::kNone;
}

// strtoul must use up the whole text: "12x" stops at 'x' and is refused. Empty text is refused
// first, because strtoul would read it as 0 with *end at the NUL. In base 16, strtoul also takes a
// "0x" prefix, so "0x1F" reads as 31.
bool ReadNumber(const std::string& text, int base, uint32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, base);
  // unsigned long can be 64 bits wide, so a value above 32 bits is refused here rather than cut
  // short.
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// getline drops a trailing separator but keeps an empty part between two separators: "a,,b" gives
// "a", "", "b"; "a," gives only "a"; empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Matches the texts HandlerName returns. An unknown name leaves *out unchanged.
bool ParseHandler(const std::string& name, Handler* out) {
  static const std::pair<const char*, Handler> kNames[] = {{"none", Handler::kNone},
                                                           {"two-cartridges", Handler::kTwoCartridges},
                                                           {"gray-and-black", Handler::kGrayAndBlack},
                                                           {"six-tanks", Handler::kSixTanks},
                                                           {"one-cartridge", Handler::kOneCartridge},
                                                           {"cartridge-levels", Handler::kCartridgeLevels}};
  for (const auto& [n, h] : kNames) {
    if (name == n) {
      *out = h;
      return true;
    }
  }
  return false;
}

// One field of a model record; false with the reason.
bool ModelField(const std::string& key, const std::string& value, Model* m, std::string* why) {
  uint32_t n = 0;
  // All the decimal keys share one ReadNumber call, and only the branch matching the key stores
  // the number. If a key appears twice in a record, the later value wins.
  if (key == "id" || key == "short" || key == "lib" || key == "command" || key == "word" || key == "kind" ||
      key == "blink") {
    if (!ReadNumber(value, 10, &n)) {
      *why = "not a number: " + key + "=" + value;
      return false;
    }
    if (key == "id") m->nameId = n;
    if (key == "short") m->shortId = n;
    if (key == "lib") m->libraryId = n;
    if (key == "command") m->command = static_cast<int>(n);
    if (key == "word") m->word = n;
    if (key == "kind") m->kind = static_cast<int>(n);
    if (key == "blink") {
      // blink is stored in 16 bits, so a larger value is refused here rather than cut short.
      if (n > 0xFFFF) {
        *why = "blink id above 65535";
        return false;
      }
      m->blink = static_cast<uint16_t>(n);
    }
    return true;
  }
  if (key == "flags") {
    if (!ReadNumber(value, 16, &n)) {
      *why = "not a hexadecimal number: flags=" + value;
      return false;
    }
    m->flags = n;
    return true;
  }
  if (key == "mdl") {
    m->mdl = value;
    return true;
  }
  if (key == "library") {
    m->library = value;
    return true;
  }
  if (key == "handler") {
    if (!ParseHandler(value, &m->handler)) {
      *why = "unknown handler " + value;
      return false;
    }
    return true;
  }
  if (key == "groups") {
    // "-" means no group. An empty value also sets none, since Split gives no parts. The group
    // flags are only ever set, so repeated groups add up.
    if (value == "-") return true;
    for (const std::string& g : Split(value, ',')) {
      if (g == "S") m->inkMaskToTanks = true;
      else if (g == "T") m->tanksGrayFirst = true;
      else if (g == "flag") m->inkPageByFlag = true;
      else if (g == "large") m->largeTank = true;
      else if (g == "code268") m->code268 = true;
      else {
        *why = "unknown group " + g;
        return false;
      }
    }
    return true;
  }
  if (key == "carts") {
    // Each part is "CODE:TEXT", split at the first colon, so the text may contain colons:
    // "BK:Black_ink" gives code BK and text "Black ink". Cartridges are appended. An empty value
    // adds none, and ValidateCatalogue reports that as "no cartridge".
    for (const std::string& c : Split(value, ',')) {
      size_t colon = c.find(':');
      if (colon == std::string::npos) {
        *why = "a cartridge without its text: " + c;
        return false;
      }
      Cartridge cart{c.substr(0, colon), c.substr(colon + 1)};
      std::replace(cart.text.begin(), cart.text.end(), '_', ' ');
      m->cartridges.push_back(cart);
    }
    return true;
  }
  if (key == "inks") {
    // Inks are stored as written; ValidateCatalogue checks the names and finds repeats.
    m->inks = Split(value, ',');
    return true;
  }
  *why = "unknown field " + key;
  return false;
}

// The words of a line: blank-separated, "..." a word with blanks.
bool Words(const std::string& line, std::vector<std::string>* words) {
  // A '#' at the start of a word ends the line, but a '#' inside a word is kept. A quote counts
  // only at the start of a word and has no escapes, and the next word may follow the closing quote
  // at once: "ab"cd gives ab, then cd.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    words->push_back(w);
  }
  return true;
}

// Reports a model that lacks a flag its id's set requires, and a model that has a flag its id is
// not in the set for. Only the models present are checked.
template <class F>
void CheckSet(const Catalogue& c, const std::set<uint32_t>& expected, F member, const char* what,
              std::vector<std::string>* faults) {
  for (const Model& m : c.models) {
    bool in = expected.count(m.nameId) != 0;
    if (member(m) != in) {
      faults->push_back(std::to_string(m.nameId) + ": " + (in ? "must be in " : "must not be in ") + what);
    }
  }
}

}  // namespace

bool ParseCatalogue(const std::string& text, Catalogue* out, std::string* error) {
  *out = Catalogue{};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::vector<std::pair<int, std::string>> commands;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> w;
    // Every fault of form is reported with its line number, as "line N: what".
    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (!Words(line, &w)) return fail("an unclosed quote");
    if (w.empty()) continue;
    if (w[0] == "command") {
      uint32_t n = 0;
      // Exactly three words are required, so a command text containing blanks must be written in
      // quotes.
      if (w.size() != 3 || !ReadNumber(w[1], 10, &n)) return fail("command N \"TEXT\" expected");
      commands.emplace_back(static_cast<int>(n), w[2]);
    } else if (w[0] == "model") {
      Model m;
      m.line = number;
      // Fields may come in any order, and a model may leave some fields out. Values it leaves out
      // stay at Model's defaults, and ValidateCatalogue finds them.
      for (size_t i = 1; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail("FIELD=VALUE expected: " + w[i]);
        std::string why;
        if (!ModelField(w[i].substr(0, eq), w[i].substr(eq + 1), &m, &why)) return fail(why);
      }
      out->models.push_back(std::move(m));
    } else {
      return fail("unknown record " + w[0]);
    }
  }
  // After sorting, the command at index i must have number i+1. This refuses gaps, 0 and repeats:
  // the numbers 1, 2, 2 fail at index 2, which expects 3.
  std::sort(commands.begin(), commands.end());
  for (size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].first != static_cast<int>(i) + 1) {
      *error = "the commands must be numbered 1 to " + std::to_string(commands.size()) + " once each";
      return false;
    }
    out->commands.push_back(commands[i].second);
  }
  return true;
}

std::vector<std::string> ValidateCatalogue(const Catalogue& c) {
  std::vector<std::string> faults;
  // The loop below still checks every command that is present, even when the count is wrong.
  if (c.commands.size() != kCommandCount) faults.push_back("there must be exactly ten status commands");
  for (size_t i = 0; i < c.commands.size(); ++i) {
    const std::string& t = c.commands[i];
    std::string name = "command " + std::to_string(i + 1);
    // "SSR=" and ";" together take five characters, so six or more means at least one key between
    // them.
    if (t.size() < 6 || t.compare(0, 4, "SSR=") != 0 || t.back() != ';') {
      faults.push_back(name + ": the text must be \"SSR=\", keys and \";\"");
    }
    // The built command, not the catalogue text, must fit the 100-byte buffer.
    if (qzstatus::BuildStatusCommand(t).size() > kCommandField) {
      faults.push_back(name + ": longer than its 100-byte buffer");
    }
  }
  if (c.models.size() != kModelCount) faults.push_back("there must be exactly 29 models");
  // These sets catch ids, short ids, library ids and model names given more than once.
  std::set<uint32_t> names, shorts, libs;
  std::set<std::string> mdls;
  for (const Model& m : c.models) {
    const std::string id = std::to_string(m.nameId);
    if (!kNameIds.count(m.nameId)) faults.push_back(id + ": not a name id of the status programs");
    if (!names.insert(m.nameId).second) faults.push_back(id + ": name id given twice");
    // The short-name and library-name ids each have a fixed range, checked here and on the next
    // ids.
    if (m.shortId < 30104 || m.shortId > 30142) faults.push_back(id + ": short-name id outside 30104 to 30142");
    if (!shorts.insert(m.shortId).second) faults.push_back(id + ": short-name id given twice");
    if (m.libraryId < 30204 || m.libraryId > 30242) faults.push_back(id + ": library-name id outside 30204 to 30242");
    if (!libs.insert(m.libraryId).second) faults.push_back(id + ": library-name id given twice");
    if (m.mdl.empty() || !std::all_of(m.mdl.begin(), m.mdl.end(),
                                      [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); })) {
      faults.push_back(id + ": the model must be capital letters and digits");
    }
    if (!mdls.insert(m.mdl).second) faults.push_back(id + ": model " + m.mdl + " given twice");
    // The field widths include the NUL, so a display name of 64 characters or more does not fit.
    // DisplayName adds "Tolvar " to mdl, so mdl itself may be at most 56 characters for this
    // check.
    if (m.DisplayName().size() >= kDisplayNameField) faults.push_back(id + ": display name wider than 63");
    if (m.mdl.size() >= kShortNameField) faults.push_back(id + ": short name wider than 31");
    if (m.library.empty() || m.library.size() >= kLibraryNameField) {
      faults.push_back(id + ": library name empty or wider than 15");
    }
    // Refuses path separators, colons and blanks in the library name.
    if (m.library.find_first_of("\\/: ") != std::string::npos) {
      faults.push_back(id + ": library name must be a bare file name");
    }
    if (m.command < 1 || m.command > static_cast<int>(kCommandCount)) {
      faults.push_back(id + ": command outside 1 to 10");
    }
    if (m.kind != ExpectedKind(m.nameId)) {
      faults.push_back(id + ": layout kind must be " + std::to_string(ExpectedKind(m.nameId)));
    }
    if (m.handler != ExpectedHandler(m.nameId)) {
      faults.push_back(id + ": ink handler must be " + HandlerName(ExpectedHandler(m.nameId)));
    }
    // A blink of 0 means none was given, since 0 is Model's default.
    if (m.blink == 0) faults.push_back(id + ": no blink picture");
    if (m.cartridges.empty()) faults.push_back(id + ": no cartridge");
    for (const Cartridge& cart : m.cartridges) {
      if (!kCartridgeCodes.count(cart.code)) faults.push_back(id + ": unknown cartridge code " + cart.code);
      if (cart.text.empty() || cart.text.size() > 31) faults.push_back(id + ": cartridge text empty or wider than 31");
    }
    std::set<std::string> inks;
    for (const std::string& ink : m.inks) {
      if (!kInkNames.count(ink)) faults.push_back(id + ": unknown ink " + ink);
      if (!inks.insert(ink).second) faults.push_back(id + ": ink " + ink + " given twice");
    }
    if (m.inks.empty()) faults.push_back(id + ": no ink");
  }
  CheckSet(
      c, kInkMaskToTanks, [](const Model& m) { return m.inkMaskToTanks; }, "group S", &faults);
  CheckSet(
      c, kTanksGrayFirst, [](const Model& m) { return m.tanksGrayFirst; }, "group T", &faults);
  CheckSet(
      c, kInkPageByFlag, [](const Model& m) { return m.inkPageByFlag; }, "the ink-page-by-flag models", &faults);
  CheckSet(
      c, kLargeTank, [](const Model& m) { return m.largeTank; }, "the large-tank models", &faults);
  CheckSet(
      c, kCode268, [](const Model& m) { return m.code268; }, "the code-268 models", &faults);
  // A largeTank model passes CheckSet only with its id in kLargeTank, and must also have the model
  // name KV7.
  for (const Model& m : c.models) {
    if (m.largeTank && m.mdl != "KV7") faults.push_back(std::to_string(m.nameId) + ": the large-tank model is KV7");
  }
  return faults;
}

// Returns "?" for a value outside the enum.
const char* HandlerName(Handler handler) {
  switch (handler) {
    case Handler::kNone: return "none";
    case Handler::kTwoCartridges: return "two-cartridges";
    case Handler::kGrayAndBlack: return "gray-and-black";
    case Handler::kSixTanks: return "six-tanks";
    case Handler::kOneCartridge: return "one-cartridge";
    case Handler::kCartridgeLevels: return "cartridge-levels";
  }
  return "?";
}

}  // namespace qzcatalog
