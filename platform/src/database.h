// The system root's database (registry.db): the registry's tables and
// those of other services (atoms, registered messages, jobs). Internal.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

// Runs `body` with the database inside one transaction (BEGIN IMMEDIATE
// when `write`), under the process's database lock. The body returns 0 to
// commit, anything else to roll back; that value is returned. ERROR_BADDB
// when the database cannot be opened or the transaction fails.
int32_t WithDatabase(bool write, const std::function<int32_t(sqlite3*)>& body);

// A prepared statement with positional binding.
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

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int next_ = 1;
};

}  // namespace platform::internal
