/*
 * Keeps the global atom table and the registered window messages as two tables in the root's
 * database, so every process of the root sees the same numbers. Each call runs its queries inside
 * internal::WithDatabase, whose nonzero result is an error code that the call passes to
 * SetLastError. Names match by their ASCII case fold, and numbers are given lowest-free from
 * 0xC000 to 0xFFFF. Atoms carry a reference count that GlobalDeleteAtom lowers until the row goes;
 * messages stay until ClearAtomTables.
 */
#include "platform/atom.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/src/database.h"

namespace platform {

using internal::Statement;

namespace {

// 16384 usable numbers; because 0 lies outside this range, LowestFree can use 0 to mean the table
// is full.
constexpr int64_t kFirst = 0xC000;
constexpr int64_t kLast = 0xFFFF;

// Null, empty and names over 255 bytes are refused.
bool ValidName(const char* name) {
  if (name == nullptr) return false;
  size_t n = std::strlen(name);
  return n >= 1 && n <= 255;
}

// The lowest number from kFirst not in `table`; 0 when full.
int64_t LowestFree(sqlite3* db, const char* table) {
  // The SQL text is picked from two fixed strings rather than built from `table`, so only "atoms"
  // selects the atom table and any other name reads messages.
  const bool atoms = std::strcmp(table, "atoms") == 0;
  Statement s(db, atoms ? "SELECT number FROM atoms ORDER BY number" : "SELECT number FROM messages ORDER BY number");
  int64_t want = kFirst;
  // Walks the numbers in order until the first gap: for 0xC000, 0xC001, 0xC003, `want` reaches
  // 0xC002, the row 0xC003 breaks the loop, and 0xC002 is returned.
  while (s.Step() == SQLITE_ROW) {
    if (s.Int(0) != want) break;
    ++want;
  }
  return want <= kLast ? want : 0;
}

}  // namespace

ATOM GlobalAddAtomA(const char* name) {
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ATOM atom = 0;
  int32_t rc = internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement find(db, "SELECT number FROM atoms WHERE fold = ?");
    find.BindText(common::FoldAscii(name));
    // Adding a name that exists, in any case, returns its number and adds a reference, so each add
    // needs its own GlobalDeleteAtom.
    if (find.Step() == SQLITE_ROW) {
      atom = static_cast<ATOM>(find.Int(0));
      Statement up(db, "UPDATE atoms SET refs = refs + 1 WHERE number = ?");
      up.Bind(atom);
      return up.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
    }
    int64_t number = LowestFree(db, "atoms");
    // A full table is reported as ERROR_NOT_ENOUGH_MEMORY.
    if (number == 0) return static_cast<int32_t>(ERROR_NOT_ENOUGH_MEMORY);
    Statement ins(db, "INSERT INTO atoms(number, name, fold, refs) VALUES (?, ?, ?, 1)");
    ins.Bind(number).BindText(name).BindText(common::FoldAscii(name));
    if (ins.Step() != SQLITE_DONE) return static_cast<int32_t>(ERROR_BADDB);
    atom = static_cast<ATOM>(number);
    return 0;
  });
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return 0;
  }
  return atom;
}

ATOM GlobalFindAtomA(const char* name) {
  if (!ValidName(name)) return 0;
  ATOM atom = 0;
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    Statement find(db, "SELECT number FROM atoms WHERE fold = ?");
    find.BindText(common::FoldAscii(name));
    if (find.Step() == SQLITE_ROW) atom = static_cast<ATOM>(find.Int(0));
    return 0;
  });
  // Zero means no row was found for the folded name.
  if (atom == 0) SetLastError(ERROR_FILE_NOT_FOUND);
  return atom;
}

uint32_t GlobalGetAtomNameA(ATOM atom, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string name;
  bool found = false;
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    Statement find(db, "SELECT name FROM atoms WHERE number = ?");
    find.Bind(atom);
    if (find.Step() == SQLITE_ROW) {
      name = find.Text(0);
      found = true;
    }
    return 0;
  });
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    buffer[0] = '\0';
    return 0;
  }
  // Copies at most size - 1 bytes and always ends with NUL: for "Hello" and size 4 the buffer gets
  // "Hel" and the call returns 3.
  size_t n = name.size() < static_cast<size_t>(size - 1) ? name.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

ATOM GlobalDeleteAtom(ATOM atom) {
  bool found = false;
  internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement up(db, "UPDATE atoms SET refs = refs - 1 WHERE number = ?");
    up.Bind(atom);
    if (up.Step() != SQLITE_DONE) return static_cast<int32_t>(ERROR_BADDB);
    // Read right after the UPDATE, before the DELETE runs, so it tells whether the atom existed at
    // all.
    found = sqlite3_changes(db) > 0;
    Statement del(db, "DELETE FROM atoms WHERE number = ? AND refs <= 0");
    del.Bind(atom);
    return del.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
  });
  // As in Windows, success returns 0 and failure returns the atom itself.
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return atom;
  }
  return 0;
}

uint32_t RegisterWindowMessageA(const char* name) {
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint32_t number = 0;
  int32_t rc = internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement find(db, "SELECT number FROM messages WHERE fold = ?");
    find.BindText(common::FoldAscii(name));
    // Messages carry no count: the same name always gives back its first number.
    if (find.Step() == SQLITE_ROW) {
      number = static_cast<uint32_t>(find.Int(0));
      return 0;
    }
    int64_t next = LowestFree(db, "messages");
    if (next == 0) return static_cast<int32_t>(ERROR_NOT_ENOUGH_MEMORY);
    Statement ins(db, "INSERT INTO messages(number, name, fold) VALUES (?, ?, ?)");
    ins.Bind(next).BindText(name).BindText(common::FoldAscii(name));
    if (ins.Step() != SQLITE_DONE) return static_cast<int32_t>(ERROR_BADDB);
    number = static_cast<uint32_t>(next);
    return 0;
  });
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return 0;
  }
  return number;
}

bool ClearAtomTables() {
  return internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
           return sqlite3_exec(db, "DELETE FROM atoms; DELETE FROM messages;", nullptr, nullptr, nullptr) == SQLITE_OK
                      ? 0
                      : static_cast<int32_t>(ERROR_BADDB);
         }) == 0;
}

}  // namespace platform
