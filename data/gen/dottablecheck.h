// Validator of dotscreen's own "QZTABLE" resources (layout in
// halftone/dotscreen/tables/dottables.h), run by the generator at build
// time and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/gen/sets.h"
#include "halftone/dotscreen/tables/dottables.h"

namespace qzgen::dottables {

using namespace halftone::dottables;

// The print condition a shipped curve set is drawn for, by the rule
// media kind = id mod 4, resolution group = (id / 4) mod 2:
// media kind 0 plain paper, 1 coated paper, 2 photo paper, 3 film;
// resolution group 0 up to 360 dpi, 1 from 600 dpi. The configuration
// generator picks tone-curve sets by the same rule.
struct CurveCondition {
  int mediaKind;
  int resolutionGroup;
};
constexpr CurveCondition ConditionOf(uint16_t id) { return {id % 4, (id / 4) % 2}; }

enum class SetKind { kShipped, kReference };

// Empty when the set is valid, else what is wrong. Both kinds: exactly the
// 162 resources, of type "QZTABLE", each of its size; every curve starts at 0
// and stays at or below 4080; every curve never decreases, except plane 3 of
// 10213, which falls exactly once, after level 149; the identity sets are the
// identity. Shipped: 10001 has its identity C, M, Y and slower K; 10213 falls
// from 1920 to 1904; each large matrix, descrambled, holds every threshold
// 0-255 on 256 cells and is well spread, and the two do not share their
// dot order (dotorder.h). Reference: every table exactly as
// dotscreen_sets.cpp says.
std::string Validate(const std::vector<Resource>& set, SetKind kind);

// The levels of plane `plane` of a curve set's bytes (the caller checks the
// size).
std::vector<uint16_t> CurveOf(const std::vector<uint8_t>& bytes, int plane);

// Spread measures of a descrambled 256 x 256 matrix, used by the validator:
// the least torus distance (squared) between two cells of threshold 0, and
// the least and greatest number of cells below 128 in an aligned 16 x 16
// tile.
struct Spread {
  int minDistanceSquared;
  int minHalfTile;
  int maxHalfTile;
};
Spread MeasureSpread(const std::vector<uint8_t>& descrambled);

// The shipped curve sets alone (no large matrices), for the configuration
// validator (defined with the sets, dotscreen_sets.cpp).
std::vector<Resource> ShippedCurveSets();

}  // namespace qzgen::dottables
