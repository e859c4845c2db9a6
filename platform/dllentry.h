// Entry glue of a shared library: attaches the library's own module with its
// compiled-in resources when the library is loaded (ELF constructor) and
// delivers the process-attach notification to the library's DllMain; the
// detach notification follows when the library is unloaded.
#pragma once

#include "platform/module.h"

#define QZ_DLL_ENTRY(libraryName, resourceTable, resourceCount, dllMain)                                           \
  namespace {                                                                                                      \
  platform::HINSTANCE qzOwnInstance = nullptr;                                                                     \
  __attribute__((constructor)) void QzDllAttach() {                                                                \
    qzOwnInstance = platform::AttachOwnModule(libraryName, resourceTable, resourceCount);                          \
    dllMain(qzOwnInstance, platform::kDllProcessAttach, nullptr);                                                  \
  }                                                                                                                \
  __attribute__((destructor)) void QzDllDetach() { dllMain(qzOwnInstance, platform::kDllProcessDetach, nullptr); } \
  }
