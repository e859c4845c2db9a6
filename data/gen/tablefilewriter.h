// The table-file builder: writes the chunked table file chunk by chunk, and
// the bodies of its three chunk kinds (mode databases, colour tables,
// halftone records) from their fields. qzgen writes the shipped file with it
// and the tests write their fixtures with it, including broken ones (lying
// counts, offsets and sizes; short files are the written bytes cut).
//
// Byte order: kLittle is the file every reader expects. kSwapped stores every
// number that the reader reverses when the host's byte order differs from the
// file's (container words, mode-database header words, keys, the record words
// before the names and the search words; the 16-bit words of halftone
// records) in the other order, so that the reader's swapped path can be
// driven on a little-endian host. Names, query words, reserved blocks and
// colour-table bytes are the same in both.
//
// Layout of a written file: the 24-byte header (bytes 0-3 "QZTF", 4-7 the
// builder version, the directory offsets in the slots of the types in use,
// zeros elsewhere), the directories in type order, then the chunks in the
// order added, each starting on a 4-byte boundary.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tablefile/layout.h"

namespace qzgen::tablefile {

enum class ByteOrder { kLittle, kSwapped };

void Put16(std::vector<uint8_t>& b, uint16_t v, ByteOrder order);
void Put32(std::vector<uint8_t>& b, uint32_t v, ByteOrder order);

class TableFileWriter {
 public:
  explicit TableFileWriter(ByteOrder order = ByteOrder::kLittle) : order_(order) {}

  // Adds a chunk; its directory entry follows those of its type added before.
  // The type must be a multiple of 4 from 8 on (its header slot).
  void Add(uint32_t type, uint16_t id, std::vector<uint8_t> body, uint16_t reserved = 0);

  // Broken variants, applied when the file is written.
  void SetDirectoryCount(uint32_t type, int32_t count) { counts_[type] = count; }
  void SetDirectoryOffset(uint32_t type, uint32_t offset) { dirOffsets_[type] = offset; }
  void SetEntryOffset(uint32_t type, size_t index, uint32_t offset) { entryOffsets_[{type, index}] = offset; }
  void SetChunkSize(uint32_t type, size_t index, uint32_t size) { sizes_[{type, index}] = size; }

  std::vector<uint8_t> Write() const;

  // Where the size word of chunk `index` of `type` lies in the written file.
  uint32_t ChunkOffset(uint32_t type, size_t index) const;

 private:
  struct Chunk {
    uint32_t type;
    uint16_t id;
    uint16_t reserved;
    std::vector<uint8_t> body;
  };
  struct Placement {
    std::map<uint32_t, uint32_t> directory;  // type -> directory offset
    std::vector<uint32_t> chunk;             // chunk index -> offset
    uint32_t end;
  };
  Placement Place() const;

  ByteOrder order_;
  std::vector<Chunk> chunks_;
  std::map<uint32_t, int32_t> counts_;
  std::map<uint32_t, uint32_t> dirOffsets_;
  std::map<std::pair<uint32_t, size_t>, uint32_t> entryOffsets_;
  std::map<std::pair<uint32_t, size_t>, uint32_t> sizes_;
};

// ---- Mode database -------------------------------------------------------

struct InkPlane {
  uint32_t planeCode = 0;
  uint32_t levels = 0;
  uint32_t bits = 0;  // 0: plane absent
  uint32_t matrixId = 0;
  uint32_t method = 0;
};

struct ModeRecordSpec {
  uint32_t key = 0;
  uint32_t reservedA = 0, reservedB = 0;
  uint32_t modeClass = 0, modeSubclass = 0;
  std::array<uint32_t, 8> reservedWords{};                                            // format 0
  std::array<uint8_t, ::tablefile::layout::v1::kReservedBlockBytes> reservedBlock{};  // format 1
  // Colour tables of colour-matching modes 0, 2 and 3; format 0 stores the
  // first two only (its mode 3 uses the first).
  std::array<uint32_t, 3> colourTableId{};
  uint32_t inkTableId = 0;
  uint32_t halftoneDataId = 0;
  std::array<InkPlane, 8> ink{};
  uint32_t planeNibbles = 0;  // plane 0 in bits 28-31 ... plane 7 in bits 0-3
  std::string name1, name2;   // up to 24 bytes each; zero padded
  uint32_t searchSignature = 0, searchValues = 0, queryWord = 0;
};

struct ModeDbSpec {
  uint32_t format = 1;
  uint32_t flags = 0;                  // bits 8-15 of the header word
  uint32_t headerHighBits = 0;         // bits 16-31, which no reader looks at
  uint32_t strideWords = 0;            // 0: the format's own size
  std::optional<int32_t> count;        // a lying record count
  std::optional<uint32_t> strideWord;  // a lying stride (records keep strideWords)
  std::vector<ModeRecordSpec> records;
};

// The InkEntry words of one plane: format 0's word a; format 1's words b, a.
uint32_t PackInkV0(const InkPlane& p);
std::pair<uint32_t, uint32_t> PackInkV1(const InkPlane& p);
// Plane nibbles word from eight width modes.
uint32_t PlaneNibbles(const std::array<uint8_t, 8>& modes);

std::vector<uint8_t> ModeDbBody(const ModeDbSpec& spec, ByteOrder order = ByteOrder::kLittle);

// ---- Colour tables -------------------------------------------------------

// Planar node data for `channels` channels on a node list: channel j's c^3
// bytes at j*c^3, node (i, j, l) at i*c*c + j*c + l, from value(channel,
// p0, p1, p2) at the node positions.
template <typename F>
std::vector<uint8_t> PlanarNodes(const std::vector<uint8_t>& nodes, int channels, F value) {
  std::vector<uint8_t> b;
  const size_t c = nodes.size();
  b.reserve(c * c * c * static_cast<size_t>(channels));
  for (int ch = 0; ch < channels; ++ch)
    for (size_t i = 0; i < c; ++i)
      for (size_t j = 0; j < c; ++j)
        for (size_t l = 0; l < c; ++l) b.push_back(value(ch, nodes[i], nodes[j], nodes[l]));
  return b;
}

std::vector<uint8_t> DefaultNodes();  // 0, 16, ..., 240, 255

// Without the marker: the node data alone (default node list).
std::vector<uint8_t> ColourTableBare(const std::vector<uint8_t>& planar);
// Marker, format byte, then the rest as given (format 0: the data; any other
// byte value for the refusal tests).
std::vector<uint8_t> ColourTableWithFormat(uint8_t format, const std::vector<uint8_t>& rest);
// Format 1: marker, 1, count, the node list, the data.
std::vector<uint8_t> ColourTableNodes(const std::vector<uint8_t>& nodes, const std::vector<uint8_t>& planar);
// Format 2: marker, 2, count n, one unread byte, list count k, k lists of n
// positions, the data.
std::vector<uint8_t> ColourTableGamma(const std::vector<std::vector<uint8_t>>& lists,
                                      const std::vector<uint8_t>& planar);

// ---- Halftone records (type 20) ------------------------------------------

using ToneCurve = std::array<uint16_t, 256>;

// Format 0: the curves of planes 0, 1, ... one after another, no header.
std::vector<uint8_t> ToneCurvesV0(const std::vector<ToneCurve>& curves, ByteOrder order = ByteOrder::kLittle);
// Format 1: FFFF, 1, then per plane its curve list and its curves.
struct PlaneCurves {
  std::vector<uint16_t> list;
  std::vector<ToneCurve> curves;
};
std::vector<uint8_t> ToneCurvesV1(const std::vector<PlaneCurves>& planes, ByteOrder order = ByteOrder::kLittle);

// A threshold-matrix record: kind, width, height, layers, the thresholds
// (layers x height x width, layer by layer, row by row, written as given:
// a scrambled kind takes already scrambled words), and for kinds 2 and 3
// tables A and B of 512 words each.
struct MatrixSpec {
  uint16_t kind = 0;
  uint16_t width = 0, height = 0, layers = 1;
  std::vector<uint16_t> thresholds;
  std::vector<uint16_t> tableA, tableB;
};
std::vector<uint8_t> ThresholdMatrix(const MatrixSpec& spec, ByteOrder order = ByteOrder::kLittle);

// Threshold words as a scrambled kind stores them: their little-endian bytes
// XORed with the scrambler's stream from the seed (the same routine
// unscrambles them).
std::vector<uint16_t> ScrambledThresholds(const std::vector<uint16_t>& words,
                                          uint16_t seed = ::tablefile::layout::kMatrixScrambleSeed);

}  // namespace qzgen::tablefile
