// The validator of generated table files: every structure the libraries
// read, checked against the layout they read it with (tablefile/layout.h),
// and the rules a shipped file keeps beyond that.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qzgen::tablefile {

// "" when the file is valid, else the first problem found. Checked:
// - container: header slots of types 8, 16 and 20, directories and chunks
//   inside the file, chunks on 4-byte boundaries, no type and id twice;
// - mode databases: id 1000 and up, format 0 or 1, records inside the chunk
//   with at least the format's stride, keys unique; every table a record
//   names exists and has the shape its use needs: correction tables of 3
//   channels (formats bare, 0, 1, 2 with a list for every gamma), ink tables
//   of the record's ink count (3 read as 4; bare, 0 or 1), tone curves for
//   max(answer planes, 4) planes, and every plane that is halftoned or has
//   a matrix among them (in mode 256, where the answer plane count is 1,
//   planes 0-3 carry the matrices and planes 4-7 none), a threshold matrix
//   for every plane whose method needs one; each plane's
//   bits, levels, method and width mode in range, and a bit width its
//   method packs (1, 2 or 4 but for fill and the doubled forms);
// - node lists: 2 to 32 positions from 0, rising strictly to 255, and node
//   data for every channel;
// - tone curves: 0 at level 0, never decreasing, at most 4095;
// - threshold matrices: a kind of 0 to 3, non-zero sizes, 1 to 8 layers
//   (exactly 1 for kinds 2 and 3), the exact body size, thresholds (of the
//   scrambled kinds once unscrambled with the file's seed) of at most 4095
//   rising from layer to layer at every cell; for the history- and
//   matrix-modulated method, table A's offsets plus the matrix where table
//   B is 0 (the plane's width mode applied) within -128..128;
// - white: an ink table gives no ink at white, a correction table keeps it.
//
// Rules the shipped file keeps beyond the layout, when asked:
// - distinctDotOrders: no two planes of a record that the dither lays over
//   each other share their dot order: for every two planes with a matrix
//   dithered by it (method 0, or answered with it in mode 256), their
//   first layers as the library compares them (unscrambled, the plane's
//   width mode applied, thresholds of 2048 and more less 16) dot both of
//   a cell at most dotorder::kTolerance more often than independent
//   placement would (dotorder::WorstOverlap).
struct CheckRules {
  bool distinctDotOrders = false;
};
std::string CheckTableFile(std::span<const uint8_t> file, const CheckRules& rules = {});

}  // namespace qzgen::tablefile
