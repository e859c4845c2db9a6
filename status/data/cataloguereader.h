// The model catalogue of the status programs (models.cat): its reader and
// its validator, used by the generator (qzcatalog) and by the tests.
//
// The validator checks the widths of the fields the programs copy into
// fixed buffers, the id ranges and uniqueness, the ten status commands, and
// that the per-model sets the status programs rely on (layout kinds, the
// ink-mask groups, the ink-page-by-flag models, the large-tank model, the
// models whose answers are rewritten to 268, the ink handlers) are exactly
// the sets those programs are written for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzcatalog {

inline constexpr size_t kModelCount = 29;
inline constexpr size_t kCommandCount = 10;
// The widths of inkwatch's model rows (with the NUL).
inline constexpr size_t kDisplayNameField = 64;
inline constexpr size_t kShortNameField = 32;
inline constexpr size_t kLibraryNameField = 16;
// A status command's buffer.
inline constexpr size_t kCommandField = 100;

enum class Handler { kNone, kTwoCartridges, kGrayAndBlack, kSixTanks, kOneCartridge, kCartridgeLevels };

struct Cartridge {
  std::string code;  // a CHD code: BK, CL, PB, SC, LD, LS, VC, VL
  std::string text;  // "_" in the catalogue becomes a blank
};

struct Model {
  uint32_t nameId = 0, shortId = 0, libraryId = 0;
  std::string mdl;
  std::string library;
  int command = 0;  // 1 to 10
  uint32_t flags = 0;
  uint32_t word = 0;
  int kind = 0;
  Handler handler = Handler::kNone;
  bool inkMaskToTanks = false, tanksGrayFirst = false, inkPageByFlag = false, largeTank = false, code268 = false;
  uint16_t blink = 0;
  std::vector<Cartridge> cartridges;
  std::vector<std::string> inks;
  int line = 0;

  std::string DisplayName() const { return "Tolvar " + mdl; }
};

struct Catalogue {
  std::vector<std::string> commands;  // index 0 is command 1
  std::vector<Model> models;          // in file order
};

// Parses the text; false with "line N: what" in *error on the first fault
// of form (an unknown record or field, a number that does not read).
bool ParseCatalogue(const std::string& text, Catalogue* out, std::string* error);

// Every fault of content, one line each ("30025: ..."); empty when sound.
std::vector<std::string> ValidateCatalogue(const Catalogue& catalogue);

const char* HandlerName(Handler handler);

}  // namespace qzcatalog
