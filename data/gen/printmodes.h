// The print modes of the shipped table file: one list that the generator
// builds the file from and that the render command and the tests choose
// from. A print mode is found by the media code (which mode database) and
// the mode key, built from the print-mode block's halftone mode, mono mode
// and its two print-mode words; in the shipped file the word at offset 94
// carries the resolution code and the word at offset 104 the ink set.
#pragma once

#include <cstdint>

namespace qzgen::printmodes {

inline constexpr const char* kTableFileName = "QZPRINT.TBL";
// Where the build installs it, as the driver names the folder.
inline constexpr const char* kTableDirectory = "C:\\WINDOWS\\SYSTEM";

struct Medium {
  int16_t code;          // media code of the print-mode block
  uint16_t modelClass;   // media class of the ink model (data/gen/inkmodel.h)
  const char* name;      // at most 11 characters (part of the profile name)
  uint8_t recordFormat;  // 0 or 1
  bool errorDiffusion;   // normal halftoning by error diffusion, else ordered dither
  uint32_t dbFlags;      // mode-database flags (bits 8-15): set drops the black balance
};

inline constexpr Medium kMedia[] = {
    {0, 0, "Plain", 0, false, 0}, {1, 1, "Coated", 1, false, 0}, {2, 2, "Photo", 1, true, 0},
    {3, 3, "Film", 0, false, 0},  {5, 5, "Glossy", 1, false, 0}, {16, 16, "PhotoCard", 1, true, 0x0100},
};

struct Resolution {
  int16_t code;  // print-mode word at offset 94
  int16_t dpiX, dpiY;
};
inline constexpr Resolution kResolutions[] = {{0, 360, 360}, {1, 720, 720}, {2, 1440, 720}};

// Ink sets, the print-mode word at offset 104: the number of inks.
inline constexpr int16_t kInkSets[] = {4, 6, 7};

// Halftone modes of the print-mode block: normal, large matrix, the caller's
// own halftoning from the library's matrices.
inline constexpr int16_t kHalftoneModes[] = {0, 2, 256};

// Every combination of medium, resolution, ink set, halftone mode and mono
// mode (0 colour, 1 black only) has a record.
inline constexpr uint32_t ModeKey(int16_t halftone, int16_t mono, int16_t resolution, int16_t inks) {
  const uint32_t m = static_cast<uint16_t>(mono), h = static_cast<uint16_t>(halftone);
  return ((((m & 3) << 9) | (h & 0xFFF)) << 5) | ((static_cast<uint16_t>(inks) & 0xFFu) << 16) |
         (static_cast<uint16_t>(resolution) & 0x1Fu);
}

// Calls f(medium, resolution, inks, halftone mode, mono mode) for every print
// mode of the file, in the order of the lists above.
template <typename F>
void ForEachPrintMode(F f) {
  for (const Medium& medium : kMedia)
    for (const Resolution& resolution : kResolutions)
      for (int16_t inks : kInkSets)
        for (int16_t halftone : kHalftoneModes)
          for (int16_t mono : {int16_t{0}, int16_t{1}}) f(medium, resolution, inks, halftone, mono);
}

}  // namespace qzgen::printmodes
