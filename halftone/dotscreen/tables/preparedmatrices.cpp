#include "halftone/dotscreen/tables/preparedmatrices.h"

#include <span>

#include "common/bytes.h"
#include "halftone/dotscreen/tables/dottables.h"
#include "libbase/owntable.h"
#include "platform/log.h"

namespace halftone {

namespace {

namespace dt = halftone::dottables;

uint32_t Cells(const MatrixShape& s) {
  if (s.width <= 0 || s.height <= 0) return 0;
  return static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.height);
}

// The plain rule, shared with the thresholds that linearisation reads.
uint8_t Reduced(uint8_t v) { return static_cast<uint8_t>(v >= 128 ? v - 1 : v); }

// The shapes a row gave must lie within the matrix it named.
bool SourceCovers(const ManagerFields& m, int plane) {
  const uint32_t cells = Cells(m.shapes[plane]);
  return m.sourceMatrices[plane] != nullptr && cells <= m.sourceBytes[plane];
}

bool ReversedCurves(const ManagerFields& m) {
  return m.mode.halftoneMode == 256 || (m.mode.exportFlag == 1 && m.mode.monoMode != 0);
}

// Fills the first prepared matrix of every walked plane that has a matrix,
// each threshold through map(plane, v). A failure releases the first
// matrices of all eight planes.
template <typename Map>
int16_t FillFirstMatrices(ManagerFields& m, Map map) {
  const int planes = WalkedPlanes(m.planeCount);
  for (int p = 0; p < planes; ++p) {
    const uint32_t cells = Cells(m.shapes[p]);
    if (cells == 0) continue;
    if (!SourceCovers(m, p)) {
      ReleaseFirstMatrices(m);
      return kInvalid;
    }
    if (libbase::MemBlockAlloc(cells, &m.matrices[p][0]) != 0) {
      ReleaseFirstMatrices(m);
      return kNoMemory;
    }
    uint8_t* out = static_cast<uint8_t*>(m.matrices[p][0].pointer);
    const uint8_t* in = m.sourceMatrices[p];
    for (uint32_t i = 0; i < cells; ++i) out[i] = map(p, in[i]);
  }
  return kOk;
}

// Owns what linearisation allocates for itself: the curve buffer and the
// inverse tables. Whatever is left when it goes out of scope is freed.
struct LinearisationBuffers {
  uint16_t* curves = nullptr;
  uint8_t* inverse[kManagerPlanes] = {};
  ~LinearisationBuffers() {
    libbase::FreeLocked(curves);
    for (uint8_t*& t : inverse) {
      libbase::FreeLocked(t);
      t = nullptr;
    }
  }
};

}  // namespace

uint16_t ScramblingSeed() { return dt::kScrambleSeed; }

void ReleaseFirstMatrices(ManagerFields& m) {
  for (auto& plane : m.matrices) libbase::MemBlockFree(&plane[0]);
}

void ReleasePreparedMatrices(ManagerFields& m) {
  for (auto& plane : m.matrices) {
    for (libbase::MemBlock& b : plane) libbase::MemBlockFree(&b);
  }
}

int16_t PrepareMatrices(ManagerFields& m) {
  return m.linearisationId != 0 ? LinearizeThresholds(m) : CopyThresholds(m);
}

int16_t CopyThresholds(ManagerFields& m) {
  return FillFirstMatrices(m, [](int, uint8_t v) { return Reduced(v); });
}

int16_t LinearizeThresholds(ManagerFields& m) {
  const int planes = WalkedPlanes(m.planeCount);
  LinearisationBuffers buffers;

  // 1. The curve set: found, locked, and long enough for the planes walked.
  const uint16_t id = static_cast<uint16_t>(m.linearisationId);
  libbase::OwnTableHandle resource = libbase::FindOwnTable(id, m.mode.ownTableValue);
  const uint8_t* stored = libbase::LockOwnTable(resource);
  if (stored == nullptr) {
    QZ_LOG("dotscreen", "linearisation set %u missing", static_cast<unsigned>(id));
    return kMissingTable;
  }
  const common::Bytes set(stored, libbase::OwnTableSize(resource));
  const size_t values = static_cast<size_t>(planes) * dt::kLevels;
  if (set.size() < 2 * values) {
    libbase::ReleaseOwnTable(resource);
    QZ_LOG("dotscreen", "linearisation set %u shorter than %d planes", static_cast<unsigned>(id), planes);
    return kMissingTable;
  }
  buffers.curves = static_cast<uint16_t*>(libbase::AllocLocked(static_cast<uint32_t>(2 * values)));
  if (buffers.curves == nullptr) {
    libbase::ReleaseOwnTable(resource);
    return kNoMemory;
  }
  // Halftone mode 256, and black-only export, print the other way round:
  // each curve is mirrored and complemented.
  const bool reversed = ReversedCurves(m);
  for (int c = 0; c < planes; ++c) {
    for (int i = 0; i < dt::kLevels; ++i) {
      const uint16_t v = common::LoadLe16(common::First<2>(set, 2 * (static_cast<size_t>(c) * dt::kLevels + i)));
      if (reversed) {
        buffers.curves[c * dt::kLevels + (255 - i)] = static_cast<uint16_t>(dt::kFull - v);
      } else {
        buffers.curves[c * dt::kLevels + i] = v;
      }
    }
  }
  libbase::ReleaseOwnTable(resource);

  // 2. One inverse table per plane; a decreasing curve fails the whole
  // preparation.
  for (int c = 0; c < planes; ++c) {
    buffers.inverse[c] = static_cast<uint8_t*>(libbase::AllocLocked(kInverseSize));
    if (buffers.inverse[c] == nullptr) return kNoMemory;
    if (!BuildInverseTable(buffers.curves + c * dt::kLevels, buffers.inverse[c])) {
      QZ_LOG("dotscreen", "linearisation set %u plane %d decreases", static_cast<unsigned>(id), c);
      return kInvalid;
    }
  }

  // 3. The linearised thresholds: one table read each. Mode 256 reads the
  // thresholds as they are, every other mode by the plain rule.
  const bool hs = m.mode.halftoneMode == 256;
  return FillFirstMatrices(m, [&](int p, uint8_t v) { return buffers.inverse[p][16 * (hs ? v : Reduced(v))]; });
}

int16_t LoadScrambledMatrices(ManagerFields& m) {
  const int planes = WalkedPlanes(m.planeCount);
  for (int p = 0; p < planes; ++p) {
    const uint32_t cells = Cells(m.shapes[p]);
    if (cells == 0) continue;
    const int layers = m.shapes[p].layers;
    if (layers < 0 || layers > kPreparedLayers) {
      ReleasePreparedMatrices(m);
      return kInvalid;
    }
    for (int j = 0; j < layers; ++j) {
      if (libbase::MemBlockAlloc(cells, &m.matrices[p][j]) != 0) {
        ReleasePreparedMatrices(m);
        return kNoMemory;
      }
      const uint16_t id = static_cast<uint16_t>(m.largeMatrixIds[p][j]);
      libbase::OwnTableHandle resource = libbase::FindOwnTable(id, m.mode.ownTableValue);
      const uint8_t* stored = libbase::LockOwnTable(resource);
      if (stored == nullptr || libbase::OwnTableSize(resource) < cells) {
        if (stored != nullptr) libbase::ReleaseOwnTable(resource);
        ReleasePreparedMatrices(m);
        QZ_LOG("dotscreen", "large matrix %u missing or short", static_cast<unsigned>(id));
        return kMissingTable;
      }
      uint8_t* out = static_cast<uint8_t*>(m.matrices[p][j].pointer);
      for (uint32_t i = 0; i < cells; ++i) out[i] = stored[i];
      common::DescrambleBytes(out, cells, ScramblingSeed());
      libbase::ReleaseOwnTable(resource);
    }
  }
  return kOk;
}

}  // namespace halftone
