#include "tools/render/planepictures.h"

#include <algorithm>
#include <cstring>

#include "colour/params/codes.h"

namespace render {
namespace {

// The PNG form of each picture. Dot planes at 1, 2, 4 or 8 bits stay at
// their bits: gray when the largest code is the plane's top value (a code
// c shows as 255 - c x 255 / top, which is what gray at that depth decodes
// to for the complement of c), else a palette of those grays. One filter
// for every row (none for packed codes, sub for 8-bit rows), zlib at its
// fastest level. (Its run strategy was tried: dither patterns repeat
// rather than run, and the pictures came out five to fifty times larger.)
PngForm DotForm(Pictures::Plane& plane) {
  PngForm f;
  const int bits = plane.dots.bits;
  const int top = (1 << bits) - 1;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
    f.filter = 1;
    return f;  // 8-bit gray, expanded
  }
  plane.packed = true;
  f.bitDepth = bits;
  if (plane.dots.topCode == top) {
    plane.invert = true;
    return f;
  }
  f.colourType = 3;
  for (int c = 0; c <= top; ++c) {
    const uint8_t g = static_cast<uint8_t>(255 - plane.coverage[c]);
    f.palette.insert(f.palette.end(), {g, g, g});
  }
  return f;
}

// One row of a dot plane: the codes to ink coverage, spread as ink spreads
// on paper for the preview.
void DotCoverage(const Pictures::Plane& plane, const uint8_t* dots, int32_t width, RowScratch& s) {
  const int bits = plane.dots.bits;
  const int mask = (1 << bits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const size_t bit = static_cast<size_t>(x) * bits;
    const int code = (dots[bit / 8] >> (8 - bits - bit % 8)) & mask;
    s.dotCoverage[x] = plane.coverage[code];
  }
  SpreadDots(s.dotCoverage.data(), width, s.coverage.data());
}

}  // namespace

void PlanPictures(const Loaded& l, Pictures* p) {
  size_t next = 0;
  for (int b = 0; l.kind != colour::kOutputRgb && b < l.layout->bytes; ++b) {
    const int ink = l.layout->ink[b];
    if (ink < 0) continue;
    Pictures::Plane& plane = *p->planes.emplace_back(std::make_unique<Pictures::Plane>(b, kInks[ink]));
    plane.form.filter = 1;
    if (l.halftoned) {
      // The halftoning stage lists the planes in the byte order of the
      // converted pixel. A code shows as that share of the plane's largest
      // dot.
      plane.dots = l.halftone.planes()[next++];
      for (int c = 0; c < 256; ++c) {
        plane.coverage[c] = static_cast<uint8_t>(std::min(c, plane.dots.topCode) * 255 / plane.dots.topCode);
      }
      plane.form = DotForm(plane);
      if (DotLayer::Fits(plane.dots.bits)) {
        plane.dotLook = std::make_unique<DotLayer>(plane.look, plane.coverage, plane.dots.bits);
      }
    }
  }
}

std::vector<std::string> OwnPictureNames() {
  std::vector<std::string> names = {"preview.png"};
  for (const InkLook& ink : kInks) {
    names.push_back(std::string("dots-") + ink.name + ".png");
    names.push_back(std::string("ink-") + ink.name + ".png");
  }
  return names;
}

bool OpenPictures(const Options& opt, const Loaded& l, Pictures* p, OutputFolder* folder, std::string* error) {
  if (!folder->Open(opt.out, error)) return false;
  const BmpInfo& info = l.bmp.info();
  auto open = [&](BandPng& png, const std::string& name, const PngForm& form) {
    const int fd = folder->Create(name, error);
    return fd >= 0 && png.Open(fd, opt.out + "/" + name, info.width, info.height, form, error);
  };
  for (auto& plane : p->planes) {
    const char* name = kInks[l.layout->ink[plane->byte]].name;
    if (!open(plane->png, std::string(l.halftoned ? "dots-" : "ink-") + name + ".png", plane->form)) return false;
  }
  // The preview of dots is none but repeated patterns, best left
  // unfiltered; colour-matched RGB and ink planes are smooth pictures.
  PngForm rgb;
  rgb.colourType = 2;
  rgb.filter = l.halftoned ? 0 : 1;
  return open(p->preview, "preview.png", rgb);
}

void PlaneBand(const Loaded& l, const Pictures::Plane& plane, size_t index, const BandBuffers& buf, int32_t rows,
               RowScratch& s, PngSegment* out) {
  const int32_t width = l.bmp.info().width;
  const size_t w = static_cast<size_t>(width);
  const int bytes = l.layout->bytes;
  const size_t packedBytes = l.halftoned ? DotLineBytes(width, plane.dots.bits) : 0;
  s.encoder.Begin(plane.png.form(), plane.packed ? packedBytes : w);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = s.picture.data();
    if (l.halftoned) {
      const uint8_t* dots = buf.dots.data() + (index * static_cast<size_t>(buf.rows) + r) * buf.dotLine;
      if (plane.packed && plane.invert) {
        for (size_t i = 0; i < packedBytes; ++i) row[i] = static_cast<uint8_t>(~dots[i]);
      } else if (plane.packed) {
        row = const_cast<uint8_t*>(dots);
      } else {
        const int bits = plane.dots.bits;
        const int mask = (1 << bits) - 1;
        for (int32_t x = 0; x < width; ++x) {
          const size_t bit = static_cast<size_t>(x) * bits;
          row[x] = static_cast<uint8_t>(255 - plane.coverage[(dots[bit / 8] >> (8 - bits - bit % 8)) & mask]);
        }
      }
    } else {
      const uint8_t* inks = buf.inks.data() + r * w * bytes + plane.byte;
      for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - inks[x * bytes]);
    }
    s.encoder.Row(row);
  }
  s.encoder.End(out);
}

void PreviewBand(const Loaded& l, const Pictures& p, const BandBuffers& buf, int32_t rows, RowScratch& s,
                 PngSegment* out) {
  const int32_t width = l.bmp.info().width;
  const size_t w = static_cast<size_t>(width);
  const int bytes = l.layout->bytes;
  s.encoder.Begin(p.preview.form(), w * 3);
  uint8_t* preview = s.preview.data();
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* inks = buf.inks.data() + r * w * bytes;
    if (l.kind == colour::kOutputRgb) {
      // Colour-matched RGB: the output is the picture itself (pad, R, G, B).
      for (size_t i = 0; i < w; ++i) {
        preview[3 * i] = inks[bytes * i + 1];
        preview[3 * i + 1] = inks[bytes * i + 2];
        preview[3 * i + 2] = inks[bytes * i + 3];
      }
    } else {
      std::memset(preview, 255, w * 3);
      for (size_t i = 0; i < p.planes.size(); ++i) {
        const Pictures::Plane& plane = *p.planes[i];
        const uint8_t* dots = buf.dots.data() + (i * static_cast<size_t>(buf.rows) + r) * buf.dotLine;
        if (plane.dotLook) {
          plane.dotLook->Lay(dots, width, preview, s.dotCoverage.data());
          continue;
        }
        if (l.halftoned) {
          DotCoverage(plane, dots, width, s);
        } else {
          for (size_t x = 0; x < w; ++x) s.coverage[x] = inks[x * bytes + plane.byte];
        }
        plane.look.Lay(s.coverage.data(), width, preview);
      }
    }
    s.encoder.Row(preview);
  }
  s.encoder.End(out);
}

}  // namespace render
