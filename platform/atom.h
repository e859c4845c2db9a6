// Global atoms and registered window messages, shared by the processes of
// the system root (two tables of the root's database).
//
// Callers rely on:
// - Atom names have 1 to 255 characters and compare ignoring ASCII case;
//   GlobalGetAtomNameA gives the name as first added. Atoms are counted:
//   GlobalAddAtomA of an existing name adds a reference, GlobalDeleteAtom
//   removes one, and the atom goes with its last reference. Numbers run
//   from 0xC000 to 0xFFFF, the lowest free first. 0 means failure (a bad
//   name, a full table, the database unusable).
// - RegisterWindowMessageA gives the same number (0xC000 to 0xFFFF) for the
//   same name in every process and never releases it; 0 on failure.
// - The simulated restart empties both tables (ClearAtomTables).
#pragma once

#include <cstdint>

namespace platform {

using ATOM = uint16_t;

ATOM GlobalAddAtomA(const char* name);
ATOM GlobalFindAtomA(const char* name);
uint32_t GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
// Returns 0 on success, the atom itself when it was no atom.
ATOM GlobalDeleteAtom(ATOM atom);
uint32_t RegisterWindowMessageA(const char* name);

bool ClearAtomTables();

}  // namespace platform
