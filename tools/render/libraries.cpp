/*
 * Loads the colour and halftoning libraries and drives them for the render command.
 * MakeColourCalls and the halftone factories choose call forms typed by each library's export
 * header, and Library loads a module by file name. ColourStage and HalftoneStage each load, bind
 * and initialise their library before any band is processed, using the WC4Params that
 * MakePrintMode builds from the user's choices. HalftoneStage::Open checks each configured plane
 * with a one-pixel HT2Binary call, then FindTopCodes probes each plane's bits per pixel and
 * largest code and initialises the handle again, so HalftoneBand starts the page from fresh state.
 * Each failure returns false with a one-line reason that names the library.
 */
#include "libraries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "colour/api/tintmatch.h"
#include "colour/params/codes.h"
#include "colour4/api/tintmatch4_types.h"
#include "common/text.h"
#include "halftone/dotscreen/dotscreen.h"
#include "platform/root.h"
#include "tools/render/exportcalls.h"

namespace render {

// Each library's calls through its export header's own entry types.
std::unique_ptr<ColourCalls> MakeColourCalls(ColourLibraryKind kind) {
  // Only tintmatch4 has entry types of its own; every other kind goes through tintmatch's.
  if (kind == ColourLibraryKind::kTintmatch4) {
    return std::make_unique<TypedColourCalls<tintmatch4::WC4InitFn, tintmatch4::WC4InitColorConversionFn,
                                             tintmatch4::WC4BitmapColorConversionFn, tintmatch4::WC4CloseFn>>();
  }
  return std::make_unique<TypedColourCalls<tintmatch::WC4InitFn, tintmatch::WC4InitColorConversionFn,
                                           tintmatch::WC4BitmapColorConversionFn, tintmatch::WC4CloseFn>>();
}

std::unique_ptr<HalftoneCalls> MakeDotscreenCalls() {
  return std::make_unique<
      TypedHalftoneCalls<decltype(&HT2Open), decltype(&HT2Init), decltype(&HT2Binary), decltype(&HT2Close)>>();
}

// Any kind not listed, including an unknown one, gets the KYMC pixel layout.
int32_t OutputTypeFor(int16_t kind) {
  switch (kind) {
    case colour::kOutputBlack: return colour::kPixelK;
    case colour::kOutputRgb: return colour::kPixelXrgb;
    case colour::kOutputSixInks: return colour::kPixelSixInksRev;
    case colour::kOutputSevenInks: return colour::kPixelSevenInksRev;
    default: return colour::kPixelKymc;
  }
}

// 360 dpi gives 0, 720 gives 1 and 1440 gives 2; any other resolution gives -1, which
// MakePrintMode stores in modeKey unchanged.
int TableFileResolutionCode(int dpi) { return dpi == 360 ? 0 : dpi == 720 ? 1 : dpi == 1440 ? 2 : -1; }

colour::WC4Params MakePrintMode(const PrintModeChoice& c) {
  colour::WC4Params p;
  // Zeroing first means that every field not set below, including the table file name and
  // directory when no table file is used, starts at zero.
  std::memset(&p, 0, sizeof p);
  p.modelNumber = static_cast<int16_t>(c.model);
  p.mediaCode = static_cast<int16_t>(c.media);
  p.mediaSubCode1 = static_cast<int16_t>(c.media2);
  p.mediaSubCode2 = static_cast<int16_t>(c.media3);
  p.halftoneMode = static_cast<int16_t>(c.halftone);
  p.monoMode = c.mono ? 1 : 0;
  p.inputResolutionX = p.inputResolutionY = static_cast<int16_t>(c.resolution);
  p.outputResolutionX = p.outputResolutionY = static_cast<int16_t>(c.resolution);
  p.colourAdjust = 1;
  p.gamma = 18;
  p.rgbOutput = c.rgb ? 1 : 0;
  p.lineWidth = static_cast<int16_t>(c.lineWidth);
  if (c.tableFile) {
    // The table file by name and folder; the mode key from the resolution
    // code and the ink count.
    std::snprintf(p.tableFileName, sizeof p.tableFileName, "%s", kTableFileName);
    p.tableDirectory = kTableDirectory;
    p.modeKey = static_cast<int16_t>(TableFileResolutionCode(c.resolution));
    // A negative ink set means the default: 4 with a table file, 1 without one (see the else
    // branch).
    p.modeKey2 = static_cast<int16_t>(c.inkSet < 0 ? 4 : c.inkSet);
    // With a table file, 1440 dpi runs as 1440 by 720, so only the vertical resolutions are
    // lowered.
    if (c.resolution == 1440) p.inputResolutionY = p.outputResolutionY = 720;
  } else {
    p.inkSetCode = static_cast<int16_t>(c.inkSet < 0 ? 1 : c.inkSet);
  }
  return p;
}

Library::~Library() {
  if (module_ != nullptr) platform::FreeLibrary(module_);
}

bool Library::Load(const char* fileName, std::string* error) {
  name_ = fileName;
  module_ = platform::LoadLibraryA(fileName);
  if (module_ == nullptr) *error = std::string("cannot load ") + fileName + " from " + platform::SystemDirectory();
  return module_ != nullptr;
}

ColourStage::~ColourStage() {
  if (calls_) calls_->Close();
}

bool ColourStage::Open(const char* fileName, ColourLibraryKind libraryKind, const colour::WC4Params& params,
                       int16_t* kind, std::string* error) {
  kind_ = libraryKind;
  calls_ = MakeColourCalls(libraryKind);
  // calls_ is made before loading, so the destructor finds it even when loading or binding fails;
  // its Close does nothing while the context is null.
  if (!lib_.Load(fileName, error) || !calls_->Bind(lib_, error)) return false;
  const int16_t status = calls_->Init(params);
  initStatus_ = status;
  if (status < 0) {
    *error = lib_.name() + " WC4Init refused the print mode: status " + std::to_string(status);
    return false;
  }
  *kind = calls_->InitConversion();
  if (*kind < 0) {
    *error = lib_.name() + " WC4InitColorConversion failed: status " + std::to_string(*kind);
    return false;
  }
  return true;
}

// Probes a print mode with a new set of calls bound to the already loaded library, so calls_ and
// its context stay untouched; gives -1 if binding fails, and the probe context is closed before
// returning.
int16_t ColourStage::TryInit(const colour::WC4Params& params) const {
  std::unique_ptr<ColourCalls> calls = MakeColourCalls(kind_);
  std::string error;
  if (!calls->Bind(lib_, &error)) return -1;
  const int16_t status = calls->Init(params);
  calls->Close();
  return status;
}

const char* const kInkNames[7] = {"cyan", "magenta", "yellow", "black", "extra1", "extra2", "extra3"};

HalftoneStage::~HalftoneStage() {
  if (calls_) calls_->Close();
}

bool HalftoneStage::Open(const char* fileName, HalftoneLibraryKind kind, const colour::WC4Params& params,
                         int32_t layoutCode, const int8_t* inks, int inkBytes, std::string* error) {
  // Any kind other than kDotscreen6 uses the dotscreen forms.
  calls_ = kind == HalftoneLibraryKind::kDotscreen6 ? MakeDotscreen6Calls() : MakeDotscreenCalls();
  if (!lib_.Load(fileName, error) || !calls_->Bind(lib_, error)) return false;
  layout_ = layoutCode;
  const int16_t opened = calls_->Open();
  if (opened < 0) {
    *error = lib_.name() + " HT2Open failed: status " + std::to_string(opened);
    return false;
  }
  result_ = calls_->Init(params);
  if (result_ < 0) {
    initRefused_ = true;
    *error = lib_.name() + " HT2Init refused the print mode: status " + std::to_string(result_);
    return false;
  }
  // A status of 0 means the library is only preparing matrices, so no dot lines could be drawn.
  if (result_ == 0) {
    *error = lib_.name() +
             " prepares matrices for the driver's own halftoning in this print mode "
             "(halftone mode " +
             std::to_string(params.halftoneMode) + "); it gives no dots";
    return false;
  }
  // An ink byte below zero has no plane; the others become planes in byte order, which is also the
  // order of the blocks in HalftoneBand's output.
  for (int b = 0; b < inkBytes; ++b) {
    if (inks[b] < 0) continue;
    DotPlane p;
    p.ink = inks[b];
    planes_.push_back(p);
  }
  // The planes the configuration lacks, named in ink order.
  std::vector<uint8_t> blank(static_cast<size_t>(inkBytes), 0);
  std::vector<int> missing;
  int16_t refused = 0;
  // Only inks that have a plane are tried, each with one blank pixel; refused keeps the last
  // negative status.
  for (int ink = 0; ink < 7; ++ink) {
    if (std::none_of(planes_.begin(), planes_.end(), [&](const DotPlane& p) { return p.ink == ink; })) continue;
    uint8_t dots[8];
    const int16_t status = calls_->Binary(blank.data(), dots, static_cast<int16_t>(layout_), static_cast<int16_t>(ink),
                                          1, 0);
    if (status < 0) {
      missing.push_back(ink);
      refused = status;
    }
  }
  if (!missing.empty()) {
    *error = lib_.name() + " does not halftone the " + kInkNames[missing[0]] + " plane of this print mode (";
    // With cyan and black both refused, the reason reads "…the cyan plane of this print mode (nor
    // black; HT2Binary status …; the configuration has …)".
    for (size_t i = 1; i < missing.size(); ++i) *error += std::string(i == 1 ? "nor " : ", ") + kInkNames[missing[i]];
    if (missing.size() > 1) *error += "; ";
    *error += "HT2Binary status " + std::to_string(refused) + "; the configuration has " +
              common::Counted(static_cast<uint64_t>(result_ & 0xFF), "plane") + ")";
    return false;
  }
  return FindTopCodes(params, inkBytes, error);
}

int16_t HalftoneStage::TryInit(const colour::WC4Params& params) const { return calls_->TryInit(params); }

// What a plane writes, found through the calls themselves, as a driver that
// knows only the exports would: one pixel of no ink into a line of clear
// bits and into one of set bits leaves every bit outside the pixel's field
// as it was, so the bits in which the two lines differ are the rest of the
// line, and the field is the bits before them (whatever code the pixel
// takes); full ink on a few lines gives the largest code. The handle is
// then initialised again, so the page starts from a fresh state.
bool HalftoneStage::FindTopCodes(const colour::WC4Params& params, int inkBytes, std::string* error) {
  // Probe lines are 64 pixels wide, and eight line numbers are tried because the pattern may vary
  // from line to line.
  constexpr int kWidth = 64, kLines = 8;
  std::vector<uint8_t> blank(static_cast<size_t>(kWidth) * inkBytes, 0);
  std::vector<uint8_t> full(blank.size(), 255);
  std::vector<uint8_t> dots(kWidth), clear(kWidth);
  for (DotPlane& p : planes_) {
    int16_t status = 0;
    // The same one-pixel call is written once into a line of clear bits and once into a line of
    // set bits.
    for (auto [line, fill] : {std::pair{&clear, 0x00}, std::pair{&dots, 0xFF}}) {
      std::fill(line->begin(), line->end(), static_cast<uint8_t>(fill));
      const int16_t s = calls_->Binary(blank.data(), line->data(), static_cast<int16_t>(layout_),
                                       static_cast<int16_t>(p.ink), 1, 0);
      if (s < 0) status = s;
    }
    if (status < 0) {
      *error = lib_.name() + " does not halftone the " + kInkNames[p.ink] +
               " plane of this print mode (HT2Binary status " + std::to_string(status) + "; the configuration has " +
               common::Counted(static_cast<uint64_t>(result_ & 0xFF), "plane") + ")";
      return false;
    }
    p.bits = 0;
    // Counts the leading zero bits of the XOR of the two first bytes, capped at 8. For a 2-bit
    // field the two bytes are cc000000 and cc111111, so the XOR is 00111111 and the count is 2.
    for (uint8_t d = static_cast<uint8_t>(dots[0] ^ clear[0]); (d & 0x80) == 0 && p.bits < 8;
         d = static_cast<uint8_t>(d << 1)) {
      ++p.bits;
    }
    // Only depths that divide a byte evenly are accepted, so pixels never straddle bytes during
    // the decoding below.
    if (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8) {
      *error = lib_.name() + " writes " + std::to_string(p.bits) + " bits per pixel on the " + kInkNames[p.ink] +
               " plane, which this command does not show";
      return false;
    }
    p.topCode = 0;
    const int mask = (1 << p.bits) - 1;
    for (int line = 0; line < kLines; ++line) {
      std::fill(dots.begin(), dots.end(), 0);
      calls_->Binary(full.data(), dots.data(), static_cast<int16_t>(layout_), static_cast<int16_t>(p.ink), kWidth,
                     static_cast<uint16_t>(line));
      for (int x = 0; x < kWidth; ++x) {
        const int bit = x * p.bits;
        // Pixels are packed with the most significant bit first. With 2 bits per pixel, pixel 5
        // starts at bit 10, which is in byte 1, and is shifted down by 8 - 2 - 2 = 4.
        const int code = (dots[bit / 8] >> (8 - p.bits - bit % 8)) & mask;
        p.topCode = std::max(p.topCode, code);
      }
    }
    // If full ink never produced a non-zero code, the largest code the field can hold is assumed
    // instead.
    if (p.topCode == 0) p.topCode = mask;
  }
  // Initialising again discards any state left by the probe lines; as in Open, a status of 0 or
  // below is treated as a failure.
  result_ = calls_->Init(params);
  if (result_ <= 0) {
    *error = lib_.name() + " HT2Init failed the second time: status " + std::to_string(result_);
    return false;
  }
  return true;
}

bool HalftoneStage::HalftoneBand(const uint8_t* inks, size_t inkRow, int32_t width, int32_t rows, int32_t top,
                                 uint8_t* dots, size_t dotLine, int32_t bandRows, std::string* error) const {
  for (size_t i = 0; i < planes_.size(); ++i) {
    for (int32_t r = 0; r < rows; ++r) {
      // dots holds one block of bandRows lines per plane, so plane i, row r starts at (i *
      // bandRows + r) * dotLine bytes, even when the band has fewer rows.
      uint8_t* line = dots + (i * static_cast<size_t>(bandRows) + r) * dotLine;
      // The page line number top + r is passed so that the screen pattern continues across band
      // boundaries.
      const int16_t status = Binary(inks + r * inkRow, line, planes_[i], width, static_cast<uint16_t>(top + r));
      if (status < 0) {
        *error = lib_.name() + " refused line " + std::to_string(top + r) + " of the " + kInkNames[planes_[i].ink] +
                 " plane: status " + std::to_string(status);
        return false;
      }
    }
  }
  return true;
}

}  // namespace render
