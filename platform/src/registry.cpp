// The registry's calls on keys and values, its transactions and its hooks,
// over the root's database (the text form is regtext.cpp).
#include "platform/registry.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "common/text.h"
#include "platform/src/database.h"
#include "platform/src/internal.h"
#include "platform/src/regkeys.h"

namespace platform {

using internal::Statement;
using namespace regkeys;

namespace {

// ---- open handles ----

struct Handles {
  std::mutex lock;
  // Handle values are counters cast to HKEY and never dereferenced; each NewHandle takes a fresh
  // one, so a closed handle's value is not handed out again.
  uintptr_t next = 0x1000;
  // Handle value to key id; several handles may name the same key.
  std::unordered_map<uintptr_t, int64_t> keys;
};
Handles& HandleTable() {
  static auto* h = internal::KeptForProcessLife(new Handles);
  return *h;
}

// ---- hooks ----

struct HookState {
  std::mutex lock;
  // Counts down over calls that reach CallFault; 0 means disarmed.
  long failAt = 0;
  LONG failCode = kBadDb;
  // Empty means no path is hooked.
  std::string failUnder;  // folded full path
  LONG failUnderCode = 0;
  // Successful RegSetValueExA calls per folded key path and value name, read by
  // RegistryValueWrites.
  std::map<std::pair<std::string, std::string>, long> writes;  // folded (path, name)
};
HookState& Hooks() {
  static auto* h = internal::KeptForProcessLife(new HookState);
  return *h;
}

// Root ids exist without a row; any other id needs one, so a handle whose key was deleted is
// caught.
bool KeyExists(sqlite3* db, int64_t id) {
  if (id >= kRootLocalMachine && id <= kRootDynData) return true;
  Statement s(db, "SELECT 1 FROM keys WHERE id = ?");
  s.Bind(id);
  return s.Step() == SQLITE_ROW;
}

// The prefix must end at a separator: with prefix x\a, the paths x\a and x\a\b are under it but
// x\ab is not.
bool Under(const std::string& foldedPath, const std::string& foldedPrefix) {
  return foldedPath.compare(0, foldedPrefix.size(), foldedPrefix) == 0 &&
         (foldedPath.size() == foldedPrefix.size() || foldedPath[foldedPrefix.size()] == '\\');
}

// Finds the child `name` of `parent`; 0 when missing.
int64_t Child(sqlite3* db, int64_t parent, const std::string& name) {
  // Matches on the folded column, so names that fold alike name the same child.
  Statement s(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
  s.Bind(parent).BindText(common::FoldAscii(name));
  return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

bool IsVolatile(sqlite3* db, int64_t id) {
  if (id == kRootDynData) return false;  // dropped whole anyway
  Statement s(db, "SELECT volatile FROM keys WHERE id = ?");
  s.Bind(id);
  return s.Step() == SQLITE_ROW && s.Int(0) != 0;
}

}  // namespace

namespace regkeys {

const char* RootName(int64_t id) {
  switch (id) {
    case kRootLocalMachine: return "HKEY_LOCAL_MACHINE";
    case kRootCurrentUser: return "HKEY_CURRENT_USER";
    default: return "HKEY_DYN_DATA";
  }
}

// Empty components are dropped, so "a\\b\" gives a and b; null or empty gives no parts, meaning
// the key itself.
std::vector<std::string> Split(const char* path) {
  std::vector<std::string> parts;
  if (path == nullptr) return parts;
  std::string cur;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// 0 for any handle that is not a root; callers use it as "not a root".
int64_t RootId(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return kRootLocalMachine;
  if (key == HKEY_CURRENT_USER) return kRootCurrentUser;
  if (key == HKEY_DYN_DATA) return kRootDynData;
  return 0;
}

// Splits a full path into its root handle and the rest.
bool SplitRoot(const std::string& path, HKEY* root, std::string* rest) {
  // No backslash means the root itself with an empty rest; the head may be the long name or the
  // short form.
  size_t cut = path.find('\\');
  std::string head = common::FoldAscii(path.substr(0, cut));
  *rest = cut == std::string::npos ? std::string() : path.substr(cut + 1);
  if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") {
    *root = HKEY_LOCAL_MACHINE;
  } else if (head == "HKEY_CURRENT_USER" || head == "HKCU") {
    *root = HKEY_CURRENT_USER;
  } else if (head == "HKEY_DYN_DATA" || head == "HKDD") {
    *root = HKEY_DYN_DATA;
  } else {
    return false;
  }
  return true;
}

// "HKLM\Software\\X\" becomes "HKEY_LOCAL_MACHINE\Software\X": empty components dropped, the
// rest's case kept.
bool CanonicalKey(const std::string& path, std::string* out) {
  HKEY root;
  std::string rest;
  if (!SplitRoot(path, &root, &rest)) return false;
  *out = root == HKEY_LOCAL_MACHINE  ? "HKEY_LOCAL_MACHINE"
         : root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER"
                                     : "HKEY_DYN_DATA";
  for (const auto& part : Split(rest.c_str())) *out += "\\" + part;
  return true;
}

// Walks parent links up to a root id, collecting names, then joins them from the root down; one
// statement is reset and reused per step. A missing link gives an empty string.
std::string FullPath(sqlite3* db, int64_t id) {
  std::vector<std::string> names;
  Statement s(db, "SELECT parent, name FROM keys WHERE id = ?");
  while (id > kRootDynData) {
    s.Reset();
    s.Bind(id);
    if (s.Step() != SQLITE_ROW) return {};
    names.push_back(s.Text(1));
    id = s.Int(0);
  }
  std::string path = RootName(id);
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
  return path;
}

// The fault a call meets before it starts: the n-th call, or a call on a
// key below the hooked path (the key the handle names, and the path below
// it that the call names).
LONG CallFault(sqlite3* db, int64_t key, const std::vector<std::string>& below) {
  HookState& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  // The countdown is checked before the path hook, so with failAt 3 the third call fails with
  // failCode wherever it points; afterwards failAt stays 0.
  if (h.failAt > 0 && --h.failAt == 0) return h.failCode;
  if (!h.failUnder.empty()) {
    std::string path = common::FoldAscii(FullPath(db, key));
    if (Under(path, h.failUnder)) return h.failUnderCode;
    // Each part below is added in turn, so a call that passes through the hooked key faults even
    // when its target lies deeper, e.g. opening a\b\c from a handle on a with the hook on a\b.
    for (const auto& part : below) {
      path += '\\';
      path += common::FoldAscii(part);
      if (Under(path, h.failUnder)) return h.failUnderCode;
    }
  }
  return kOk;
}

// Walks (and with `create`, makes) the path below `start`.
LONG Resolve(sqlite3* db, int64_t start, const std::vector<std::string>& parts, bool create, bool makeVolatile,
             int64_t* out, bool* created) {
  int64_t id = start;
  if (created != nullptr) *created = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    int64_t next = Child(db, id, part);
    if (next == 0) {
      if (!create) return kNotFound;
      // The option makes the named key volatile; keys made on the way to it
      // stay ordinary unless their parent is volatile.
      bool vol = (makeVolatile && i + 1 == parts.size()) || IsVolatile(db, id);
      Statement ins(db, "INSERT INTO keys(parent, name, fold, volatile) VALUES (?, ?, ?, ?)");
      ins.Bind(id).BindText(part).BindText(common::FoldAscii(part)).Bind(vol ? 1 : 0);
      if (ins.Step() != SQLITE_DONE) return kBadDb;
      // The new row's id becomes the parent for the next part.
      next = sqlite3_last_insert_rowid(db);
      // True when any part was made, even if only a key on the way.
      if (created != nullptr) *created = true;
    }
    id = next;
  }
  *out = id;
  return kOk;
}

LONG DeleteTree(sqlite3* db, int64_t id) {
  // Each step recomputes the key and all its descendants; values go first, while the keys that
  // reach them still exist, since deleting keys first would leave their values out of the second
  // set.
  static const char* const kSteps[] = {
      "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
      " DELETE FROM vals WHERE key IN sub",
      "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
      " DELETE FROM keys WHERE id IN sub"};
  for (const char* sql : kSteps) {
    Statement s(db, sql);
    s.Bind(id);
    if (s.Step() != SQLITE_DONE) return kBadDb;
  }
  return kOk;
}

}  // namespace regkeys

namespace {

// The key id behind a handle, 0 for an unknown handle.
int64_t KeyOf(HKEY key) {
  // Root handles map to fixed ids without touching the table.
  if (int64_t root = RootId(key)) return root;
  Handles& h = HandleTable();
  std::lock_guard<std::mutex> guard(h.lock);
  auto it = h.keys.find(reinterpret_cast<uintptr_t>(key));
  return it == h.keys.end() ? 0 : it->second;
}

HKEY NewHandle(int64_t id) {
  Handles& h = HandleTable();
  std::lock_guard<std::mutex> guard(h.lock);
  uintptr_t v = h.next;
  h.next += 4;
  h.keys[v] = id;
  return reinterpret_cast<HKEY>(v);
}

// FullPath, folded, remembered per key id for the write counts: a key's
// path never changes and ids are not reused within one database. Called
// inside WithDatabase (under its lock).
std::string CachedPath(sqlite3* db, int64_t id) {
  // Cleared when DatabaseGeneration changes, so ids from an earlier database never return its
  // paths.
  struct Cache {
    uint64_t generation = 0;
    std::unordered_map<int64_t, std::string> paths;
  };
  static auto* cache = internal::KeptForProcessLife(new Cache);
  if (cache->generation != internal::DatabaseGeneration()) {
    cache->generation = internal::DatabaseGeneration();
    cache->paths.clear();
  }
  auto it = cache->paths.find(id);
  if (it != cache->paths.end()) return it->second;
  std::string path = common::FoldAscii(FullPath(db, id));
  // An empty result (missing key) is not cached.
  if (!path.empty()) cache->paths.emplace(id, path);
  return path;
}

// Common frame of a call on an open key: checks the handle and the hooks.
// `faults` false: the second half of one call, whose faults were drawn in
// its first half.
LONG OnKey(HKEY key, bool write, const std::vector<std::string>& below,
           const std::function<LONG(sqlite3*, int64_t)>& body, bool faults = true) {
  // An unknown handle fails before the database is opened; a deleted key fails before the hooks,
  // so it never uses up the countdown.
  int64_t id = KeyOf(key);
  if (id == 0) return kBadParam;
  return internal::WithDatabase(write, [&](sqlite3* db) -> int32_t {
    if (!KeyExists(db, id)) return kDeleted;
    if (faults) {
      if (LONG fault = CallFault(db, id, below)) return fault;
    }
    return body(db, id);
  });
}

// Copies a name into a caller's buffer of `*size` characters.
LONG CopyName(const std::string& name, char* out, uint32_t* size) {
  // On success *size is the length without the NUL; too small a buffer sets it to that length and
  // returns kMoreData, e.g. "abc" needs a size of 4.
  if (size == nullptr || out == nullptr) return kBadParam;
  if (name.size() + 1 > *size) {
    *size = static_cast<uint32_t>(name.size());
    return kMoreData;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  *size = static_cast<uint32_t>(name.size());
  return kOk;
}

LONG CopyData(const std::vector<uint8_t>& data, uint8_t* out, uint32_t* size) {
  // A buffer without a size is refused; with neither, the caller only wanted the type.
  if (out != nullptr && size == nullptr) return kBadParam;
  if (size == nullptr) return kOk;
  if (out == nullptr) {
    *size = static_cast<uint32_t>(data.size());
    return kOk;
  }
  if (data.size() > *size) {
    *size = static_cast<uint32_t>(data.size());
    return kMoreData;
  }
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  *size = static_cast<uint32_t>(data.size());
  return kOk;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, uint32_t, uint32_t, HKEY* result) {
  if (result == nullptr) return kBadParam;
  *result = nullptr;
  auto parts = Split(subKey);
  int64_t found = 0;
  // A read transaction: opening never takes the write lock.
  LONG rc = OnKey(key, false, parts, [&](sqlite3* db, int64_t id) -> LONG {
    return Resolve(db, id, parts, false, false, &found, nullptr);
  });
  if (rc == kOk) *result = NewHandle(found);
  return rc;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, uint32_t, char*, uint32_t options, uint32_t, void*, HKEY* result,
                     uint32_t* disposition) {
  if (result == nullptr) return kBadParam;
  *result = nullptr;
  auto parts = Split(subKey);
  int64_t found = 0;
  bool created = false;
  // A key that exists already costs a read; only a missing one a write.
  bool missing = false;
  // First pass reads only, so an existing key opens without a write; only a missing one leads to
  // the second pass.
  LONG rc = OnKey(key, false, parts, [&](sqlite3* db, int64_t id) -> LONG {
    LONG r = Resolve(db, id, parts, false, false, &found, nullptr);
    missing = r == kNotFound;
    return r;
  });
  if (rc == kOk) {
    *result = NewHandle(found);
    if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
    return kOk;
  }
  // A bad handle, deleted key or fault is returned as is, not retried as a create.
  if (!missing) return rc;
  // faults false: this call's faults were already drawn in the first pass. If another writer made
  // the key in between, Resolve only finds it and created stays false.
  rc = OnKey(
      key, true, parts,
      [&](sqlite3* db, int64_t id) -> LONG {
        return Resolve(db, id, parts, true, (options & REG_OPTION_VOLATILE) != 0, &found, &created);
      },
      false);
  if (rc != kOk) return rc;
  *result = NewHandle(found);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return kOk;
}

LONG RegCloseKey(HKEY key) {
  // Root handles are never in the table; closing one always succeeds.
  if (RootId(key) != 0) return kOk;
  Handles& h = HandleTable();
  std::lock_guard<std::mutex> guard(h.lock);
  // An unknown or already closed handle gives kBadParam.
  return h.keys.erase(reinterpret_cast<uintptr_t>(key)) != 0 ? kOk : kBadParam;
}

LONG RegQueryValueExA(HKEY key, const char* name, uint32_t*, uint32_t* type, uint8_t* data, uint32_t* size) {
  // A null name is the empty name.
  std::string n = name != nullptr ? name : "";
  return OnKey(key, false, {}, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
    s.Bind(id).BindText(common::FoldAscii(n));
    if (s.Step() != SQLITE_ROW) return kNotFound;
    if (type != nullptr) *type = static_cast<uint32_t>(s.Int(0));
    return CopyData(s.Blob(1), data, size);
  });
}

LONG RegSetValueExA(HKEY key, const char* name, uint32_t, uint32_t type, const uint8_t* data, uint32_t size) {
  // Null data is allowed only with size 0.
  if (data == nullptr && size != 0) return kBadParam;
  std::string n = name != nullptr ? name : "";
  std::string path;
  LONG rc = OnKey(key, true, {}, [&](sqlite3* db, int64_t id) -> LONG {
    Statement find(db, "SELECT id, type, data FROM vals WHERE key = ? AND fold = ?");
    find.Bind(id).BindText(common::FoldAscii(n));
    if (find.Step() == SQLITE_ROW) {
      // The same type and bytes again: nothing to write.
      if (!find.Same(1, type, 2, data, size)) {
        // Rewriting a value keeps its place (and its name as first written).
        Statement up(db, "UPDATE vals SET type = ?, data = ? WHERE id = ?");
        up.Bind(type).BindBlob(data, size).Bind(find.Int(0));
        if (up.Step() != SQLITE_DONE) return kBadDb;
      }
    } else {
      Statement ins(db, "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)");
      ins.Bind(id).BindText(n).BindText(common::FoldAscii(n)).Bind(type).BindBlob(data, size);
      if (ins.Step() != SQLITE_DONE) return kBadDb;
    }
    path = CachedPath(db, id);
    return kOk;
  });
  // Counted for every successful call, including one whose bytes matched and wrote nothing.
  if (rc == kOk) {
    HookState& h = Hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    ++h.writes[{path, common::FoldAscii(n)}];
  }
  return rc;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  std::string n = name != nullptr ? name : "";
  return OnKey(key, true, {}, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
    s.Bind(id).BindText(common::FoldAscii(n));
    if (s.Step() != SQLITE_DONE) return kBadDb;
    // A statement that deleted nothing means the value was missing.
    return sqlite3_changes(db) > 0 ? kOk : kNotFound;
  });
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
  auto parts = Split(subKey);
  return OnKey(key, true, parts, [&](sqlite3* db, int64_t id) -> LONG {
    int64_t target = 0;
    // An empty subKey targets the handle's own key.
    if (LONG rc = Resolve(db, id, parts, false, false, &target, nullptr)) return rc;
    // Roots cannot be deleted, even through an empty subKey on a root handle.
    if (target <= kRootDynData) return kDenied;
    // The whole subtree goes, values included, whether or not the key has children.
    return DeleteTree(db, target);
  });
}

LONG RegEnumKeyExA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t*, char*, uint32_t* classSize,
                   FILETIME* lastWrite) {
  return OnKey(key, false, {}, [&](sqlite3* db, int64_t id) -> LONG {
    // Creation order; an index past the last child gives kNoMore.
    Statement s(db, "SELECT name FROM keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
    s.Bind(id).Bind(index);
    if (s.Step() != SQLITE_ROW) return kNoMore;
    if (classSize != nullptr) *classSize = 0;
    // No class or write time is kept, so both read as empty or zero.
    if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
    return CopyName(s.Text(0), name, nameSize);
  });
}

LONG RegEnumValueA(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t*, uint32_t* type, uint8_t* data,
                   uint32_t* dataSize) {
  return OnKey(key, false, {}, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    s.Bind(id).Bind(index);
    if (s.Step() != SQLITE_ROW) return kNoMore;
    // A name that does not fit returns before the type and data are touched.
    if (LONG rc = CopyName(s.Text(0), name, nameSize)) return rc;
    if (type != nullptr) *type = static_cast<uint32_t>(s.Int(1));
    return CopyData(s.Blob(2), data, dataSize);
  });
}

LONG RegQueryInfoKeyA(HKEY key, char* className, uint32_t* classSize, uint32_t*, uint32_t* subKeys,
                      uint32_t* maxSubKeyLength, uint32_t* maxClassLength, uint32_t* values,
                      uint32_t* maxValueNameLength, uint32_t* maxValueLength, uint32_t* securityDescriptor,
                      FILETIME* lastWrite) {
  return OnKey(key, false, {}, [&](sqlite3* db, int64_t id) -> LONG {
    // coalesce gives 0 lengths for a key with no children or values; length() of a blob counts
    // bytes.
    Statement k(db, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?");
    k.Bind(id);
    if (k.Step() != SQLITE_ROW) return kBadDb;
    Statement v(db,
                "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0)"
                " FROM vals WHERE key = ?");
    v.Bind(id);
    if (v.Step() != SQLITE_ROW) return kBadDb;
    if (className != nullptr && classSize != nullptr && *classSize > 0) className[0] = '\0';
    if (classSize != nullptr) *classSize = 0;
    if (subKeys != nullptr) *subKeys = static_cast<uint32_t>(k.Int(0));
    if (maxSubKeyLength != nullptr) *maxSubKeyLength = static_cast<uint32_t>(k.Int(1));
    if (maxClassLength != nullptr) *maxClassLength = 0;
    if (values != nullptr) *values = static_cast<uint32_t>(v.Int(0));
    if (maxValueNameLength != nullptr) *maxValueNameLength = static_cast<uint32_t>(v.Int(1));
    if (maxValueLength != nullptr) *maxValueLength = static_cast<uint32_t>(v.Int(2));
    if (securityDescriptor != nullptr) *securityDescriptor = 0;
    if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
    return kOk;
  });
}

LONG RegBeginTransaction() { return internal::BeginTransaction(); }

RegistryTrouble LastRegistryTrouble() { return internal::LastRefusal(); }

const char* RegistryTroubleWords(RegistryTrouble trouble) {
  switch (trouble) {
    case RegistryTrouble::kNoSpace: return "no space left for the registry database";
    case RegistryTrouble::kBusy: return "the registry database is busy: another writer held it past the busy time-out";
    default: return "the registry database cannot be used";
  }
}
LONG RegEndTransaction() { return internal::EndTransaction(); }
// The same entry point as a write transaction, with false asking for a read one.
LONG RegBeginReadTransaction() { return internal::BeginTransaction(false); }

LONG RegOpenPath(const std::string& path, bool create, HKEY* result) {
  HKEY root;
  std::string rest;
  if (!SplitRoot(path, &root, &rest)) return kBadParam;
  // Made with no options, so a key created here is not volatile.
  if (create) return RegCreateKeyExA(root, rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
  return RegOpenKeyExA(root, rest.c_str(), 0, KEY_ALL_ACCESS, result);
}

LONG RegDropVolatileState() {
  // Picks each volatile key whose parent is not volatile, plus every child of key 3, and deletes
  // each as a subtree, which takes inner volatile keys with it; then removes the values held
  // directly on key 3.
  return internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
    std::vector<int64_t> tops;
    Statement v(db,
                "SELECT k.id FROM keys k WHERE (k.volatile != 0 AND k.parent NOT IN"
                " (SELECT id FROM keys WHERE volatile != 0)) OR k.parent = 3");
    while (v.Step() == SQLITE_ROW) tops.push_back(v.Int(0));
    for (int64_t id : tops) {
      if (LONG rc = DeleteTree(db, id)) return rc;
    }
    Statement vals(db, "DELETE FROM vals WHERE key = 3");
    if (vals.Step() != SQLITE_DONE) return kBadDb;
    return kOk;
  });
}

namespace hooks {
// n of 0 or less disarms, since CallFault counts only while failAt is positive.
void FailRegistryCallAt(long n, LONG code) {
  HookState& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.failAt = n;
  h.failCode = code;
}
void FailRegistryUnder(const std::string& keyPath, LONG code) {
  HookState& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  std::string canonical;
  // An empty or unparsable path disarms the hook.
  h.failUnder = keyPath.empty() || !CanonicalKey(keyPath, &canonical) ? std::string() : common::FoldAscii(canonical);
  h.failUnderCode = code;
}
long RegistryValueWrites(const std::string& keyPath, const std::string& name) {
  HookState& h = Hooks();
  std::string canonical;
  // Canonicalised and folded the way writes are recorded, so "HKCU\a" and "HKEY_CURRENT_USER\a"
  // count the same writes.
  if (!CanonicalKey(keyPath, &canonical)) return 0;
  std::lock_guard<std::mutex> guard(h.lock);
  auto it = h.writes.find({common::FoldAscii(canonical), common::FoldAscii(name)});
  return it == h.writes.end() ? 0 : it->second;
}
long RegistryCommits() { return internal::CommitCount(); }
// The fault codes stay set; only the commit count, the arming and the write counts are cleared.
void ResetRegistryHooks() {
  internal::ResetCommitCount();
  HookState& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.failAt = 0;
  h.failUnder.clear();
  h.writes.clear();
}
}  // namespace hooks

}  // namespace platform
