#include "colour4/context/setup.h"

#include <cstring>

#include "colour/kernels/lutbatch.h"
#include "colour4/curves/curves.h"
#include "colour4/tables/slots.h"
#include "platform/log.h"

namespace colour4 {

void ApplyModeRecord(const tablefile::ModeRecord& record, WC4WorkParams* work) {
  work->recordFormat = static_cast<int16_t>(record.format);
  work->recordInkCount = static_cast<int16_t>(record.inkCount);
  // Format 0 decodes with its first table serving modes 0 and 3.
  work->colourTableId[0] = record.colourTableId[0];
  work->colourTableId[1] = record.colourTableId[1];
  work->colourTableId[2] = record.colourTableId[2];
  work->colourTableId[3] = record.inkTableId;
  work->searchSignature = record.searchSignature;
  work->searchValues = record.searchValues;
  std::memcpy(work->name1, record.name1, sizeof work->name1);
  std::memcpy(work->name2, record.name2, sizeof work->name2);
  for (int i = 0; i < 4; ++i) work->queryWord[i] = static_cast<uint8_t>(record.queryWord >> (8 * i));
  work->flags = record.flags;
  std::memcpy(work->tableFileName, record.tableFileName, sizeof work->tableFileName);
}

void DeriveGammaKey(WC4WorkParams* work) { work->gamma = work->params.gamma; }

namespace {

// The settings of the working block, from the print-mode block and the
// mode record, in this order:
// - mono flag, colour adjustment, colour-matching mode and gamma from the
//   block;
// - balance: zero for black-only output or without colour adjustment, else
//   the block's four values; the black value is zero whenever the mode
//   database has flags; brightness from the block in every case;
// - the correction table by colour-matching mode (0 first, 2 second, 3
//   third, any other first), the ink table fourth;
// - the ink count: 3 for colour-matched RGB output, else the record's.
void DeriveSettings(WC4WorkParams* w) {
  const colour::WC4Params& p = w->params;
  w->mono = p.monoMode;
  w->colourAdjust = p.colourAdjust;
  w->matchingMode = p.matchingMode;
  DeriveGammaKey(w);
  const bool balanced = w->mono == 0 && w->colourAdjust != 0;
  for (int k = 0; k < 4; ++k) w->balance[k] = balanced ? p.balance[k] : 0;
  w->brightness = p.brightness;
  if (w->flags != 0) w->balance[3] = 0;
  switch (w->matchingMode) {
    case 2: w->correctionTableId = static_cast<int16_t>(w->colourTableId[1]); break;
    case 3: w->correctionTableId = static_cast<int16_t>(w->colourTableId[2]); break;
    default: w->correctionTableId = static_cast<int16_t>(w->colourTableId[0]); break;
  }
  w->inkTableId = static_cast<int16_t>(w->colourTableId[3]);
  w->inkCount = p.rgbOutput == 1 ? kOutputRgb : w->recordInkCount;
}

void Fail(WC4Context** handle) {
  FreeContext(*handle);
  *handle = nullptr;
}

}  // namespace

int16_t SetupContext(WC4WorkParams* work, WC4Context** handle) {
  // 1. The context.
  if (handle == nullptr) return kStatusBadArgument;
  auto* c = static_cast<WC4Context*>(tablefile::AllocRecordedBlock(sizeof(WC4Context)));
  if (c == nullptr) {
    *handle = nullptr;
    return kStatusNoMemory;
  }
  *handle = c;
  // 2. and 3. Marker and settings.
  c->marker = kContextMarker;
  c->lutKeys = colour::ChosenLutKeys();
  DeriveSettings(work);
  // 4. The table file, open while both colour tables load.
  work->file = tablefile::TableFile{};
  std::memcpy(work->file.name, work->tableFileName, sizeof work->file.name);
  work->file.directory = work->params.tableDirectory;
  work->request = tablefile::ChunkRequest{};
  if (tablefile::TableFileOpen(&work->file, tablefile::kOpenRead) != kStatusOk) {
    Fail(handle);
    return kStatusBadFile;
  }
  // 5. Curves and slots. Any failure of either table is reported as -108.
  BuildBalanceCurves(c->balanceCurve, *work);
  int16_t status = kStatusOk;
  if (work->colourAdjust == 1) status = LoadCorrectionTable(c, work);
  if (status == kStatusOk) status = LoadInkTable(c, work);
  tablefile::TableFileClose(&work->file);
  if (status != kStatusOk) {
    QZ_LOG("tintmatch4", "colour tables failed (status %d)", status);
    Fail(handle);
    return kStatusNoMemory;
  }
  // 6. Keep the block and the working block (the file is closed, no chunk
  // is held).
  std::memcpy(&c->params, &work->params, sizeof c->params);
  std::memcpy(&c->work, work, sizeof c->work);
  QZ_LOG("tintmatch4", "context: output kind %d, correction table %d, ink table %d, gamma %d", c->outputKind,
         work->colourAdjust == 1 ? work->correctionTableId : -1, c->outputKind == kOutputBlack ? -1 : work->inkTableId,
         work->gamma);
  return kStatusOk;
}

void FreeContext(WC4Context* context) {
  if (context == nullptr) return;
  libbase::MemBlockFree(&context->indexBlock);
  FreeSlot(&context->slot[kInkSlot]);
  FreeSlot(&context->slot[kCorrectionSlot]);
  tablefile::FreeRecordedBlock(context);
}

}  // namespace colour4
