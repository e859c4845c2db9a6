// Library entry of tintmatch: attaches the module with its own "QZTABLE"
// resources (the shipped colour tables generated at build time) and hands
// the process-attach notification to DllMain.
#include "libbase/owntable.h"
#include "platform/dllentry.h"
#include "platform/resourceset.h"

QZ_DECLARE_RESOURCE_SET(tintmatch_shipped)

QZ_DLL_ENTRY("tintmatch", qzdata::tintmatch_shipped_table, qzdata::tintmatch_shipped_count, libbase::DllMain)
