// The table file checked before the libraries open it. The libraries answer
// a damaged file with their statuses alone (-138, or -108, their
// out-of-memory status, for a directory of no entries or a colour table
// they cannot build), which would read as a refused print mode or as a
// lack of memory; the render command, which knows the file, names the
// damage instead.
#pragma once

#include <string>

#include "tools/render/libraries.h"

namespace render {

// The table file the print mode names, read through the table-file reader's
// own open, seek and read (so the very file the libraries open, in the
// reader's byte order) with the layout of tablefile/layout.h:
// - the container: the header slots of chunk types 8, 16 and 20 each point
//   at a directory inside the file that holds at least one entry, all of
//   them inside the file; every entry is of its directory's type, and the
//   chunk it names lies inside the file with its size word and body;
// - when the file has a mode database for the print mode's medium: that
//   database reads (its format and records, by the mode-database reader);
//   the print mode's record, when there is one, names chunks the file
//   holds (its correction and ink tables, tone curves and threshold
//   matrices), and the colour tables it names have a head of a form their
//   use reads (a marked table's format byte).
// "" when the file passes, or when it cannot be checked further because
// the print mode itself is not in it (the libraries' refusal names that).
// Else one sentence: "the table file PATH is damaged: WHAT", or "the table
// file PATH cannot be opened".
std::string CheckTableFile(const PrintModeChoice& choice);

}  // namespace render
