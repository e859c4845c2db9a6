// Every read the libraries make of a table file, run over one file of the
// system directory; used by the mutation test and the fuzz target. Returns
// false when a status outside the reader's set comes back.
#pragma once

#include <cstring>

#include "colour/params/wc4params.h"
#include "tablefile/modedb.h"
#include "tablefile/tablefile.h"

namespace tablefile_test {

inline bool Allowed(int status) { return status == 0 || status == -108 || status == -128 || status == -138; }

inline bool ExerciseReaders(const char* name) {
  using namespace tablefile;
  colour::WC4Params p;
  std::memset(&p, 0, sizeof p);
  std::memcpy(p.tableFileName, name, std::strlen(name));
  p.tableDirectory = "C:\\WINDOWS\\SYSTEM";
  bool ok = true;
  const int16_t format = ReadModeDbFormat(p);
  ok = ok && (format >= 0 || Allowed(format));
  ModeRecord record;
  for (int16_t halftone : {0, 2}) {
    p.halftoneMode = halftone;
    ok = ok && Allowed(FindModeRecord(p, &record));
  }
  TableFile f{};
  std::memcpy(f.name, name, std::strlen(name));
  f.directory = p.tableDirectory;
  if (TableFileOpen(&f, kOpenRead) == kStatusOk) {
    const struct {
      uint32_t type;
      uint16_t id;
      uint32_t unit;
    } wanted[] = {{8, 1000, 1}, {16, 1, 1}, {16, 2, 1}, {20, 1, 2}, {20, 2, 4}, {12, 0, 1}};
    for (const auto& w : wanted) {
      ChunkRequest r{};
      r.type = w.type;
      r.id = w.id;
      r.swapUnit = w.unit;
      const int16_t s = LoadChunk(&f, &r);
      ok = ok && Allowed(s) && (s == 0) == (r.data != nullptr);
      FreeChunk(&r);
    }
    TableFileClose(&f);
  }
  return ok;
}

}  // namespace tablefile_test
