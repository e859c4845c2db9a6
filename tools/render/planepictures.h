// The render command's pictures: one per plane (dot planes, or ink planes)
// and the preview, planned with their PNG forms, their files opened as the
// first band is written, and each band's rows of each made from the band's
// buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/render/bandpng.h"
#include "tools/render/libraries.h"
#include "tools/render/loading.h"
#include "tools/render/options.h"
#include "tools/render/outputfolder.h"
#include "tools/render/page.h"

namespace render {

// One picture per plane (dot planes, or ink planes), and the preview.
struct Pictures {
  struct Plane {
    Plane(int b, const InkLook& ink) : byte(b), look(ink) {}
    int byte;               // the ink's byte in a converted pixel
    DotPlane dots;          // when halftoned
    uint8_t coverage[256];  // ink coverage of each dot code
    bool packed = false;    // rows written as the dot codes are, at the plane's bits
    bool invert = false;    // packed rows are the codes' complement (gray: 0 = black)
    InkLayer look;
    std::unique_ptr<DotLayer> dotLook;  // the preview's table-driven form, at 1, 2 or 4 bits
    PngForm form;                       // the picture's PNG form
    BandPng png;
  };
  std::vector<std::unique_ptr<Plane>> planes;
  BandPng preview;
};

// The pictures' planes and their PNG forms, without their files yet.
void PlanPictures(const Loaded& l, Pictures* p);

// Every picture name the command writes: a dot plane's, an ink plane's,
// the preview's.
std::vector<std::string> OwnPictureNames();

// The output folder and the pictures' files (under their temporary names),
// made as the first band is written, so that a refused run leaves nothing
// behind.
bool OpenPictures(const Options& opt, const Loaded& l, Pictures* p, OutputFolder* folder, std::string* error);

// What one writing thread works in: one row of each kind.
struct RowScratch {
  explicit RowScratch(size_t width) : picture(width * 3), coverage(width), dotCoverage(width + 2), preview(width * 3) {}
  std::vector<uint8_t> picture;      // one row of one plane's picture
  std::vector<uint8_t> coverage;     // one row of one plane's ink coverage, 0-255
  std::vector<uint8_t> dotCoverage;  // one row of one dot plane's coverage before spreading, or codes
  std::vector<uint8_t> preview;      // one row of the preview, R, G, B
  BandEncoder encoder;
};

// The band's rows of one plane's picture: packed dot codes (1 = white at
// one bit; the complement as gray, or the codes through the gray palette,
// at more), or 255 - coverage as 8-bit gray.
void PlaneBand(const Loaded& l, const Pictures::Plane& plane, size_t index, const BandBuffers& buf, int32_t rows,
               RowScratch& s, PngSegment* out);

// The band's rows of the preview: every plane's inks (or spread dots)
// laid over white paper in plane order, or the colour-matched RGB itself.
void PreviewBand(const Loaded& l, const Pictures& p, const BandBuffers& buf, int32_t rows, RowScratch& s,
                 PngSegment* out);

}  // namespace render
