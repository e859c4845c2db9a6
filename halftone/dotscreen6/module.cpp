// Library entry of dotscreen6: it carries no resources of its own (every
// tone curve and matrix comes from the table file); DllMain keeps the
// module handle.
#include "libbase/owntable.h"
#include "platform/dllentry.h"

QZ_DLL_ENTRY("dotscreen6", nullptr, 0, libbase::DllMain)
