// Library entry of dotscreen: attaches the module with its own "QZTABLE"
// resources and hands the process-attach notification to DllMain.
#include "common/owntable.h"
#include "platform/dllentry.h"

QZ_DLL_ENTRY("dotscreen", nullptr, 0, common::DllMain)
