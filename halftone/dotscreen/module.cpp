// Library entry of dotscreen: attaches the module with its own "QZTABLE"
// resources (the shipped tone-curve sets and large matrices generated at
// build time) and hands the process-attach notification to DllMain.
#include "halftone/dotscreen/tables/dottables.h"
#include "libbase/owntable.h"
#include "platform/dllentry.h"
#include "platform/resourceset.h"

QZ_DLL_ENTRY("dotscreen", qzdata::dotscreen_shipped_table, qzdata::dotscreen_shipped_count, libbase::DllMain)
