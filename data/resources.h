// Declarations of the generated resource sets (see data/gen).
#pragma once

#include <cstddef>

#include "platform/module.h"

#define QZ_DECLARE_RESOURCE_SET(symbol)                      \
  namespace qzdata {                                         \
  extern const platform::ResourceEntry symbol##_table[];     \
  extern const size_t symbol##_count;                        \
  }
