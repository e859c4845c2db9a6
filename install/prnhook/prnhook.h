// prnhook (PRNHOOK.DLL): the printer installer calls it after it has
// installed a printer, to make that printer the default one. It keeps no
// state.
#pragma once

#include "platform/module.h"
#include "platform/qzapi.h"
#include "platform/windowcore.h"

// The installer's entry form: window, instance, printer name, show state;
// only the name is used. Sets the default-printer attribute of the printer
// (an already default one is written back unchanged). 0 when the printer
// cannot be opened, or when its level-5 information cannot be sized,
// allocated, read or written; otherwise the result of closing the printer,
// which is closed either way.
QZ_EXPORT int QZ_API SetDefaultPrinter(platform::HWND window, platform::HINSTANCE instance, const char* printerName,
                                       int show);
