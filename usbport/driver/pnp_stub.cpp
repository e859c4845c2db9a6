// Until the enumerator exists: nothing is registered.
#include "usbport/driver/pnp.h"

namespace usbbidi {

platform::kernel::BOOLEAN UBD_AddPrinterDevice(platform::kernel::DEVICE_OBJECT*) { return 0; }

}  // namespace usbbidi
