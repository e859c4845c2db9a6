/*
 * Picks the block conversion of lookup-table keys for a kernel-forms limit and builds the plan
 * those conversions read. A path is chosen from what this build and processor support, worked out
 * once for all four limits, and mapped to a function. That function is either the portable loop
 * here or a vector form whose getter returns null when it is not compiled. MakeLutPlan copies the
 * front-end tables and fills per-tetrahedron vertex offsets, which each key conversion indexes by
 * its three comparison bits.
 */
#include "colour/kernels/lutbatch.h"

namespace colour {

namespace {

template <int D, bool kOut>
void PortableKeys(const LutPlan& plan, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi) {
  // Channels 0 to 3 of each result go to lo; hi is written only above four channels, so a
  // four-channel caller need not supply it.
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t r = ConvertLutKey<D, kOut>(plan, keys[i]);
    lo[i] = static_cast<uint32_t>(r);
    if constexpr (D > 4) hi[i] = static_cast<uint32_t>(r >> 32);
  }
}

void LutKeysPortable(const LutPlan& plan, const uint32_t* keys, int32_t n, uint32_t* lo, uint32_t* hi) {
  // Output curves apply to all channels or none, keyed on channel 0; MakeLutPlan makes every entry
  // null when no curves are given.
  const bool out = plan.out[0] != nullptr;
  switch (plan.channels) {
    case 4: return out ? PortableKeys<4, true>(plan, keys, n, lo, hi) : PortableKeys<4, false>(plan, keys, n, lo, hi);
    case 6: return out ? PortableKeys<6, true>(plan, keys, n, lo, hi) : PortableKeys<6, false>(plan, keys, n, lo, hi);
    case 7: return out ? PortableKeys<7, true>(plan, keys, n, lo, hi) : PortableKeys<7, false>(plan, keys, n, lo, hi);
    // Any other channel count writes nothing.
    default: return;
  }
}

bool Supports(LutPath path) {
#if defined(QZ_X86_64_FORMS)
  switch (path) {
    // A vector path needs both its compiled form, shown by a non-null getter, and the instruction
    // set on this processor.
    case LutPath::kAvx2: return LutKeysAvx2() != nullptr && __builtin_cpu_supports("avx2");
    case LutPath::kAvx512:
      return LutKeysAvx512() != nullptr && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    default: return true;
  }
#else
  return path == LutPath::kOnePixel || path == LutPath::kPortable;
#endif
}

LutPath Within(libbase::KernelForms limit) {
  // A limit of kAvx2 on an AVX-512 processor fails the first test on the limit and takes kAvx2 if
  // AVX2 is there.
  if (limit >= libbase::KernelForms::kAvx512 && Supports(LutPath::kAvx512)) return LutPath::kAvx512;
  if (limit >= libbase::KernelForms::kAvx2 && Supports(LutPath::kAvx2)) return LutPath::kAvx2;
  return limit == libbase::KernelForms::kBaseline ? LutPath::kPortable : LutPath::kOnePixel;
}

// The path of each limit on this processor, worked out once.
struct PathsByLimit {
  LutPath path[4];
  PathsByLimit() {
    // Each of the four limits is built from its integer value, so the table covers every limit.
    for (int l = 0; l < 4; ++l) path[l] = Within(static_cast<libbase::KernelForms>(l));
  }
};
const PathsByLimit& Paths() {
  // Built on the first call; later calls reuse the same table.
  static const PathsByLimit paths;
  return paths;
}

}  // namespace

bool LutPathAvailable(LutPath path) { return Supports(path); }

LutPath LutPathWithin(libbase::KernelForms limit) { return Paths().path[static_cast<int>(limit)]; }

libbase::KernelForms LutPathLimit(LutPath path) {
  switch (path) {
    case LutPath::kPortable: return libbase::KernelForms::kBaseline;
    case LutPath::kAvx2: return libbase::KernelForms::kAvx2;
    case LutPath::kAvx512: return libbase::KernelForms::kAvx512;
    default: return libbase::KernelForms::kScalar;
  }
}

// The limit is read at each call, so a later change of the limit changes the path given.
LutPath CurrentLutPath() { return LutPathWithin(libbase::KernelFormsLimit()); }

const char* LutPathName(LutPath path) {
  switch (path) {
    case LutPath::kOnePixel: return "onepixel";
    case LutPath::kPortable: return "portable";
    case LutPath::kAvx2: return "avx2";
    case LutPath::kAvx512: return "avx512";
  }
  return "";
}

LutKeysFn LutKeysOf(LutPath path) {
  switch (path) {
    case LutPath::kPortable: return LutKeysPortable;
    case LutPath::kAvx2: return LutKeysAvx2();
    case LutPath::kAvx512: return LutKeysAvx512();
    // kOnePixel has no block form; its runs convert pixel by pixel.
    default: return nullptr;
  }
}

LutKeysFn ChosenLutKeys() { return LutKeysOf(CurrentLutPath()); }

LutPlan MakeLutPlan(const Lut3d* lut, int channels, const uint8_t* curve, const uint8_t* const tables[4],
                    const uint8_t* const* out) {
  LutPlan p;
  p.curve = curve;
  for (int i = 0; i < 4; ++i) p.tables[i] = tables[i];
  p.nodes = Lut3dNodes(lut);
  p.index = reinterpret_cast<const uint8_t*>(lut->index);
  // Eight entries, one for each value of the bits (bit 0 f1 > f2, bit 1 f0 > f2, bit 2 f0 > f1),
  // mapped through kTetraOfOrder to the table's tetrahedra.
  for (int bits = 0; bits < 8; ++bits) {
    const Lut3dTetra& t = lut->tetra[kTetraOfOrder[bits]];
    p.vertex1[bits] = t.vertex[0];
    p.vertex2[bits] = t.vertex[1];
  }
  p.vertex3 = lut->tetra[0].vertex[2];  // the far corner, the same in every entry
  p.channels = channels;
  // Curves stop at the channel count; with six channels, out[6] stays null.
  for (int j = 0; j < 7; ++j) p.out[j] = out != nullptr && j < channels ? out[j] : nullptr;
  p.lut = lut;
  return p;
}

}  // namespace colour
