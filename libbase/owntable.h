// Access to the library's own "QZTABLE" resources, and the library entry that
// keeps the module handle they are found through.
#pragma once

#include <cstdint>

#include "platform/module.h"

namespace libbase {

using OwnTableHandle = platform::HRESDATA;

inline constexpr const char* kOwnTableType = "QZTABLE";

// Finds and loads the own resource of type "QZTABLE" with this integer id;
// null when it is missing. The second argument is accepted and not used.
OwnTableHandle FindOwnTable(uint16_t id, uint32_t resourceHandleValue);
// The loaded resource's bytes (null for a null handle).
const uint8_t* LockOwnTable(OwnTableHandle handle);
// Byte size of a found resource (0 for a null handle). The own-table readers
// use it to keep every read inside the resource.
uint32_t OwnTableSize(OwnTableHandle handle);
// Own resources stay loaded for the life of the module: nothing to do.
void ReleaseOwnTable(OwnTableHandle handle);

// Library entry: keeps the instance on process attach; non-zero always.
int DllMain(platform::HINSTANCE instance, uint32_t reason, void* reserved);

// The module handle DllMain kept (null before attach).
platform::HMODULE OwnModuleHandle();

}  // namespace libbase
