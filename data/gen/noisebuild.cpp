// Builds the noise table: the fixed first row, then the remaining values in
// blue-noise order over the other cells.
#include "data/gen/noisebuild.h"

#include <algorithm>
#include <vector>

#include "data/gen/bluenoise.h"

namespace qzgen::noise {

std::vector<uint16_t> BuildNoiseTable() {
  // The multiset of values, less one of each first-row value.
  std::vector<int> left(256, 0);
  for (int v = 1; v <= 255; ++v) left[v] = Occurrences(v);
  for (uint16_t v : kFirstRow) --left[v];
  std::vector<uint16_t> values;
  for (int v = 1; v <= 255; ++v) values.insert(values.end(), static_cast<size_t>(left[v]), static_cast<uint16_t>(v));

  // Cells of rows 1..39 in rank order on the whole torus.
  const std::vector<uint32_t> ranks = bluenoise::VoidAndClusterRanks(kSide, kSide, 1.5, 0x4E01);
  std::vector<int> cells;
  for (int i = kSide; i < kCells; ++i) cells.push_back(i);
  std::sort(cells.begin(), cells.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });

  std::vector<uint16_t> table(kCells);
  std::copy(std::begin(kFirstRow), std::end(kFirstRow), table.begin());
  for (size_t k = 0; k < cells.size(); ++k) table[static_cast<size_t>(cells[k])] = values[k];
  return table;
}

}  // namespace qzgen::noise
