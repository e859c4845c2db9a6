// Frees a colour context and everything it owns, whichever builder made it:
// the four result caches, both lookup tables, the hue engine, then the
// context block. A null context is ignored; afterwards the context is gone.
#pragma once

#include "colour/params/context.h"

namespace colour {

void CloseContext(WCContext* context);

}  // namespace colour
