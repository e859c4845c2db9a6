// The render command's last step: the page's one-line summary, with notes
// on what the libraries made of the options.
#pragma once

#include <string>

#include "tools/render/loading.h"
#include "tools/render/options.h"
#include "tools/render/pipeline.h"

namespace render {

// What the libraries made of the options, where the options alone do not
// say it: the options the pair does not read, and an ink set or halftone
// mode that the libraries answer exactly as they answer another (the
// default ink set; halftone mode 1, for a mode other than 0, 1, 2 and 256),
// as far as the probe colours show.
std::string OptionNotes(const Options& opt, const Loaded& l);

// One line per page: the print mode, the page, its bands and pixels, the
// libraries' time (reading, converting and halftoning) and their pixels per
// second, and the whole command's time with the pictures written.
void Summarise(const Options& opt, const Loaded& l, const std::string& notes, const PageResult& r, double wallSeconds);

}  // namespace render
