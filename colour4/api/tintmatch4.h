// Exports of tintmatch4, the generation-4 colour library of the table file.
//
// The definitions include this header, so the compiler checks every one
// against its declaration; tests include it instead of declaring the
// exports themselves. tintmatch exports the same names with its own context
// type, so a program that opens both libraries by file name takes the entry
// point types from tintmatch4_types.h (and tintmatch's *Fn aliases) and
// includes neither export header's declarations twice.
#pragma once

#include "colour4/api/tintmatch4_types.h"

extern "C" {

// Builds a context for the print mode from the table file the block names:
// 0, or 1 when colour adjustment is on, with the context stored through
// `handle`; a negative status with *handle null on failure (-128 for a null
// handle or block before any file is opened).
QZ_EXPORT int16_t QZ_API WC4Init(colour4::WC4Context** handle, const colour::WC4Params* params);
// Keeps the context when the block describes the same print mode (its init
// result with bit 1 set); otherwise closes it and initialises anew. -128,
// with the context kept, for a null handle, context or block.
QZ_EXPORT int16_t QZ_API WC4Reset(colour4::WC4Context** handle, const colour::WC4Params* params);
// Frees every block of the context; null does nothing.
QZ_EXPORT void QZ_API WC4Close(colour4::WC4Context* context);
// The output kind (1 black, 3 colour-matched RGB, 4, 6 or 7 inks); -128 for
// a colour space above 4 or a null context.
QZ_EXPORT int16_t QZ_API WC4InitColorConversion(colour4::WC4Context* context, uint32_t space,
                                                 void* unused);
// Fills 8 bytes: the search signature most significant byte first, then the
// high and the low 16 bits of the search values, each little-endian.
// Returns the query word (0, writing nothing, for a null context).
QZ_EXPORT uint32_t QZ_API WC4GetSearchData(colour4::WC4Context* context, uint8_t* buffer,
                                            uint32_t unused);
// Copies the profile name up to and with its terminator, at most 24 bytes
// (a name that fills its field comes without one); returns the query word.
QZ_EXPORT uint32_t QZ_API WC4GetProfileName(colour4::WC4Context* context, char* buffer,
                                             uint32_t unused);

}  // extern "C"

static_assert(std::is_same_v<decltype(&WC4Init), tintmatch4::WC4InitFn>);
static_assert(std::is_same_v<decltype(&WC4Reset), tintmatch4::WC4ResetFn>);
static_assert(std::is_same_v<decltype(&WC4Close), tintmatch4::WC4CloseFn>);
static_assert(std::is_same_v<decltype(&WC4InitColorConversion), tintmatch4::WC4InitColorConversionFn>);
static_assert(std::is_same_v<decltype(&WC4GetSearchData), tintmatch4::WC4GetSearchDataFn>);
static_assert(std::is_same_v<decltype(&WC4GetProfileName), tintmatch4::WC4GetProfileNameFn>);
