// The program's entry: WinMain with the command-line tail and the own
// resources.
#include "platform/resourceset.h"
#include "platform/winmain.h"
#include "status/roster/prnroster.h"

QZ_DECLARE_RESOURCE_SET(prnroster)

QZ_WINMAIN("PRNROSTER.EXE", qzdata::prnroster_table, qzdata::prnroster_count, roster::WinMain)
