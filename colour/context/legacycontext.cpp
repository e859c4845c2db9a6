#include "colour/context/legacycontext.h"

#include <cstring>

#include "colour/context/closecontext.h"
#include "colour/context/curves.h"
#include "colour/context/derive.h"
#include "colour/kernels/lutbatch.h"
#include "colour/lattice/hue.h"
#include "colour/lattice/lattice46.h"
#include "colour/params/codes.h"
#include "colour/tables/cache.h"
#include "colour/tables/owntables.h"
#include "libbase/memblock.h"
#include "platform/log.h"

namespace colour {

namespace {

constexpr uint32_t kNoticeRoom = 256;

// The context under construction: closed with everything it holds unless
// handed out.
struct ContextGuard {
  WCContext* context = nullptr;
  ~ContextGuard() { CloseContext(context); }
  WCContext* Release() {
    WCContext* c = context;
    context = nullptr;
    return c;
  }
};

// Reads an entry of at most `room` bytes.
int16_t ReadEntry(uint16_t kind, const DerivedParams& p, void* destination, uint32_t room) {
  uint32_t length = room;
  return ReadTable(kind, p, destination, &length);
}

// Asks for the entry's size, then reads that many bytes; an entry longer than
// `room` fails as too long, an empty one reads nothing.
int16_t ReadSizedEntry(uint16_t kind, const DerivedParams& p, void* destination, uint32_t room) {
  uint32_t size = 0;
  const int16_t status = GetTableSize(kind, p, &size);
  if (status != kStatusOk) return status;
  if (size > room) return kStatusNoLibrary;
  if (size == 0) return kStatusOk;
  return ReadEntry(kind, p, destination, size);
}

// The hue engine of a lattice method. The seven-ink engine is the one the
// conversion reads, through the context's hueEngine; the four- and six-ink
// engines are owned through the engine block alone, so nothing can take
// them for a seven-ink engine.
int16_t CreateHueEngine(WCContext* c, int16_t method) {
  switch (method) {
    case kConvertSevenInkLattice: return CreateSevenInkEngine(&c->hueEngine, &c->hueEngineBlock);
    case kConvertSixInkLattice: {
      SixInkEngine* engine = nullptr;
      return CreateSixInkEngine(&engine, &c->hueEngineBlock);
    }
    case kConvertFourInkLattice: {
      FourInkEngine* engine = nullptr;
      return CreateFourInkEngine(&engine, &c->hueEngineBlock);
    }
    default: return kStatusOk;
  }
}

// Loads the lattice from the class's kind-18 table; a built engine answers
// at once.
int16_t LoadHueEngine(WCContext* c, const DerivedParams& p) {
  switch (p.conversionMethod) {
    case kConvertSevenInkLattice: return BuildSevenInkEngine(c->hueEngine, p, ReadTable);
    case kConvertSixInkLattice:
      return BuildSixInkEngine(static_cast<SixInkEngine*>(c->hueEngineBlock.pointer), p, ReadTable);
    case kConvertFourInkLattice:
      return BuildFourInkEngine(static_cast<FourInkEngine*>(c->hueEngineBlock.pointer), p, ReadTable);
    default: return kStatusOk;
  }
}

// Hue-mix weights (kind 12) and the UCR and black-generation curves (kind 6).
int16_t LoadMixAndUcr(WCContext* c, const DerivedParams& p) {
  int16_t status = ReadEntry(kTableHueMix, p, c->hueMixWeights, kHueMixBytes);
  if (status != kStatusOk) return status;
  uint8_t ucr[kUcrBytes] = {};
  status = ReadEntry(kTableUcr, p, ucr, kUcrBytes);
  if (status != kStatusOk) return status;
  std::memcpy(c->ucrCurves, ucr, sizeof c->ucrCurves);
  std::memcpy(c->blackGenCurve, ucr + sizeof c->ucrCurves, sizeof c->blackGenCurve);
  return kStatusOk;
}

// The tables of the curve variants 3 and 4, and the choice between them.
int16_t LoadVariantTables(WCContext* c, DerivedParams* p) {
  int16_t status = LoadMixAndUcr(c, *p);
  if (status != kStatusOk) return status;
  uint8_t weights[kWeightsBytes] = {};
  status = ReadSizedEntry(kTableWeights, *p, weights, kWeightsBytes);
  if (status != kStatusOk) return status;
  c->ucrDamping = weights[0];
  std::memcpy(c->chromaWeights, weights + 1, sizeof c->chromaWeights);
  status = ReadSizedEntry(kTableVariant, *p, &c->variantFlag, kVariantFlagBytes);
  if (status != kStatusOk) return status;
  status = LoadRatioCurves(c, *p);
  if (status != kStatusOk) return status;
  p->conversionMethod = c->variantFlag != 0 ? kConvertCurvesVariant4 : kConvertCurvesVariant3;
  return kStatusOk;
}

// The colour output curves and the method tables; not for the black-only
// class.
int16_t LoadColourTables(WCContext* c, DerivedParams* p) {
  int16_t status = LoadColorOutputCurves(c, *p);
  if (status != kStatusOk) return status;
  switch (p->conversionMode) {
    case 1: return LoadMixAndUcr(c, *p);
    case 2: return LoadHueEngine(c, *p);
    case 3: return LoadVariantTables(c, p);
    default: return kStatusOk;
  }
}

// Tone curves and both correction matrices, for adjusted print modes.
int16_t LoadCorrectionTables(WCContext* c, const DerivedParams& p) {
  if ((p.adjustMode & 1) == 0) return kStatusOk;
  int16_t status = LoadToneCurves(c, p);
  if (status != kStatusOk) return status;
  status = ReadEntry(kTableMatrix, p, c->correctionMatrix, kMatrixBytes);
  if (status != kStatusOk) return status;
  return ReadEntry(kTableMatrixGray, p, c->correctionMatrixGray, kMatrixBytes);
}

int16_t AllocCaches(WCContext* c, const DerivedParams& p) {
  if (p.adjustMode != 0 && AllocResultCache(c, kCacheEntries) != kStatusOk) return kStatusNoMemory;
  if ((p.cacheSet & 1) != 0 && AllocConversionCache(c, kCacheEntries) != kStatusOk) {
    return kStatusNoMemory;
  }
  if ((p.cacheSet & 2) != 0 && AllocSixInkCache(c, kCacheEntries) != kStatusOk) {
    return kStatusNoMemory;
  }
  if ((p.cacheSet & 4) != 0 && AllocSevenInkCache(c, kCacheEntries) != kStatusOk) {
    return kStatusNoMemory;
  }
  return kStatusOk;
}

// Every table step, in the build's order; the first failure's status.
int16_t FillTables(WCContext* c, DerivedParams* p) {
  uint8_t notice[kNoticeRoom];
  // The notice only proves that the class's resource is there.
  if (ReadEntry(kTableNotice, *p, notice, kNoticeRoom) != kStatusOk) return kStatusNoMemory;
  int16_t status;
  if (p->printerClass != kClass3) {  // black only: no colour tables
    status = LoadColourTables(c, p);
    if (status != kStatusOk) return status;
  }
  status = BuildLevelTables(c, *p);
  if (status != kStatusOk) return status;
  status = LoadBlackOutputCurve(c, *p);
  if (status != kStatusOk) return status;
  status = LoadInputCurves(c, *p);
  if (status != kStatusOk) return status;
  status = LoadCorrectionTables(c, *p);
  if (status != kStatusOk) return status;
  for (uint32_t i = 0; i < 256; ++i) c->squareTable[i] = static_cast<uint16_t>((i * i) >> 8);
  c->derivedParams = *p;
  c->wc3Params = p->params;
  // For the seven-ink method (conversion mode 2) the engine is built by now
  // and this returns at once.
  status = LoadHueEngine(c, *p);
  if (status != kStatusOk) return status;
  // Variants 2 and 35 have no print mode: their dither descriptor stays zero.
  if (p->variant == 0 || p->variant == 1) c->ditherDescriptor = p->ditherDescriptor;
  return kStatusOk;
}

}  // namespace

int16_t InitContext(WCContext** handle, DerivedParams* record) {
  if (handle == nullptr || record == nullptr) return kStatusBadArgument;
  *handle = nullptr;
  const WC3Params& b = record->params;
  if (ValidateParams(b) != kStatusOk) {
    QZ_LOG("tintmatch", "legacy build: model code %u, model %u refused by the checks", b.modelCode, b.modelNumber);
    return kStatusBadArgument;
  }
  DeriveParams(record);
  QZ_LOG("tintmatch",
         "legacy build: model code %u, model %u -> class %u variant %u ink set %u, resolution "
         "code %u, media class %u, conversion mode %u method %d, correction %d, tables from "
         "resource %u",
         b.modelCode, b.modelNumber, record->printerClass, record->variant, record->inkSet, record->resolutionCode,
         record->mediaClass, record->conversionMode, record->conversionMethod, record->correctionMethod,
         OwnTableResource(kTableNotice, *record));
  if (LookupPrintMode(record) != kStatusOk) {
    QZ_LOG("tintmatch", "legacy build: no print-mode row");
    return kStatusBadArgument;
  }

  ContextGuard guard;
  guard.context = static_cast<WCContext*>(libbase::AllocObject(sizeof(WCContext)));
  if (guard.context == nullptr) return kStatusNoMemory;
  WCContext* c = guard.context;
  c->lutKeys = ChosenLutKeys();
  if (AllocCaches(c, *record) != kStatusOk) return kStatusNoMemory;
  if (CreateHueEngine(c, record->conversionMethod) != kStatusOk) return kStatusNoMemory;

  record->context = c;
  c->wc2ColorMode = static_cast<int16_t>(record->wc2ColorMode);
  const int16_t status = FillTables(c, record);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch", "legacy build failed: status %d", status);
    // The context goes with the guard: the record must not keep its address.
    record->context = nullptr;
    return status;
  }
  QZ_LOG("tintmatch", "legacy build: context %p, method %d", static_cast<void*>(c), c->derivedParams.conversionMethod);
  *handle = guard.Release();
  return kStatusOk;
}

}  // namespace colour
