#include "tools/render/loading.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "colour/params/codes.h"
#include "tools/render/refusals.h"
#include "tools/render/tablecheck.h"

namespace render {
namespace {

// The print mode the options describe, as the driver fills it.
PrintModeChoice Choice(const Options& o, int32_t lineWidth) {
  PrintModeChoice c;
  c.tableFile = TableFilePair(o);
  c.model = o.model;
  c.media = o.media;
  c.media2 = o.media2;
  c.media3 = o.media3;
  c.inkSet = o.inkSet;
  c.halftone = o.halftone;
  c.resolution = o.resolution;
  c.mono = o.mono;
  c.rgb = o.rgb;
  c.lineWidth = lineWidth;
  return c;
}

// The output folder: refused at once when it names a file; made (when
// missing) only as the first picture is written, so that a refused run
// leaves nothing behind.
bool CheckOut(const std::string& out, std::string* error) {
  std::error_code ec;
  const auto st = std::filesystem::status(out, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_directory(st)) {
    *error = "--out " + out + " is not a folder";
    return false;
  }
  return true;
}

// The bytes of a converted pixel this command reads: the inks, or R, G and
// B of an x, R, G, B pixel.
bool ByteRead(const colour::OutputLayout& layout, int b) {
  return layout.type == colour::kPixelXrgb ? b >= 1 : layout.ink[b] != colour::kNoInk;
}

// A conversion call answers 0 even where no module serves its pair of
// pixel types (it then writes nothing). So a few pixels go through first,
// into two outputs filled differently beforehand: every byte this command
// reads must come back the same in both.
bool CheckConverts(const Loaded& l, const char* library, std::string* error) {
  const bool gray = l.inputType == ColourStage::kGrayInput;
  static constexpr uint8_t kColours[][3] = {{255, 255, 255}, {0, 0, 0}, {200, 40, 30}, {30, 160, 60}, {60, 90, 210}};
  constexpr int kCount = static_cast<int>(std::size(kColours));
  uint8_t source[kCount * 4];
  for (int i = 0; i < kCount; ++i) {
    const uint8_t* c = kColours[i];
    if (gray) {
      source[i] = c[1];
    } else if (l.inputType == colour::kPixelXrgb) {
      const uint8_t px[4] = {0, c[0], c[1], c[2]};
      std::memcpy(source + 4 * i, px, 4);
    } else {
      const uint8_t px[4] = {c[2], c[1], c[0], 0};
      std::memcpy(source + 4 * i, px, 4);
    }
  }
  const size_t bytes = static_cast<size_t>(kCount) * l.layout->bytes;
  std::vector<uint8_t> a(bytes, 0x00), b(bytes, 0xFF);
  for (std::vector<uint8_t>* out : {&a, &b}) {
    const int16_t status = l.colour.Convert(l.inputType, l.layout->type, source, out->data(), kCount);
    if (status < 0) {
      *error = std::string(library) + " refuses to convert input type " + std::to_string(l.inputType) +
               " to output type " + std::to_string(l.layout->type) + ": status " + std::to_string(status);
      return false;
    }
  }
  for (size_t i = 0; i < bytes; ++i) {
    if (ByteRead(*l.layout, static_cast<int>(i % l.layout->bytes)) && a[i] != b[i]) {
      *error = std::string(library) + " answers 0 but converts nothing from input type " + std::to_string(l.inputType) +
               " to output type " + std::to_string(l.layout->type) + " (output kind " + std::to_string(l.kind) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

bool Load(const Options& opt, Loaded* l, std::string* error) {
  if (TableFilePair(opt) && TableFileResolutionCode(opt.resolution) < 0) {
    *error = "the table file's print modes are at 360, 720 and 1440 x 720 dpi, not " + std::to_string(opt.resolution);
    return false;
  }
  if (!CheckOut(opt.out, error)) return false;
  if (!l->bmp.Open(opt.input, error)) return false;
  const BmpInfo& info = l->bmp.info();
  const uint64_t pixels = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.height);
  if (pixels > opt.maxPixels) {
    *error = opt.input + ": the picture is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
             " = " + std::to_string(pixels) + " pixels, more than the " + std::to_string(opt.maxPixels) +
             " this command takes (--max-pixels sets the bound)";
    return false;
  }
  l->choice = Choice(opt, info.width);
  l->params = MakePrintMode(l->choice);
  if (!l->dib.Load("dibfetch.dll", error)) return false;
  // The table file, checked before the libraries read it: they would answer
  // a damaged one with a status alone.
  if (TableFilePair(opt)) {
    *error = CheckTableFile(l->choice);
    if (!error->empty()) return false;
  }
  if (!l->colour.Open(opt.pair->colour, opt.pair->kind, l->params, &l->kind, error)) {
    if (TableFilePair(opt) && l->colour.initStatus() < 0) {
      const std::string why = TableFileRefusal(l->choice);
      if (!why.empty()) {
        *error = std::string(opt.pair->colour) + " WC4Init refused the print mode (status " +
                 std::to_string(l->colour.initStatus()) + "): " + why;
      }
    } else if (l->colour.initStatus() < 0) {
      *error = ColourRefusal(l->choice, opt.pair->colour, l->colour.initStatus(),
                             [&](const colour::WC4Params& p) { return l->colour.TryInit(p); });
    }
    return false;
  }
  l->layout = colour::FindOutputLayout(OutputTypeFor(l->kind));
  if (l->layout == nullptr) {
    *error = "no output type for output kind " + std::to_string(l->kind);
    return false;
  }
  // Ink planes of a print mode that the colour library answers with
  // colour-matched RGB (tintmatch in halftone mode 256): there are none.
  if (opt.inkPlanes && l->kind == colour::kOutputRgb) {
    *error = "--ink-planes and --halftone " + std::to_string(opt.halftone) + " contradict each other with " +
             opt.pair->colour + ": it gives colour-matched RGB in this print mode (output kind " +
             std::to_string(l->kind) + "), with no ink planes";
    return false;
  }
  // A black-only context converts gray input: its rows go through the gray
  // readers. Colour-matched RGB takes x, R, G, B rows, made from the
  // readers' B, G, R, x.
  const bool gray = l->kind == colour::kOutputBlack;
  l->inputType = gray                            ? ColourStage::kGrayInput
                 : l->kind == colour::kOutputRgb ? colour::kPixelXrgb
                                                 : colour::kPixelBgrx;
  if (!CheckConverts(*l, opt.pair->colour, error)) return false;
  // Colour-matched RGB is a picture, not inks: nothing to halftone.
  l->halftoned = !opt.inkPlanes && l->kind != colour::kOutputRgb;
  if (l->halftoned && !l->halftone.Open(opt.pair->halftone, opt.pair->halftoneKind, l->params, l->layout->type,
                                        l->layout->ink, l->layout->bytes, error)) {
    if (l->halftone.initRefused()) {
      *error = HalftoneRowRefusal(l->choice, opt.pair->halftone, l->halftone.resultWord(),
                                  [&](const colour::WC4Params& p) { return l->halftone.TryInit(p); });
    }
    return false;
  }
  const std::string reader = "Q_GetDIB" + std::to_string(info.ReaderBits()) + (gray ? "Mono" : "");
  if (!l->dib.Get(reader.c_str(), &l->reader, error)) return false;
  if (!info.RunLength()) return true;
  RleDecodeFn decoder = nullptr;
  return l->dib.Get(info.bitCount == 8 ? "DecodeRLE8DIB" : "DecodeRLE4DIB", &decoder, error) &&
         l->bmp.PrepareDecoding(decoder, opt.band, error);
}

}  // namespace render
