// The program's entry: WinMain with the command-line tail and the own
// resources.
#include "platform/resourceset.h"
#include "platform/winmain.h"
#include "status/courier/courier.h"

QZ_DECLARE_RESOURCE_SET(portcourier)

QZ_WINMAIN("PORTCOURIER.EXE", qzdata::portcourier_table, qzdata::portcourier_count, courier::WinMain)
