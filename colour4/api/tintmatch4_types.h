// The entry point types of tintmatch4's exports, for callers that open the
// library by file name (and may open tintmatch, with the same names, beside
// it). The context is opaque to them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "colour/context/wc4params.h"
#include "platform/qzapi.h"

namespace colour4 {
struct WC4Context;
}

namespace tintmatch4 {
using WC4InitFn = int16_t(QZ_API*)(colour4::WC4Context** handle, const colour::WC4Params* params);
using WC4ResetFn = int16_t(QZ_API*)(colour4::WC4Context** handle, const colour::WC4Params* params);
using WC4CloseFn = void(QZ_API*)(colour4::WC4Context* context);
using WC4InitColorConversionFn = int16_t(QZ_API*)(colour4::WC4Context* context, uint32_t space,
                                                  void* unused);
using WC4GetSearchDataFn = uint32_t(QZ_API*)(colour4::WC4Context* context, uint8_t* buffer,
                                             uint32_t unused);
using WC4GetProfileNameFn = uint32_t(QZ_API*)(colour4::WC4Context* context, char* buffer,
                                              uint32_t unused);
}  // namespace tintmatch4
