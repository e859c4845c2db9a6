// Pixels per second per plane of dotscreen's and dotscreen6's binarisation
// methods on a smooth and on a noisy 720-dpi band of one 8-bit plane,
// beside memcpy of the same bytes (the bound) and beside the dependency
// floor of error diffusion (one dependent table load and one add per
// pixel, the least a serial carry chain costs). Run from the release
// build on one core; compare the rates as ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bands.h"
#include "halftone/dotscreen/dotscreen.h"
#include "halftone/dotscreen6/methods.h"
#include "ratio_main.h"

namespace {

// Measures how fast halftone binarisation runs on one 8-bit plane 5760 pixels wide and 64 rows
// high. Each pass of a timed loop converts every row of either a smooth or a noisy band. dotscreen
// methods run through a handle: BinOpen, then BinInit3, then one BinBinary per row, with BinClose
// in Setup's destructor. dotscreen6 methods run through a MethodEntry found by number: init into a
// MemBlock, line per row, then close before the block is freed. Memcpy of the band and a serial
// table-load loop give the reference rates that RunWithRatios sets the others against.
constexpr int kWidth = 5760;  // 8 inches at 720 dpi
constexpr int kHeight = 64;

// Smooth: slow gradients with a soft bump; noisy: independent values.
std::vector<uint8_t> SmoothPlane() {
  std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Rows are scaled by 40 so the 64 rows reach a distance comparable to the columns. The bump
      // is 96 at the centre and shrinks with squared distance over 65536. For example, at x 2880,
      // y 32 the ramp is 80 and the bump 96, giving 176.
      const int dx = x - kWidth / 2, dy = (y - kHeight / 2) * 40;
      const int bump = 96 - ((dx * dx + dy * dy) >> 16);
      const int v = (x * 160) / kWidth + (bump > 0 ? bump : 0);
      // The clamp keeps the sum of ramp (0 to 159) and bump within a byte before the cast.
      b[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  return b;
}

std::vector<uint8_t> NoisyPlane() {
  std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kHeight);
  // The fixed seed makes the noisy band the same on every run, so rates stay comparable between
  // runs.
  std::mt19937 rng(720);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

const std::vector<uint8_t>& Band(bool noisy) {
  // Both planes are built once, on first use, and shared by every benchmark; the returned
  // reference lasts for the whole program.
  static const std::vector<uint8_t> smooth = SmoothPlane(), noise = NoisyPlane();
  return noisy ? noise : smooth;
}

// A 16 x 16 ordered matrix (recursive Bayer): thresholds 0..255 for two
// levels; for n levels, layer k spans 1 / (n - 1) of the range from
// 255k / (n - 1).
std::vector<uint8_t> Bayer16(int layer, int levels) {
  std::vector<uint8_t> m(256);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int v = 0;
      for (int bit = 0; bit < 4; ++bit) {
        const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        // Bit b of x and y fills bit pair 7-2b, 6-2b, with x^y high and y low, so the finest bits
        // weigh most. The 2 x 2 corner comes out as 0, 128 / 192, 64, and all 256 values appear
        // once.
        v |= ((xb ^ yb) << (7 - 2 * bit)) | (yb << (6 - 2 * bit));
      }
      // With more than two levels each layer is squeezed into its own slice. For 4 levels, layer 1
      // with v 128 gives (255 + 128) / 3 = 127, inside 85..170.
      m[y * 16 + x] = static_cast<uint8_t>(levels == 2 ? v : (255 * layer + v) / (levels - 1));
    }
  }
  return m;
}

// The threshold set holds raw pointers into layers, so the layer vectors are kept in the same
// object as the handle and last as long as it does.
struct Setup {
  halftone::HalftoneHandle* handle = nullptr;
  std::vector<std::vector<uint8_t>> layers;
  std::vector<uint8_t> set;
  ~Setup() { BinClose(handle); }
};

// One plane of the given method and format (bits, levels).
void Open(Setup& s, int method, int bits, int levels) {
  BinOpen(&s.handle);
  const halftone::PlaneFormat format{static_cast<int16_t>(bits), static_cast<int16_t>(levels)};
  halftone::BinParams3 p{};
  p.params.inputResX = p.params.outputResX = 720;
  p.params.inputResY = p.params.outputResY = 720;
  p.params.method = static_cast<int16_t>(method);
  p.params.planeFormats = &format;
  p.params.lineWidth = kWidth;
  p.params.planeCount = 1;
  p.params.separatePlanes = 1;
  p.params.linePeriod = -1;
  if (method == 0) {
    for (int k = 0; k < levels - 1; ++k) s.layers.push_back(Bayer16(k, levels));
    const size_t n = s.layers.size();
    // The header is 10 bytes, followed by one pointer per layer. Only the low byte of each 16-bit
    // field is written; the rest stay zero. The 16s at bytes 2 and 4 match the matrix side.
    s.set.assign(2 + 8 + n * sizeof(void*), 0);
    s.set[0] = 1;
    s.set[2] = 16;
    s.set[4] = 16;
    // This is the byte count after the first 8. With one layer and 8-byte pointers it is 8 + 8 =
    // 16; with 15 layers (16 levels) it is 128, which still fits the byte.
    s.set[6] = static_cast<uint8_t>(8 + n * sizeof(void*));
    s.set[8] = static_cast<uint8_t>(n);
    for (size_t k = 0; k < n; ++k) {
      const uint8_t* ptr = s.layers[k].data();
      // memcpy places each pointer at an unaligned offset (10, 18, ...) without an aligned store.
      std::memcpy(&s.set[10 + k * sizeof(void*)], &ptr, sizeof ptr);
    }
    p.params.thresholdSet = s.set.data();
  }
  // Any failure to initialise ends the program instead of timing a half-set-up handle.
  if (BinInit3(&p, s.handle) != 0) std::abort();
}

void RunMethod(benchmark::State& state, int method, int bits, int levels, bool noisy) {
  Setup s;
  Open(s, method, bits, levels);
  const std::vector<uint8_t>& band = Band(noisy);
  // One packed output row is reused for every row. For example, 2 bits per pixel gives 5760 * 2 /
  // 8 = 1440 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * bits / 8);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      // Only the input row and y change between calls, so the handle sees rows 0..63 in order on
      // every pass.
      BinBinary(band.data() + static_cast<size_t>(y) * kWidth, out.data(), 0, 0, kWidth, 0, 0, kWidth, 0, 0, 0,
                static_cast<uint16_t>(y), s.handle);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Items are pixels of one plane, so the reported rate is pixels per second per plane.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The dependency floor: the carry of each pixel is the table entry at the
// previous carry plus the input, as in a quantiser lookup; entries stay
// below 512, so the index needs no mask (one add and one load per pixel).
void RunFloor(benchmark::State& state, bool noisy) {
  const std::vector<uint8_t>& band = Band(noisy);
  // Entries are below 512 and inputs below 256, so the index peaks at 511 + 255 = 766, inside the
  // 768 entries.
  std::vector<uint16_t> table(512 + 256);
  std::mt19937 rng(5);
  for (uint16_t& t : table) t = static_cast<uint16_t>(rng() % 512);
  const uint16_t* at = table.data();
  uintptr_t carry = 0;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* in = band.data() + static_cast<size_t>(y) * kWidth;
      // Each load's address depends on the previous load's result, so the loads run strictly one
      // after another.
      for (int x = 0; x < kWidth; ++x) carry = at[carry + in[x]];
    }
    // The carry stays live across passes and is handed to DoNotOptimize, which keeps the loop from
    // being removed.
    benchmark::DoNotOptimize(carry);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// dotscreen6: one method instance on a rising curve of the 12-bit scale
// (a soft gamma), 12-bit threshold layers.
std::vector<uint16_t> Curve12() {
  std::vector<uint16_t> c(256);
  // Values rise from 0 to (4080 + 4080) / 2 = 4080 at 255; at 128 the value is (1028 + 2048) / 2 =
  // 1538.
  for (int v = 0; v < 256; ++v) c[static_cast<size_t>(v)] = static_cast<uint16_t>((v * v * 16 / 255 + v * 16) / 2);
  return c;
}

void RunMethod6(benchmark::State& state, int method, int bits, int levels, int side, bool noisy) {
  using namespace dotscreen6;
  std::vector<std::vector<uint16_t>> layers;
  std::mt19937 rng(64);
  // Method 0 uses one layer per step between levels, for example 8 layers for 9 levels; every
  // other method uses a single layer.
  const int layerCount = method == 0 ? levels - 1 : 1;
  std::vector<uint16_t> base(static_cast<size_t>(side) * side);
  for (size_t i = 0; i < base.size(); ++i)
    base[i] = static_cast<uint16_t>((i * 2654435761u >> 8) % (4096 / layerCount));
  for (int k = 0; k < layerCount; ++k) {
    layers.emplace_back(base.size());
    for (size_t i = 0; i < base.size(); ++i)
      layers.back()[i] = static_cast<uint16_t>(base[i] + k * (4096 / layerCount));
  }
  if (method == 5) {
    // For method 5 the first layer is replaced by random values below 48.
    for (uint16_t& t : layers[0]) t = static_cast<uint16_t>(rng() % 48);
  }
  PlaneThresholdSet set{};
  set.width = static_cast<int16_t>(side);
  set.height = static_cast<int16_t>(side);
  set.layerCount = static_cast<int16_t>(layerCount);
  for (int k = 0; k < layerCount; ++k) set.layers[k] = layers[static_cast<size_t>(k)].data();
  std::vector<uint16_t> a(512), b(512);
  for (size_t h = 0; h < 512; ++h) {
    // Values from -20 to 20 are stored as uint16_t, so negatives wrap; for example -20 becomes
    // 65516.
    a[h] = static_cast<uint16_t>(static_cast<int>(rng() % 41) - 20);
    // Entry h of b is 0 when h is a multiple of 3 and 1 otherwise.
    b[h] = static_cast<uint16_t>(h % 3 == 0 ? 0 : 1);
  }
  static const uint16_t kPattern[4] = {0, 1, 0, 1};
  MethodParams p{};
  p.method = static_cast<int16_t>(method);
  p.bits = static_cast<int16_t>(bits);
  p.levels = static_cast<int16_t>(levels);
  p.lineWidth = kWidth;
  p.exportFlag = 1;
  p.patternLength = 4;
  p.pattern = kPattern;
  p.thresholds = &set;
  p.tableA = a.data();
  p.tableB = b.data();
  const MethodEntry* m = FindMethod(static_cast<int16_t>(method));
  libbase::MemBlock st = libbase::kEmptyMemBlock;
  // A method number with no entry, or a failed init, ends the program.
  if (m == nullptr || m->init(p, &st) != 0) std::abort();
  const std::vector<uint16_t> curve = Curve12();
  const std::vector<uint8_t>& band = Band(noisy);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * bits / 8);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      m->line(band.data() + static_cast<size_t>(y) * kWidth, out.data(), curve.data(), kWidth, 0,
              static_cast<uint16_t>(y), 1, st.pointer);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  // The method is closed while its state block still exists; only then is the block freed.
  m->close(st.pointer);
  libbase::MemBlockFree(&st);
}

// Copying the same bytes gives the memory-bound rate the methods are compared with.
void BM_Memcpy_Smooth(benchmark::State& s) { bench::CopyBand(s, Band(false), kWidth * kHeight); }
void BM_Memcpy_Noisy(benchmark::State& s) { bench::CopyBand(s, Band(true), kWidth * kHeight); }
// Arguments are method, bits, levels, noisy. Here levels is 2 to the power of bits: 2, 4, 16.
void BM_OrderedDither1Bit_Smooth(benchmark::State& s) { RunMethod(s, 0, 1, 2, false); }
void BM_OrderedDither1Bit_Noisy(benchmark::State& s) { RunMethod(s, 0, 1, 2, true); }
void BM_OrderedDither2Bit_Smooth(benchmark::State& s) { RunMethod(s, 0, 2, 4, false); }
void BM_OrderedDither2Bit_Noisy(benchmark::State& s) { RunMethod(s, 0, 2, 4, true); }
void BM_FloydSteinberg1Bit_Smooth(benchmark::State& s) { RunMethod(s, 5, 1, 2, false); }
void BM_FloydSteinberg1Bit_Noisy(benchmark::State& s) { RunMethod(s, 5, 1, 2, true); }
void BM_FloydSteinberg2Bit_Smooth(benchmark::State& s) { RunMethod(s, 5, 2, 4, false); }
void BM_FloydSteinberg2Bit_Noisy(benchmark::State& s) { RunMethod(s, 5, 2, 4, true); }
void BM_MultiLevel1Bit_Smooth(benchmark::State& s) { RunMethod(s, 1, 1, 2, false); }
void BM_MultiLevel1Bit_Noisy(benchmark::State& s) { RunMethod(s, 1, 1, 2, true); }
void BM_MultiLevel2Bit_Smooth(benchmark::State& s) { RunMethod(s, 1, 2, 4, false); }
void BM_MultiLevel2Bit_Noisy(benchmark::State& s) { RunMethod(s, 1, 2, 4, true); }
void BM_NoiseDiffusion1Bit_Smooth(benchmark::State& s) { RunMethod(s, 9, 1, 2, false); }
void BM_NoiseDiffusion1Bit_Noisy(benchmark::State& s) { RunMethod(s, 9, 1, 2, true); }
void BM_NoiseDiffusion2Bit_Smooth(benchmark::State& s) { RunMethod(s, 9, 2, 4, false); }
void BM_NoiseDiffusion2Bit_Noisy(benchmark::State& s) { RunMethod(s, 9, 2, 4, true); }
void BM_OrderedDither4Bit_Smooth(benchmark::State& s) { RunMethod(s, 0, 4, 16, false); }
void BM_OrderedDither4Bit_Noisy(benchmark::State& s) { RunMethod(s, 0, 4, 16, true); }
void BM_Floor_Smooth(benchmark::State& s) { RunFloor(s, false); }
void BM_Floor_Noisy(benchmark::State& s) { RunFloor(s, true); }
// The extra argument is the threshold matrix side: 64 here, 32 for the other ordered cases, 16 for
// methods 1 and 5.
void BM_Six_OrderedDither1Bit64_Smooth(benchmark::State& s) { RunMethod6(s, 0, 1, 2, 64, false); }
void BM_Six_OrderedDither1Bit64_Noisy(benchmark::State& s) { RunMethod6(s, 0, 1, 2, 64, true); }
void BM_Six_OrderedDither2Bit_Smooth(benchmark::State& s) { RunMethod6(s, 0, 2, 4, 32, false); }
void BM_Six_OrderedDither2Bit_Noisy(benchmark::State& s) { RunMethod6(s, 0, 2, 4, 32, true); }
// This 4-bit case uses 9 levels, so it builds 8 threshold layers.
void BM_Six_OrderedDither4Bit_Smooth(benchmark::State& s) { RunMethod6(s, 0, 4, 9, 32, false); }
void BM_Six_OrderedDither4Bit_Noisy(benchmark::State& s) { RunMethod6(s, 0, 4, 9, 32, true); }
void BM_Six_FloydSteinberg1Bit_Smooth(benchmark::State& s) { RunMethod6(s, 1, 1, 2, 16, false); }
void BM_Six_FloydSteinberg1Bit_Noisy(benchmark::State& s) { RunMethod6(s, 1, 1, 2, 16, true); }
void BM_Six_History1Bit_Smooth(benchmark::State& s) { RunMethod6(s, 5, 1, 2, 16, false); }
void BM_Six_History1Bit_Noisy(benchmark::State& s) { RunMethod6(s, 5, 1, 2, 16, true); }
void BM_Six_History2Bit_Smooth(benchmark::State& s) { RunMethod6(s, 5, 2, 4, 16, false); }
void BM_Six_History2Bit_Noisy(benchmark::State& s) { RunMethod6(s, 5, 2, 4, 16, true); }

BENCHMARK(BM_Memcpy_Smooth);
BENCHMARK(BM_Memcpy_Noisy);
BENCHMARK(BM_OrderedDither1Bit_Smooth);
BENCHMARK(BM_OrderedDither1Bit_Noisy);
BENCHMARK(BM_OrderedDither2Bit_Smooth);
BENCHMARK(BM_OrderedDither2Bit_Noisy);
BENCHMARK(BM_FloydSteinberg1Bit_Smooth);
BENCHMARK(BM_FloydSteinberg1Bit_Noisy);
BENCHMARK(BM_FloydSteinberg2Bit_Smooth);
BENCHMARK(BM_FloydSteinberg2Bit_Noisy);
BENCHMARK(BM_MultiLevel1Bit_Smooth);
BENCHMARK(BM_MultiLevel1Bit_Noisy);
BENCHMARK(BM_MultiLevel2Bit_Smooth);
BENCHMARK(BM_MultiLevel2Bit_Noisy);
BENCHMARK(BM_NoiseDiffusion1Bit_Smooth);
BENCHMARK(BM_NoiseDiffusion1Bit_Noisy);
BENCHMARK(BM_NoiseDiffusion2Bit_Smooth);
BENCHMARK(BM_NoiseDiffusion2Bit_Noisy);
BENCHMARK(BM_OrderedDither4Bit_Smooth);
BENCHMARK(BM_OrderedDither4Bit_Noisy);
BENCHMARK(BM_Floor_Smooth);
BENCHMARK(BM_Floor_Noisy);
BENCHMARK(BM_Six_OrderedDither1Bit64_Smooth);
BENCHMARK(BM_Six_OrderedDither1Bit64_Noisy);
BENCHMARK(BM_Six_OrderedDither2Bit_Smooth);
BENCHMARK(BM_Six_OrderedDither2Bit_Noisy);
BENCHMARK(BM_Six_OrderedDither4Bit_Smooth);
BENCHMARK(BM_Six_OrderedDither4Bit_Noisy);
BENCHMARK(BM_Six_FloydSteinberg1Bit_Smooth);
BENCHMARK(BM_Six_FloydSteinberg1Bit_Noisy);
BENCHMARK(BM_Six_History1Bit_Smooth);
BENCHMARK(BM_Six_History1Bit_Noisy);
BENCHMARK(BM_Six_History2Bit_Smooth);
BENCHMARK(BM_Six_History2Bit_Noisy);

}  // namespace

int main(int argc, char** argv) {
  // These four names are the bases; each other rate is reported as a ratio to them.
  return bench::RunWithRatios(argc, argv, {"BM_Memcpy_Smooth", "BM_Memcpy_Noisy", "BM_Floor_Smooth", "BM_Floor_Noisy"});
}
