// WCInitFuncTable: kept for callers of the older interface; it does nothing.
#include "colour/api/tintmatch.h"
#include "platform/qzapi.h"

QZ_EXPORT void QZ_API WCInitFuncTable(void* /*table*/) {}
