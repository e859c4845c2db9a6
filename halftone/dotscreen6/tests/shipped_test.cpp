// dotscreen6 on the shipped table file: for every print mode of the
// catalogue its records load, its methods take their settings and HT2Init
// answers; whole bands through HT2Binary equal the plane methods
// called directly on the same records; and the built library loads beside
// dotscreen, which exports the same HT2 names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "data/gen/printmodes.h"
#include "halftone/dotscreen6/dotscreen6.h"
#include "halftone/dotscreen6/halftonerecords.h"
#include "halftone/dotscreen6/methods.h"
#include "halftone/dotscreen6/records.h"
#include "halftone/engine/records.h"
#include "tablefile/modedb.h"
#include "tablefile/tests/fixture.h"
#include "testsupport/random.h"

namespace {

namespace pm = qzgen::printmodes;
using namespace dotscreen6;

class ShippedHt2 : public tablefile_test::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    std::ifstream in(QZ_TABLE_FILE, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty read means the shipped file was not found, and every test below depends on it.
    ASSERT_FALSE(bytes.empty());
    Install(pm::kTableFileName, bytes);
  }
  static colour::WC4Params ModeParams(const pm::Medium& medium, const pm::Resolution& res, int16_t inks,
                                      int16_t halftone, int16_t mono, int16_t lineWidth) {
    // Params builds the table file name and medium into the rest; the mode's own fields are set
    // below.
    colour::WC4Params p = Params(pm::kTableFileName, medium.code);
    p.tableDirectory = pm::kTableDirectory;
    p.halftoneMode = halftone;
    p.monoMode = mono;
    p.modeKey = res.code;
    p.modeKey2 = inks;
    p.lineWidth = lineWidth;
    return p;
  }
};

// One plane's method made directly from the mode's records, as the
// manager makes it, and its lines.
class DirectPlane {
 public:
  // Without `halftoned` only the plane's matrix is loaded (an answered
  // plane of mode 256).
  DirectPlane(const tablefile::ModeRecord& m, int plane, const colour::WC4Params& p, tablefile::TableFile* file,
              HalftoneHandle* curves, bool halftoned = true) {
    const tablefile::InkEntry& e = m.ink[plane];
    // The ink entry's nibble gives the plane's width mode.
    setup_.matrixId = static_cast<int16_t>(e.matrixId);
    setup_.widthMode = static_cast<int16_t>(e.nibble);
    EXPECT_EQ(LoadPlaneMatrix(&setup_, file), 0) << e.matrixId;
    curves_ = &curves->planes[plane];
    // Mode 256 planes stop here with their matrix loaded and no method made.
    if (!halftoned) return;
    EXPECT_GT(curves_->curveListLength, 0) << "plane " << plane;
    PlaneThresholdSet set{};
    MethodParams mp{};
    mp.method = static_cast<int16_t>(e.method);
    mp.bits = static_cast<int16_t>(e.bits);
    mp.levels = static_cast<int16_t>(e.levels);
    mp.lineWidth = p.lineWidth;
    mp.planeCode = static_cast<int16_t>(e.planeCode);
    mp.exportFlag = p.callerHalftones;
    mp.linePeriod = static_cast<uint16_t>(p.linePeriod);
    mp.patternLength = 4;
    // Planes reuse the four scan patterns in turn: plane 5 takes pattern 1.
    mp.pattern = halftone::kManagerScanPatterns[plane % 4];
    // A plane without a matrix gets no threshold set.
    if (setup_.matrixWidth != 0) {
      // Method 5 takes the thresholds as stored; every other method takes them reduced.
      EXPECT_EQ(BuildPlaneThresholdSet(setup_, e.method != 5, &set), 0);
      mp.thresholds = &set;
    }
    mp.tableA = static_cast<const uint16_t*>(setup_.tableA.pointer);
    mp.tableB = static_cast<const uint16_t*>(setup_.tableB.pointer);
    method_ = FindMethod(mp.method);
    EXPECT_NE(method_, nullptr);
    if (method_ != nullptr) {
      EXPECT_EQ(method_->init(mp, &state_), 0) << "plane " << plane;
    }
    // The set is freed once init returns; lines go through state_ alone.
    FreePlaneThresholdSet(&set);
  }
  ~DirectPlane() {
    // state_ is set only after init, which is called only with a method found, so close is never
    // called through a null method.
    if (state_.pointer != nullptr) {
      method_->close(state_.pointer);
      libbase::MemBlockFree(&state_);
    }
    ReleasePlaneMatrix(&setup_);
  }
  const PlaneSetup& setup() const { return setup_; }
  void Line(const uint8_t* pixels, int stride, uint8_t* out, int width, uint16_t line) {
    const auto* list = static_cast<const uint16_t*>(curves_->curveList.pointer);
    const auto* curve = static_cast<const uint16_t*>(curves_->curves[list[line % curves_->curveListLength]].pointer);
    method_->line(pixels, out, curve, static_cast<uint16_t>(width), 0, line, static_cast<uint16_t>(stride),
                  state_.pointer);
  }

 private:
  PlaneSetup setup_{};
  const PlaneSetup* curves_ = nullptr;
  const MethodEntry* method_ = nullptr;
  libbase::MemBlock state_ = libbase::kEmptyMemBlock;
};

TEST_F(ShippedHt2, EveryPrintModesRecordsLoadAndItsMethodsTakeThem) {
  std::set<int> methods, kinds;
  std::set<int> widthModes;
  int modes = 0;
  pm::ForEachPrintMode(
      [&](const pm::Medium& medium, const pm::Resolution& res, int16_t inks, int16_t halftone, int16_t mono) {
        const colour::WC4Params p = ModeParams(medium, res, inks, halftone, mono, 64);
        tablefile::ModeRecord m;
        ASSERT_EQ(tablefile::FindModeRecord(p, &m), 0);
        ++modes;
        tablefile::TableFile file = FileRecord(pm::kTableFileName, pm::kTableDirectory);
        ASSERT_EQ(tablefile::TableFileOpen(&file, tablefile::kOpenRead), 0);
        auto h = std::make_unique<HalftoneHandle>();
        // Mode 256 answers one plane; the others answer each ink.
        h->answerPlanes = static_cast<int16_t>(halftone == 256 ? 1 : m.inkCount);
        ASSERT_EQ(LoadToneCurves(static_cast<uint16_t>(m.halftoneDataId), &file, h.get()), kOk);
        for (int q = 0; q < kPlanes; ++q) {
          const tablefile::InkEntry& e = m.ink[q];
          // A plane with no bits is not used by the mode.
          if (e.bits == 0) continue;
          // Mode 256 answers the planes' matrices; the others halftone them.
          const DirectPlane plane(m, q, p, &file, h.get(), halftone != 256);
          widthModes.insert(plane.setup().widthMode);
          if (halftone != 256) methods.insert(static_cast<int>(e.method));
          if (e.matrixId != 0) {
            tablefile::ChunkRequest r{};
            r.id = static_cast<uint16_t>(e.matrixId);
            r.type = 20;
            r.swapUnit = 2;
            ASSERT_EQ(tablefile::LoadChunk(&file, &r), 0);
            // The first element of the matrix chunk holds its kind.
            kinds.insert(r.data[0]);
            tablefile::FreeChunk(&r);
          }
        }
        for (PlaneSetup& plane : h->planes) ReleasePlaneCurves(&plane);
        tablefile::TableFileClose(&file);
      });
  // The counts and sets check that the catalogue reaches each method, width mode and matrix kind.
  EXPECT_EQ(modes, 324);
  EXPECT_EQ(methods, (std::set<int>{0, 1, 3, 5}));
  EXPECT_EQ(widthModes, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(ShippedHt2, EveryCatalogueModeInitialises) {
  int modes = 0;
  pm::ForEachPrintMode(
      [&](const pm::Medium& medium, const pm::Resolution& res, int16_t inks, int16_t halftone, int16_t mono) {
        const colour::WC4Params p = ModeParams(medium, res, inks, halftone, mono, 640);
        HalftoneHandle* h = nullptr;
        ASSERT_EQ(HT2Open(&h), 0);
        const int16_t result = HT2Init(&p, h);
        // A mono mode answers one plane whatever the ink count.
        const int planes = mono ? 1 : inks;
        if (halftone == 256) {
          EXPECT_EQ(result, 0);
          EXPECT_GT(HT2GetHSDitherMatrixSize(h), 2);
        } else {
          // The largest bits x 256 + the planes.
          EXPECT_EQ(result & 0xFF, planes) << medium.name << " " << res.dpiX << " " << inks << " " << halftone;
          EXPECT_GE(result >> 8, 1);
        }
        ++modes;
        HT2Close(h);
      });
  EXPECT_EQ(modes, 324);
}

TEST_F(ShippedHt2, WholeBandsEqualTheMethodsCalledDirectly) {
  // Ordered dither (2 bits; 1 bit on matrices doubled in width), both
  // Floyd-Steinberg forms, the history- and matrix-modulated form; four and
  // seven inks.
  struct Case {
    size_t medium, resolution;
    int16_t inks;
    int16_t layout;  // 13: C, M, Y, K in 4 bytes; 19: seven inks forward
  } cases[] = {{0, 0, 4, 13}, {3, 2, 4, 13}, {2, 0, 7, 19}, {5, 0, 4, 13}, {2, 2, 4, 13}, {5, 2, 7, 19}};
  constexpr int kWidth = 200, kLines = 24;
  testsupport::Rng rng(0xBA4D);
  for (const Case& c : cases) {
    const pm::Medium& medium = pm::kMedia[c.medium];
    const pm::Resolution& res = pm::kResolutions[c.resolution];
    colour::WC4Params p = ModeParams(medium, res, c.inks, 0, 0, kWidth);
    // Line period 0 is passed to the direct methods as well, as they are built from the same
    // params.
    p.linePeriod = 0;
    tablefile::ModeRecord m;
    ASSERT_EQ(tablefile::FindModeRecord(p, &m), 0);
    HalftoneHandle* h = nullptr;
    ASSERT_EQ(HT2Open(&h), 0);
    ASSERT_GT(HT2Init(&p, h), 0) << medium.name;
    // The direct side: the curves and each plane's method from the records.
    tablefile::TableFile file = FileRecord(pm::kTableFileName, pm::kTableDirectory);
    ASSERT_EQ(tablefile::TableFileOpen(&file, tablefile::kOpenRead), 0);
    auto curves = std::make_unique<HalftoneHandle>();
    curves->answerPlanes = static_cast<int16_t>(m.inkCount);
    ASSERT_EQ(LoadToneCurves(static_cast<uint16_t>(m.halftoneDataId), &file, curves.get()), 0);
    std::vector<std::unique_ptr<DirectPlane>> direct;
    // Each plane keeps its own method state, which must stay in step with HT2's across the band.
    for (int q = 0; q < c.inks; ++q) direct.push_back(std::make_unique<DirectPlane>(m, q, p, &file, curves.get()));
    tablefile::TableFileClose(&file);
    // A smooth ramp with some noise, pixel by pixel of `inks` bytes. No line
    // allocates: the allocation armed to fail is still the next one after
    // the band.
    const int bpp = c.inks == 4 ? 4 : 7;
    platform::hooks::FailAllocationAt(1);
    for (int line = 0; line < kLines; ++line) {
      std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * bpp));
      for (int x = 0; x < kWidth; ++x) {
        for (int k = 0; k < bpp; ++k) {
          // A ramp across the line, noise of -10 to 10, and 9 more per ink, so the planes differ.
          const int v = (x * 255) / kWidth + static_cast<int>(rng.Below(21)) - 10 + 9 * k;
          pixels[static_cast<size_t>(x * bpp + k)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      }
      for (int q = 0; q < c.inks; ++q) {
        // Rounded up to whole bytes: 200 pixels of 2 bits fill 50.
        const size_t bytes = (static_cast<size_t>(kWidth) * m.ink[q].bits + 7) / 8;
        std::vector<uint8_t> viaHt2(bytes, 0), viaMethod(bytes, 0);
        // Both sides are called for every plane of every line in the same order, since each
        // carries state from one line to the next.
        ASSERT_EQ(HT2Binary(pixels.data(), viaHt2.data(), c.layout, static_cast<int16_t>(q), kWidth, 0, 0, 0, 0, 0,
                            static_cast<uint16_t>(line), h),
                  0);
        // The direct side reads this plane's byte of each pixel at stride bpp.
        direct[static_cast<size_t>(q)]->Line(pixels.data() + q, bpp, viaMethod.data(), kWidth,
                                             static_cast<uint16_t>(line));
        ASSERT_EQ(viaHt2, viaMethod) << medium.name << " " << res.dpiX << " plane " << q << " line " << line;
      }
    }
    // An allocation that fails here proves the armed failure was never reached during the band.
    EXPECT_EQ(libbase::AllocLocked(1), nullptr) << "a line allocated";
    platform::hooks::FailAllocationAt(0);
    direct.clear();
    for (PlaneSetup& plane : curves->planes) ReleasePlaneCurves(&plane);
    HT2Close(h);
  }
}

TEST_F(ShippedHt2, TheLibraryLoadsBesideDotscreen) {
  // RTLD_LOCAL keeps each library's HT2 names to itself, so both can load at once.
  void* d6 = dlopen(QZ_DOTSCREEN6_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(d6, nullptr) << dlerror();
  void* d = dlopen(QZ_DOTSCREEN_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(d, nullptr) << dlerror();
  auto open6 = reinterpret_cast<decltype(&HT2Open)>(dlsym(d6, "HT2Open"));
  auto init6 = reinterpret_cast<decltype(&HT2Init)>(dlsym(d6, "HT2Init"));
  auto close6 = reinterpret_cast<decltype(&HT2Close)>(dlsym(d6, "HT2Close"));
  auto binParm = reinterpret_cast<decltype(&HT2GetBinParm)>(dlsym(d6, "HT2GetBinParm"));
  ASSERT_TRUE(open6 && init6 && close6 && binParm);
  EXPECT_NE(dlsym(d, "HT2Open"), reinterpret_cast<void*>(open6)) << "each library has its own";
  // Only dotscreen6 exports the plane-bits query.
  EXPECT_EQ(dlsym(d, "HT2GetBinParm"), nullptr) << "dotscreen has no plane-bits query";
  // dotscreen6 answers from the table file while dotscreen is loaded.
  const colour::WC4Params p = ModeParams(pm::kMedia[0], pm::kResolutions[0], 4, 0, 0, 64);
  HalftoneHandle* h = nullptr;
  ASSERT_EQ(open6(&h), 0);
  // The same mode answers 2 bits and four planes while dotscreen is loaded.
  EXPECT_EQ(init6(&p, h), 2 * 256 + 4);
  close6(h);
  std::vector<uint8_t> answer(kBinParmBytes);
  // The query answers for the same mode as the init above.
  ASSERT_EQ(binParm(kBinParmPlaneBits, &p, answer.data()), 0);
  EXPECT_EQ(answer[0], 4);
  EXPECT_EQ(answer[4], 2);
  // dotscreen is unloaded first, then dotscreen6.
  dlclose(d);
  dlclose(d6);
}

}  // namespace
