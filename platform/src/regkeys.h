// The registry's keys in its database, as the Reg* calls (registry.cpp)
// and the text form (regtext.cpp) both reach them. Not for callers outside
// this layer; every function with a database runs inside WithDatabase.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform::regkeys {

inline constexpr LONG kOk = 0;
inline constexpr LONG kNotFound = static_cast<LONG>(ERROR_FILE_NOT_FOUND);
inline constexpr LONG kDenied = static_cast<LONG>(ERROR_ACCESS_DENIED);
inline constexpr LONG kBadParam = static_cast<LONG>(ERROR_INVALID_PARAMETER);
inline constexpr LONG kMoreData = static_cast<LONG>(ERROR_MORE_DATA);
inline constexpr LONG kNoMore = static_cast<LONG>(ERROR_NO_MORE_ITEMS);
inline constexpr LONG kBadDb = static_cast<LONG>(ERROR_BADDB);
inline constexpr LONG kDeleted = static_cast<LONG>(ERROR_KEY_DELETED);

inline constexpr int64_t kRootLocalMachine = 1;
inline constexpr int64_t kRootCurrentUser = 2;
inline constexpr int64_t kRootDynData = 3;

const char* RootName(int64_t id);
// The key id of a root handle, 0 for any other handle.
int64_t RootId(HKEY key);
// The names of a path below a key, empty names left out.
std::vector<std::string> Split(const char* path);
// Splits a full path into its root handle and the rest (false for an
// unknown root).
bool SplitRoot(const std::string& path, HKEY* root, std::string* rest);
// A full path with the long root name and no empty names.
bool CanonicalKey(const std::string& path, std::string* out);

// The full path of a key id ("" when the key is gone).
std::string FullPath(sqlite3* db, int64_t id);
// The fault a call meets before it starts: the n-th call, or a call on a
// key below the hooked path (the key the handle names, and the path below
// it that the call names).
LONG CallFault(sqlite3* db, int64_t key, const std::vector<std::string>& below);
// Walks (and with `create`, makes) the path below `start`.
LONG Resolve(sqlite3* db, int64_t start, const std::vector<std::string>& parts, bool create, bool makeVolatile,
             int64_t* out, bool* created);
// Deletes the key and everything below it.
LONG DeleteTree(sqlite3* db, int64_t id);

}  // namespace platform::regkeys
