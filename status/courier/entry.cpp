// The program's entry: WinMain with the command-line tail.
#include "platform/winmain.h"
#include "status/courier/courier.h"

QZ_WINMAIN("PORTCOURIER.EXE", nullptr, 0, courier::WinMain)
