// The gamma curves of tintmatch4 (set "tintmatch4-gamma"): four constant
// curves of 256 bytes, resources of type "GAMMA" with the gamma in tenths as
// id (10, 14, 18, 22): entry i = 255 * (i / 255)^(g / 1.4), to the nearest
// integer, so the gamma-1.4 curve is the identity.
#include <cmath>
#include <string>

#include "data/gen/sets.h"

namespace qzgen {

namespace {

constexpr uint16_t kGammas[] = {10, 14, 18, 22};

std::vector<Resource> BuildGamma() {
  std::vector<Resource> out;
  for (uint16_t g : kGammas) {
    Resource r{"GAMMA", g, {}};
    for (int i = 0; i < 256; ++i) {
      r.bytes.push_back(static_cast<uint8_t>(std::lround(255.0 * std::pow(i / 255.0, g / 14.0))));
    }
    out.push_back(r);
  }
  return out;
}

std::string ValidateGamma(const std::vector<Resource>& set) {
  if (set.size() != std::size(kGammas)) return "four curves expected";
  for (size_t k = 0; k < set.size(); ++k) {
    const Resource& r = set[k];
    if (r.type != "GAMMA" || r.id != kGammas[k]) return "unexpected resource";
    if (r.bytes.size() != 256) return "a curve of other than 256 bytes";
    if (r.bytes[0] != 0 || r.bytes[255] != 255) return "a curve not from 0 to 255";
    for (int i = 1; i < 256; ++i) {
      if (r.bytes[i] < r.bytes[i - 1]) return "a decreasing curve";
      if (r.id == 14 && r.bytes[i] != i) return "the gamma-1.4 curve is not the identity";
    }
  }
  return "";
}

}  // namespace

QZGEN_REGISTER_SET(tintmatch4_gamma, "tintmatch4-gamma", BuildGamma, ValidateGamma);

}  // namespace qzgen
