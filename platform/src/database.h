// The system root's database (registry.db): the registry's tables and
// those of other services (atoms, registered messages, jobs). Internal.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform::internal {

// Runs `body` with the database inside one transaction (BEGIN IMMEDIATE
// when `write`), under the process's database lock. The body returns 0 to
// commit, anything else to roll back; that value is returned. ERROR_BADDB
// when the database cannot be opened or the transaction fails.
int32_t WithDatabase(bool write, const std::function<int32_t(sqlite3*)>& body);

// Opens a transaction (BEGIN IMMEDIATE) that the calling thread holds
// across calls until the matching EndTransaction: WithDatabase on this
// thread then runs inside it (each write body under a savepoint of its own,
// so that a failing call still changes nothing), and other threads wait for
// the database lock. Nested pairs count; the outermost end commits. 0, or
// ERROR_BADDB when the database cannot be used (nothing is then held).
//
// With `write` false it is a read transaction instead (BEGIN): one snapshot
// for the calls that read, no write lock taken. The first write call inside
// it ends that snapshot and turns the rest into a write transaction (BEGIN
// IMMEDIATE), as does a nested BeginTransaction(true).
int32_t BeginTransaction(bool write = true);
// 0 when committed; ERROR_BADDB when the commit failed (rolled back);
// ERROR_INVALID_PARAMETER without an open transaction on this thread.
int32_t EndTransaction();

// The cause of this thread's last answer of ERROR_BADDB (from WithDatabase,
// BeginTransaction or EndTransaction).
RegistryTrouble LastRefusal();

// Counts the connections opened in this process: a new value means a new
// database (ids read from the old one mean nothing there).
uint64_t DatabaseGeneration();

// Write transactions committed (hooks::RegistryCommits).
long CommitCount();
void ResetCommitCount();

// A statement with positional binding. Each SQL text is prepared once per
// connection and kept; a Statement borrows the kept one (or prepares one
// more while that one is in use, as in a recursive walk) and gives it back
// reset when it goes. Only for use inside WithDatabase, on its connection.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int64_t v);
  Statement& BindText(std::string_view v);
  Statement& BindBlob(const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  void Reset();
  int64_t Int(int column) const;
  std::string Text(int column) const;
  std::vector<uint8_t> Blob(int column) const;
  // Whether the row holds `type` in column `typeColumn` and exactly the
  // bytes `data` in column `dataColumn`.
  bool Same(int typeColumn, int64_t type, int dataColumn, const void* data, size_t size) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<sqlite3_stmt*>* keep_ = nullptr;  // where it goes back to
  int next_ = 1;
};

}  // namespace platform::internal
