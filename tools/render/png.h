// PNG pictures of what the printer would receive: the shared writer.
#pragma once

#include "common/png.h"

namespace render {
using common::WritePng;
}  // namespace render
