/*
 * Emulates a local print spooler. Each printer is a registry key below the Printers key, with
 * Name, Port, Printer Driver and Attributes values. Queued and cancelled jobs live in the jobs and
 * cancels tables, matched to printers by an ASCII case-folded name. OpenPrinterA checks that the
 * key exists and registers a handle that remembers only the key name; later calls look the handle
 * up and reread the registry. Queries pack fixed rows followed by their strings into the caller's
 * buffer and report the size needed when it is too small.
 */
#include "platform/spooler.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/text.h"
#include "platform/registry.h"
#include "platform/src/database.h"

namespace platform {

using internal::Statement;

namespace {

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers";

// Counts live PrinterObject instances; hooks::OpenPrinters reports the count.
std::atomic<long> g_openPrinters{0};

// The failure hook of GetPrinterA and SetPrinterA.
std::mutex g_failLock;
long g_failCountdown = 0;
uint32_t g_failError = 0;

// True (with the last error set) when the hook fails this call.
bool HookFailsPrinterCall() {
  std::lock_guard<std::mutex> guard(g_failLock);
  if (g_failCountdown == 0 || --g_failCountdown != 0) return false;
  SetLastError(g_failError);
  return true;
}

// An open printer: the name of its key.
class PrinterObject : public KernelObject {
 public:
  explicit PrinterObject(std::string key) : key_(std::move(key)) { ++g_openPrinters; }
  ~PrinterObject() override { --g_openPrinters; }
  PrinterObject(const PrinterObject&) = delete;
  PrinterObject& operator=(const PrinterObject&) = delete;
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// A printer name names one key below Printers: not empty, no separator.
bool PlainName(const char* name) {
  return name != nullptr && *name != '\0' && std::strchr(name, '\\') == nullptr && std::strlen(name) < 256;
}

std::string PrinterPath(const std::string& key) { return std::string(kPrintersKey) + "\\" + key; }

// The first query learns only the type and size, and the value must be REG_SZ or REG_EXPAND_SZ.
// The data is cut at its first NUL, so a stored terminator does not end up inside the string.
bool ReadString(HKEY key, const char* name, std::string* out) {
  uint32_t type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data.data()), &size) != 0) return false;
  data.resize(strnlen(data.data(), size));
  *out = data;
  return true;
}

// Assembles the bytes in little-endian order whatever the stored type. A missing value, or one of
// any other size, reads as 0.
uint32_t ReadDword(HKEY key, const char* name) {
  uint8_t b[4] = {};
  uint32_t type = 0, size = 4;
  if (RegQueryValueExA(key, name, nullptr, &type, b, &size) != 0 || size != 4) return 0;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

LONG WriteDword(HKEY key, const char* name, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  return RegSetValueExA(key, name, 0, REG_DWORD, b, 4);
}

// The has flags tell StringSize and StringArea::Put whether a string takes space. An absent value
// becomes a null pointer, not an empty string.
struct PrinterData {
  std::string key;
  std::string name;
  std::string port;
  std::string driver;
  bool hasName = false, hasPort = false, hasDriver = false;
  uint32_t attributes = 0;
  uint32_t jobs = 0;
};

// Matches by folded name, so jobs queued for Lab and LAB count for either spelling.
uint32_t JobCount(const std::string& printer) {
  uint32_t count = 0;
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    Statement s(db, "SELECT COUNT(*) FROM jobs WHERE fold = ?");
    s.BindText(common::FoldAscii(printer));
    if (s.Step() == SQLITE_ROW) count = static_cast<uint32_t>(s.Int(0));
    return 0;
  });
  return count;
}

// A key without a Name value takes the key name, so hasName is always true after a successful
// read. Port and driver stay absent when their values are missing.
bool ReadPrinter(const std::string& keyName, PrinterData* p) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterPath(keyName).c_str(), 0, KEY_READ, &key) != 0) return false;
  p->key = keyName;
  p->hasName = ReadString(key, "Name", &p->name);
  if (!p->hasName) {
    p->name = keyName;
    p->hasName = true;
  }
  p->hasPort = ReadString(key, "Port", &p->port);
  p->hasDriver = ReadString(key, "Printer Driver", &p->driver);
  p->attributes = ReadDword(key, "Attributes");
  RegCloseKey(key);
  p->jobs = JobCount(keyName);
  return true;
}

std::vector<std::string> PrinterKeys() {
  std::vector<std::string> keys;
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &root) != 0) return keys;
  for (uint32_t i = 0;; ++i) {
    char name[260];
    uint32_t size = sizeof name;
    if (RegEnumKeyExA(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    keys.emplace_back(name, size);
  }
  RegCloseKey(root);
  return keys;
}

// Strings placed after the rows of a caller's buffer.
class StringArea {
 public:
  StringArea(uint8_t* buffer, uint32_t at) : buffer_(buffer), at_(at) {}
  char* Put(const std::string& s, bool present) {
    if (!present) return nullptr;
    char* p = reinterpret_cast<char*>(buffer_ + at_);
    std::memcpy(p, s.c_str(), s.size() + 1);
    at_ += static_cast<uint32_t>(s.size() + 1);
    return p;
  }

 private:
  uint8_t* buffer_;
  uint32_t at_;
};

uint64_t StringSize(const std::string& s, bool present) { return present ? s.size() + 1 : 0; }

std::shared_ptr<PrinterObject> Printer(HANDLE handle) {
  auto p = LookupHandleAs<PrinterObject>(handle);
  if (p == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

}  // namespace

// The key is opened only to prove the printer exists. The handle keeps the name as the caller
// spelled it, and *printer is null on any failure.
bool OpenPrinterA(const char* printerName, HANDLE* printer, const PRINTER_DEFAULTSA*) {
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *printer = nullptr;
  HKEY key = nullptr;
  if (!PlainName(printerName) ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterPath(printerName).c_str(), 0, KEY_READ, &key) != 0) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  RegCloseKey(key);
  *printer = RegisterHandle(std::make_shared<PrinterObject>(printerName));
  return *printer != nullptr;
}

bool ClosePrinter(HANDLE printer) {
  // Checking the handle's type first keeps this from closing a handle of another kind.
  if (Printer(printer) == nullptr) return false;
  return CloseHandle(printer);
}

// Only cancelling is supported. The job must belong to this handle's printer, compared by folded
// name. The job leaves jobs and is recorded with its printer and document in cancels. A database
// failure reports its code, and an unknown job reports ERROR_INVALID_PARAMETER.
bool SetJobA(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t*, uint32_t command) {
  auto p = Printer(printer);
  if (p == nullptr) return false;
  if (level != 0) {
    SetLastError(ERROR_INVALID_LEVEL);
    return false;
  }
  if (command != JOB_CONTROL_CANCEL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  bool found = false;
  int32_t rc = internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement find(db, "SELECT printer, document FROM jobs WHERE id = ? AND fold = ?");
    find.Bind(jobId).BindText(common::FoldAscii(p->key()));
    if (find.Step() != SQLITE_ROW) return 0;
    std::string printerName = find.Text(0), document = find.Text(1);
    Statement del(db, "DELETE FROM jobs WHERE id = ?");
    del.Bind(jobId);
    Statement rec(db, "INSERT INTO cancels(id, printer, document) VALUES (?, ?, ?)");
    rec.Bind(jobId).BindText(printerName).BindText(document);
    if (del.Step() != SQLITE_DONE || rec.Step() != SQLITE_DONE) return static_cast<int32_t>(ERROR_BADDB);
    found = true;
    return 0;
  });
  if (rc != 0 || !found) {
    SetLastError(rc != 0 ? static_cast<uint32_t>(rc) : ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool EnumPrintersA(uint32_t flags, const char*, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                   uint32_t* returned) {
  if (needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *needed = 0;
  *returned = 0;
  if (level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return false;
  }
  // Flags without PRINTER_ENUM_LOCAL succeed with zero printers and zero bytes needed.
  if ((flags & PRINTER_ENUM_LOCAL) == 0) return true;  // only local printers exist
  std::vector<PrinterData> printers;
  for (const std::string& key : PrinterKeys()) {
    PrinterData p;
    if (ReadPrinter(key, &p)) printers.push_back(std::move(p));
  }
  // For one printer named Lab with port LPT1 and no driver, the total is sizeof(PRINTER_INFO_2A) +
  // 4 + 5. The sum is kept in 64 bits, so a total past UINT32_MAX is caught instead of wrapping.
  uint64_t total = printers.size() * sizeof(PRINTER_INFO_2A);
  for (const auto& p : printers) {
    total += StringSize(p.name, p.hasName) + StringSize(p.port, p.hasPort) + StringSize(p.driver, p.hasDriver);
  }
  if (total > UINT32_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  *needed = static_cast<uint32_t>(total);
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // Strings start right after the whole array of rows. Each row is placed with memcpy, with no
  // assumption about the buffer's alignment.
  StringArea strings(buffer, static_cast<uint32_t>(printers.size() * sizeof(PRINTER_INFO_2A)));
  for (size_t i = 0; i < printers.size(); ++i) {
    const PrinterData& p = printers[i];
    PRINTER_INFO_2A row{};
    row.pPrinterName = strings.Put(p.name, p.hasName);
    row.pPortName = strings.Put(p.port, p.hasPort);
    row.pDriverName = strings.Put(p.driver, p.hasDriver);
    row.Attributes = p.attributes;
    row.cJobs = p.jobs;
    std::memcpy(buffer + i * sizeof row, &row, sizeof row);
  }
  *returned = static_cast<uint32_t>(printers.size());
  return true;
}

bool GetPrinterA(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed) {
  auto h = Printer(printer);
  if (h == nullptr) return false;
  if (needed == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *needed = 0;
  // The hook runs after the handle and needed are checked but before the level, so an injected
  // failure wins over a bad level.
  if (HookFailsPrinterCall()) return false;
  if (level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return false;
  }
  PrinterData p;
  if (!ReadPrinter(h->key(), &p)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  // Level 5 carries no driver, so only the name and port take string space.
  const uint64_t total = sizeof(PRINTER_INFO_5A) + StringSize(p.name, p.hasName) + StringSize(p.port, p.hasPort);
  *needed = static_cast<uint32_t>(total);
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  StringArea strings(buffer, sizeof(PRINTER_INFO_5A));
  PRINTER_INFO_5A row{};
  row.pPrinterName = strings.Put(p.name, p.hasName);
  row.pPortName = strings.Put(p.port, p.hasPort);
  row.Attributes = p.attributes;
  std::memcpy(buffer, &row, sizeof row);
  return true;
}

bool SetPrinterA(HANDLE printer, uint32_t level, const uint8_t* info, uint32_t command) {
  auto h = Printer(printer);
  if (h == nullptr) return false;
  if (HookFailsPrinterCall()) return false;
  if (level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return false;
  }
  // Only level 5 with command 0 is accepted. A null pPortName leaves the stored port alone, while
  // Attributes is always written.
  if (info == nullptr || command != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  PRINTER_INFO_5A row;
  std::memcpy(&row, info, sizeof row);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterPath(h->key()).c_str(), 0, KEY_ALL_ACCESS, &key) != 0) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  // A write the registry refuses fails the call with the registry's error.
  LONG rc = 0;
  if (row.pPortName != nullptr) {
    rc = RegSetValueExA(key, "Port", 0, REG_SZ, reinterpret_cast<const uint8_t*>(row.pPortName),
                        static_cast<uint32_t>(std::strlen(row.pPortName) + 1));
  }
  if (rc == 0) rc = WriteDword(key, "Attributes", row.Attributes);
  RegCloseKey(key);
  // One default printer: the former one gives the attribute up.
  if (rc == 0 && (row.Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0) {
    const std::string self = common::FoldAscii(h->key());
    // Names are compared folded, so the printer itself is skipped however its key is spelled. The
    // loop continues after a failed write, and rc keeps the first error.
    for (const std::string& other : PrinterKeys()) {
      if (common::FoldAscii(other) == self) continue;
      HKEY k = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterPath(other).c_str(), 0, KEY_ALL_ACCESS, &k) != 0) continue;
      uint32_t a = ReadDword(k, "Attributes");
      if ((a & PRINTER_ATTRIBUTE_DEFAULT) != 0) {
        const LONG cleared = WriteDword(k, "Attributes", a & ~PRINTER_ATTRIBUTE_DEFAULT);
        if (rc == 0) rc = cleared;
      }
      RegCloseKey(k);
    }
  }
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return false;
  }
  return true;
}

// Returns the new job's row id, or 0 with the last error set. The printer must exist; its name is
// stored both as given and folded, and a null document is stored as empty text.
uint32_t AddSpoolJob(const char* printer, const char* document) {
  HKEY key = nullptr;
  if (!PlainName(printer) || RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterPath(printer).c_str(), 0, KEY_READ, &key) != 0) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  RegCloseKey(key);
  uint32_t id = 0;
  int32_t rc = internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement ins(db, "INSERT INTO jobs(printer, fold, document) VALUES (?, ?, ?)");
    ins.BindText(printer).BindText(common::FoldAscii(printer)).BindText(document != nullptr ? document : "");
    if (ins.Step() != SQLITE_DONE) return static_cast<int32_t>(ERROR_BADDB);
    id = static_cast<uint32_t>(sqlite3_last_insert_rowid(db));
    return 0;
  });
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc));
    return 0;
  }
  return id;
}

namespace {
// Database errors are not reported: the result holds the rows read so far, possibly none.
std::vector<SpoolJob> ListTable(const char* sql) {
  std::vector<SpoolJob> jobs;
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    Statement s(db, sql);
    while (s.Step() == SQLITE_ROW) {
      jobs.push_back(SpoolJob{static_cast<uint32_t>(s.Int(0)), s.Text(1), s.Text(2)});
    }
    return 0;
  });
  return jobs;
}
}  // namespace

std::vector<SpoolJob> ListSpoolJobs() { return ListTable("SELECT id, printer, document FROM jobs ORDER BY id"); }
// Cancelled jobs come back in seq order rather than by job id.
std::vector<SpoolJob> ListCancelledJobs() {
  return ListTable("SELECT id, printer, document FROM cancels ORDER BY seq");
}

namespace hooks {
// A negative n turns the hook off like zero; an n of 1 fails the next hooked call.
void FailPrinterCallAt(long n, uint32_t error) {
  std::lock_guard<std::mutex> guard(g_failLock);
  g_failCountdown = n < 0 ? 0 : n;
  g_failError = error;
}
long OpenPrinters() { return g_openPrinters.load(); }
}  // namespace hooks

}  // namespace platform
