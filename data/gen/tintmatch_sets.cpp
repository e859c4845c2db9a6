// The own colour tables of tintmatch, resources 900-922 of type "QZTABLE",
// in two sets:
// - "tintmatch-shipped": drawn from the ink model (inkmodel.h);
// - "tintmatch-reference", for tests: identity-like tables whose results can
//   be worked by hand:
//     kind 100 tone curves: i;  kind 102 input curves: 255 - i;
//     kinds 8 and 10 output curves: i;  kind 14: i, then 255 - i;
//     kind 4 matrix: 64 at m0, m6, m12;  kind 16: also 64 at m3, m8, m13;
//     kind 6: no colour under the gray (all 0), black generation i;
//     kind 12 hue-mix weights, kind 20 damping and chroma weights: all 0;
//     kind 22: both curves 128 everywhere (points (0, 128), (511, 128),
//       then (0, 0) slots);
//     kind 18 variant flag: 1 for odd entries, 0 for even ones;
//     kind 18 lattice of 918: every node of entry e holds 16 * (p + 1) + e
//       for plane p (C, M, Y, K, extra 1, extra 2, extra 3).
// Rows use their entries as owntablelayout.h says: row i of R rows takes
// entry i * E / R, the rows ordered by class variant, resolution code, then
// media class 0, 1, 2, 3, 4, 5, 6, 16, 128; kind 6 gives each class variant
// entries of its own.
//
// Class variant 0 (low byte 0) serves the print modes whose C, M and Y dots
// share one dot order: the translation of a generation-4 block gives
// halftone modes 0, 2 and 256 model codes of variant 0 (2560, 2816), and
// their halftoning (dotscreen's dither and large-matrix rows, the driver's
// own halftoning from one matrix) lays C, M and Y on one matrix; so does
// this library's own dither of variant 0 (one matrix for the three inks).
// Its kind-6 entries take the gray balance of shared dot orders
// (WithSharedDotOrder). Variant 35 serves the error-diffusion modes, whose
// planes are placed apart, and keeps the model's balance.
#include <cstring>
#include <string>

#include "data/gen/inkmodel.h"
#include "data/gen/owntablelayout.h"
#include "data/gen/sets.h"

namespace qzgen {

namespace {

using owntables::EntryContext;

std::vector<uint8_t> Text(const std::string& text, size_t size) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), text.data(), std::min(size - 1, text.size()));
  return b;
}

std::vector<uint8_t> FromCurve(const ink::Curve& c) { return {c.begin(), c.end()}; }

void Append(std::vector<uint8_t>& b, const ink::Curve& c) {
  const size_t at = b.size();
  b.resize(at + c.size());
  std::memcpy(b.data() + at, c.data(), c.size());
}

ink::Curve Ramp(bool inverted) {
  ink::Curve c{};
  for (int i = 0; i < 256; ++i) c[i] = static_cast<uint8_t>(inverted ? 255 - i : i);
  return c;
}

// Two ramps, up and down: kept for the table format; this library does not
// read kind 14 from its own resources.
std::vector<uint8_t> Kind14() {
  std::vector<uint8_t> b(512);
  for (int i = 0; i < 256; ++i) {
    b[i] = static_cast<uint8_t>(i);
    b[256 + i] = static_cast<uint8_t>(255 - i);
  }
  return b;
}

std::vector<uint8_t> Notice(const EntryContext& e, const char* what) {
  return Text("QZ colour tables, resource " + std::to_string(e.resourceId) + ". " + what, owntables::kNoticeBytes);
}

std::vector<uint8_t> Version() { return {'1', '.', '0', '0'}; }

// --- shipped ---------------------------------------------------------------

double GammaOfKey(uint16_t resource, uint16_t key) {
  if (resource == 900) {
    static constexpr double kGammas[4] = {1.0, 1.4, 1.8, 2.2};
    return kGammas[key & 3];
  }
  return key / 10.0;  // 921 and 922 key their curves by gamma in tenths
}

ink::InputShape ShapeOfKey(uint16_t key) {
  switch (key) {
    case 0: return ink::InputShape::kPlain;
    case 1:
    case 5: return ink::InputShape::kDarker;
    case 2: return ink::InputShape::kLighter;
    case 3: return ink::InputShape::kContrast;
    default: return ink::InputShape::kDefault;
  }
}

// Rows of variant 0 serve print modes whose C, M and Y share a dot order.
bool SharesDotOrder(uint16_t classVariant) { return (classVariant & 0xFF) == 0; }

std::vector<uint8_t> ShippedEntry(const EntryContext& e) {
  switch (e.kind) {
    case 0: return Notice(e, "Generated from this project's own ink model; not measured from any printer.");
    case 2: return Version();
    case 100: return FromCurve(ink::ToneCurve(GammaOfKey(e.resourceId, e.key)));
    case 102: return FromCurve(ink::InputCurve(ShapeOfKey(e.key), e.resourceId == 922 ? 1.2 : 1.0));
    default: break;
  }
  const ink::ModelParams m = ink::ParamsFor({e.row.classVariant, e.row.mediaClass, e.row.resolutionCode});
  switch (e.kind) {
    case 4: return ink::CorrectionMatrix(m);
    case 6: return ink::UcrAndBlack(SharesDotOrder(e.row.classVariant) ? ink::WithSharedDotOrder(m) : m);
    case 8: return FromCurve(ink::OutputCurve(m, 3));
    case 10: {
      std::vector<uint8_t> b;
      for (int i = 0; i < 3; ++i) Append(b, ink::OutputCurve(m, i));
      if (e.resourceId == 918) {
        for (int i = 4; i < 7; ++i) Append(b, ink::OutputCurve(m, i));
      }
      return b;
    }
    case 12: return ink::HueMixWeights(m);
    case 14: return Kind14();
    case 16: return ink::CorrectionMatrixGray(m);
    case 18:
      if (e.resourceId == 918) return ink::SevenInkLattice(m);
      // Variant flag: the chroma-scaled variant for film and fabric media.
      return {static_cast<uint8_t>((e.row.mediaClass == 3 || e.row.mediaClass == 4 || e.row.mediaClass == 6) ? 1 : 0)};
    case 20: return ink::DampingAndChromaWeights(m);
    case 22: return ink::RatioCurves(m);
    default: return {};
  }
}

// --- reference -------------------------------------------------------------

std::vector<uint8_t> Description(uint16_t level) {
  std::vector<uint8_t> b;
  PutU16(b, 16);
  PutU16(b, 512);
  for (int i = 0; i < 16; ++i) {
    PutU16(b, i == 1 ? 511 : 0);
    PutU16(b, i < 2 ? level : 0);
  }
  return b;
}

std::vector<uint8_t> ReferenceEntry(const EntryContext& e) {
  switch (e.kind) {
    case 0: return Notice(e, "Reference set for tests: identity-like tables worked by hand.");
    case 2: return Version();
    case 100: return FromCurve(Ramp(false));
    case 102: return FromCurve(Ramp(true));
    case 4: {
      std::vector<uint8_t> b(15, 0);
      b[0] = b[6] = b[12] = 64;
      return b;
    }
    case 16: {
      std::vector<uint8_t> b(15, 0);
      b[0] = b[6] = b[12] = 64;
      b[3] = b[8] = b[13] = 64;
      return b;
    }
    case 6: {
      std::vector<uint8_t> b(768, 0);
      Append(b, Ramp(false));
      return b;
    }
    case 8: return FromCurve(Ramp(false));
    case 10: {
      std::vector<uint8_t> b;
      for (int i = 0; i < (e.resourceId == 918 ? 6 : 3); ++i) Append(b, Ramp(false));
      return b;
    }
    case 12: return std::vector<uint8_t>(6, 0);
    case 14: return Kind14();
    case 18:
      if (e.resourceId == 918) {
        std::vector<uint8_t> b;
        for (int r = 0; r <= 8; ++r) {
          const int columns = r == 0 ? 1 : 6 * r;
          for (int k = 0; k < columns; ++k) {
            for (int p = 0; p < 7; ++p) {
              b.insert(b.end(), 9 - r, static_cast<uint8_t>(16 * (p + 1) + e.entry));
            }
          }
        }
        return b;
      }
      return {static_cast<uint8_t>(e.entry & 1)};
    case 20: return std::vector<uint8_t>(7, 0);
    case 22: {
      std::vector<uint8_t> b = Description(128);
      std::vector<uint8_t> second = Description(128);
      b.insert(b.end(), second.begin(), second.end());
      return b;
    }
    default: return {};
  }
}

std::vector<Resource> BuildAll(const owntables::EntryMaker& make) {
  std::vector<Resource> set;
  for (const owntables::ResourceLayout& layout : owntables::Layouts()) {
    set.push_back(owntables::Assemble(layout, make));
  }
  return set;
}

std::vector<Resource> BuildShipped() { return BuildAll(ShippedEntry); }
std::vector<Resource> BuildReference() { return BuildAll(ReferenceEntry); }

}  // namespace

QZGEN_REGISTER_SET(tintmatch_shipped, "tintmatch-shipped", BuildShipped, owntables::Validate);
QZGEN_REGISTER_SET(tintmatch_reference, "tintmatch-reference", BuildReference, owntables::Validate);

}  // namespace qzgen
