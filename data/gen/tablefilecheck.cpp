/*
 * Validates a generated table file: it gathers every chunk from the three typed directories into a
 * map keyed by type and id, then walks each mode database's records and follows the ids they name
 * to colour tables, tone-curve data and threshold matrices. Run fills chunks_ for all three types
 * before it checks any database, because the record checks look tables up there. Each check
 * returns an empty string on success or a message prefixed with the chunk's type and id, and the
 * first failure ends the whole run. Colour tables, compared matrices and pairwise overlaps are
 * remembered, so a table shared by many records is examined only once.
 */
#include "data/gen/tablefilecheck.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "data/gen/dotorder.h"
#include "data/gen/tablefilewriter.h"
#include "halftone/dotscreen6/methodcodes.h"
#include "tablefile/layout.h"

namespace qzgen::tablefile {

namespace {

namespace L = ::tablefile::layout;
using common::Bytes;

// Builds the message prefix, for example "chunk 16/3: " for type 16 and id 3.
std::string Where(uint32_t type, uint32_t id) {
  return "chunk " + std::to_string(type) + "/" + std::to_string(id) + ": ";
}

// Little-endian reads of a 32- or 16-bit word starting at byte `at` of `b`.
uint32_t U32(Bytes b, size_t at) { return common::LoadLe32(common::First<4>(b, at)); }
uint16_t U16(Bytes b, size_t at) { return common::LoadLe16(common::First<2>(b, at)); }

class Checker {
 public:
  Checker(Bytes file, const CheckRules& rules) : file_(file), rules_(rules) {}

  std::string Run() {
    // The header must be present before any directory slot is read from it.
    if (file_.size() < L::kHeaderBytes) return "file shorter than its header";
    // All three directories are read before any database is checked, because records resolve their
    // table ids through chunks_.
    for (uint32_t type : {L::kChunkModeDatabase, L::kChunkColourTable, L::kChunkHalftone}) {
      std::string p = ReadDirectory(type);
      if (!p.empty()) return p;
    }
    if (chunks_.empty()) return "no chunks";
    bool anyDatabase = false;
    // chunks_ is an ordered map, so databases are checked in ascending id and the first failing
    // one is the one reported.
    for (const auto& [key, body] : chunks_) {
      if (key.first != L::kChunkModeDatabase) continue;
      anyDatabase = true;
      std::string p = CheckDatabase(key.second, body);
      if (!p.empty()) return p;
    }
    if (!anyDatabase) return "no mode database";
    return "";
  }

 private:
  std::string ReadDirectory(uint32_t type) {
    // The type value is also the byte offset of its directory slot in the header, and the slot
    // holds the directory's offset.
    const uint32_t at = U32(file_, type);
    if (at == 0) return "";  // type not in use
    if (!common::Within(file_.size(), at, 4)) return "directory of type " + std::to_string(type) + " outside the file";
    const int32_t count = static_cast<int32_t>(U32(file_, at));
    // A negative count is rejected here, so it cannot become a huge unsigned length. Each
    // directory entry takes 12 bytes after the 4-byte count.
    if (count < 0 || !common::Within(file_.size(), at + 4ull, 12ull * static_cast<uint32_t>(count))) {
      return "directory of type " + std::to_string(type) + " does not fit the file";
    }
    for (int32_t i = 0; i < count; ++i) {
      const size_t e = at + 4 + 12 * static_cast<size_t>(i);
      const uint32_t entryType = U32(file_, e + L::kDirEntryType);
      const uint16_t id = U16(file_, e + L::kDirEntryId);
      const uint32_t offset = U32(file_, e + L::kDirEntryOffset);
      if (entryType != type) return Where(entryType, id) + "listed in the directory of another type";
      if (offset % 4 != 0) return Where(type, id) + "not on a 4-byte boundary";
      if (!common::Within(file_.size(), offset, 4)) return Where(type, id) + "outside the file";
      const uint32_t size = U32(file_, offset);
      if (!common::Within(file_.size(), offset + 4ull, size)) return Where(type, id) + "runs past the file";
      // The stored body skips the chunk's leading 4-byte size word. A failed emplace means the
      // same type and id were already listed.
      if (!chunks_.emplace(std::make_pair(type, static_cast<uint32_t>(id)), file_.subspan(offset + 4, size)).second) {
        return Where(type, id) + "listed twice";
      }
    }
    return "";
  }

  // Returns a pointer into chunks_, or null when no chunk has this type and id.
  const Bytes* Find(uint32_t type, uint32_t id) const {
    auto it = chunks_.find({type, id});
    return it == chunks_.end() ? nullptr : &it->second;
  }

  // A colour table of `channels` channels; gamma lists only when allowed.
  std::string CheckColourTable(uint32_t id, int channels, bool correction) {
    // Looks the table up before deduplication, so every use of a missing id is reported.
    const Bytes* body = Find(L::kChunkColourTable, id);
    if (body == nullptr) return "colour table " + std::to_string(id) + " missing";
    // Each table is checked once per channel count and use, with the sign of the channel count
    // marking a correction table. For example, id 5 used as a correction gives (5, -3), and used
    // as a 4-channel ink table gives (5, 4).
    if (!checkedTables_.insert({id, channels * (correction ? -1 : 1)}).second) return "";
    const Bytes b = *body;
    const std::string where = Where(L::kChunkColourTable, id);
    std::vector<uint8_t> nodes;
    size_t dataAt = 0;
    // Unmarked tables carry node data from byte 0 over the default 17 nodes 0, 16, …, 240, 255.
    const bool marked = b.size() >= 4 && b[0] == 0xFF && b[1] == 0x00 && b[2] == 0xFF && b[3] == 0x00;
    if (!marked) {
      for (int i = 0; i < 16; ++i) nodes.push_back(static_cast<uint8_t>(16 * i));
      nodes.push_back(255);
    } else {
      if (b.size() < 5) return where + "marker without a format";
      const uint8_t format = b[L::kTableFormatAt];
      if (format == L::kTableFormatPlain) {
        for (int i = 0; i < 16; ++i) nodes.push_back(static_cast<uint8_t>(16 * i));
        nodes.push_back(255);
        dataAt = L::kPlainDataAt;
      } else if (format == L::kTableFormatNodes) {
        if (b.size() < 6) return where + "no node count";
        const uint8_t n = b[L::kNodeCountAt];
        // The node list holds n single-byte positions that follow the count byte, and the node
        // data starts right after them.
        if (b.size() < L::kNodeListAt + n) return where + "node list cut short";
        nodes.assign(b.begin() + L::kNodeListAt, b.begin() + L::kNodeListAt + n);
        dataAt = L::kNodeListAt + n;
      } else if (format == L::kTableFormatGamma && correction) {
        // The gamma layout holds k lists of n nodes each. Every list is checked, the first list
        // sets the data size, and the data follows all k lists.
        if (b.size() < L::kGammaListsAt) return where + "gamma head cut short";
        const uint8_t n = b[L::kNodeCountAt];
        const uint8_t k = b[L::kGammaListCountAt];
        if (k < 5) return where + "fewer than 5 gamma node lists";
        if (b.size() < L::kGammaListsAt + static_cast<size_t>(n) * k) return where + "gamma lists cut short";
        for (uint8_t list = 0; list < k; ++list) {
          std::vector<uint8_t> l(b.begin() + L::kGammaListsAt + list * n,
                                 b.begin() + L::kGammaListsAt + (list + 1) * n);
          std::string p = CheckNodes(l);
          if (!p.empty()) return where + "gamma list " + std::to_string(list) + ": " + p;
        }
        nodes.assign(b.begin() + L::kGammaListsAt, b.begin() + L::kGammaListsAt + n);
        dataAt = L::kGammaListsAt + static_cast<size_t>(n) * k;
      } else {
        // Also reached for the gamma format when the table is not used as a correction.
        return where + "table format " + std::to_string(format) + " not read for this use";
      }
    }
    std::string p = CheckNodes(nodes);
    if (!p.empty()) return where + p;
    const size_t c = nodes.size();
    // There is one byte per grid point for each channel. For example, 17 nodes give 4913 bytes, so
    // a 4-channel table needs 19652 bytes after dataAt.
    const size_t cube = c * c * c;
    if (b.size() - dataAt < cube * static_cast<size_t>(channels)) return where + "node data cut short";
    for (int ch = 0; ch < channels; ++ch) {
      // Index cube - 1 is the last grid point of the channel, the corner where all three inputs
      // sit at node 255, which is white.
      const uint8_t white = b[dataAt + ch * cube + cube - 1];
      if (correction && white != 255) return where + "white does not stay white";
      if (!correction && white != 0) return where + "white gives ink";
    }
    return "";
  }

  static std::string CheckNodes(const std::vector<uint8_t>& nodes) {
    // The count runs from 2 to kMaxNodes. Together with the next two checks this gives a strictly
    // rising list from 0 to 255.
    if (nodes.size() < 2 || nodes.size() > L::kMaxNodes) return "node count out of range";
    if (nodes.front() != 0 || nodes.back() != 255) return "node list must run from 0 to 255";
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (nodes[i] <= nodes[i - 1]) return "node list does not rise strictly";
    }
    return "";
  }

  std::string CheckCurve(Bytes b, size_t at, const std::string& where) {
    uint16_t previous = 0;
    // Reads kCurveLevels 16-bit values starting at `at`; the caller has already checked that they
    // lie inside `b`.
    for (uint32_t i = 0; i < L::kCurveLevels; ++i) {
      const uint16_t v = U16(b, at + 2 * i);
      if (i == 0 && v != 0) return where + "curve gives ink at level 0";
      if (v > L::kMaxThreshold) return where + "curve value above 4095";
      if (v < previous) return where + "curve decreases";
      previous = v;
    }
    return "";
  }

  std::string CheckToneCurves(uint32_t id, uint32_t planes) {
    if (id == 0) return "halftone-data id 0";
    const Bytes* body = Find(L::kChunkHalftone, id);
    if (body == nullptr) return "halftone data " + std::to_string(id) + " missing";
    const Bytes b = *body;
    const std::string where = Where(L::kChunkHalftone, id);
    // An odd size is rejected in both layouts.
    if (b.size() % 2 != 0) return where + "odd size";
    // Two layouts are read. After a format mark, format 1 gives each plane a list of curve
    // indices, a curve count and then its curves. Otherwise the body is one 512-byte curve per
    // plane, stored back to back.
    if (b.size() >= 4 && U16(b, 0) == L::kCurveFormatMark) {
      if (U16(b, 2) != 1) return where + "curve format other than 1";
      size_t at = L::kCurveFormat1PlanesAt;
      for (uint32_t p = 0; p < planes; ++p) {
        if (!common::Within(b.size(), at, 2)) return where + "plane list cut short";
        const uint16_t length = U16(b, at);
        at += 2;
        // The bound covers the list and the curve-count word after it.
        if (length == 0 || !common::Within(b.size(), at, 2ull * length + 2)) return where + "bad curve list";
        std::vector<uint16_t> list;
        for (uint16_t i = 0; i < length; ++i) list.push_back(U16(b, at + 2 * i));
        at += 2ull * length;
        const uint16_t curves = U16(b, at);
        at += 2;
        if (curves == 0 || curves > L::kMaxPlaneCurves) return where + "curve count out of range";
        for (uint16_t v : list) {
          if (v >= curves) return where + "curve list names a missing curve";
        }
        // Each curve occupies 512 bytes, and the plane's curves lie consecutively after its count.
        if (!common::Within(b.size(), at, 512ull * curves)) return where + "curves cut short";
        for (uint16_t c = 0; c < curves; ++c) {
          std::string q = CheckCurve(b, at + 512ull * c, where);
          if (!q.empty()) return q;
        }
        at += 512ull * curves;
      }
      return "";
    }
    // For the bare layout, plane p's curve starts at byte 512 * p.
    if (b.size() < 512ull * planes) return where + "fewer curves than planes";
    for (uint32_t p = 0; p < planes; ++p) {
      std::string q = CheckCurve(b, 512ull * p, where);
      if (!q.empty()) return q;
    }
    return "";
  }

  // The matrix of a plane; `layersWanted` 0 means any. With `history`
  // (a plane of the history- and matrix-modulated method) its tables must
  // keep the quantiser input inside its table.
  std::string CheckMatrix(uint32_t id, uint32_t layersWanted, bool needTables, bool history, uint32_t widthMode) {
    const Bytes* body = Find(L::kChunkHalftone, id);
    if (body == nullptr) return "threshold matrix " + std::to_string(id) + " missing";
    const Bytes b = *body;
    const std::string where = Where(L::kChunkHalftone, id);
    if (b.size() < L::kMatrixThresholds) return where + "matrix head cut short";
    const uint16_t kind = U16(b, L::kMatrixKind), w = U16(b, L::kMatrixWidth), h = U16(b, L::kMatrixHeight),
                   layers = U16(b, L::kMatrixLayers);
    if (kind > L::kMaxMatrixKind) return where + "matrix kind above 3";
    if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) return where + "matrix size out of range";
    // Kinds 2 and 3 allow exactly one layer; the other kinds allow 1 to kMaxMatrixLayers.
    if (kind >= 2 ? layers != 1 : (layers == 0 || layers > L::kMaxMatrixLayers)) {
      return where + "layer count out of range";
    }
    if (layersWanted != 0 && layers != layersWanted) return where + "layer count does not fit the plane";
    if (needTables && kind < 2) return where + "method needs tables A and B";
    const size_t cells = static_cast<size_t>(w) * h;
    // The size is an 8-byte head, then 2 bytes per cell per layer, then 2048 bytes of tables A and
    // B for kinds 2 and 3. For example, a 4x4 matrix of kind 0 with 3 layers must be exactly 8 +
    // 96 = 104 bytes.
    const size_t expect = 8 + 2 * cells * layers + (kind >= 2 ? 2048 : 0);
    if (b.size() != expect) return where + "body size does not match its shape";
    // The thresholds as the library reads them: scrambled kinds through the
    // scrambler from the table file's seed.
    std::vector<uint16_t> t(cells * layers);
    for (size_t i = 0; i < t.size(); ++i) t[i] = U16(b, 8 + 2 * i);
    if ((kind & L::kMatrixKindScrambled) != 0) t = ScrambledThresholds(t);
    uint16_t highest = 0;
    for (size_t cell = 0; cell < cells; ++cell) {
      // Starting at -1 lets layer 0 hold 0, while every later layer must be strictly greater.
      int previous = -1;
      for (uint16_t l = 0; l < layers; ++l) {
        const uint16_t v = t[l * cells + cell];
        if (v > L::kMaxThreshold) return where + "threshold above 4095";
        if (v <= previous) return where + "layers do not rise at a cell";
        previous = v;
        highest = std::max(highest, v);
      }
    }
    if (history) {
      // Offsets of table A (signed), plus the matrix where table B is 0,
      // within +-128 for both directions: quantiser inputs from sums of
      // -256 to 511 then stay inside -384..639.
      const int matrixTop = widthMode == 0 ? highest : highest / 2 + 2048;
      const size_t at = 8 + 2 * cells * layers;
      for (size_t h = 0; h < L::kHistoryTableWords; ++h) {
        const int a = static_cast<int16_t>(U16(b, at + 2 * h));
        // Table B follows table A, kHistoryTableWords words later. Where B's word is 0, the
        // matrix's top value is added to A's offset before the upper bound is checked.
        const int top = a + (U16(b, at + 2 * L::kHistoryTableWords + 2 * h) == 0 ? matrixTop : 0);
        if (a < -kHistoryReach || top > kHistoryReach) {
          return where + "history offsets push the quantiser out of its table";
        }
      }
    }
    return "";
  }

  static constexpr int kHistoryReach = 128;

  std::string CheckDatabase(uint32_t id, Bytes b) {
    const std::string where = Where(L::kChunkModeDatabase, id);
    if (id < L::kModeDatabaseIdBase) return where + "id below 1000";
    if (b.size() < L::kDbHeaderBytes) return where + "header cut short";
    // Only the low byte of the first header word holds the record format. Count and stride are
    // words 2 and 3, with the stride counted in 4-byte words.
    const uint32_t format = U32(b, 0) & 0xFF;
    const int32_t count = static_cast<int32_t>(U32(b, 4));
    const uint32_t stride = U32(b, 8);
    if (format > 1) return where + "record format above 1";
    const uint32_t minStride = format == 0 ? L::v0::kMinStrideWords : L::v1::kMinStrideWords;
    if (count <= 0) return where + "no records";
    if (stride < minStride) return where + "stride shorter than a record";
    // Computed in 64 bits so that a large stride times count cannot wrap. For example, stride 40
    // places record 2 at kDbHeaderBytes + 320.
    if (L::kDbHeaderBytes + 4ull * stride * static_cast<uint32_t>(count) > b.size()) {
      return where + "records run past the chunk";
    }
    std::set<uint32_t> keys;
    for (int32_t i = 0; i < count; ++i) {
      const size_t at = L::kDbHeaderBytes + 4ull * stride * i;
      // Each record opens with its 32-bit key, and the record body passed to CheckRecord starts
      // after it.
      const uint32_t key = U32(b, at);
      if (!keys.insert(key).second) return where + "key listed twice";
      std::string p = CheckRecord(format, key, b.subspan(at + 4), where + "record " + std::to_string(i) + ": ");
      if (!p.empty()) return p;
    }
    return "";
  }

  std::string CheckRecord(uint32_t format, uint32_t key, Bytes r, const std::string& where) {
    const bool v0 = format == 0;
    const uint32_t modeClass = U32(r, v0 ? L::v0::kModeClass : L::v1::kModeClass);
    const uint32_t modeSubclass = U32(r, v0 ? L::v0::kModeSubclass : L::v1::kModeSubclass);
    const bool classFlag = L::DoubledClass(modeClass, modeSubclass);
    std::vector<uint32_t> corrections;
    if (v0) {
      corrections = {U32(r, L::v0::kColourTableMode0), U32(r, L::v0::kColourTableMode2)};
    } else {
      corrections = {U32(r, L::v1::kColourTableMode0), U32(r, L::v1::kColourTableMode2),
                     U32(r, L::v1::kColourTableMode3)};
    }
    const uint32_t inkTable = U32(r, v0 ? L::v0::kInkTable : L::v1::kInkTable);
    const uint32_t halftoneData = U32(r, v0 ? L::v0::kHalftoneData : L::v1::kHalftoneData);
    const uint32_t nibbles = U32(r, v0 ? L::v0::kPlaneNibbles : L::v1::kPlaneNibbles);
    // Format 0 packs levels, bits, matrix id and method into one word per plane. Format 1 uses a
    // word pair per plane, the first holding matrix and method and the second holding levels and
    // bits.
    struct Plane {
      uint32_t levels, bits, matrix, method;
    };
    Plane planes[8];
    uint32_t inks = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      if (v0) {
        const uint32_t a = U32(r, L::v0::kInkEntryWords + 4 * i);
        planes[i] = {L::ink0::Levels(a), L::ink0::Bits(a), L::ink0::MatrixId(a), L::ink0::Method(a)};
      } else {
        const uint32_t bw = U32(r, L::v1::kInkEntryPairs + 8 * i);
        const uint32_t aw = U32(r, L::v1::kInkEntryPairs + 8 * i + 4);
        planes[i] = {L::ink1::Levels(aw), L::ink1::Bits(aw), L::ink1::MatrixId(bw), L::ink1::Method(bw)};
      }
      // Planes with 0 bits are unused. They are skipped by every later check and are not counted
      // as inks.
      inks += planes[i].bits != 0 ? 1 : 0;
    }
    // Four planes whose plane 0 uses kRgbPlaneMethod are counted as three inks.
    if (inks == 4 && planes[0].method == L::kRgbPlaneMethod) inks = 3;
    if (inks != 1 && inks != 3 && inks != 4 && inks != 6 && inks != 7) {
      return where + "ink count " + std::to_string(inks) + " gives no conversion";
    }
    for (uint32_t id : corrections) {
      std::string p = CheckColourTable(id, 3, true);
      if (!p.empty()) return where + p;
    }
    if (inks != 1) {
      // A single ink has no ink table. Three inks read a 4-channel table, and any other count
      // reads one channel per ink.
      std::string p = CheckColourTable(inkTable, inks == 3 ? 4 : static_cast<int>(inks), false);
      if (!p.empty()) return where + p;
    }
    // Bits 5 to 13 of the key hold the halftone mode, and mode 256 is answered rather than
    // halftoned per ink.
    const uint32_t halftone = (key >> 5) & 0x1FF;
    const bool hs = halftone == 256;
    const uint32_t answerPlanes = hs ? 1 : inks;
    // Curves are read for at least 4 planes. For example, 3 inks need 4 curves and 6 inks need 6,
    // while mode 256 also needs 4.
    const uint32_t curvePlanes = answerPlanes > 4 ? answerPlanes : 4;
    std::string p = CheckToneCurves(halftoneData, curvePlanes);
    if (!p.empty()) return where + p;
    for (uint32_t i = 0; i < 8; ++i) {
      const Plane& q = planes[i];
      if (q.bits == 0) continue;
      const std::string plane = where + "plane " + std::to_string(i) + ": ";
      if (q.bits > 8) return plane + "more than 8 bits";
      if (q.levels < 2) return plane + "fewer than 2 levels";
      // The doubled class lifts the bound, which otherwise caps levels at 2^bits; for example, 2
      // bits allow at most 4 levels.
      if (!classFlag && q.levels > (1u << q.bits)) return plane + "levels do not fit the bits";
      if (dotscreen6::FindMethodCode(static_cast<int16_t>(q.method)) == nullptr) {  // a 9-bit field
        return plane + "no such method";
      }
      // Every method but fill packs 1, 2 or 4 bits (the doubled forms 2).
      if (q.method != 7 && !classFlag && q.bits != 1 && q.bits != 2 && q.bits != 4) {
        return plane + "no row routine for " + std::to_string(q.bits) + " bits";
      }
      // A plane is halftoned (outside mode 256) or answered with its matrix
      // through its first curve: either way it needs its curves, which are
      // read for the first curvePlanes planes only. In mode 256 the planes
      // with curves carry the answer's matrices and the others none.
      const bool hasCurves = i < curvePlanes;
      // Past curvePlanes, a plane is allowed only in mode 256, and only without a matrix.
      if (!hasCurves && (!hs || q.matrix != 0)) return plane + "no tone curve for the plane";
      const uint32_t widthMode = layoutNibble(nibbles, i);
      if (widthMode > L::kMaxWidthMode) return plane + "width mode above 2";
      // In mode 256 the planes with curves need a matrix. Otherwise only methods 0 and 5 need one.
      const bool needsMatrix = hs ? hasCurves : q.method == 0 || q.method == 5;
      if (needsMatrix && q.matrix == 0) return plane + "no threshold matrix";
      if (q.matrix != 0) {
        uint32_t layers = 0;
        if (hs) layers = 1;
        else if (q.method == 0 && !classFlag) layers = q.levels - 1;
        // Method 5 needs tables A and B in every mode, but the history bound is checked only
        // outside mode 256.
        std::string m = CheckMatrix(q.matrix, layers, q.method == 5, q.method == 5 && !hs, widthMode);
        if (!m.empty()) return plane + m;
      }
    }
    if (rules_.distinctDotOrders) {
      std::vector<std::pair<uint32_t, MatrixKey>> dithered;  // plane, matrix
      for (uint32_t i = 0; i < 8; ++i) {
        const Plane& q = planes[i];
        // Only planes whose matrix sets the dot order are compared: those answered in mode 256 and
        // those using method 0.
        if (q.bits != 0 && q.matrix != 0 && (hs || q.method == 0)) {
          dithered.emplace_back(i, MatrixKey{q.matrix, layoutNibble(nibbles, i)});
        }
      }
      // Every unordered pair is compared once; the first pair above tolerance ends the check.
      for (size_t a = 0; a < dithered.size(); ++a) {
        for (size_t b = a + 1; b < dithered.size(); ++b) {
          const dotorder::Overlap o = PairOverlap(dithered[a].second, dithered[b].second);
          if (o.excess > dotorder::kTolerance) {
            return where + "planes " + std::to_string(dithered[a].first) + " and " + std::to_string(dithered[b].first) +
                   " share their dot order (both dotted on " + Share(o.both) + " of the cells at levels " +
                   std::to_string(o.levelP) + "/16 and " + std::to_string(o.levelQ) + "/16, independent placement " +
                   Share(o.independent) + ")";
          }
        }
      }
    }
    return "";
  }

  static std::string Share(double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
  }

  using MatrixKey = std::pair<uint32_t, uint32_t>;  // matrix id, width mode

  dotorder::Overlap PairOverlap(const MatrixKey& p, const MatrixKey& q) {
    // The cache is keyed by the ordered pair, so (p, q) and (q, p) are computed separately. Matrix
    // comparisons are shared through compared_.
    auto [it, added] = overlaps_.try_emplace({p, q});
    // The threshold range passed is kMaxThreshold + 1 levels.
    if (added) it->second = dotorder::WorstOverlap(ComparedMatrix(p), ComparedMatrix(q), L::kMaxThreshold + 1);
    return it->second;
  }

  // Layer 0 of a matrix (already checked) as the library compares it.
  const dotorder::Matrix& ComparedMatrix(const MatrixKey& key) {
    const auto [id, widthMode] = key;
    auto [it, added] = compared_.try_emplace(key);
    if (!added) return it->second;
    // No null check is made here: the id is only reached after CheckMatrix found and validated it
    // for this record.
    const Bytes b = *Find(L::kChunkHalftone, id);
    const uint16_t kind = U16(b, L::kMatrixKind), w = U16(b, L::kMatrixWidth), h = U16(b, L::kMatrixHeight),
                   layers = U16(b, L::kMatrixLayers);
    const size_t cells = static_cast<size_t>(w) * h;
    std::vector<uint16_t> t(cells * layers);
    for (size_t i = 0; i < t.size(); ++i) t[i] = U16(b, L::kMatrixThresholds + 2 * i);
    if ((kind & L::kMatrixKindScrambled) != 0) t = ScrambledThresholds(t);
    // Only layer 0, the first cells values, is compared.
    t.resize(cells);
    dotorder::Matrix& m = it->second;
    // In width modes 1 and 2 each threshold becomes two side-by-side cells, so the width doubles.
    // For example, v = 1000 gives 500 and 2548, ordered low then high in mode 1 and high then low
    // in mode 2.
    m.width = widthMode == 0 ? w : 2 * w;
    m.height = h;
    for (uint16_t v : t) {
      // Width modes 1 and 2: v / 2 and v / 2 + 2048 side by side.
      if (widthMode == 0) {
        m.thresholds.push_back(v);
      } else {
        const uint16_t low = static_cast<uint16_t>(v / 2), high = static_cast<uint16_t>(v / 2 + 2048);
        m.thresholds.push_back(widthMode == 1 ? low : high);
        m.thresholds.push_back(widthMode == 1 ? high : low);
      }
    }
    for (uint16_t& v : m.thresholds) {
      // Continuing the example, 2548 becomes 2532, while 500 stays.
      if (v >= 2048) v = static_cast<uint16_t>(v - 16);
    }
    return m;
  }

  static uint32_t layoutNibble(uint32_t word, uint32_t plane) { return L::PlaneNibble(word, plane); }

  Bytes file_;
  CheckRules rules_;
  // Chunk bodies keyed by (type, id). They are views into file_, so the caller's buffer must
  // outlive the Checker.
  std::map<std::pair<uint32_t, uint32_t>, Bytes> chunks_;
  std::map<MatrixKey, dotorder::Matrix> compared_;
  std::map<std::pair<MatrixKey, MatrixKey>, dotorder::Overlap> overlaps_;
  // Colour tables already checked, keyed by id and signed channel count; see CheckColourTable.
  std::set<std::pair<uint32_t, int>> checkedTables_;
};

}  // namespace

// Each call builds a fresh Checker, so no cache outlives a single file.
std::string CheckTableFile(std::span<const uint8_t> file, const CheckRules& rules) {
  return Checker(file, rules).Run();
}

}  // namespace qzgen::tablefile
