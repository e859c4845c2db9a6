/*
 * Builds a colour context on the table path from a WC4Params block. InitLutContext derives the
 * keys with DeriveLutParams, lets SelectTables pick resource ids and methods, loads the table
 * library, allocates the context and its caches, then fills the hue, correction and conversion
 * tables before the library is freed. Every read goes through ReadLibraryTable: tone and input
 * curves come from own-table resources, and every other kind comes from the chosen correction or
 * conversion resource. FindLibraryTableEntry locates the row from the derived keys, so the record
 * must be derived before any read. The library is freed on success and on failure alike.
 */
#include "colour/context/lutcontext.h"

#include <cstring>

#include "colour/context/closecontext.h"
#include "colour/context/curves.h"
#include "colour/kernels/lutbatch.h"
#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/params/legacyparams.h"
#include "colour/tables/cache.h"
#include "colour/tables/lut3d.h"
#include "colour/tables/owntables.h"
#include "colour/tables/select.h"
#include "colour/tables/tablelib.h"
#include "common/tabledir.h"
#include "libbase/memblock.h"
#include "libbase/owntable.h"
#include "platform/log.h"

namespace colour {

namespace {

namespace td = common::tabledir;

// The entry of `kind` in one resource's bytes; see ReadLibraryTable.
int16_t ReadEntry(std::span<const uint8_t> b, uint16_t kind, const WC4DerivedParams* d, void* buffer,
                  uint16_t* length) {
  // A missing kind block and a row with no entry both give kStatusNoLibrary.
  const auto block = td::KindBlock(b, kind);
  if (!block) return kStatusNoLibrary;
  const auto entry = td::EntryAt(*block, FindLibraryTableEntry(*block, kind, d));
  if (!entry) return kStatusNoLibrary;
  // CopyEntry works on a 32-bit length. Both successful results write the entry's length back
  // through the 16-bit *length, so the caller learns how many bytes the entry holds.
  uint32_t wide = *length;
  switch (td::CopyEntry(*entry, buffer, &wide)) {
    case td::CopyResult::kCopied:
    case td::CopyResult::kLengthOnly: *length = static_cast<uint16_t>(wide); return kStatusOk;
    // An entry longer than the room the caller gave fails with kStatusNoLibrary, just as a missing
    // entry does.
    case td::CopyResult::kTooLong: return kStatusNoLibrary;
    case td::CopyResult::kNoDestination: return kStatusBadArgument;
  }
  return kStatusNoLibrary;
}

void Identity(uint8_t curve[256]) {
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(i);
}

// Bytes of output-curve data the output kind reads: C, M, Y, then the extra
// inks (two for six inks, three for seven).
uint32_t OutputCurveBytes(int16_t outputKind) {
  // Example: kind 7 reads 6 curves, kinds 5 and 6 read 5, and any kind up to 4 reads only C, M and
  // Y.
  if (outputKind > 6) return 6u * kCurveBytes;
  if (outputKind > 4) return 5u * kCurveBytes;
  return 3u * kCurveBytes;
}

// C, M, Y from the first three curves, K from the first as well; the extra
// inks of six and seven inks from the curves after C, M, Y.
void SpreadOutputCurves(uint8_t curves[7][256], const uint8_t* data, int16_t outputKind) {
  // curves[3], the black curve, is never written here; each caller fills it on its own.
  std::memcpy(curves[0], data, kCurveBytes);
  std::memcpy(curves[1], data + kCurveBytes, kCurveBytes);
  std::memcpy(curves[2], data + 2 * kCurveBytes, kCurveBytes);
  if (outputKind > 4) {
    std::memcpy(curves[4], data + 3 * kCurveBytes, kCurveBytes);
    std::memcpy(curves[5], data + 4 * kCurveBytes, kCurveBytes);
  }
  if (outputKind > 6) std::memcpy(curves[6], data + 5 * kCurveBytes, kCurveBytes);
}

int16_t AllocCaches(WCContext* c, const WC4DerivedParams* d) {
  // The result cache exists only for adjustment 1, the same value that makes InitLutContext load
  // the correction tables.
  if (d->adjustment == 1 && AllocResultCache(c, kCacheEntries) != kStatusOk) {
    return kStatusNoMemory;
  }
  int16_t status = kStatusOk;
  // cacheChoice holds one value, so at most one ink cache is allocated. Any other value, including
  // 0 for the curves method, allocates none, and any allocation failure becomes kStatusNoMemory.
  switch (d->cacheChoice) {
    case 1: status = AllocConversionCache(c, kCacheEntries); break;
    case 2: status = AllocSixInkCache(c, kCacheEntries); break;
    case 4: status = AllocSevenInkCache(c, kCacheEntries); break;
    default: break;
  }
  return status == kStatusOk ? kStatusOk : kStatusNoMemory;
}

}  // namespace

WC4DerivedParams MakeLutDerived(const WC4Params& params) {
  // Zero-filled so that every derived key and id starts at 0 before DeriveLutParams and
  // SelectTables fill them.
  WC4DerivedParams d;
  std::memset(&d, 0, sizeof d);
  d.params = params;
  return d;
}

void ResolutionCode(WC4DerivedParams* d) {
  struct Pair {
    int16_t x, y, code;
  };
  static constexpr Pair kPairs[] = {{180, 180, 0},  {360, 360, 1},  {720, 360, 2},  {720, 720, 3},
                                    {1440, 720, 4}, {300, 300, 10}, {600, 600, 11}, {1200, 600, 12}};
  // A resolution not in the table leaves tableResolutionCode unchanged: 0 from MakeLutDerived, the
  // same code as 180x180. Example: 1440 by 720 gives code 4.
  for (const Pair& p : kPairs) {
    if (d->params.outputResolutionX == p.x && d->params.outputResolutionY == p.y) {
      d->tableResolutionCode = p.code;
      return;
    }
  }
}

void DeriveGammaKey(WC4DerivedParams* d) { d->gammaKey = d->params.gamma; }

void DeriveInputCurveKey(WC4DerivedParams* d) { d->inputCurveKey = d->params.inputCurve; }

bool DeriveLutParams(WC4DerivedParams* d) {
  // Every field is derived even when the model has no table version; the result reports only the
  // version lookup.
  const bool versioned = TableVersionFromNumber(d);
  const WC4Params& p = d->params;
  // Only the low four bits count, so an ink-set code of 0x23 gives ink set 3; qualityCode below is
  // masked the same way.
  d->inkSet = static_cast<int16_t>(p.inkSetCode & 15);
  // Keeps the bit's value, so flagBit is 0 or 128, not 0 or 1.
  d->flagBit = static_cast<int16_t>(p.modeFlags & 0x80);
  d->monoMode = p.monoMode;
  d->halftoneMode = p.halftoneMode;
  ResolutionCode(d);
  d->adjustment = p.colourAdjust;
  d->matchingMode = p.matchingMode;
  DeriveGammaKey(d);
  DeriveInputCurveKey(d);
  d->mediaCode = p.mediaCode;
  // Balances apply only to colour output with adjustment on; otherwise all four are zero. Table
  // version 4 never keeps the fourth balance.
  const bool balanced = d->monoMode == 0 && d->adjustment != 0;
  for (int k = 0; k < 4; ++k) d->balances[k] = balanced ? p.balance[k] : int16_t{0};
  if (d->tableVersion == 4) d->balances[3] = 0;
  d->brightness = p.brightness;
  d->qualityCode = static_cast<int16_t>(p.qualityCode & 15);
  d->modeKey = p.modeKey;
  return versioned;
}

int32_t FindLibraryTableEntry(std::span<const uint8_t> block, uint16_t kind, const WC4DerivedParams* d) {
  const auto gammaKey = static_cast<uint16_t>(d->gammaKey);
  const auto inputKey = static_cast<uint16_t>(d->inputCurveKey);
  // Returns a row index within the block, or -1 when the block is of another kind.
  if (kind == kTableToneByGamma) {
    if (!td::BlockKindIs(block, kTableToneByGamma)) return -1;
    return td::FindShortRow(block, td::kGammaRows, td::kGammaRows, gammaKey);
  }
  if (kind == kTableInputCurve) {
    // Without adjustment the default row is taken whatever the block says.
    if (d->adjustment == 0) return td::ShortRowSlot(block, td::kInputRows, td::kInputDefaultRow);
    if (!td::BlockKindIs(block, kTableInputCurve)) return -1;
    return td::FindShortRow(block, td::kInputRows, td::kInputDefaultRow, inputKey);
  }
  // Only the first row's kind word is compared; the rows after it are taken
  // to belong to the same kind.
  if (!td::BlockKindIs(block, kind) || d->directoryRows <= 0) return -1;
  // Other kinds match a row on three keys in this order: halftone mode, media code, table
  // resolution code. directoryRows bounds the search.
  const uint16_t keys[3] = {static_cast<uint16_t>(d->halftoneMode), static_cast<uint16_t>(d->mediaCode),
                            static_cast<uint16_t>(d->tableResolutionCode)};
  return td::FindKeyedRow(block, d->directoryRows, keys);
}

int16_t ReadLibraryTable(uint16_t kind, const WC4DerivedParams* d, void* buffer, uint16_t* length) {
  // A null buffer is accepted only together with *length 0.
  if (d == nullptr || length == nullptr || (buffer == nullptr && *length != 0)) {
    return kStatusBadArgument;
  }
  if (kind == kTableToneByGamma || kind == kTableInputCurve) {
    // The curves method has its own curve resource. The block's resourceValue is passed to
    // FindOwnTable along with the id.
    const uint16_t id = d->conversionMethod == kConvertCurves ? kLutCurveResourceCurveMethod : kLutCurveResource;
    libbase::OwnTableHandle h = libbase::FindOwnTable(id, d->params.resourceValue);
    if (h == nullptr) return kStatusNoMemory;
    const uint8_t* bytes = libbase::LockOwnTable(h);
    int16_t status = kStatusNoMemory;
    if (bytes != nullptr) {
      status = ReadEntry({bytes, libbase::OwnTableSize(h)}, kind, d, buffer, length);
    }
    // The table is released whether or not the lock and the read succeeded; a failed lock reports
    // kStatusNoMemory.
    libbase::ReleaseOwnTable(h);
    return status;
  }
  // Correction-matrix and UCR entries come from the correction table resource, and every other
  // kind from the conversion table resource, including the gray matrix of kind 14.
  const int16_t id = (kind == kTableMatrix || kind == kTableUcr) ? d->correctionTableId : d->conversionTableId;
  TableResource res(d, static_cast<uint16_t>(id));
  if (!res.ok()) return kStatusNoMemory;
  return ReadEntry(res.bytes(), kind, d, buffer, length);
}

int16_t BuildHueTables(uint8_t hueTables[4][256], const WC4DerivedParams* d) {
  uint8_t base[256];
  uint8_t level[256];
  // Each of the four tables applies the brightness curve first and that ink's balance curve
  // second: entry i is level[base[i]]. The function always returns kStatusOk.
  MakeToneCurve(base, d->brightness);
  for (int k = 0; k < 4; ++k) {
    MakeLevelCurve(level, d->balances[k]);
    for (int i = 0; i < 256; ++i) hueTables[k][i] = level[base[i]];
  }
  return kStatusOk;
}

int16_t LoadCorrectionTables(WCContext* c, const WC4DerivedParams* d) {
  uint8_t tone[256] = {};
  uint16_t length = kCurveBytes;
  int16_t status = ReadLibraryTable(kTableToneByGamma, d, tone, &length);
  if (status != kStatusOk) return status;
  uint8_t input[256];
  // Without a matrix correction the input step is the identity, so the tone curves equal the gamma
  // curve.
  Identity(input);
  if (d->correctionMethod == kCorrectMatrix || d->correctionMethod == kCorrectMatrixGray) {
    std::memset(input, 0, sizeof input);
    // The input read starts from the length the tone read returned, so it copies at most as many
    // bytes as the tone entry held.
    uint16_t inputLength = length;
    status = ReadLibraryTable(kTableInputCurve, d, input, &inputLength);
    if (status != kStatusOk) return status;
  }
  // Every tone curve gets the same composed curve, gamma first and input second. Example: if
  // tone[10] is 20 and input[20] is 30, each curve maps 10 to 30.
  for (auto& curve : c->toneCurves) {
    for (int i = 0; i < 256; ++i) curve[i] = input[tone[i]];
  }
  switch (d->correctionMethod) {
    case kCorrectMatrix: {
      uint16_t l = kMatrixBytes;
      return ReadLibraryTable(kTableMatrix, d, c->correctionMatrix, &l);
    }
    case kCorrectMatrixGray: {
      uint16_t l = kMatrixBytes;
      return ReadLibraryTable(kTableKind14, d, c->correctionMatrixGray, &l);
    }
    case kCorrectLut:
      // lutSelect is 0 for the correction LUT here and 1 for the conversion LUT loaded in
      // LoadConversionTables.
      c->lutSelect = 0;
      status = LoadLutNodes(c, d);
      if (status != kStatusOk) return status;
      return LoadLut3d(c, d);
    default: return kStatusOk;
  }
}

int16_t LoadOutputCurves(uint8_t curves[7][256], const WC4DerivedParams* d) {
  const int16_t kind = d->outputKind;
  if (d->conversionMethod == kConvertLut) {
    // The LUT method takes the whole output-curve resource as raw curves, with no directory entry.
    // The resource must hold at least the curves the output kind reads, else the load fails with
    // kStatusNoLibrary.
    TableResource res(d, static_cast<uint16_t>(d->outputCurveId));
    if (!res.ok()) return kStatusNoMemory;
    if (res.bytes().size() < OutputCurveBytes(kind)) return kStatusNoLibrary;
    SpreadOutputCurves(curves, res.bytes().data(), kind);
    // Black reuses the first, cyan, curve.
    std::memcpy(curves[3], res.bytes().data(), kCurveBytes);
    return kStatusOk;
  }
  if (d->conversionMethod == kConvertCurves) {
    uint16_t length = kCurveBytes;
    int16_t status = ReadLibraryTable(kTableBlackCurve, d, curves[3], &length);
    if (status != kStatusOk) return status;
    // (kind - 1) curves of 256 bytes, but never fewer than the three that
    // C, M and Y take.
    const uint32_t bytes = OutputCurveBytes(kind);
    // The scratch buffer holds exactly the curves the kind reads and is freed on both outcomes.
    auto* scratch = static_cast<uint8_t*>(libbase::AllocLocked(bytes));
    if (scratch == nullptr) return kStatusNoMemory;
    length = static_cast<uint16_t>(bytes);
    status = ReadLibraryTable(kTableColourCurves, d, scratch, &length);
    if (status == kStatusOk) SpreadOutputCurves(curves, scratch, kind);
    libbase::FreeLocked(scratch);
    return status;
  }
  // Other conversion methods load no output curves and leave them as they were.
  return kStatusOk;
}

int16_t LoadConversionTables(WCContext* c, const WC4DerivedParams* d) {
  c->outputKind = d->outputKind;
  // With adjustment on, every input curve is the inversion 255 - i, so 0 maps to 255. Otherwise
  // one library input curve, taken from the default row, is copied to all of them.
  if (d->adjustment != 0) {
    for (auto& curve : c->inputCurves) {
      for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
    }
  } else {
    uint8_t input[256] = {};
    uint16_t length = kCurveBytes;
    const int16_t status = ReadLibraryTable(kTableInputCurve, d, input, &length);
    if (status != kStatusOk) return status;
    for (auto& curve : c->inputCurves) std::memcpy(curve, input, sizeof input);
  }
  int16_t status = LoadOutputCurves(c->outputCurves, d);
  if (status != kStatusOk) return status;
  // Black-only output needs no hue mix, UCR or LUT.
  if (c->outputKind == kOutputBlack) return kStatusOk;
  switch (d->conversionMethod) {
    case kConvertCurves: {
      uint16_t length = kHueMixBytes;
      status = ReadLibraryTable(kTableHueMix, d, c->hueMixWeights, &length);
      if (status != kStatusOk) return status;
      uint8_t ucr[kUcrBytes] = {};
      length = kUcrBytes;
      status = ReadLibraryTable(kTableUcr, d, ucr, &length);
      if (status != kStatusOk) return status;
      // The UCR entry holds the UCR curves followed directly by the black-generation curve.
      std::memcpy(c->ucrCurves, ucr, sizeof c->ucrCurves);
      std::memcpy(c->blackGenCurve, ucr + sizeof c->ucrCurves, sizeof c->blackGenCurve);
      return kStatusOk;
    }
    case kConvertLut:
      c->lutSelect = 1;
      status = LoadLutNodes(c, d);
      if (status != kStatusOk) return status;
      return LoadLut3d(c, d);
    default: return kStatusOk;
  }
}

// Everything a table-path context owns is what any context may own.
void FreeLutContext(WCContext* c) { CloseContext(c); }

int16_t InitLutContext(WCContext** handle, WC4DerivedParams* d) {
  if (handle == nullptr || d == nullptr) return kStatusBadArgument;
  *handle = nullptr;
  d->library = TableLibrary{};
  // A model number without a table version, and version 1 (own resources,
  // no selector), have no tables to choose: refused before anything loads.
  if (!DeriveLutParams(d) || d->tableVersion == kOwnTableVersion) {
    QZ_LOG("tintmatch", "table path: model %d has no table version with tables to choose", d->params.modelNumber);
    return kStatusBadArgument;
  }

  // SelectTables writes the methods into a zeroed legacy record, which the context keeps as
  // derivedParams; xrgbFastPath is the only field set before it.
  DerivedParams methods;
  std::memset(&methods, 0, sizeof methods);
  methods.xrgbFastPath = static_cast<uint16_t>(d->params.rgbOutput);
  if (!SelectTables(d, &methods)) return kStatusBadArgument;
  QZ_LOG("tintmatch",
         "table path: model %d -> table version %d, output kind %d, correction table %d, "
         "conversion table %d, output curves %d, node lists %d/%d, methods %d/%d",
         d->params.modelNumber, d->tableVersion, d->outputKind, d->correctionTableId, d->conversionTableId,
         d->outputCurveId, d->correctionNodeListId, d->conversionNodeListId, methods.correctionMethod,
         methods.conversionMethod);

  // Nothing has been allocated before this point; from here on, every failure must free the
  // library.
  int16_t status = LoadTableLibrary(d);
  if (status != kStatusOk) return status;

  auto* c = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  if (c == nullptr) {
    FreeTableLibrary(d);
    return kStatusNoMemory;
  }
  // The methods are copied into d only once the context exists, so that the table reads below see
  // them.
  d->correctionMethod = methods.correctionMethod;
  d->conversionMethod = methods.conversionMethod;
  // Every owned block starts empty before any step can fail, because a failed build is closed
  // through FreeLutContext.
  c->correctionCache = CacheSlot{libbase::kEmptyMemBlock, nullptr};
  c->conversionCache = CacheSlot{libbase::kEmptyMemBlock, nullptr};
  c->sixInkCache = CacheSlot{libbase::kEmptyMemBlock, nullptr};
  c->sevenInkCache = CacheSlot{libbase::kEmptyMemBlock, nullptr};
  c->hueEngine = nullptr;
  c->hueEngineBlock = libbase::kEmptyMemBlock;
  c->correctionLut = libbase::kEmptyMemBlock;
  c->conversionLut = libbase::kEmptyMemBlock;
  c->lutKeys = ChosenLutKeys();

  // The curves method uses no ink cache. Otherwise RGB and four-ink output take the conversion
  // cache, six inks the six-ink cache and seven inks the seven-ink cache; for example,
  // kOutputSixInks gives cacheChoice 2.
  d->cacheChoice = 0;
  if (d->conversionMethod != kConvertCurves) {
    switch (d->outputKind) {
      case kOutputRgb:
      case kOutputFourInks: d->cacheChoice = 1; break;
      case kOutputSixInks: d->cacheChoice = 2; break;
      case kOutputSevenInks: d->cacheChoice = 4; break;
      default: break;
    }
  }

  status = AllocCaches(c, d);
  if (status == kStatusOk) {
    // The hue tables need no library and cannot fail. The correction tables load only for
    // adjustment 1, and the conversion tables load only when every earlier step succeeded.
    BuildHueTables(c->hueTables, d);
    if (d->adjustment == 1) status = LoadCorrectionTables(c, d);
    if (status == kStatusOk) status = LoadConversionTables(c, d);
  }
  // The library is freed on every outcome once loading ends.
  FreeTableLibrary(d);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch", "table path build failed: status %d", status);
    FreeLutContext(c);
    return status;
  }
  // The record is kept with its library emptied: the library is released
  // here, and the context must not hold its handle or entry points.
  c->wc4Params = d->params;
  c->wc4Derived = *d;
  c->derivedParams = methods;
  *handle = c;
  return kStatusOk;
}

}  // namespace colour
