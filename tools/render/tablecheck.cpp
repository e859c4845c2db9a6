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
    return "the file has " + N(size) + " bytes, fewer than its " + N(L::kHeaderBytes) + "-byte header";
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
        return Chunk(type, id) + " (at byte " + N(offset) + ") holds " + N(bytes) + " bytes, which end at byte " +
               N(bodyEnd) + ", past " + end;
      }
      index->emplace(std::make_pair(type, static_cast<uint32_t>(id)),
                     ChunkPlace{static_cast<uint64_t>(offset) + L::kChunkSizeBytes, bytes});
    }
  }
  return "";
}

// The head of a colour table the print mode uses: a table without the
// marker is node data on the default node list; a marked one has a format
// byte its use reads (0 plain, 1 a node list; 2, gamma lists, for a
// correction table only), and its node list and node data inside the body.
std::string CheckColourTable(File& f, const ChunkIndex& index, uint32_t id, uint32_t channels, bool correction) {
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
  const bool marked = headBytes >= sizeof L::kTableMarker && std::memcmp(head, L::kTableMarker, 4) == 0;
  if (marked) {
    if (headBytes <= L::kTableFormatAt) return what + " ends after its table marker, without a format byte";
    const uint8_t format = head[L::kTableFormatAt];
    if (format == L::kTableFormatPlain) {
      dataAt = L::kPlainDataAt;
    } else if (format == L::kTableFormatNodes) {
      if (headBytes <= L::kNodeCountAt) return what + " ends before its node count";
      nodes = head[L::kNodeCountAt];
      dataAt = L::kNodeListAt + nodes;
    } else if (format == L::kTableFormatGamma && correction) {
      if (headBytes < L::kGammaListsAt) return what + " ends inside the head of its gamma node lists";
      nodes = head[L::kNodeCountAt];
      dataAt = L::kGammaListsAt + nodes * head[L::kGammaListCountAt];
    } else {
      return what + " has the table marker with format " + N(format) + ", which " +
             (correction ? "a correction table" : "an ink table") + " is not read in (" +
             (correction ? "0, 1 or 2" : "0 or 1") + ")";
    }
    if (nodes > L::kMaxNodes) return what + " has " + N(nodes) + " nodes, more than " + N(L::kMaxNodes);
    // A list of no nodes stands for the default list.
    if (nodes == 0) nodes = L::kDefaultNodeCount;
  }
  const uint64_t need = dataAt + nodes * nodes * nodes * channels;
  if (need > c.size) {
    return what + " holds " + N(c.size) + " bytes, fewer than the " + N(need) + " its " + N(nodes) +
           " nodes of " + common::Counted(channels, "channel") + " take";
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
    const std::string p = CheckColourTable(f, index, record.colourTableId[0], 3, true);
    if (!p.empty()) return p;
  }
  const bool rgb = params.rgbOutput == 1;
  if (rgb || record.inkCount != 1) {
    const uint32_t channels = rgb || record.inkCount == 3 ? 4 : record.inkCount;
    const std::string p = CheckColourTable(f, index, record.inkTableId, channels, false);
    if (!p.empty()) return p;
  }
  if (rgb) return "";  // colour-matched RGB is not halftoned
  if (index.count({L::kChunkHalftone, record.halftoneDataId}) == 0) {
    return "the print mode's record names tone curves (" + Chunk(L::kChunkHalftone, record.halftoneDataId) +
           "), which the file lacks";
  }
  for (uint32_t i = 0; i < L::kInkEntries; ++i) {
    const tablefile::InkEntry& e = record.ink[i];
    if (e.bits == 0 || e.matrixId == 0) continue;
    if (index.count({L::kChunkHalftone, e.matrixId}) == 0) {
      return "the print mode's record names a threshold matrix for plane " + N(i) + " (" +
             Chunk(L::kChunkHalftone, e.matrixId) + "), which the file lacks";
    }
  }
  return "";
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
