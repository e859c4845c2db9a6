// The printer models the status programs know, generated at build time
// from the model catalogue (status/data/models.cat): one table for
// inkwatch's model rows, statcore's device table and prnroster.
//
// The per-model sets the programs apply (layout kinds, ink-mask groups, the
// models whose ink page depends on a flag, the large-tank model, the models
// whose answers are rewritten to 268) are carried by the rows; the
// catalogue's validator holds them to the sets the programs are written
// for, by name id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qzstatus {

// Bits of CatalogueModel::groups.
// The ink mask fills the six tank slots, as for layout kind 2 (the
// catalogue's group S).
inline constexpr uint32_t kGroupInkMaskToTanks = 0x1;
// The tank slots take gray and black first, then photo cyan and photo
// magenta, then cyan, magenta and yellow (the catalogue's group T).
inline constexpr uint32_t kGroupTanksGrayFirst = 0x2;
inline constexpr uint32_t kGroupInkPageByFlag = 0x4;
inline constexpr uint32_t kGroupLargeTank = 0x8;
inline constexpr uint32_t kGroupCode268 = 0x10;

enum class InkHandler : int { kNone, kTwoCartridges, kGrayAndBlack, kSixTanks, kOneCartridge, kCartridgeLevels };

inline constexpr size_t kCatalogueModelCount = 29;
inline constexpr size_t kCatalogueCommandCount = 10;
inline constexpr size_t kCatalogueCommandBuffer = 100;
inline constexpr size_t kCatalogueMaxCartridges = 8;
inline constexpr size_t kCatalogueMaxInks = 8;

// One of the ten shared status commands: its bytes in a 100-byte buffer
// and their count.
struct CatalogueCommand {
  const char* text;
  uint32_t length;
  uint8_t bytes[kCatalogueCommandBuffer];
};

struct CatalogueCartridge {
  const char* code;  // the printer's CHD code
  const char* text;
};

struct CatalogueModel {
  uint32_t nameId;          // 30004 to 30042
  uint32_t shortId;         // 30104 to 30142
  uint32_t libraryId;       // 30204 to 30242
  const char* mdl;          // the device ID's MDL, also the short name
  const char* displayName;  // "Tolvar " + mdl: the driver name the model is found by
  const char* library;      // the picture library's file name
  int command;              // index into kCatalogueCommands
  uint32_t watchFlags;
  uint32_t word;   // the model word of the device information
  int layoutKind;  // 0 to 4
  InkHandler handler;
  uint32_t groups;
  uint16_t blinkId;
  CatalogueCartridge cartridges[kCatalogueMaxCartridges];
  int cartridgeCount;
  const char* inks[kCatalogueMaxInks];  // "K", "C", "M", "Y", "PC", "PM", "G"
  int inkCount;
};

extern const CatalogueCommand kCatalogueCommands[kCatalogueCommandCount];
extern const CatalogueModel kCatalogueModels[kCatalogueModelCount];

// Lookups; null when no row matches. Names compare exactly (with case).
const CatalogueModel* CatalogueByNameId(uint32_t nameId);
const CatalogueModel* CatalogueByDisplayName(std::string_view displayName);
const CatalogueModel* CatalogueByMdl(std::string_view mdl);

}  // namespace qzstatus
