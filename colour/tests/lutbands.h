// Shared by the path comparisons of both colour libraries: a scope that sets
// the lookup-table method's form for the contexts created in it, a way to
// give an existing context that form, and the colours of the comparison
// bands.
#pragma once

#include <cstdint>
#include <cstring>

#include "colour/kernels/lutbatch.h"
#include "libbase/kernelforms.h"

namespace lutbands {

// Sets the kernel-forms limit of a form for one scope (ok(): a context
// created in the scope then takes the form) and restores the limit before.
class PathScope {
 public:
  explicit PathScope(colour::LutPath p) : before_(libbase::KernelFormsLimit()) {
    libbase::LimitKernelForms(colour::LutPathLimit(p));
    ok_ = colour::CurrentLutPath() == p;
  }
  ~PathScope() { libbase::LimitKernelForms(before_); }
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
  bool ok() const { return ok_; }

 private:
  libbase::KernelForms before_;
  bool ok_;
};

// Tests only: gives a context (of either library) the form a context
// created now would choose, as if it had been created under the limit now;
// a comparison of forms on one context, whose caches carry over from call
// to call, sets each form in turn this way.
template <class Context>
void ChooseLutFormNow(Context* c) {
  c->lutKeys = colour::ChosenLutKeys();
}

// Mixed: the module's own random source (repeats, white, colours of shared
// cache entries); Noise: random bytes; Gradient: the colour changes every
// few pixels; Palette: eight colours, white and colours of white's entry
// among them.
enum class Band { Mixed, Noise, Gradient, Palette };

// R, G, B of pixel i of a gradient (from `start`) or palette band (colour
// `pick` % 8).
inline void BandColour(Band band, int i, int start, uint32_t pick, uint8_t c[3]) {
  static const uint8_t kPalette[8][3] = {{255, 255, 255}, {239, 255, 255}, {255, 239, 255}, {15, 31, 47},
                                         {16, 32, 48},    {0, 0, 0},       {143, 79, 47},   {255, 255, 239}};
  if (band == Band::Gradient) {
    c[0] = static_cast<uint8_t>(start + i / 5);
    c[1] = static_cast<uint8_t>(200 - i / 7);
    c[2] = static_cast<uint8_t>(i / 3);
  } else {
    std::memcpy(c, kPalette[pick % 8], 3);
  }
}

}  // namespace lutbands
