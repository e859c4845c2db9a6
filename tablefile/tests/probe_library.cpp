// A shared library that links the reader the way tintmatch4 and dotscreen6
// do, exporting one probe: its dynamic symbols must show none of the
// reader's names.
#include "tablefile/modedb.h"
#include "tablefile/tablefile.h"

extern "C" __attribute__((visibility("default"))) int TableFileProbe(const colour::WC4Params* params) {
  tablefile::ModeRecord record;
  return tablefile::ReadModeDbFormat(*params) + tablefile::FindModeRecord(*params, &record);
}
