// Test support for dotscreen6's manager: a system root of the test's own
// with a table file the test describes (one mode database of print modes,
// their tone curves and matrices), print-mode blocks naming it, and handles
// closed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/gen/printmodes.h"
#include "data/gen/tablefilewriter.h"
#include "halftone/dotscreen6/dotscreen6.h"
#include "halftone/dotscreen6/records.h"
#include "tablefile/modedb.h"
#include "tablefile/tests/fixture.h"

namespace dotscreen6_test {

namespace gen = qzgen::tablefile;

inline constexpr const char* kFile = "HT6.TBL";

// One print mode of the test's file: its key fields and its record.
struct Mode {
  int16_t halftone = 0, mono = 0, word94 = 0, word104 = 0;
  gen::ModeRecordSpec record;
};

inline gen::ToneCurve Identity() {
  gen::ToneCurve c{};
  for (int v = 0; v < 256; ++v) c[static_cast<size_t>(v)] = static_cast<uint16_t>(16 * v);
  return c;
}

// A plane of `bits`/`levels` with method and matrix.
inline gen::InkPlane Ink(uint32_t method, uint32_t bits, uint32_t levels, uint32_t matrix, uint32_t code = 0) {
  return gen::InkPlane{code, levels, bits, matrix, method};
}

class Ht2Test : public tablefile_test::RootTest {
 protected:
  // Writes the file: the modes in a database of format `format` (media 0),
  // and the chunks added.
  void WriteFile(const std::vector<Mode>& modes, uint32_t format = 1) {
    gen::ModeDbSpec db;
    db.format = format;
    for (const Mode& m : modes) {
      gen::ModeRecordSpec r = m.record;
      r.key = qzgen::printmodes::ModeKey(m.halftone, m.mono, m.word94, m.word104);
      db.records.push_back(r);
    }
    gen::TableFileWriter w;
    w.Add(8, 1000, gen::ModeDbBody(db));
    for (const auto& [id, body] : chunks_) w.Add(20, id, body);
    Install(kFile, w.Write());
  }
  void AddChunk(uint16_t id, std::vector<uint8_t> body) { chunks_.emplace_back(id, std::move(body)); }
  void AddMatrix(uint16_t id, uint16_t width, uint16_t height, std::vector<uint16_t> thresholds, uint16_t layers = 1,
                 uint16_t kind = 0, std::vector<uint16_t> a = {}, std::vector<uint16_t> b = {}) {
    gen::MatrixSpec s;
    s.kind = kind;
    s.width = width;
    s.height = height;
    s.layers = layers;
    s.thresholds = (kind & 1) != 0 ? gen::ScrambledThresholds(thresholds) : std::move(thresholds);
    s.tableA = std::move(a);
    s.tableB = std::move(b);
    AddChunk(id, gen::ThresholdMatrix(s));
  }
  // Four (or n) identity curves in format 0.
  void AddIdentityCurves(uint16_t id, int planes = 4) {
    AddChunk(id, gen::ToneCurvesV0(std::vector<gen::ToneCurve>(static_cast<size_t>(planes), Identity())));
  }

  // The block of a mode of the test's file.
  static colour::WC4Params ParamsOf(const Mode& m, int16_t lineWidth = 64, int16_t exportFlag = 0) {
    colour::WC4Params p = Params(kFile);
    p.halftoneMode = m.halftone;
    p.monoMode = m.mono;
    p.modeKey = m.word94;
    p.modeKey2 = m.word104;
    p.lineWidth = lineWidth;
    p.callerHalftones = exportFlag;
    return p;
  }

  struct Closer {
    void operator()(dotscreen6::HalftoneHandle* h) const { HT2Close(h); }
  };
  using Handle = std::unique_ptr<dotscreen6::HalftoneHandle, Closer>;
  static Handle Open() {
    dotscreen6::HalftoneHandle* h = nullptr;
    EXPECT_EQ(HT2Open(&h), 0);
    return Handle(h);
  }

  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> chunks_;
};

}  // namespace dotscreen6_test
