// The registry: one SQLite database in the system root (registry.db),
// shared by every process of the root.
//
// Callers rely on:
// - Roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_DYN_DATA. Paths
//   below a key separate names with "\"; empty names between separators
//   are skipped.
// - Every call returns a Windows error code: 0, ERROR_FILE_NOT_FOUND (2,
//   no such key or value), ERROR_ACCESS_DENIED (5, deleting or creating a
//   root), ERROR_INVALID_PARAMETER (87, a bad handle or argument),
//   ERROR_MORE_DATA (234, a buffer too small: the size needed is given
//   back), ERROR_NO_MORE_ITEMS (259, an index past the end), ERROR_BADDB
//   (1009, the database cannot be used), ERROR_KEY_DELETED (1018, the key
//   behind an open handle was deleted). Silence about them is the callers'
//   business. Enumeration gives ERROR_MORE_DATA for a name or data that
//   does not fit (the next index still works) and ERROR_NO_MORE_ITEMS past
//   the end; no condition of this registry answers ERROR_BUFFER_OVERFLOW
//   (111), which callers written for Windows 9x also pass over: only the
//   fault hook below gives it.
// - Each call is one transaction, so a single-value write is atomic across
//   processes; a writer waits up to 5 s for another writer. A thread may
//   group its calls into one transaction (RegBeginTransaction below): other
//   processes then see all of them or none.
// - RegSetValueEx of the type and bytes a value already holds changes
//   nothing in the database (a read, no write); it still succeeds and
//   counts as a call for the hooks.
// - Durability: the database is in WAL mode with synchronous=NORMAL. A
//   program that crashes or is killed loses nothing it committed; a crash of
//   the whole machine (power, kernel) may lose the transactions committed
//   since the log was last checkpointed (at most about 1000 pages of
//   changes), never the database's consistency: it comes back as it was
//   after some earlier commit.
// - Key and value names: ASCII letters fold, other bytes compare exactly;
//   names are kept as written. Values are stored as the bytes written, with
//   their type (REG_SZ data holds its NUL only when the writer gave it).
// - Enumeration follows creation order (a name deleted and created again
//   goes last). An index is read against the key's contents at the time of
//   the call, so a caller that deletes and starts again from index 0 walks
//   what is left.
// - RegDeleteKey deletes the key with its sub keys (as Windows 9x does).
// - RegCreateKeyEx with REG_OPTION_VOLATILE makes the key it creates
//   volatile (keys made on the way to it stay ordinary); a key created below
//   a volatile key is volatile too. Volatile
//   keys and all of HKEY_DYN_DATA go at the simulated restart
//   (RegDropVolatileState). Access masks are accepted and not enforced, as
//   on Windows 9x.
// - A handle is valid in the thread and process that opened it, until
//   RegCloseKey; the root handles are always open.
// - Text form (REGEDIT4), for fixtures and listings: "[KEY]" creates a key,
//   "[-KEY]" deletes one with its sub keys; "name"="text" (REG_SZ, stored
//   with its NUL; \\ and \" escape), "name"=dword:hhhhhhhh, "name"=hex:bb,...
//   (REG_BINARY), "name"=hex(n):bb,... (type n), "name"=- (deletes), @ for
//   the unnamed value; a line ending in "\" continues a hex list; lines
//   starting with ";" are comments. Key names use the long root names.
//   RegExportText lists keys and values in enumeration order, a key before
//   its sub keys; ParseRegText reads the text without touching the
//   registry, and RegImportText applies it in one transaction (nothing
//   applied when the text is malformed); with makeVolatile the keys that
//   the text names and that do not exist yet are made volatile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/handle.h"

namespace platform {

struct RegistryKeyTag;
using HKEY = RegistryKeyTag*;
using LONG = int32_t;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000006u));

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_OPTION_VOLATILE = 1;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

LONG RegOpenKeyExA(HKEY key, const char* subKey, uint32_t options, uint32_t access, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, uint32_t reserved, char* className, uint32_t options,
                     uint32_t access, void* security, HKEY* result, uint32_t* disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExA(HKEY key, const char* name, uint32_t* reserved, uint32_t* type, uint8_t* data, uint32_t* size);
LONG RegSetValueExA(HKEY key, const char* name, uint32_t reserved, uint32_t type, const uint8_t* data, uint32_t size);
LONG RegDeleteValueA(HKEY key, const char* name);
LONG RegDeleteKeyA(HKEY key, const char* subKey);
// nameSize: in, the buffer's size in characters; out, the name's length
// without its NUL. ERROR_MORE_DATA when the name and its NUL do not fit.
LONG RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved, char* className,
                   uint32_t* classSize, FILETIME* lastWrite);
// As RegEnumKeyExA for the name; data and dataSize as RegQueryValueExA.
LONG RegEnumValueA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved, uint32_t* type,
                   uint8_t* data, uint32_t* dataSize);
LONG RegQueryInfoKeyA(HKEY key, char* className, uint32_t* classSize, uint32_t* reserved, uint32_t* subKeys,
                      uint32_t* maxSubKeyLength, uint32_t* maxClassLength, uint32_t* values,
                      uint32_t* maxValueNameLength, uint32_t* maxValueLength, uint32_t* securityDescriptor,
                      FILETIME* lastWrite);

// Opens or creates a key by its full path ("HKEY_LOCAL_MACHINE\Software\X";
// the short forms HKLM, HKCU and HKDD are accepted too).
LONG RegOpenPath(const std::string& path, bool create, HKEY* result);

// Groups the calling thread's registry calls until the matching
// RegEndTransaction into one transaction: other processes see all of its
// writes at their commit or none of them; a call that fails inside it still
// changes nothing itself. While it is open, the other threads of the
// process wait at their first registry call, and writers of other processes
// wait too (up to their busy time-out): keep it to a few calls, and wait
// for nothing else inside it. Pairs nest; the outermost end commits.
// RegBeginTransaction: 0, or ERROR_BADDB (no transaction; the calls then
// run one by one). RegEndTransaction: 0, ERROR_BADDB when the commit
// failed (nothing of it was kept), ERROR_INVALID_PARAMETER without one.
LONG RegBeginTransaction();
LONG RegEndTransaction();
// The same grouping for calls that read: one read transaction (a single
// view of the database, no write lock, so other processes' writers do not
// wait for it), ended by RegEndTransaction. A write call inside it ends
// that view and turns the rest of the group into a write transaction, which
// sees the database as it is then.
LONG RegBeginReadTransaction();

// A scope of RegBeginTransaction and RegEndTransaction.
class RegTransaction {
 public:
  RegTransaction() : open_(RegBeginTransaction() == 0) {}
  ~RegTransaction() {
    if (open_) RegEndTransaction();
  }
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

 private:
  bool open_;
};

// A scope of RegBeginReadTransaction and RegEndTransaction.
class RegReadTransaction {
 public:
  RegReadTransaction() : open_(RegBeginReadTransaction() == 0) {}
  ~RegReadTransaction() {
    if (open_) RegEndTransaction();
  }
  RegReadTransaction(const RegReadTransaction&) = delete;
  RegReadTransaction& operator=(const RegReadTransaction&) = delete;

 private:
  bool open_;
};

// Why the calling thread's last registry call that answered ERROR_BADDB
// could not use the database: the file system had no space left for it,
// another writer held the database past the 5 s busy time-out, or another
// cause (kNone before any such answer). The answer itself stays ERROR_BADDB.
enum class RegistryTrouble { kNone, kNoSpace, kBusy, kOther };
RegistryTrouble LastRegistryTrouble();
// That cause in words, for a message: "no space left for the registry
// database", "the registry database is busy: another writer held it past
// the busy time-out", else "the registry database cannot be used".
const char* RegistryTroubleWords(RegistryTrouble trouble);

// ---- text form ----

struct RegTextOp {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  std::string key;  // full path with the long root name
  std::string name;
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  int line = 0;
};

bool ParseRegText(std::string_view text, std::vector<RegTextOp>* ops, std::string* error);
LONG RegImportText(std::string_view text, bool makeVolatile, std::string* error);
// The key and everything below it; an empty path exports all three roots.
LONG RegExportText(const std::string& keyPath, std::string* out);

// ---- the system root's administration ----

// Drops every volatile key and the whole of HKEY_DYN_DATA (the simulated
// restart). Other state in the database (the tables of other services)
// is theirs to drop.
LONG RegDropVolatileState();

namespace hooks {
// The n-th registry call from now (1 = the next) fails with `code`.
void FailRegistryCallAt(long n, LONG code = static_cast<LONG>(ERROR_BADDB));
// Every call on a key at or below `keyPath` (a full path) fails with
// `code`; an empty path switches it off.
void FailRegistryUnder(const std::string& keyPath, LONG code);
// RegSetValueExA calls on the value `name` of the key at `keyPath` in this
// process since the last reset.
long RegistryValueWrites(const std::string& keyPath, const std::string& name);
// Write transactions this process committed since the last reset (a call
// of its own, or a RegBeginTransaction group).
long RegistryCommits();
void ResetRegistryHooks();
}  // namespace hooks

}  // namespace platform
