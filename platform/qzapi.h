// Export decoration of the deliverables.
//
// On 32-bit Windows QZ_API would select the stdcall convention; on Linux it is
// empty. QZ_EXPORT makes a function visible; the library's export list (its
// .def file, turned into a version script) decides what actually leaves it.
#pragma once

#define QZ_API
#define QZ_EXPORT extern "C" __attribute__((visibility("default")))
