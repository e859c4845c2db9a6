// Table-version selection of the table path: the model number chooses the
// colour-table library (table version), and a selector per version chooses,
// from the print-mode settings of the working record, the output kind, the
// methods and the resource ids of the correction table, the conversion
// table, the output curves and the node lists. The decisions come from the
// compiled-in selector tables (their layout: selectformat.h), searched by key.
#pragma once

#include <cstdint>

namespace colour {

struct WC4DerivedParams;
struct DerivedParams;

inline constexpr int16_t kNoTableVersion = -1;
inline constexpr int16_t kOwnTableVersion = 1;  // own resources: no library, no selector
inline constexpr int16_t kDefaultNodeList = -1;
inline constexpr int16_t kDirectoryRows = 20;

// Table version of a model number: 0 to 6, or kNoTableVersion.
int16_t TableVersionOf(int16_t modelNumber);

// Sets tableVersion from the model number of the block copy; a number
// without a version leaves the field as it was. True when it was set.
bool TableVersionFromNumber(WC4DerivedParams* derived);

// The selectors. Each reads the derived keys (and the block's media
// sub-codes and RGB output flag) and writes the output kind, the resource
// ids, directoryRows, mediaVariant where the version has one, and the two
// methods into the table path's DerivedParams block.
void SelectTables059(WC4DerivedParams* derived, DerivedParams* methods);
void SelectTables064(WC4DerivedParams* derived, DerivedParams* methods);
void SelectTables066(WC4DerivedParams* derived, DerivedParams* methods);
void SelectTables068(WC4DerivedParams* derived, DerivedParams* methods);
void SelectTables073(WC4DerivedParams* derived, DerivedParams* methods);
void SelectTables075(WC4DerivedParams* derived, DerivedParams* methods);

// Calls the selector of derived->tableVersion. False, with nothing written,
// for a version without a selector (1, and any value outside 0 to 6).
bool SelectTables(WC4DerivedParams* derived, DerivedParams* methods);

}  // namespace colour
