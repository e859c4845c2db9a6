// What each colour-table library carries: the resource ids of its tables,
// the role of each id and, for lookup tables, the shape and head it is
// stored with. The set builders (libtables.cpp) make the libraries' tables
// from it, and tests use it to check that every id a table selection can
// ask for is present with the role it is asked for.
//
// Resource formats (all the table path reads from a library):
// - lookup table: planar node data, channel j's c*c*c bytes at j*c*c*c in
//   node order i0*c*c + i1*c + i2, stored as one of the heads below;
// - node list: byte 0 = count n, bytes 1..n = the positions;
// - output curves: 256 bytes per curve, C, M, Y, then the extra inks.
//
// Every conversion table of a library carries as many channels as the
// library's widest ink set, so whichever output kind reads it finds all its
// channels; an id made for fewer inks holds zero in the extra channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qzgen::libtables {

// How a stand-in library stores its set: the distinct table contents as
// kContentType resources numbered from 1, and one kMapType resource (id
// kMapId) of kMapEntryBytes-byte entries: resource id, content number (two
// 16-bit words), so ids with equal contents share one copy.
inline constexpr char kContentType[] = "TINTRES";
inline constexpr char kMapType[] = "TINTMAP";
inline constexpr uint16_t kMapId = 1;
inline constexpr uint32_t kMapEntryBytes = 4;

enum class Role : uint8_t { Correction, Conversion, OutputCurves, NodeList };

// How a lookup table is stored.
enum class Head : uint8_t {
  Bare,   // data from offset 0, nodes from the node-list id (or default)
  Kind0,  // FF 00 FF 00, 0, data
  Kind1,  // FF 00 FF 00, 1, count, list, data (the list replaces the id's)
};

struct IdRange {
  uint16_t first;
  uint16_t last;
  Role role;
  // Correction: 3. Conversion: the inks the table is made for (4, 6, 7).
  // Output curves: curves stored. Node list: nodes in the list.
  uint8_t inks;
  // Lookup tables: the node list the data is shaped for (0 = the default
  // 17-node list). Node lists: which of kNodeLists this id holds.
  uint16_t nodeList;
};

// Node lists carried as resources (ids 5429 to 5431 of tintres068x).
inline constexpr uint8_t kNodes17[] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
inline constexpr uint8_t kNodes9[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
inline constexpr uint8_t kNodes13[] = {0, 12, 24, 40, 56, 80, 104, 128, 160, 192, 216, 240, 255};

struct LibraryManifest {
  const char* name;    // library name, e.g. "tintres059x"
  const char* suffix;  // export suffix, e.g. "059"
  int16_t version;     // table version
  uint8_t planes;      // channels of every conversion table
  Head correctionHead;
  Head conversionHead;
  std::span<const IdRange> ids;
};

using R = Role;

// tintres059x (version 0): six inks at most.
inline constexpr IdRange kIds059[] = {
    {5000, 5034, R::Correction, 3, 0},
    {5035, 5045, R::Conversion, 6, 0},
    {5046, 5065, R::Conversion, 4, 0},
    {5148, 5149, R::OutputCurves, 5, 0},
};
// tintres064x (version 2): seven inks at most. The correction ids are
// 5200, 5201, 5206-5231 and 5260; 5232-5255 are conversion tables only,
// 5232-5243 for the seven-ink print modes (the selector's output key 7),
// 5244-5255 for the others.
inline constexpr IdRange kIds064[] = {
    {5200, 5201, R::Correction, 3, 0},   {5202, 5202, R::Conversion, 4, 0}, {5203, 5203, R::Conversion, 7, 0},
    {5204, 5205, R::OutputCurves, 6, 0}, {5206, 5231, R::Correction, 3, 0}, {5232, 5243, R::Conversion, 7, 0},
    {5244, 5255, R::Conversion, 4, 0},   {5260, 5260, R::Correction, 3, 0}, {5261, 5261, R::Conversion, 4, 0},
};
// tintres066x (version 3): four inks.
inline constexpr IdRange kIds066[] = {
    {5300, 5335, R::Correction, 3, 0},
    {5363, 5378, R::Conversion, 4, 0},
    {5399, 5399, R::OutputCurves, 3, 0},
};
// tintres068x (version 4): four inks; the correction tables are shaped for
// node list 5429 (17 nodes); each conversion table carries its own list,
// equal to the node-list id it is paired with.
inline constexpr IdRange kIds068[] = {
    {5400, 5412, R::Correction, 3, 5429}, {5417, 5420, R::Conversion, 4, 5429}, {5421, 5423, R::Conversion, 4, 5431},
    {5424, 5426, R::Conversion, 4, 5430}, {5429, 5429, R::NodeList, 17, 5429},  {5430, 5430, R::NodeList, 9, 5430},
    {5431, 5431, R::NodeList, 13, 5431},  {5449, 5449, R::OutputCurves, 3, 0},
};
// tintres073 (version 5): six inks at most.
inline constexpr IdRange kIds073[] = {
    {5500, 5500, R::Correction, 3, 0},   {5502, 5502, R::Conversion, 4, 0}, {5503, 5503, R::Conversion, 6, 0},
    {5510, 5523, R::Conversion, 4, 0},   {5524, 5538, R::Conversion, 6, 0}, {5550, 5579, R::Correction, 3, 0},
    {5598, 5599, R::OutputCurves, 5, 0},
};
// tintres075 (version 6): four inks. Its one selector table names both kinds
// in 5607-5686: correction ids 5607-5659, conversion ids 5660-5686.
inline constexpr IdRange kIds075[] = {
    {5600, 5600, R::Correction, 3, 0},
    {5607, 5659, R::Correction, 3, 0},
    {5660, 5686, R::Conversion, 4, 0},
    {5699, 5699, R::OutputCurves, 3, 0},
};

inline constexpr LibraryManifest kLibraries[] = {
    {"tintres059x", "059", 0, 6, Head::Bare, Head::Bare, kIds059},
    {"tintres064x", "064", 2, 7, Head::Kind0, Head::Kind0, kIds064},
    {"tintres066x", "066", 3, 4, Head::Kind1, Head::Kind1, kIds066},
    {"tintres068x", "068", 4, 4, Head::Kind0, Head::Kind1, kIds068},
    {"tintres073", "073", 5, 6, Head::Bare, Head::Bare, kIds073},
    {"tintres075", "075", 6, 4, Head::Kind0, Head::Kind0, kIds075},
};

// Reference libraries only: malformed and small tables at ids 6001-6016, the
// same in every library, for the failure paths of the readers. Each comment
// says what the resource holds.
enum BadTableId : uint16_t {
  kBadKind1Count0 = 6001,     // table head, kind 1, count 0
  kBadKind1Count24 = 6002,    // kind 1, 24 nodes (more than a context holds)
  kBadKind1Repeated = 6003,   // kind 1, nodes 0 128 128 255, full data
  kBadKind1NoZero = 6004,     // kind 1, nodes 1 255, full data
  kBadKind1No255 = 6005,      // kind 1, nodes 0 254, full data
  kBadShortData = 6006,       // kind 1, nodes 0 255, data one byte short of 7 channels
  kBadMarkerOnly = 6007,      // the 4 marker bytes alone
  kBadKind1ShortList = 6008,  // kind 1, count 5, only 3 positions
  kBadListCount0 = 6009,      // node list resource, count 0
  kBadListCount24 = 6010,     // node list resource, 24 nodes
  kBadListShort = 6011,       // node list resource, count 3, 2 positions
  kBadCurvesShort = 6012,     // output curves, 100 bytes
  kBadListRepeated = 6013,    // node list resource 0 128 128 255
  kSmallTable = 6014,         // kind 1, nodes 0 255, 7 channels, linear
  kUnknownKindTable = 6015,   // marker, kind 2, then bytes: 17-node data from offset 0
  kListTwoNodes = 6016,       // node list resource 0 255
};
inline constexpr uint16_t kFirstBadId = 6001;
inline constexpr uint16_t kLastBadId = 6016;

// Channel values of the reference tables at node position (p0, p1, p2):
// linear in one input each, so interpolation reproduces them exactly.
inline constexpr uint8_t ReferenceValue(int channel, uint8_t p0, uint8_t p1, uint8_t p2, bool correction) {
  if (correction) return channel == 0 ? p0 : channel == 1 ? p1 : p2;  // identity
  switch (channel) {
    case 0: return static_cast<uint8_t>(255 - p0);   // C
    case 1: return static_cast<uint8_t>(255 - p1);   // M
    case 2: return static_cast<uint8_t>(255 - p2);   // Y
    case 3: return p0;                               // K
    case 4: return p1;                               // extra 1
    case 5: return p2;                               // extra 2
    default: return static_cast<uint8_t>(255 - p0);  // extra 3
  }
}

}  // namespace qzgen::libtables
