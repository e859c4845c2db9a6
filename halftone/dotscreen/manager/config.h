// Configuration selection of dotscreen's manager: which compiled-in table a
// print mode searches (by halftone mode, export flag, model number and a few
// conditions), the search, and what a found row sets in the handle.
#pragma once

#include <cstdint>
#include <span>

#include "halftone/dotscreen/manager/dotconfig.h"
#include "halftone/engine/managerfields.h"

namespace halftone {

// Derived keys.
int16_t ModelClass(int16_t modelNumber);  // 0: 1-3, 1: 46-49, 2: 36, 37, 3: others
int16_t MediaClass(int16_t mediaCode);    // 11: 0, 7, 8, 20, 128; 22: 4; 33: others
int16_t ModelGroup(int16_t modelNumber);  // 0: 54, 55; 1: others

// The handle's value of a key column.
int16_t KeyValue(const PrintModeFields& mode, dotconfig::Key key);

// A compiled-in table: its shape and its rows' bytes (empty shape when the
// table is not compiled in or its bytes do not hold its rows).
struct ConfigTable {
  const dotconfig::TableShape* shape = nullptr;
  std::span<const uint8_t> bytes;
  int Rows() const;
  int16_t Word(int row, int column) const;
};
ConfigTable FindConfigTable(uint16_t id);

// The table a print mode searches; 0 when there is none (models 75 and 76
// in the method modes with a second media code other than 22, 26, 27).
uint16_t ConfigTableFor(const PrintModeFields& mode);

// Searches the table from its first row; the first row whose key columns
// all equal the handle's keys is applied. 0, or -128 when no row matches
// (an HS or export table still marks the handle's answer as an HS set, of
// size 0).
int16_t FindConfigRow(ManagerFields& m, uint16_t tableId);

// Picks the table for the handle's halftone mode, export flag and model and
// runs FindConfigRow on it: 0 when a row was found and applied, else -128.
int16_t SelectConfig(ManagerFields& m);

// Index of the first key row of a table that matches the keys, or -1.
int FindRowIndex(const ConfigTable& table, const PrintModeFields& mode);

// Applies row `row` of a table to the handle (the search found it).
int16_t ApplyConfigRow(ManagerFields& m, const ConfigTable& table, int row);

}  // namespace halftone
