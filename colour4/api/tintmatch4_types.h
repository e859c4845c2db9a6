// The entry point types of tintmatch4's exports, for callers that open the
// library by file name (and may open tintmatch, with the same names, beside
// it). The context is opaque to them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "colour/api/linebuffers.h"
#include "colour/params/wc4params.h"
#include "platform/qzapi.h"

namespace colour4 {
// The context is declared without a definition here, so callers using these types can only pass
// pointers to it; the init export creates it and the close export frees it. Each alias below must
// match its export's signature exactly, and tintmatch4.h checks this with static_assert. A caller
// that resolves an export by name and casts it to one of these types therefore calls it with the
// right arguments and QZ_API convention. The aliases live in the tintmatch4 namespace, so the same
// export names from another library can have aliases of their own.
struct WC4Context;
}

namespace tintmatch4 {
using WC4InitFn = int16_t(QZ_API*)(colour4::WC4Context** handle, const colour::WC4Params* params);
using WC4ResetFn = int16_t(QZ_API*)(colour4::WC4Context** handle, const colour::WC4Params* params);
using WC4CloseFn = void(QZ_API*)(colour4::WC4Context* context);
using WC4InitColorConversionFn = int16_t(QZ_API*)(colour4::WC4Context* context, uint32_t space, void* unused);
using WC4GetSearchDataFn = uint32_t(QZ_API*)(colour4::WC4Context* context, uint8_t* buffer, uint32_t unused);
using WC4GetProfileNameFn = uint32_t(QZ_API*)(colour4::WC4Context* context, char* buffer, uint32_t unused);
using WC4LineColorConversionFn = int16_t(QZ_API*)(const colour::LineBuffers* lines, int16_t width, int16_t left,
                                                  int16_t right, int32_t step, colour4::WC4Context* context);
using WC4BitmapColorConversionFn = int16_t(QZ_API*)(int32_t inputType, int32_t outputType, const uint8_t* source,
                                                    uint8_t* destination, int16_t width, int16_t left, int16_t right,
                                                    int32_t step, colour4::WC4Context* context);
using WC4PixelColorConversionFn = int16_t(QZ_API*)(int32_t inputType, int32_t outputType, uint32_t value,
                                                   uint32_t* result, colour4::WC4Context* context);
using WC4OnDotBlackFn = int16_t(QZ_API*)(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int16_t width, int16_t left,
                                         int16_t right, int32_t unused, colour4::WC4Context* context);
using WC4BitmapColorCorrectionFn = int16_t(QZ_API*)(int32_t pixelType, uint8_t* source, uint8_t* destination,
                                                    int16_t width, int16_t left, int16_t right,
                                                    colour4::WC4Context* context);
using WC4PixelColorCorrectionFn = int16_t(QZ_API*)(int32_t pixelType, uint32_t value, uint32_t* result,
                                                   colour4::WC4Context* context);
}  // namespace tintmatch4
