// Validator of dotscreen's configuration tables (layout in
// halftone/dotscreen/manager/dotconfig.h), run by the generator at build
// time and by the tests, against the curve sets of dotscreen's own tables
// (halftone/dotscreen/tables/dottables.h).
#pragma once

#include <string>
#include <vector>

#include "data/gen/sets.h"
#include "halftone/dotscreen/manager/dotconfig.h"

namespace qzgen::dotconfig {

using namespace halftone::dotconfig;

// Empty when valid, else what is wrong: the 42 tables, each of its type and
// exactly its rows of its columns; no two rows of a table with one key;
// resolution keys the engine takes (output y = input y, output x = input x
// or twice it); every curve set a row names exists with enough planes (a
// plane count of 1 read as 4) and, named for linearisation, never falls;
// every matrix index names a built-in matrix of the row's width and height;
// large-matrix kinds exist and hold a matrix for every layer; methods,
// plane counts and plane formats the engine accepts; stored answer sizes
// equal the ones worked from the row (for the 32-bit layout).
std::string Validate(const std::vector<Resource>& config, const std::vector<Resource>& curveSets);

}  // namespace qzgen::dotconfig
