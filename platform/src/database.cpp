#include "platform/src/database.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/handle.h"
#include "platform/root.h"
#include "platform/src/internal.h"

namespace platform::internal {

namespace {

// Recursive: a thread holding a transaction (BeginTransaction) keeps it
// across its calls.
std::recursive_mutex g_lock;
sqlite3* g_db = nullptr;
std::string g_path;
thread_local int t_transactions = 0;
// The held transaction is a read transaction (BeginTransaction(false)) that
// no write call has turned into a write transaction yet.
thread_local bool t_readOnly = false;
uint64_t g_generation = 0;
std::atomic<long> g_commits{0};

// Why the database could not be used: the cause SQLite gave for the
// thread's last failure inside the present call (t_callTrouble, from the
// start of WithDatabase, BeginTransaction or EndTransaction), and the cause
// of the last call that answered ERROR_BADDB (t_refusal), which later calls
// that succeed leave as it is.
thread_local RegistryTrouble t_callTrouble = RegistryTrouble::kNone;
thread_local RegistryTrouble t_refusal = RegistryTrouble::kNone;

RegistryTrouble TroubleOf(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_FULL) return RegistryTrouble::kNoSpace;
  if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && db != nullptr && sqlite3_system_errno(db) == ENOSPC) {
    return RegistryTrouble::kNoSpace;
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return RegistryTrouble::kBusy;
  return RegistryTrouble::kOther;
}

// A failed SQLite call: its cause for this call's answer.
void NoteFailure(sqlite3* db, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  t_callTrouble = TroubleOf(db, db != nullptr ? sqlite3_extended_errcode(db) : rc);
}

// The answer of a call: ERROR_BADDB keeps the cause of its failure.
int32_t Answer(int32_t result) {
  if (result == static_cast<int32_t>(ERROR_BADDB)) {
    t_refusal = t_callTrouble != RegistryTrouble::kNone ? t_callTrouble : RegistryTrouble::kOther;
  }
  return result;
}

// The statements kept for g_db, by SQL text; each list holds the ones not
// in use.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using KeptStatements = std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>>;
KeptStatements& Kept() {
  static auto* kept = KeptForProcessLife(new KeptStatements);  // outlives every connection
  return *kept;
}

// Before g_db closes: its kept statements go.
void DropKept() {
  for (auto& entry : Kept()) {
    for (sqlite3_stmt* s : entry.second) sqlite3_finalize(s);
  }
  Kept().clear();
}

// Runs one statement without rows (BEGIN, COMMIT, a savepoint).
bool Run(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  return s.Step() == SQLITE_DONE;
}

// The connection is closed when this copy of the layer goes: at a
// library's unload (each library carries its own copy, and a connection
// left open there is lost memory) and at a program's exit.
struct CloseAtUnload {
  ~CloseAtUnload() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (g_db != nullptr) DropKept();
    if (g_db != nullptr) sqlite3_close(g_db);
    g_db = nullptr;
  }
} g_closeAtUnload;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
    " fold BLOB NOT NULL, volatile INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL, name BLOB NOT NULL,"
    " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent, id);"
    "CREATE INDEX IF NOT EXISTS vals_key ON vals(key, id);"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (3, 0, 'HKEY_DYN_DATA', 'HKEY_DYN_DATA');"
    "CREATE TABLE IF NOT EXISTS atoms("
    " number INTEGER PRIMARY KEY, name BLOB NOT NULL, fold BLOB NOT NULL UNIQUE,"
    " refs INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS messages("
    " number INTEGER PRIMARY KEY, name BLOB NOT NULL, fold BLOB NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS delayed_moves("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, existing BLOB NOT NULL, target BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS exit_requests("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, flags INTEGER NOT NULL, reserved INTEGER NOT NULL,"
    " pid INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS jobs("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, printer BLOB NOT NULL, fold BLOB NOT NULL, document BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS cancels("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, id INTEGER NOT NULL, printer BLOB NOT NULL, document BLOB NOT NULL);";

// Switching a new database to WAL needs the file's exclusive lock, and SQLite
// answers SQLITE_BUSY at once, without its busy handler, while another
// process is opening the same fresh file. Retry for as long as the busy
// time-out would wait. This is a lock retry inside the database, like the
// busy handler's own sleeps, so it runs in real time, not on the platform
// clock (whose step mode would make it spin).
bool SwitchToWal(sqlite3* db) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return false;
    sqlite3_sleep(5);
  }
  return false;
}

// WAL with synchronous=NORMAL: a commit appends to the log without waiting
// for the disk; the log is synced when it is checkpointed into the
// database (registry.h says what a crash can lose). The busy time-out is
// set where the connection opens.
void ApplyJournalSettings(sqlite3* db) { sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr); }

sqlite3* Open() {
  std::string path = RootDirectory() + "/registry.db";
  if (g_db != nullptr && path == g_path) return g_db;
  if (g_db != nullptr) {
    DropKept();
    sqlite3_close(g_db);
    g_db = nullptr;
  }
  KeepRootPrivate();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    NoteFailure(db, rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  if (!SwitchToWal(db) || (rc = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr)) != SQLITE_OK) {
    NoteFailure(db, sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : SQLITE_ERROR);
    sqlite3_close(db);
    return nullptr;
  }
  if ((rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK) {
    NoteFailure(db, rc);
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  ApplyJournalSettings(db);
  ++g_generation;
  g_db = db;
  g_path = path;
  return db;
}

// A library that carries this layer closes its connection when it is
// unloaded, which takes these globals with it. The same runs at a
// program's exit, unless a thread still holds the database then.
struct ConnectionReaper {
  ConnectionReaper() = default;
  ConnectionReaper(const ConnectionReaper&) = delete;
  ConnectionReaper& operator=(const ConnectionReaper&) = delete;
  ~ConnectionReaper() {
    std::unique_lock<std::recursive_mutex> guard(g_lock, std::try_to_lock);
    if (!guard.owns_lock() || g_db == nullptr || t_transactions > 0) return;
    DropKept();
    sqlite3_close(g_db);
    g_db = nullptr;
    g_path.clear();
  }
} g_connectionReaper;

}  // namespace

namespace {
// A held read transaction meets its first write: its snapshot ends and the
// rest of the group runs in a write transaction, which sees the database as
// it is now (a read snapshot cannot always be turned into a write in WAL
// mode, when another connection has committed since it began). False when
// the write transaction cannot begin; the group's calls then run each on
// its own.
bool UpgradeHeld() {
  t_readOnly = false;
  Run(g_db, "COMMIT");
  return Run(g_db, "BEGIN IMMEDIATE");
}
}  // namespace

namespace {
int32_t RunWithDatabase(bool write, const std::function<int32_t(sqlite3*)>& body) {
  if (t_transactions > 0 && g_db != nullptr) {
    // Inside this thread's transaction: a read runs as it is, a write under
    // a savepoint that a failing body rolls back.
    if (!write) return body(g_db);
    if (t_readOnly && !UpgradeHeld()) return static_cast<int32_t>(ERROR_BADDB);
    if (!Run(g_db, "SAVEPOINT call")) return static_cast<int32_t>(ERROR_BADDB);
    int32_t result = body(g_db);
    if (result != 0) Run(g_db, "ROLLBACK TO call");
    Run(g_db, "RELEASE call");
    return result;
  }
  sqlite3* db = Open();
  if (db == nullptr) return static_cast<int32_t>(ERROR_BADDB);
  if (!Run(db, write ? "BEGIN IMMEDIATE" : "BEGIN")) return static_cast<int32_t>(ERROR_BADDB);
  int32_t result = body(db);
  if (result == 0) {
    if (!Run(db, "COMMIT")) {
      Run(db, "ROLLBACK");
      return static_cast<int32_t>(ERROR_BADDB);
    }
    if (write) ++g_commits;
  } else {
    Run(db, "ROLLBACK");
  }
  return result;
}
}  // namespace

int32_t WithDatabase(bool write, const std::function<int32_t(sqlite3*)>& body) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  t_callTrouble = RegistryTrouble::kNone;
  return Answer(RunWithDatabase(write, body));
}

uint64_t DatabaseGeneration() { return g_generation; }
long CommitCount() { return g_commits.load(); }
void ResetCommitCount() { g_commits = 0; }

int32_t BeginTransaction(bool write) {
  g_lock.lock();
  t_callTrouble = RegistryTrouble::kNone;
  if (t_transactions > 0) {
    if (write && t_readOnly && !UpgradeHeld()) {
      g_lock.unlock();
      return Answer(static_cast<int32_t>(ERROR_BADDB));
    }
    ++t_transactions;
    return 0;
  }
  sqlite3* db = Open();
  if (db == nullptr || !Run(db, write ? "BEGIN IMMEDIATE" : "BEGIN")) {
    g_lock.unlock();
    return Answer(static_cast<int32_t>(ERROR_BADDB));
  }
  t_transactions = 1;
  t_readOnly = !write;
  return 0;
}

int32_t EndTransaction() {
  if (t_transactions == 0) return static_cast<int32_t>(ERROR_INVALID_PARAMETER);
  t_callTrouble = RegistryTrouble::kNone;
  int32_t result = 0;
  if (--t_transactions == 0 && g_db != nullptr) {
    const bool wrote = !t_readOnly;
    t_readOnly = false;
    if (Run(g_db, "COMMIT")) {
      if (wrote) ++g_commits;
    } else {
      Run(g_db, "ROLLBACK");
      result = static_cast<int32_t>(ERROR_BADDB);
    }
  }
  g_lock.unlock();
  return Answer(result);
}

Statement::Statement(sqlite3* db, const char* sql) {
  if (db == g_db) {
    std::string_view text(sql);
    auto it = Kept().find(text);
    if (it == Kept().end()) it = Kept().emplace(std::string(text), std::vector<sqlite3_stmt*>()).first;
    keep_ = &it->second;  // element addresses survive a rehash
    if (!keep_->empty()) {
      stmt_ = keep_->back();
      keep_->pop_back();
      return;
    }
  }
  const int rc = sqlite3_prepare_v3(db, sql, -1, keep_ != nullptr ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    NoteFailure(db, rc);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}
Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (keep_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  keep_->push_back(stmt_);
}
Statement& Statement::Bind(int64_t v) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, next_++, v);
  return *this;
}
Statement& Statement::BindText(std::string_view v) { return BindBlob(v.data(), v.size()); }
Statement& Statement::BindBlob(const void* data, size_t size) {
  static const char kEmpty = 0;
  if (stmt_ != nullptr) {
    sqlite3_bind_blob64(stmt_, next_++, size == 0 ? &kEmpty : data, size, SQLITE_TRANSIENT);
  }
  return *this;
}
int Statement::Step() {
  if (stmt_ == nullptr) {  // not prepared: the cause is noted already
    if (t_callTrouble == RegistryTrouble::kNone) t_callTrouble = RegistryTrouble::kOther;
    return SQLITE_ERROR;
  }
  const int rc = sqlite3_step(stmt_);
  NoteFailure(sqlite3_db_handle(stmt_), rc);
  return rc;
}

RegistryTrouble LastRefusal() { return t_refusal; }
void Statement::Reset() {
  if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  next_ = 1;
}
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::string Statement::Text(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p != nullptr ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}
std::vector<uint8_t> Statement::Blob(int column) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p != nullptr ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

bool Statement::Same(int typeColumn, int64_t type, int dataColumn, const void* data, size_t size) const {
  if (sqlite3_column_int64(stmt_, typeColumn) != type) return false;
  const void* p = sqlite3_column_blob(stmt_, dataColumn);
  const size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt_, dataColumn));
  return n == size && (n == 0 || std::memcmp(p, data, n) == 0);
}

}  // namespace platform::internal
