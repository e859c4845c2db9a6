// The Windows 98 printer enumerator's entry into the driver: called at
// every successful start, under the device lock; its outcome does not
// change the start's result.
#pragma once

#include "platform/kernel/io.h"

namespace usbbidi {

// True when the enumerator was registered for the printer's device node.
platform::kernel::BOOLEAN UBD_AddPrinterDevice(platform::kernel::DEVICE_OBJECT* device);

}  // namespace usbbidi
