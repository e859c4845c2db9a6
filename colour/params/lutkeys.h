// The lookup-table method's block conversion as a context keeps it: a
// pointer to one form of it (kernels/lutbatch.h lists the forms and
// chooses one), declared here, below the kernels, so that the contexts can
// hold it without depending on them.
#pragma once

#include <cstdint>

namespace colour {

struct LutPlan;  // kernels/lutplan.h

// Converts n keys (n >= 0). Result i: channel j in byte j of lo[i] (j < 4)
// and in byte j - 4 of hi[i] (4 <= j < 7; bytes past the channels 0); hi is
// written only for more than four channels.
using LutKeysFn = void (*)(const LutPlan& plan, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi);

}  // namespace colour
