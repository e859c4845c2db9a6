// The table-path context build: a colour context for every generation-4
// model number that is not legacy, converting through 3D lookup tables read
// from the colour-table library of the model's table version (and the tone
// and input curves from the own resources 921 and 922). The library is
// loaded by the build and released before it returns, on every path.
#pragma once

#include <cstdint>
#include <span>

#include "colour/params/wc4derived.h"
#include "colour/tables/owntableformat.h"

namespace colour {

struct WCContext;
struct DerivedParams;

// The working record of a block: its copy, every later field zero.
WC4DerivedParams MakeLutDerived(const WC4Params& params);

// Field derivers, each from the block copy in the record.
void ResolutionCode(WC4DerivedParams* derived);       // tableResolutionCode
void DeriveGammaKey(WC4DerivedParams* derived);       // gammaKey (gamma in tenths)
void DeriveInputCurveKey(WC4DerivedParams* derived);  // inputCurveKey
// Every derived field the selection reads, in the build's order (table
// version first, the balances after it). False when the model number has no
// table version (the field is then left as it was).
bool DeriveLutParams(WC4DerivedParams* derived);

// Builds a context into *handle: 0; -128 for a null argument, a model
// number without a table version, or version 1 (nothing loaded then); -118
// when the library, one of its exports or a table that fits cannot be had;
// -108 when out of memory or a table resource is missing; -128 for a bad
// node list. *handle is null on every failure, and nothing the build
// allocated stays behind. The record is the caller's and is left derived
// and selected, its library emptied.
int16_t InitLutContext(WCContext** handle, WC4DerivedParams* derived);

// Frees everything a table-path context owns (caches, lookup tables, a hue
// engine), then the context itself: the context close (CloseContext). Null
// does nothing.
void FreeLutContext(WCContext* context);

// hueTables[k][i] = level curve of balance k at (brightness curve at i).
int16_t BuildHueTables(uint8_t hueTables[4][256], const WC4DerivedParams* derived);

// Tone curves, then the correction table of the correction method.
int16_t LoadCorrectionTables(WCContext* context, const WC4DerivedParams* derived);
// Output kind, input curves, output curves, then the conversion table of the
// conversion method (none for black only).
int16_t LoadConversionTables(WCContext* context, const WC4DerivedParams* derived);
// The output curves C, M, Y, K and the extra inks of the output kind.
int16_t LoadOutputCurves(uint8_t outputCurves[7][256], const WC4DerivedParams* derived);

// Reads the entry of `kind` for the print mode from its table resource (own
// resource for kinds 100 and 102, the library's correction table for kinds
// 4 and 6, its conversion table otherwise). *length on entry is the most the
// buffer takes, 0 only to ask for the entry's length; on success it is the
// entry's length. Status: 0; -108 when the resource cannot be had; -118 when
// the entry is longer than *length, when the resource has no table of that
// kind or no row for the print mode, or when its bytes do not hold what its
// directory and rows name. Nothing is copied on failure.
int16_t ReadLibraryTable(uint16_t kind, const WC4DerivedParams* derived, void* buffer, uint16_t* length);

// Offset, from the start of a kind's block, of the word that holds the
// chosen entry's offset; -1 when no row matches or a row lies past the block.
int32_t FindLibraryTableEntry(std::span<const uint8_t> block, uint16_t kind, const WC4DerivedParams* derived);

}  // namespace colour
