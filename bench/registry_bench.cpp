// The registry layer against SQLite itself: setting and querying one DWORD
// value through RegSetValueExA / RegQueryValueExA, and the same operation
// written directly against the same database file with SQLite's API (one
// prepared statement kept, each operation its own transaction, the layer's
// journal settings). The ratios at the end are layer rate / SQLite rate.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/ratio_main.h"
#include "platform/registry.h"

using namespace platform;

namespace {

// Raw does not use this path: it finds its row by the value name "PortMonitoring" alone.
const char* const kKey = "SOFTWARE\\Bench\\PrinterStatus\\USBPRN01";

// One root for the run, removed at the end.
struct Root {
  std::string path;
  // QZ_ROOT is set to the new folder before any registry call is made. Raw later opens registry.db
  // in this same folder.
  Root() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/registry-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
    setenv("QZ_ROOT", path.c_str(), 1);
  }
  ~Root() {
    std::error_code e;
    // The error_code overload reports failure in `e` and does not throw from the destructor.
    std::filesystem::remove_all(path, e);
  }
};
Root& TheRoot() {
  // Function-local statics are destroyed in reverse order of construction. LayerKey and Raw both
  // make this one first, so it outlives Raw's connection and the folder is removed last.
  static Root root;
  return root;
}

HKEY LayerKey() {
  // Called first so that QZ_ROOT points at the run's folder before the key is created.
  TheRoot();
  static HKEY key = [] {
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    // Both values exist as four zero bytes before any bench runs. Raw's constructor relies on the
    // PortMonitoring row being there.
    const uint8_t zero[4] = {};
    RegSetValueExA(k, "PortConnection", 0, REG_DWORD, zero, 4);
    RegSetValueExA(k, "PortMonitoring", 0, REG_DWORD, zero, 4);
    return k;
  }();
  return key;
}

// The same database through SQLite: its own connection, the value row of
// "PortMonitoring" in the key the layer made.
struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* beginRead = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* select = nullptr;
  int64_t key = 0;
  Raw() {
    // The database is opened without SQLITE_OPEN_CREATE, so the layer must already have made the
    // file and the value row.
    LayerKey();
    sqlite3_open_v2((TheRoot().path + "/registry.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // The layer holds its own connection to the same file, so a locked database waits up to 5000
    // ms instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* find = nullptr;
    // Names are stored as blobs.
    sqlite3_prepare_v2(db, "SELECT key FROM vals WHERE name = CAST('PortMonitoring' AS BLOB)", -1, &find, nullptr);
    // If no row is found, key stays 0, and the raw update then changes no row and the bench stops
    // with an error.
    if (sqlite3_step(find) == SQLITE_ROW) key = sqlite3_column_int64(find, 0);
    sqlite3_finalize(find);
    const unsigned keep = SQLITE_PREPARE_PERSISTENT;
    // IMMEDIATE takes the write lock when the transaction begins. Reads use the plain BEGIN below.
    sqlite3_prepare_v3(db, "BEGIN IMMEDIATE", -1, keep, &begin, nullptr);
    sqlite3_prepare_v3(db, "BEGIN", -1, keep, &beginRead, nullptr);
    sqlite3_prepare_v3(db, "COMMIT", -1, keep, &commit, nullptr);
    sqlite3_prepare_v3(db, "UPDATE vals SET type = ?, data = ? WHERE key = ? AND fold = ?", -1, keep, &update, nullptr);
    sqlite3_prepare_v3(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?", -1, keep, &select, nullptr);
  }
  ~Raw() {
    for (sqlite3_stmt* s : {begin, beginRead, commit, update, select}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  // The statement is reset so it can run again. A step that yields a row counts as failure, since
  // only SQLITE_DONE returns true.
  static bool Run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
  }
};
Raw& TheRaw() {
  static Raw raw;
  return raw;
}

// The fold the layer stores for "PortMonitoring".
std::string Fold() {
  std::string f = "PortMonitoring";
  // ASCII upper-casing gives "PORTMONITORING", bound as a blob to match the fold column.
  for (char& c : f) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return f;
}

void BM_RawSet(benchmark::State& state) {
  Raw& r = TheRaw();
  const std::string fold = Fold();
  uint32_t v = 0;
  for (auto _ : state) {
    // Each pass writes new bytes (1, 2, 3, ...), so every update really changes the row.
    ++v;
    Raw::Run(r.begin);
    sqlite3_bind_int64(r.update, 1, REG_DWORD);
    sqlite3_bind_blob(r.update, 2, &v, 4, SQLITE_TRANSIENT);
    sqlite3_bind_int64(r.update, 3, r.key);
    sqlite3_bind_blob(r.update, 4, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    // sqlite3_changes must be exactly 1, meaning one row matched key and fold.
    const bool updated = Raw::Run(r.update) && sqlite3_changes(r.db) == 1;
    // The commit sits first in the ||, so it runs even after a failed update and no transaction is
    // left open.
    if (!Raw::Run(r.commit) || !updated) {
      state.SkipWithError("raw update failed");
      break;
    }
  }
  // This sets items_per_second, the rate RatioReporter collects for the ratios.
  state.SetItemsProcessed(state.iterations());
}

void BM_LayerSet(benchmark::State& state) {
  HKEY key = LayerKey();
  uint32_t v = 0;
  for (auto _ : state) {
    ++v;
    if (RegSetValueExA(key, "PortMonitoring", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4) != 0) {
      state.SkipWithError("RegSetValueExA failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The same bytes again: a read, no write.
void BM_LayerSetSame(benchmark::State& state) {
  HKEY key = LayerKey();
  // The first pass changes PortConnection from 0 to 1; every later pass writes the same bytes.
  const uint32_t v = 1;
  for (auto _ : state) {
    if (RegSetValueExA(key, "PortConnection", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4) != 0) {
      state.SkipWithError("RegSetValueExA failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawQuery(benchmark::State& state) {
  Raw& r = TheRaw();
  const std::string fold = Fold();
  for (auto _ : state) {
    Raw::Run(r.beginRead);
    sqlite3_bind_int64(r.select, 1, r.key);
    sqlite3_bind_blob(r.select, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    uint32_t v = 0;
    // The blob is copied only when it is exactly 4 bytes; otherwise v stays 0.
    if (sqlite3_step(r.select) == SQLITE_ROW && sqlite3_column_bytes(r.select, 1) == 4) {
      std::memcpy(&v, sqlite3_column_blob(r.select, 1), 4);
    }
    sqlite3_reset(r.select);
    Raw::Run(r.commit);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LayerQuery(benchmark::State& state) {
  HKEY key = LayerKey();
  for (auto _ : state) {
    // size goes in as the buffer's 4 bytes.
    uint32_t v = 0, type = 0, size = 4;
    if (RegQueryValueExA(key, "PortMonitoring", nullptr, &type, reinterpret_cast<uint8_t*>(&v), &size) != 0) {
      state.SkipWithError("RegQueryValueExA failed");
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawSet);
BENCHMARK(BM_LayerSet);
BENCHMARK(BM_LayerSetSame);
BENCHMARK(BM_RawQuery);
BENCHMARK(BM_LayerQuery);

}  // namespace

int main(int argc, char** argv) {
  // Matching is by prefix, so "BM_LayerSet" also pairs BM_LayerSetSame with BM_RawSet. Five
  // interleaved repetitions are the defaults, and the command line can override them.
  return bench::RunWithRatioRules(argc, argv, {{"BM_RawSet", "BM_LayerSet"}, {"BM_RawQuery", "BM_LayerQuery"}},
                                  {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
}
