// dotscreen's compiled-in threshold matrices: one process-wide table of nine
// entries, indexed by the matrix-index columns of the configuration rows.
//
//   0  8 bytes, all zero (no matrix)      4, 5  16 x 16
//   1  8 x 8, matrix A                    6, 7  8 x 8
//   2  8 x 8, matrix B                    8     16 x 8 (8 rows of 16)
//   3  16 x 8 derived from matrix B at every initialisation: it refers to
//      the derived matrix of the handle initialised last, and is cleared
//      when that handle closes, so no closed handle stays reachable.
#pragma once

#include <cstdint>

namespace halftone {

inline constexpr int kBuiltinMatrices = 9;
inline constexpr int kDerivedHsEntry = 3;
inline constexpr uint32_t kDerivedHsBytes = 128;

// The table: entry i's threshold bytes, row by row (entry 3 null until an
// initialisation points it at its matrix).
const uint8_t* const* BuiltinMatrixTable();

// Bytes held by entry `index` (0 for an index outside 0-8, and for entry 3
// while it refers to no matrix).
uint32_t BuiltinMatrixBytes(int index);

// Points entry 3 at a handle's derived matrix of kDerivedHsBytes bytes.
void PointDerivedHsEntry(const uint8_t* derived);
// Clears entry 3 when it refers to `derived`.
void ForgetDerivedHsEntry(const uint8_t* derived);

// Matrix B, from which the derived matrix is made.
const uint8_t* BuiltinMatrixB();

// Fills 128 bytes from matrix B: each of its 64 bytes v, in row order,
// becomes v / 2 followed by v / 2 + 128, so a row of 8 becomes a row of 16.
void DeriveHsMatrix16x8(uint8_t* out);

}  // namespace halftone
