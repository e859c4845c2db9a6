// Library entry of tintmatch4: it carries no resources of its own (every
// table comes from the table file); DllMain keeps the module handle.
#include "libbase/owntable.h"
#include "platform/dllentry.h"

QZ_DLL_ENTRY("tintmatch4", nullptr, 0, libbase::DllMain)
