// The render command's second step, loading: the output folder checked,
// the bitmap opened, the libraries loaded and initialised for the print
// mode the options describe, and what the page is converted to.
#pragma once

#include <cstdint>
#include <string>

#include "colour/api/outputs.h"
#include "raster/dibfetch.h"
#include "tools/render/bmpfile.h"
#include "tools/render/libraries.h"
#include "tools/render/options.h"

namespace render {

// dibfetch's row readers, all of one entry type.
using ReaderFn = decltype(&Q_GetDIB8);

// The bitmap, the libraries and what the page is converted to.
struct Loaded {
  PrintModeChoice choice;
  colour::WC4Params params{};
  BmpReader bmp;
  Library dib;
  ColourStage colour;
  HalftoneStage halftone;
  bool halftoned = false;
  ReaderFn reader = nullptr;
  int16_t kind = 0;
  const colour::OutputLayout* layout = nullptr;
  int32_t inputType = 0;  // B, G, R, x; x, R, G, B for colour-matched RGB; gray for black only
};

// Everything the page needs, checked before anything is written: false
// with the reason (the library's refusal named as far as can be told).
bool Load(const Options& opt, Loaded* l, std::string* error);

}  // namespace render
