// The binarisation engine: handles, the per-plane method set-up and the Bin
// set-up forms.
#include "halftone/engine/engine.h"

#include <span>

#include "common/bytes.h"
#include "halftone/engine/diffusion.h"
#include "halftone/engine/methods.h"
#include "halftone/engine/thresholdsets.h"
#include "libbase/memblock.h"
#include "platform/log.h"

namespace halftone {

namespace {

// A handle counts as open only while its tag is the one OpenHandle writes, so a null pointer or a
// closed handle is refused.
bool IsOpen(const HalftoneHandle* h) { return h != nullptr && h->bin.openTag == kOpenTag; }

// Every plane whose work buffer is allocated is closed and freed, whatever
// the tags say, so no set-up can leave memory behind.
void ReleasePlanes(HalftoneHandle* h) {
  for (int p = 0; p < kMaxPlanes; ++p) {
    if (h->bin.work[p].pointer != nullptr) {
      if (h->bin.slots[p].close != nullptr) h->bin.slots[p].close(h->bin.work[p].pointer);
      libbase::MemBlockFree(&h->bin.work[p]);
    }
    h->bin.slots[p] = MethodSlot{};
  }
}

// Y must match exactly, while X may match or be doubled. For example, 360 to 720 in X is accepted,
// but 720 to 360 is not.
bool ResolutionsAccepted(const BinParams* p) {
  if (p->outputResY != p->inputResY) return false;
  return p->outputResX == p->inputResX || static_cast<int32_t>(p->outputResX) == 2 * static_cast<int32_t>(p->inputResX);
}

// The checks every set-up makes before it changes anything: resolutions,
// plane count (0 to 16), plane formats present, a line width of 0 or more.
bool ShapeAccepted(const BinParams* p) {
  if (!ResolutionsAccepted(p)) return false;
  if (p->planeCount < 0 || p->planeCount > kMaxPlanes) return false;
  if (p->planeCount > 0 && p->planeFormats == nullptr) return false;
  return p->lineWidth >= 0;
}

// Plane p's tone table: t[v] << shift from the plane's curve, else
// v << (shift + 4), as 16-bit values.
void FillTone(uint16_t* tone, const BinParams* p, int plane, int shift) {
  if (p->toneTable == nullptr) {
    // With no curve the ramp is linear. For shift 4, v 255 gives 255 << 8 = 65280.
    for (int v = 0; v < 256; ++v) tone[v] = static_cast<uint16_t>(v << (shift + 4));
    return;
  }
  // The curves hold 256 little-endian 16-bit entries per plane, 512 bytes each. Plane 1, v 10 is
  // read from byte (256 + 10) * 2 = 532.
  const common::Bytes curves(reinterpret_cast<const uint8_t*>(p->toneTable), static_cast<size_t>(p->planeCount) * 512u);
  for (int v = 0; v < 256; ++v) {
    const uint16_t t = common::LoadLe16(common::First<2>(curves, static_cast<size_t>(plane * 256 + v) * 2));
    tone[v] = static_cast<uint16_t>(t << shift);
  }
}

}  // namespace

// On allocation failure *out is set to null. On success the tag is set and every work block starts
// empty, so ReleasePlanes frees nothing that was not allocated.
int16_t OpenHandle(HalftoneHandle** out) {
  if (out == nullptr) return kInvalid;
  auto* h = static_cast<HalftoneHandle*>(libbase::AllocObject(sizeof(HalftoneHandle)));
  if (h == nullptr) {
    *out = nullptr;
    return kNoMemory;
  }
  h->bin.openTag = kOpenTag;
  for (libbase::MemBlock& b : h->bin.work) b = libbase::kEmptyMemBlock;
  *out = h;
  return kOk;
}

void CloseHandle(HalftoneHandle* h) {
  // A handle that is not open is left alone. Otherwise its planes are closed and freed before the
  // handle itself is freed.
  if (!IsOpen(h)) return;
  ReleasePlanes(h);
  libbase::FreeObject(h);
}

void ClosePlanes(HalftoneHandle* h) {
  ReleasePlanes(h);
  // Dropping back from initialised makes PlaneReady refuse every plane until a later set-up
  // completes.
  if (h->bin.initTag == kInitialisedTag) h->bin.initTag = kInitialisingTag;
}

// Checks come first and leave the handle unchanged. After ClosePlanes, any failure returns with
// the handle still in the initialising state and with no planes.
int16_t BinSetupMethods(const BinParams* p, HalftoneHandle* h) {
  // 1. Refusals that leave the handle as it is.
  if (!IsOpen(h) || p == nullptr || !ShapeAccepted(p)) return kInvalid;
  // A set-up driven by the manager changes the threshold-set check, the scan pattern table and
  // whether line period and keep-errors are taken from the record.
  const bool managerSetup = ManagerSetupInProgress(h);
  if (p->method == 0 && !ThresholdSetUsable(p->thresholdSet, p->planeCount, managerSetup)) {
    return kInvalid;
  }
  // 2. The earlier set-up goes.
  ClosePlanes(h);
  h->bin.initTag = kInitialisingTag;
  // 3. What the handle keeps of the record.
  BinState& b = h->bin;
  b.method = p->method;
  b.lineWidth = p->lineWidth;
  b.inputResX = p->inputResX;
  b.inputResY = p->inputResY;
  b.outputResX = p->outputResX;
  b.outputResY = p->outputResY;
  // Separate plane buffers are read at stride 1. Interleaved planes are read at stride planeCount,
  // with planeOffsets giving each plane's start.
  b.pixelStride = static_cast<uint16_t>(p->separatePlanes != 0 ? 1 : p->planeCount);
  // 4. Scan patterns; the manager has set line period and keep errors, the
  //    Bin calls take them from the record (-1: keep errors, no period).
  const uint16_t(*patterns)[4] = managerSetup ? kManagerScanPatterns : kBinScanPatterns;
  if (!managerSetup) {
    b.keepErrors = p->linePeriod == -1 ? 1 : 0;
    b.linePeriod = p->linePeriod == -1 ? 0 : static_cast<uint16_t>(p->linePeriod);
  }
  // 5. The method.
  b.planeCount = static_cast<uint16_t>(p->planeCount);
  const MethodEntry* m = FindDotscreenMethod(p->method);
  // An unknown method is refused here, after the old planes are already gone.
  if (m == nullptr) return kInvalid;
  QZ_LOG("dotscreen", "set-up: method %d (%s), %d planes, line width %d, %d x %d to %d x %d dpi", p->method, m->id.name,
         p->planeCount, p->lineWidth, p->inputResX, p->inputResY, p->outputResX, p->outputResY);
  // 6. One method per plane. Method 0 takes the set's records in turn when
  //    there is one per plane, else every plane takes the first.
  const uint8_t* record = p->method == 0 ? p->thresholdSet + 2 : nullptr;
  const bool recordPerPlane = p->method == 0 && OneRecordPerPlane(ThresholdRecordCount(p->thresholdSet), p->planeCount);
  // Every plane gets a work block of the same size, set by the method from the line width.
  const uint32_t workBytes = m->workBytes(p->lineWidth);
  for (int plane = 0; plane < p->planeCount; ++plane) {
    b.planeOffsets[plane] = static_cast<uint16_t>(p->separatePlanes != 0 ? 0 : plane);
    // Any failure frees all planes allocated so far, including this one, and the tag stays at
    // initialising.
    if (libbase::MemBlockAlloc(workBytes, &b.work[plane]) != 0) {
      ReleasePlanes(h);
      return kNoMemory;
    }
    b.slots[plane] = m->slot;
    void* work = b.work[plane].pointer;
    // Methods with a tone shift of 0 or more keep a DiffusionHead at the start of their work
    // block, and its tone table is filled here.
    if (m->toneShift >= 0) FillTone(static_cast<DiffusionHead*>(work)->tone, p, plane, m->toneShift);
    // Method 0 receives its threshold record. Other methods receive one of four scan patterns,
    // chosen by plane modulo 4, so plane 5 takes patterns[1].
    const int16_t status = p->method == 0 ? m->slot.init(p, h, &p->planeFormats[plane], work, record, 0)
                                          : m->slot.init(p, h, &p->planeFormats[plane], work, patterns[plane % 4], 4);
    if (status != kOk) {
      ReleasePlanes(h);
      return status;
    }
    // Without one record per plane, every plane keeps the first record.
    if (recordPerPlane) record = NextThresholdRecord(record);
  }
  // 7. Done.
  b.initTag = kInitialisedTag;
  return kOk;
}

int16_t InitByResolutionCodes(int16_t inputCode, int16_t outputCode, int16_t method, int16_t lineWidth,
                              int16_t planeCount, int16_t separatePlanes, const uint8_t* wordThresholdSet,
                              HalftoneHandle* h) {
  static constexpr int16_t kResolutions[3][2] = {{360, 360}, {720, 720}, {720, 360}};
  // The codes map to the rows of kResolutions. Only equal codes, or 0 to 2 (720 x 360 from 360 x
  // 360), are accepted.
  if (inputCode < 0 || inputCode > 2 || outputCode < 0 || outputCode > 2) return kInvalid;
  PlaneFormat format;
  if (inputCode == outputCode) {
    format = PlaneFormat{1, 2};
  } else if (inputCode == 0 && outputCode == 2) {
    format = PlaneFormat{2, 2};  // x doubled
  } else {
    return kInvalid;
  }
  // The formats array has kMaxBinInitPlanes entries, so this bound keeps the per-plane reads
  // inside it.
  if (planeCount < 0 || planeCount > kMaxBinInitPlanes) return kInvalid;
  const PlaneFormat formats[kMaxBinInitPlanes] = {format, format, format, format};
  BinParams p{};
  p.inputResX = kResolutions[inputCode][0];
  p.inputResY = kResolutions[inputCode][1];
  p.outputResX = kResolutions[outputCode][0];
  p.outputResY = kResolutions[outputCode][1];
  p.method = method;
  p.planeFormats = formats;
  p.lineWidth = lineWidth;
  p.planeCount = planeCount;
  p.separatePlanes = separatePlanes;
  p.thresholdSet = wordThresholdSet;
  // A period of 0 rather than -1 means no errors are kept and there is no period.
  p.linePeriod = 0;
  p.toneTable = nullptr;
  return InitWithWordThresholds(&p, h);
}

int16_t InitWithWordThresholds(const BinParams* params, HalftoneHandle* h) {
  if (!IsOpen(h) || params == nullptr || !ResolutionsAccepted(params)) return kInvalid;
  // The old planes are closed before the shape check, so a rejected shape still leaves the handle
  // with no planes.
  ClosePlanes(h);
  if (!ShapeAccepted(params)) return kInvalid;
  BinParams copy = *params;
  copy.toneTable = nullptr;  // this form's tone is linear
  uint8_t* set = nullptr;
  if (params->method == 0) {
    // One converted record per plane: with no planes there is none.
    if (params->planeCount == 0 || !WordThresholdSetUsable(params->thresholdSet, params->planeCount)) {
      return kInvalid;
    }
    set = ConvertWordThresholdSet(params->thresholdSet, params->planeCount);
    if (set == nullptr) return kNoMemory;
    copy.thresholdSet = set;
  }
  h->bin.initTag = kInitialisingTag;
  const int16_t status = BinSetupMethods(&copy, h);
  // The converted set is freed once the set-up returns, whether it succeeded or not.
  FreeThresholdSet(set);
  return status;
}

int16_t InitWithThresholds(const BinParams3* params, HalftoneHandle* h) {
  if (!IsOpen(h) || params == nullptr) return kInvalid;
  // The tag is set to initialising even when the set-up below then refuses the record.
  h->bin.initTag = kInitialisingTag;
  BinParams3 copy = *params;  // the seven trailing words travel along unread
  uint8_t* set = nullptr;
  // The set is checked and copied only when the shape is acceptable. Otherwise BinSetupMethods
  // refuses the record itself.
  if (params->params.method == 0 && ShapeAccepted(&params->params)) {
    if (!ThresholdSetUsable(params->params.thresholdSet, params->params.planeCount, false)) {
      return kInvalid;
    }
    set = CopyThresholdSet(params->params.thresholdSet);
    if (set == nullptr) return kNoMemory;
    copy.params.thresholdSet = set;
  }
  const int16_t status = BinSetupMethods(&copy.params, h);
  FreeThresholdSet(set);
  return status;
}

bool PlaneReady(const HalftoneHandle* h, int plane) {
  if (!IsOpen(h) || h->bin.initTag != kInitialisedTag) return false;
  if (plane < 0 || plane >= h->bin.planeCount) return false;
  // A plane is ready only after a completed set-up, and only when its index is within the plane
  // count and it has both a work block and a line function.
  return h->bin.work[plane].pointer != nullptr && h->bin.slots[plane].line != nullptr;
}

void CallPlaneLine(HalftoneHandle* h, int plane, LineArgs args) {
  if (!PlaneReady(h, plane) || args.input == nullptr || args.output == nullptr) return;
  // The work pointer always comes from the handle, replacing whatever the caller put in args.
  args.work = h->bin.work[plane].pointer;
  h->bin.slots[plane].line(args);
}

void BinarisePlane(HalftoneHandle* h, int16_t plane, const uint8_t* input, uint8_t* output, uint16_t dotFlag,
                   uint16_t count, uint16_t leftSkip, uint16_t rightSkip, uint16_t spanEnd, uint16_t xOffset,
                   uint16_t tail, uint16_t reserved, uint16_t lineNumber) {
  if (!PlaneReady(h, plane) || input == nullptr) return;
  LineArgs a{};
  // Interleaved plane p begins p bytes into the line, while separate planes begin at offset 0.
  a.input = input + h->bin.planeOffsets[plane];
  a.output = output;
  a.dotFlag = dotFlag;
  a.count = count;
  a.leftSkip = leftSkip;
  a.rightSkip = rightSkip;
  a.spanEnd = spanEnd;
  a.xOffset = xOffset;
  a.tail = tail;
  a.reserved = reserved;
  a.lineNumber = lineNumber;
  // Line period and pixel stride are taken from the set-up, not from the caller.
  a.linePeriod = h->bin.linePeriod;
  a.pixelStride = h->bin.pixelStride;
  CallPlaneLine(h, plane, a);
}

}  // namespace halftone
