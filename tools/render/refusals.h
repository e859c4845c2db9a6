// Why a library refused a print mode, in words that name the part of the
// mode it lacks. Each looks only when a library has already refused, so the
// run that succeeds pays nothing for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "colour/params/wc4params.h"
#include "tools/render/libraries.h"

namespace render {

// The print mode in words, as the refusals name it: "model 70, medium 0,
// ink set 1, halftone mode 0" (the table file: "media 0, 4 inks, halftone
// mode 0"), ", mono" for a black-only mode.
std::string PrintModeWords(const PrintModeChoice& c);

// A halftoning library's HT2Init refused the mode (status): which
// resolutions its configuration has rows for, found by initialising it
// (`init`, a fresh handle each time) at every resolution this command can
// ask for with the rest of the mode unchanged.
std::string HalftoneRowRefusal(const PrintModeChoice& c, const char* library, int16_t status,
                               const std::function<int16_t(const colour::WC4Params&)>& init);

// tintmatch's WC4Init refused the mode (status): the first part of the
// mode (its resolution, halftone mode, ink set, medium or model) whose
// other values, the rest of the mode as asked, it takes (`init`, a fresh
// context each time), with those values.
std::string ColourRefusal(const PrintModeChoice& c, const char* library, int16_t status,
                          const std::function<int16_t(const colour::WC4Params&)>& init);

// tintmatch4's WC4Init refused a table-file mode: the part of the mode the
// table file's mode database lacks (the medium's database; else the ink
// count, halftone mode, resolution or colour / black only, the first of
// these whose other values have records with the rest unchanged), with the
// values it has. Empty when the database holds the mode's record or cannot
// be read (the refusal then lies elsewhere).
std::string TableFileRefusal(const PrintModeChoice& c);

}  // namespace render
