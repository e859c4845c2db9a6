// The program's entry: WinMain with the command-line tail and the own
// resources.
#include "platform/resourceset.h"
#include "platform/winmain.h"
#include "status/window/inkwatch.h"

QZ_DECLARE_RESOURCE_SET(inkwatch)

QZ_WINMAIN("INKWATCH.EXE", qzdata::inkwatch_table, qzdata::inkwatch_count, inkwatch::WinMain)
