// QZ_DECLARE_RESOURCE_SET(symbol) declares a resource set compiled in by
// qzgen (data/gen) or qzres (data/res): qzdata::symbol_table, its entries
// (platform::ResourceEntry of the module service, platform/module.h), and
// qzdata::symbol_count, as a module's entry glue, its own-table readers and
// the tests' modules take them.
#pragma once

#include <cstddef>

#include "platform/module.h"

#define QZ_DECLARE_RESOURCE_SET(symbol)                  \
  namespace qzdata {                                     \
  extern const platform::ResourceEntry symbol##_table[]; \
  extern const size_t symbol##_count;                    \
  }
