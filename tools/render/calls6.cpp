// The halftoning entry types of libraries.h against dotscreen6's own
// declarations. A translation unit of its own: dotscreen6.h declares the
// same HT2 names as dotscreen.h with its own handle type.
#include <type_traits>

#include "halftone/dotscreen6.h"
#include "tools/render/libraries.h"

namespace render {

using Dotscreen6Calls = HalftoneCalls<dotscreen6::HalftoneHandle>;
static_assert(std::is_same_v<Dotscreen6Calls::Open, decltype(&HT2Open)>);
static_assert(std::is_same_v<Dotscreen6Calls::Init, decltype(&HT2Init)>);
static_assert(std::is_same_v<Dotscreen6Calls::Binary, decltype(&HT2Binary)>);
static_assert(std::is_same_v<Dotscreen6Calls::Close, decltype(&HT2Close)>);

}  // namespace render
