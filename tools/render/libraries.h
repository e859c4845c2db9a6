// The rendering libraries as the printer driver's rendering stage uses them:
// each opened by file name from the system directory of the system root
// (platform::LoadLibraryA) and called through the exports it looks up. A
// caller sees the libraries' contexts and handles only as addresses, but
// calls each export through the very type its export header declares:
// tintmatch and tintmatch4 export the same colour calls, and dotscreen and
// dotscreen6 the same HT2 calls, each library with its own context or
// handle type, so each has a form of the calls of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/params/wc4params.h"
#include "tools/render/librarycalls.h"

namespace render {

// The print-mode block as the driver fills it for a choice of print mode.
struct PrintModeChoice {
  bool tableFile = false;  // for tintmatch4 and dotscreen6: the shipped table file
  int model = 70;
  int media = 0;
  int media2 = 0;  // second and third media codes
  int media3 = 0;
  int inkSet = -1;  // tintmatch: ink-set code (-1: 1); table file: ink count (-1: 4)
  int halftone = 0;
  int resolution = 360;  // dpi; the table file has 360, 720 and 1440 (x 720)
  bool mono = false;
  bool rgb = false;
  int32_t lineWidth = 0;
};
// The shipped table file, as the driver names it: file name, and the
// system directory in Windows form.
inline constexpr const char* kTableFileName = "QZPRINT.TBL";
inline constexpr const char* kTableDirectory = "C:\\WINDOWS\\SYSTEM";
// The table file's resolution code (the print-mode word at offset 94): 0 at
// 360 dpi, 1 at 720, 2 at 1440 x 720; -1 for any other.
int TableFileResolutionCode(int dpi);
colour::WC4Params MakePrintMode(const PrintModeChoice& c);
// The packed output type this command asks for each output kind: the
// reverse ink orders, as the driver asks them, and x, R, G, B for
// colour-matched RGB (tintmatch's RGB-output request converts XRGB rows
// only, and tintmatch4 converts them too).
int32_t OutputTypeFor(int16_t kind);

// A colour library with one initialised context.
class ColourStage {
 public:
  ~ColourStage();
  // Loads the library and its four calls, initialises a context for the
  // print mode and its conversion; returns the context's output kind, or
  // false with a message naming the call and its status.
  bool Open(const char* fileName, ColourLibraryKind kind, const colour::WC4Params& params, int16_t* outputKind,
            std::string* error);
  // WC4Init's status (0 before it ran).
  int16_t initStatus() const { return initStatus_; }
  // WC4Init's answer to another print mode, in a context of its own (made
  // and closed here); only after Open has loaded the library.
  int16_t TryInit(const colour::WC4Params& params) const;
  // One row of `width` pixels.
  int16_t Convert(int32_t inputType, int32_t outputType, const uint8_t* source, uint8_t* destination,
                  int16_t width) const {
    return calls_->Convert(inputType, outputType, source, destination, width, inputType == kGrayInput ? 1 : 4);
  }
  static constexpr int32_t kGrayInput = 9;

 private:
  mutable Library lib_;
  ColourLibraryKind kind_ = ColourLibraryKind::kTintmatch;
  std::unique_ptr<ColourCalls> calls_;
  int16_t initStatus_ = 0;
};

// One dot plane of a halftoned page.
struct DotPlane {
  int ink = 0;      // 0 C, 1 M, 2 Y, 3 K, 4-6 the extra inks: the plane index of HT2Binary
  int bits = 1;     // output bits per pixel
  int topCode = 1;  // the code of the plane's largest dot (its level count - 1)
};

// A halftoning library with one initialised handle.
class HalftoneStage {
 public:
  ~HalftoneStage();
  // Loads the library, opens a handle and initialises it for the print
  // mode; then finds, for each ink of the colour output (inks[i], -1 for a
  // byte that holds none), its plane's bits and largest code. False with a
  // message when a call fails, when the print mode is one whose matrices
  // the driver fetches to halftone itself (an initialisation that answers
  // 0), or when the configuration lacks a plane of the colour output (the
  // message names the first plane missing in ink order).
  bool Open(const char* fileName, HalftoneLibraryKind kind, const colour::WC4Params& params, int32_t layoutCode,
            const int8_t* inks, int inkBytes, std::string* error);
  const std::vector<DotPlane>& planes() const { return planes_; }
  int16_t resultWord() const { return result_; }
  // True when Open failed because HT2Init refused the print mode.
  bool initRefused() const { return initRefused_; }
  // HT2Init's answer to another print mode, on a handle of its own (opened
  // and closed here); only after Open has loaded the library.
  int16_t TryInit(const colour::WC4Params& params) const;
  // Halftones `rows` lines (inkRow bytes apart) of every plane: plane i's
  // line r goes to dots + (i x bandRows + r) x dotLine, line numbers from
  // `top`. The caller clears the dots first (some methods read the bits
  // already there). False with a message at the first refused line.
  bool HalftoneBand(const uint8_t* inks, size_t inkRow, int32_t width, int32_t rows, int32_t top, uint8_t* dots,
                    size_t dotLine, int32_t bandRows, std::string* error) const;
  // One line of one plane: `width` converted pixels to packed dots.
  int16_t Binary(const uint8_t* pixels, uint8_t* dots, const DotPlane& plane, int32_t width, uint16_t line) const {
    return calls_->Binary(pixels, dots, static_cast<int16_t>(layout_), static_cast<int16_t>(plane.ink),
                          static_cast<uint16_t>(width), line);
  }

 private:
  bool FindTopCodes(const colour::WC4Params& params, int inkBytes, std::string* error);
  Library lib_;
  std::unique_ptr<HalftoneCalls> calls_;
  int32_t layout_ = 0;
  int16_t result_ = 0;
  bool initRefused_ = false;
  std::vector<DotPlane> planes_;
};

}  // namespace render
