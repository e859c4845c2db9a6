// dotscreen6's halftoning calls, through the entry types its export header
// declares. A translation unit of its own: dotscreen6.h declares the same
// HT2 names as dotscreen.h with its own handle type.
#include "halftone/dotscreen6/dotscreen6.h"
#include "tools/render/exportcalls.h"

namespace render {

std::unique_ptr<HalftoneCalls> MakeDotscreen6Calls() {
  return std::make_unique<
      TypedHalftoneCalls<decltype(&HT2Open), decltype(&HT2Init), decltype(&HT2Binary), decltype(&HT2Close)>>();
}

}  // namespace render
