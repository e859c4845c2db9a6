// Export of parload (PARLOAD.VXD): its device block. Loaded by the
// virtual-device loader, it loads the system's parallel-port device
// ("Lpt.vxd") at its dynamic init and unloads it ("LPT") at its exit.
#pragma once

#include "platform/qzapi.h"
#include "platform/vxd/vxd.h"

QZ_EXPORT const platform::vxd::VXD_DDB VOROVUZ_DDB;
