#include "tools/render/tablecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "platform/root.h"
#include "tablefile/layout.h"
#include "tablefile/modedb.h"
#include "tablefile/tablefile.h"

namespace render {

namespace {

namespace L = tablefile::layout;

std::string N(uint64_t v) { return std::to_string(v); }

std::string Chunk(uint32_t type, uint32_t id) { return "chunk " + N(type) + "/" + N(id); }

// The table file open through the reader's own calls, read at offsets that
// are first checked against the file's size.
class File {
 public:
  explicit File(const colour::WC4Params& params) {
    std::memset(&file_, 0, sizeof file_);
    std::snprintf(file_.name, sizeof file_.name, "%s", params.tableFileName);
    file_.directory = params.tableDirectory;
  }
  ~File() { tablefile::TableFileClose(&file_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open() {
    if (tablefile::TableFileOpen(&file_, tablefile::kOpenRead) != tablefile::kStatusOk) return false;
    uint32_t high = 0;
    const uint32_t low = platform::GetFileSize(file_.file, &high);
    // Offsets are 32-bit: what lies past 4 GiB cannot be reached.
    size_ = high != 0 ? 0xFFFFFFFFull : low;
    return true;
  }
  uint64_t size() const { return size_; }

  // The bytes [at, at + n), which the caller has checked lie in the file.
  bool Read(uint64_t at, uint32_t n, uint8_t* out) {
    return tablefile::TableFileSeek(&file_, static_cast<uint32_t>(at)) == tablefile::kStatusOk &&
           tablefile::TableFileRead(&file_, out, n) == tablefile::kStatusOk;
  }
  // A 32-bit number of the file, as the reader takes it.
  bool Word(uint64_t at, uint32_t* v) {
    uint8_t b[4];
    if (!Read(at, 4, b)) return false;
    *v = tablefile::FileWord32(b);
    return true;
  }

 private:
  tablefile::TableFile file_;
  uint64_t size_ = 0;
};

// One chunk the directories list: where its body lies.
struct ChunkPlace {
  uint64_t body = 0;
  uint32_t size = 0;
};
using ChunkIndex = std::map<std::pair<uint32_t, uint32_t>, ChunkPlace>;

// The container: every directory and every chunk it lists inside the file.
// "" with the index of chunks (the first entry of a type and id, as the
// reader takes it), or what is wrong.
std::string CheckContainer(File& f, ChunkIndex* index) {
  const uint64_t size = f.size();
  const std::string end = "the end of the file (" + N(size) + " bytes)";
  if (size < L::kHeaderBytes) {
    return "the file has " + common::Counted(size, "byte") + ", fewer than its " + N(L::kHeaderBytes) + "-byte header";
  }
  for (const uint32_t type : {L::kChunkModeDatabase, L::kChunkColourTable, L::kChunkHalftone}) {
    const std::string dir = "the directory of chunk type " + N(type);
    uint32_t at = 0;
    if (!f.Word(type, &at)) return "its header cannot be read";
    if (static_cast<uint64_t>(at) + L::kDirectoryCountBytes > size) {
      return "the header slot of chunk type " + N(type) + " (byte " + N(type) + ") points at byte " + N(at) +
             ", past " + end;
    }
    uint32_t word = 0;
    if (!f.Word(at, &word)) return dir + " cannot be read";
    const int32_t count = static_cast<int32_t>(word);
    if (count <= 0) return dir + " (at byte " + N(at) + ") holds " + std::to_string(count) + " entries";
    const uint64_t entriesAt = static_cast<uint64_t>(at) + L::kDirectoryCountBytes;
    const uint64_t entriesEnd = entriesAt + static_cast<uint64_t>(count) * L::kDirEntryBytes;
    if (entriesEnd > size) {
      return dir + " (at byte " + N(at) + ") lists " + N(static_cast<uint32_t>(count)) +
             " entries, which end at byte " + N(entriesEnd) + ", past " + end;
    }
    std::vector<uint8_t> entries(static_cast<size_t>(entriesEnd - entriesAt));
    if (!f.Read(entriesAt, static_cast<uint32_t>(entries.size()), entries.data())) return dir + " cannot be read";
    // The entries as the reader takes them: reversed in units of four bytes
    // where the file's numbers need it, then read in host order.
    if (tablefile::NeedsByteSwap()) tablefile::SwapBytes(entries.data(), static_cast<uint32_t>(entries.size()), 4);
    const common::Bytes all(entries);
    for (int32_t i = 0; i < count; ++i) {
      const size_t e = static_cast<size_t>(i) * L::kDirEntryBytes;
      const uint32_t entryType = tablefile::HostWord32(common::First<4>(all, e + L::kDirEntryType));
      const uint16_t id = tablefile::HostWord16(common::First<2>(all, e + L::kDirEntryId));
      const uint32_t offset = tablefile::HostWord32(common::First<4>(all, e + L::kDirEntryOffset));
      const std::string entry = " (entry " + N(static_cast<uint32_t>(i) + 1) + " of " + dir + ")";
      if (entryType != type) {
        return dir + " lists a chunk of type " + N(entryType) + " (id " + N(id) + ", entry " +
               N(static_cast<uint32_t>(i) + 1) + ")";
      }
      if (static_cast<uint64_t>(offset) + L::kChunkSizeBytes > size) {
        return Chunk(type, id) + entry + " lies at byte " + N(offset) + ", past " + end;
      }
      uint32_t bytes = 0;
      if (!f.Word(offset, &bytes)) return Chunk(type, id) + " cannot be read";
      const uint64_t bodyEnd = static_cast<uint64_t>(offset) + L::kChunkSizeBytes + bytes;
      if (bodyEnd > size) {
        return Chunk(type, id) + " (at byte " + N(offset) + ") holds " + common::Counted(bytes, "byte") +
               (bytes == 1 ? ", which ends at byte " : ", which end at byte ") + N(bodyEnd) + ", past " + end;
      }
      index->emplace(std::make_pair(type, static_cast<uint32_t>(id)),
                     ChunkPlace{static_cast<uint64_t>(offset) + L::kChunkSizeBytes, bytes});
    }
  }
  return "";
}

// A node list as the lookup table takes it: 2 to 32 positions from 0,
// rising strictly, ending at 255. "" or what is wrong ("of 1 position",
// "that starts at 3, not 0", ...).
std::string CheckNodeList(const std::vector<uint8_t>& list) {
  if (list.size() < 2) return "of " + common::Counted(list.size(), "position") + " (2 to 32 are read)";
  if (list.front() != 0) return "that starts at " + N(list.front()) + ", not 0";
  for (size_t i = 1; i < list.size(); ++i) {
    if (list[i] <= list[i - 1]) {
      return "that does not rise: position " + N(i) + " is " + N(list[i]) + " after " + N(list[i - 1]);
    }
  }
  if (list.back() != 255) return "that ends at " + N(list.back()) + ", not 255";
  return "";
}

// The gamma-dependent node list a correction table's use takes: list 1, 2,
// 3 or 4 for the gamma of 1.0, 1.4, 1.8 or 2.2, list 2 for any other, list
// 0 in colour-matching mode 3.
uint32_t GammaList(const colour::WC4Params& params) {
  if (params.matchingMode == 3) return 0;
  switch (params.gamma) {
    case 10: return 1;
    case 18: return 3;
    case 22: return 4;
    default: return 2;
  }
}

// The head of a colour table the print mode uses: a table without the
// marker is node data on the default node list; a marked one has a format
// byte its use reads (0 plain, 1 a node list; 2, gamma lists, for a
// correction table only), the node list its use takes, and its node data
// inside the body.
std::string CheckColourTable(File& f, const ChunkIndex& index, const colour::WC4Params& params, uint32_t id,
                             uint32_t channels, bool correction) {
  const std::string what = std::string(correction ? "the correction table" : "the ink table") + " (" +
                           Chunk(L::kChunkColourTable, id) + ")";
  const auto it = index.find({L::kChunkColourTable, id});
  if (it == index.end()) return "the print mode's record names " + what + ", which the file lacks";
  const ChunkPlace& c = it->second;
  // The head: the marker, the format and, for the formats with lists, the
  // counts (at most the gamma lists' start).
  uint8_t head[L::kGammaListsAt] = {};
  const uint32_t headBytes = std::min<uint32_t>(c.size, sizeof head);
  if (!f.Read(c.body, headBytes, head)) return what + " cannot be read";
  uint64_t nodes = L::kDefaultNodeCount;
  uint64_t dataAt = 0;
  uint64_t listAt = 0;  // the node list its use takes, when not the default one
  std::string listName = "node list";
  const bool marked = headBytes >= sizeof L::kTableMarker && std::memcmp(head, L::kTableMarker, 4) == 0;
  if (marked) {
    if (headBytes <= L::kTableFormatAt) return what + " ends after its table marker, without a format byte";
    const uint8_t format = head[L::kTableFormatAt];
    if (format == L::kTableFormatPlain) {
      dataAt = L::kPlainDataAt;
    } else if (format == L::kTableFormatNodes) {
      if (headBytes <= L::kNodeCountAt) return what + " ends before its node count";
      nodes = head[L::kNodeCountAt];
      // Colour-matching mode 3 drops a correction table's list for the
      // default one (its data still follow it).
      dataAt = L::kNodeListAt + nodes;
      listAt = L::kNodeListAt;
      if (correction && params.matchingMode == 3) nodes = 0;
    } else if (format == L::kTableFormatGamma && correction) {
      if (headBytes < L::kGammaListsAt) return what + " ends inside the head of its gamma node lists";
      nodes = head[L::kNodeCountAt];
      const uint32_t lists = head[L::kGammaListCountAt];
      const uint32_t taken = GammaList(params);
      if (taken >= lists) {
        return what + " holds " + common::Counted(lists, "gamma node list") + ", and the print mode's gamma of " +
               std::to_string(params.gamma / 10) + "." + std::to_string(params.gamma % 10) + " takes list " + N(taken) +
               " (counted from 0)";
      }
      listName = "gamma node list " + N(taken);
      listAt = L::kGammaListsAt + nodes * taken;
      dataAt = L::kGammaListsAt + nodes * lists;
    } else {
      return what + " has the table marker with format " + N(format) + ", which " +
             (correction ? "a correction table" : "an ink table") + " is not read in (" +
             (correction ? "0, 1 or 2" : "0 or 1") + ")";
    }
    if (nodes > L::kMaxNodes) return what + " has " + N(nodes) + " nodes, more than " + N(L::kMaxNodes);
    // A list of no nodes stands for the default list.
    if (nodes == 0) {
      nodes = L::kDefaultNodeCount;
      listAt = 0;
    }
  }
  const uint64_t need = dataAt + nodes * nodes * nodes * channels;
  if (need > c.size) {
    return what + " holds " + common::Counted(c.size, "byte") + ", fewer than the " + N(need) + " its " +
           common::Counted(nodes, "node") + " of " + common::Counted(channels, "channel") +
           (nodes == 1 ? " takes" : " take");
  }
  if (listAt != 0) {
    std::vector<uint8_t> list(static_cast<size_t>(nodes));
    if (!f.Read(c.body + listAt, static_cast<uint32_t>(nodes), list.data())) return what + " cannot be read";
    const std::string wrong = CheckNodeList(list);
    if (!wrong.empty()) return what + " has a " + listName + " " + wrong;
  }
  return "";
}

// A type-20 chunk's body as 16-bit words, in the reader's byte order.
bool HalftoneWords(File& f, const ChunkPlace& c, std::vector<uint16_t>* words) {
  std::vector<uint8_t> body(c.size);
  if (c.size > 0 && !f.Read(c.body, c.size, body.data())) return false;
  if (tablefile::NeedsByteSwap()) tablefile::SwapBytes(body.data(), static_cast<uint32_t>(body.size()), 2);
  words->resize(body.size() / 2);
  for (size_t i = 0; i < words->size(); ++i) {
    (*words)[i] = tablefile::HostWord16(common::First<2>(common::Bytes(body), 2 * i));
  }
  return true;
}

// The tone curves of the first `planes` planes, as the halftoning library
// reads them: format 0, a curve per plane from the start; or format 1 (a
// header of 0xFFFF and 1), per plane a curve list that names curves the
// plane has, and at most 36 curves; every value on the 12-bit scale.
// `lists` gets each plane's curve-list length.
std::string CheckToneCurves(File& f, const ChunkPlace& c, uint32_t id, int planes, std::vector<uint32_t>* lists) {
  const std::string what = "the tone curves (" + Chunk(L::kChunkHalftone, id) + ")";
  std::vector<uint16_t> w;
  if (!HalftoneWords(f, c, &w)) return what + " cannot be read";
  auto values = [&](size_t at, int plane, uint32_t curve) -> std::string {
    for (uint32_t level = 0; level < L::kCurveLevels; ++level) {
      const uint16_t v = w[at + level];
      if (v > L::kMaxThreshold) {
        return what + " give plane " + std::to_string(plane) + " (curve " + N(curve) + ") the value " + N(v) +
               " at level " + N(level) + ", past the 12-bit scale's " + N(L::kMaxThreshold);
      }
    }
    return "";
  };
  lists->assign(static_cast<size_t>(planes), 0);
  if (!w.empty() && w[0] == L::kCurveFormatMark) {
    if (w.size() < 2 || w[1] != 1) {
      return what + " have the header of format " + (w.size() < 2 ? std::string("(none)") : N(w[1])) +
             ", which is not read (a header names format 1)";
    }
    size_t at = L::kCurveFormat1PlanesAt / 2;
    for (int p = 0; p < planes; ++p) {
      const std::string plane = "plane " + std::to_string(p);
      if (at >= w.size()) return what + " end before the curve list of " + plane;
      const uint32_t length = w[at++];
      if (length == 0) return what + " give " + plane + " an empty curve list";
      if (at + length + 1 > w.size()) return what + " end inside the curve list of " + plane;
      const size_t listAt = at;
      at += length;
      const uint32_t curves = w[at++];
      if (curves > L::kMaxPlaneCurves) {
        return what + " give " + plane + " " + N(curves) + " curves, more than " + N(L::kMaxPlaneCurves);
      }
      for (uint32_t i = 0; i < length; ++i) {
        if (w[listAt + i] >= curves) {
          return what + " list curve " + N(w[listAt + i]) + " for " + plane + ", which has " +
                 common::Counted(curves, "curve");
        }
      }
      if (at + static_cast<size_t>(curves) * L::kCurveLevels > w.size()) {
        return what + " end inside the curves of " + plane;
      }
      for (uint32_t k = 0; k < curves; ++k, at += L::kCurveLevels) {
        const std::string wrong = values(at, p, k);
        if (!wrong.empty()) return wrong;
      }
      (*lists)[static_cast<size_t>(p)] = length;
    }
    return "";
  }
  // Format 0.
  const uint64_t need = static_cast<uint64_t>(planes) * L::kCurveLevels * 2;
  if (c.size < need) {
    return what + " hold " + common::Counted(c.size, "byte") + ", fewer than the " + N(need) +
           " that a curve for each of " + common::Counted(static_cast<uint64_t>(planes), "plane") + " takes";
  }
  for (int p = 0; p < planes; ++p) {
    const std::string wrong = values(static_cast<size_t>(p) * L::kCurveLevels, p, 0);
    if (!wrong.empty()) return wrong;
    (*lists)[static_cast<size_t>(p)] = 1;
  }
  return "";
}

// What the halftoning library keeps of a plane's threshold matrix.
struct MatrixShape {
  uint32_t kind = 0, width = 0, height = 0, layers = 0;
};

// A plane's threshold matrix: a kind of 0 to 3; 1 to 8 layers (kinds 2
// and 3, with their two history tables: 1); a width and height of 1 or
// more; thresholds (and tables) inside the chunk; the plane's width mode
// 0, 1 or 2, and a width that doubled stays 16-bit.
std::string CheckMatrix(File& f, const ChunkPlace& c, uint32_t plane, const tablefile::InkEntry& e,
                        MatrixShape* shape) {
  const std::string what = "the threshold matrix of plane " + N(plane) + " (" + Chunk(L::kChunkHalftone, e.matrixId) +
                           ")";
  if (e.nibble > L::kMaxWidthMode) {
    return "the print mode's record gives plane " + N(plane) + " width mode " + N(e.nibble) + " (0, 1 and 2 are read)";
  }
  std::vector<uint16_t> w;
  if (!HalftoneWords(f, c, &w)) return what + " cannot be read";
  if (c.size < L::kMatrixThresholds) {
    return what + " holds " + N(c.size) + " bytes, fewer than its " + N(L::kMatrixThresholds) + "-byte head";
  }
  shape->kind = w[L::kMatrixKind / 2];
  // The head's words are signed.
  const int32_t width = static_cast<int16_t>(w[L::kMatrixWidth / 2]);
  const int32_t height = static_cast<int16_t>(w[L::kMatrixHeight / 2]);
  const int32_t layers = static_cast<int16_t>(w[L::kMatrixLayers / 2]);
  if (shape->kind > L::kMaxMatrixKind) return what + " is of kind " + N(shape->kind) + ", which is not read (0 to 3)";
  const bool tables = shape->kind >= 2;
  if (tables ? layers != 1 : layers < 1 || layers > L::kMaxMatrixLayers) {
    return what + " has " + std::to_string(layers) + " layers (a matrix of kind " + N(shape->kind) + " has " +
           (tables ? "1" : "1 to 8") + ")";
  }
  if (width < 1 || height < 1) {
    return what + " is " + std::to_string(width) + " x " + std::to_string(height) + " thresholds";
  }
  if (e.nibble != 0 && width > 0x3FFF) {
    return what + " is " + std::to_string(width) + " thresholds wide, too wide to double (width mode " + N(e.nibble) +
           ")";
  }
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(layers);
  const uint64_t need = L::kMatrixThresholds + 2 * count + (tables ? 4 * L::kHistoryTableWords : 0);
  if (need > c.size) {
    return what + " is " + std::to_string(width) + " x " + std::to_string(height) + " with " +
           common::Counted(static_cast<uint64_t>(layers), "layer") + (tables ? " and its history tables" : "") +
           ", which take " + N(need) + " bytes; the chunk holds " + N(c.size);
  }
  shape->width = static_cast<uint32_t>(width);
  shape->height = static_cast<uint32_t>(height);
  shape->layers = static_cast<uint32_t>(layers);
  return "";
}

// A plane's halftoning setting as the library's methods take it: 1 to 8
// bits and 2 or more levels, without the doubled forms of the mode class
// no more levels than the bits hold; a method of 0 (ordered dither, on a
// matrix of one layer fewer than the levels), 1 or 3 (error diffusion), 5
// (error diffusion on a matrix with history tables) or 7 (fill); and for
// all but fill, 1, 2 or 4 bits unless the mode class doubles them.
std::string CheckPlaneSetting(uint32_t plane, const tablefile::InkEntry& e, bool doubled, const MatrixShape* matrix) {
  const std::string head = "the print mode's record gives plane " + N(plane) + " ";
  const std::string setting = "method " + N(e.method) + " with " + common::Counted(e.bits, "bit") + " and " +
                              common::Counted(e.levels, "level");
  if (e.bits > 8) return head + common::Counted(e.bits, "bit") + " per dot (1 to 8 are read)";
  if (e.levels < 2) return head + common::Counted(e.levels, "output level") + " (2 or more are read)";
  if (!doubled && e.levels > (1u << e.bits)) {
    return head + common::Counted(e.levels, "level") + " on " + common::Counted(e.bits, "bit") + ", which hold " +
           N(1u << e.bits);
  }
  const uint32_t m = e.method;
  if (m != 0 && m != 1 && m != 3 && m != 5 && m != 7) {
    return head + "method " + N(m) + ", which dotscreen6.dll does not have (0, 1, 3, 5 and 7)";
  }
  if (m != 7 && !doubled && e.bits != 1 && e.bits != 2 && e.bits != 4) {
    return head + setting + "; its methods but fill write 1, 2 or 4 bits";
  }
  if ((m == 0 || m == 5) && matrix == nullptr) return head + setting + " and no threshold matrix, which it needs";
  if (m == 0 && !doubled && matrix->layers + 1 != e.levels) {
    return head + setting + ", and its threshold matrix has " + common::Counted(matrix->layers, "layer") +
           "; ordered dither takes one layer fewer than the levels";
  }
  if (m == 5 && matrix->kind < 2) {
    return head + setting + ", and its threshold matrix (of kind " + N(matrix->kind) +
           ") has no history tables, which the method needs (kinds 2 and 3)";
  }
  return "";
}

// The halftone records the print mode's record names: its tone curves and
// the planes' threshold matrices, and, where the library sets up a method
// per plane (every halftone mode but 256), each plane's setting.
std::string CheckHalftoneRecords(File& f, const ChunkIndex& index, const colour::WC4Params& params,
                                 const tablefile::ModeRecord& record) {
  const auto curves = index.find({L::kChunkHalftone, record.halftoneDataId});
  if (record.halftoneDataId == 0 || curves == index.end()) {
    return "the print mode's record names tone curves (" + Chunk(L::kChunkHalftone, record.halftoneDataId) +
           "), which the file lacks";
  }
  // Curves are read for as many planes as the answers have, and at least 4.
  const int answerPlanes = params.halftoneMode == 256 ? 1 : static_cast<int>(record.inkCount);
  const int planes = std::clamp(answerPlanes, 4, static_cast<int>(L::kInkEntries));
  std::vector<uint32_t> lists;
  std::string wrong = CheckToneCurves(f, curves->second, record.halftoneDataId, planes, &lists);
  if (!wrong.empty()) return wrong;
  MatrixShape shapes[L::kInkEntries];
  for (uint32_t i = 0; i < L::kInkEntries; ++i) {
    const tablefile::InkEntry& e = record.ink[i];
    if (e.matrixId == 0) continue;
    const auto m = index.find({L::kChunkHalftone, e.matrixId});
    if (m == index.end()) {
      return "the print mode's record names a threshold matrix for plane " + N(i) + " (" +
             Chunk(L::kChunkHalftone, e.matrixId) + "), which the file lacks";
    }
    wrong = CheckMatrix(f, m->second, i, e, &shapes[i]);
    if (!wrong.empty()) return wrong;
  }
  if (params.halftoneMode == 256) return "";  // the driver halftones itself: no methods
  const bool doubled = L::DoubledClass(record.modeClass, record.modeSubclass);
  for (uint32_t i = 0; i < L::kInkEntries; ++i) {
    const tablefile::InkEntry& e = record.ink[i];
    if (e.bits == 0) continue;
    if (i >= lists.size() || lists[i] == 0) {
      return "the print mode's record gives plane " + N(i) + " dots, but its tone curves (" +
             Chunk(L::kChunkHalftone, record.halftoneDataId) + ") cover planes 0 to " + N(lists.size() - 1);
    }
    wrong = CheckPlaneSetting(i, e, doubled, e.matrixId != 0 ? &shapes[i] : nullptr);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

// The print mode's record and the chunks it names.
std::string CheckRecord(File& f, const ChunkIndex& index, const colour::WC4Params& params) {
  const uint32_t dbId = static_cast<uint16_t>(params.mediaCode + L::kModeDatabaseIdBase);
  if (index.count({L::kChunkModeDatabase, dbId}) == 0) return "";  // no such medium: a refusal
  tablefile::ModeRecord record{};
  const int16_t status = tablefile::FindModeRecord(params, &record);
  if (status == tablefile::kStatusBadFile) {
    return "the mode database for media " + std::to_string(params.mediaCode) + " (" +
           Chunk(L::kChunkModeDatabase, dbId) +
           ") does not read: its record format is above 1, or its record count or stride runs past the chunk";
  }
  if (status != tablefile::kStatusOk) return "";  // no record for the mode: a refusal
  // The correction table of colour-matching mode 0 (the mode the command
  // asks for), with colour adjustment on; the ink table but for black only.
  if (params.colourAdjust == 1) {
    const std::string p = CheckColourTable(f, index, params, record.colourTableId[0], 3, true);
    if (!p.empty()) return p;
  }
  const bool rgb = params.rgbOutput == 1;
  if (rgb || record.inkCount != 1) {
    const uint32_t channels = rgb || record.inkCount == 3 ? 4 : record.inkCount;
    const std::string p = CheckColourTable(f, index, params, record.inkTableId, channels, false);
    if (!p.empty()) return p;
  }
  if (rgb) return "";  // colour-matched RGB is not halftoned
  return CheckHalftoneRecords(f, index, params, record);
}

}  // namespace

std::string CheckTableFile(const PrintModeChoice& choice) {
  const colour::WC4Params params = MakePrintMode(choice);
  std::string path = std::string(params.tableDirectory) + "\\" + params.tableFileName;
  if (const auto host = platform::MapWindowsPath(path)) path = *host;
  File f(params);
  if (!f.Open()) return "the table file " + path + " cannot be opened";
  ChunkIndex index;
  std::string why = CheckContainer(f, &index);
  if (why.empty()) why = CheckRecord(f, index, params);
  return why.empty() ? "" : "the table file " + path + " is damaged: " + why;
}

}  // namespace render
