// The files service's part of the simulated restart: WININIT.INI's
// "[Rename]" sections and the accepted delayed moves, with the root
// setting that accepts them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/text.h"
#include "platform/files.h"
#include "platform/root.h"
#include "platform/src/database.h"
#include "platform/src/internal.h"
#include "platform/src/wininit.h"

namespace platform {

using internal::Statement;

namespace {

// The settings row holding "accept" or "refuse"; a missing row or any other value reads as not
// accepted.
constexpr const char* kDelayedMovesSetting = "delayed-moves";

// The front drops space, tab and CR, and the back drops '\n' too, since the lines
// TakeRenameSections hands in keep their line ending.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The steps' paths are the root's own data: one without a drive or a
// leading separator starts at C:\ (RootDataPath), never at the folder
// the restart runs in, and a step changes nothing but the root.
//
// The host path of a step's path; 0, or the Windows error (the root's own
// state, by any spelling, is ERROR_ACCESS_DENIED here or at its place).
uint32_t StepPath(const std::string& path, std::string* host) {
  internal::ResolvedPath resolved;
  if (uint32_t error = internal::ResolveForFiles(RootDataPath(path).c_str(), &resolved)) return error;
  *host = std::move(resolved.host);
  return 0;
}

// Deletes a file at the restart (nothing runs then, so no file is in use);
// the Windows error, or 0. Like every change, it never leaves the root
// through a link.
uint32_t DeleteAtRestart(const std::string& path) {
  std::string host;
  if (uint32_t error = StepPath(path, &host)) return error;
  internal::ChangePlace place;
  // The last name is not followed, so a link there is removed itself, never its target.
  if (uint32_t error = internal::PlaceInRoot(host, false, &place)) return error;
  struct stat st {};
  if (::fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return internal::ErrorFromErrno(errno, internal::MissingError(place.host));
  }
  // A folder is refused as a whole, never emptied.
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  return ::unlinkat(place.folder, place.name.c_str(), 0) == 0 ? 0
                                                              : internal::ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
}

// Both paths and places are resolved before anything is touched, so an error on either side leaves
// both files as they are.
uint32_t MoveAtRestart(const std::string& from, const std::string& to) {
  std::string source, target;
  if (uint32_t error = StepPath(from, &source)) return error;
  if (uint32_t error = StepPath(to, &target)) return error;
  internal::ChangePlace there, here;
  if (uint32_t error = internal::PlaceInRoot(source, false, &there)) return error;
  if (uint32_t error = internal::PlaceInRoot(target, false, &here)) return error;
  struct stat st {};
  if (::fstatat(there.folder, there.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return internal::ErrorFromErrno(errno, internal::MissingError(there.host));
  }
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // An existing file at the target is replaced by the rename, but an existing folder is refused.
  if (::fstatat(here.folder, here.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_ACCESS_DENIED;
  }
  return ::renameat(there.folder, there.name.c_str(), here.folder, here.name.c_str()) == 0
             ? 0
             : internal::ErrorFromErrno(errno, internal::MissingError(here.host));
}

// An error of 5, for one, is reported as "error 5".
std::string Outcome(uint32_t error) { return error == 0 ? "done" : "error " + std::to_string(error); }

void RunWinInit(std::vector<std::string>* report) {
  auto host = ResolveWindowsPath("C:\\WINDOWS\\WININIT.INI");
  // A path that does not resolve, or a missing file, returns without adding any report line.
  if (!host) return;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::vector<internal::RenameEntry> entries;
  // The steps run in the order they appear in the file.
  const std::string rest = internal::TakeRenameSections(text, &entries);
  for (const auto& e : entries) {
    // A target of "NUL" in any ASCII case means delete the source.
    if (common::EqualNoCaseAscii(e.target, "NUL")) {
      report->push_back("wininit delete " + e.source + ": " + Outcome(DeleteAtRestart(e.source)));
    } else {
      report->push_back("wininit move " + e.source + " to " + e.target + ": " +
                        Outcome(MoveAtRestart(e.source, e.target)));
    }
  }
  if (rest.size() == text.size()) return;  // no section: the file stays as it is
  // With only whitespace left, the file is removed rather than rewritten; PlaceForChange with the
  // last name not followed removes a link named WININIT.INI itself.
  if (Trim(rest).empty()) {
    internal::ChangePlace place;
    if (internal::PlaceForChange(*host, false, &place) == 0 && ::unlinkat(place.folder, place.name.c_str(), 0) == 0) {
      report->push_back("wininit removed WININIT.INI");
    } else {
      report->push_back("wininit cannot remove WININIT.INI");
    }
    return;
  }
  // Otherwise the file is rewritten whole with every other section byte for byte as it was.
  if (!ReplaceFileWhole(*host, rest.data(), rest.size())) {
    report->push_back("wininit cannot rewrite WININIT.INI");
    return;
  }
  report->push_back("wininit section removed from WININIT.INI");
}

}  // namespace

namespace internal {

// Splits the text into lines, each kept with its '\n'; a "[Rename]" header (any case, spaces
// inside the brackets trimmed) starts a dropped section and any other header ends it. For
// "[Rename]\nNUL=C:\\A.TMP\n[boot]\nx=1\n" one entry is taken and "[boot]\nx=1\n" is returned.
std::string TakeRenameSections(std::string_view text, std::vector<RenameEntry>* entries) {
  std::string rest;
  bool inRename = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line with no '\n' runs to the end of the text.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view whole = text.substr(at, end - at);
    at = end;
    const std::string_view line = Trim(whole);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      // A '[' line with no ']' also ends a Rename section, and that line is kept.
      inRename = close != std::string_view::npos && common::EqualNoCaseAscii(Trim(line.substr(1, close - 1)), "Rename");
      if (!inRename) rest += whole;
      continue;
    }
    if (!inRename) {
      rest += whole;
      continue;
    }
    // Inside a Rename section, blank lines, ';' comments and lines without '=' are dropped with no
    // entry; so is a pair with an empty side.
    if (line.empty() || line.front() == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    RenameEntry e{std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))};
    if (!e.target.empty() && !e.source.empty()) entries->push_back(std::move(e));
  }
  return rest;
}

bool RecordDelayedMove(const char* existing, const char* newName) {
  int32_t rc = WithDatabase(true, [&](sqlite3* db) -> int32_t {
    Statement s(db, "INSERT INTO delayed_moves(existing, target) VALUES (?, ?)");
    s.BindText(existing).BindText(newName);
    return s.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
  });
  // Any non-zero code from WithDatabase, ERROR_BADDB for a failed insert among them, becomes the
  // last error.
  if (rc != 0) SetLastError(static_cast<uint32_t>(rc));
  return rc == 0;
}

}  // namespace internal

bool SetDelayedMovesAccepted(bool accept) {
  // True only when WithDatabase returns 0.
  return internal::WithDatabase(true, [&](sqlite3* db) -> int32_t {
           Statement s(db, "INSERT OR REPLACE INTO settings(name, value) VALUES (?, ?)");
           s.BindText(kDelayedMovesSetting).BindText(accept ? "accept" : "refuse");
           return s.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
         }) == 0;
}

bool DelayedMovesAccepted() {
  bool accepted = false;
  // The result of WithDatabase is ignored, so a database that cannot be opened leaves the answer
  // false.
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    Statement s(db, "SELECT value FROM settings WHERE name = ?");
    s.BindText(kDelayedMovesSetting);
    accepted = s.Step() == SQLITE_ROW && s.Text(0) == "accept";
    return 0;
  });
  return accepted;
}

std::vector<DelayedMove> ListDelayedMoves() {
  std::vector<DelayedMove> moves;
  internal::WithDatabase(false, [&](sqlite3* db) -> int32_t {
    // Rows come back in id order, and the list is empty when the database cannot be read.
    Statement s(db, "SELECT existing, target FROM delayed_moves ORDER BY id");
    while (s.Step() == SQLITE_ROW) moves.push_back(DelayedMove{s.Text(0), s.Text(1)});
    return 0;
  });
  return moves;
}

// WININIT.INI's steps run before the recorded moves, and this never checks DelayedMovesAccepted.
// The table is emptied after all steps whatever their outcome, so a failed step is reported once
// and never retried; an error of that DELETE is ignored.
std::vector<std::string> RunRestartFileSteps() {
  std::vector<std::string> report;
  RunWinInit(&report);
  for (const auto& m : ListDelayedMoves()) {
    // An empty new name marks a delete.
    if (m.newName.empty()) {
      report.push_back("delayed delete " + m.existing + ": " + Outcome(DeleteAtRestart(m.existing)));
    } else {
      report.push_back("delayed move " + m.existing + " to " + m.newName + ": " +
                       Outcome(MoveAtRestart(m.existing, m.newName)));
    }
  }
  internal::WithDatabase(true, [](sqlite3* db) -> int32_t {
    Statement s(db, "DELETE FROM delayed_moves");
    return s.Step() == SQLITE_DONE ? 0 : static_cast<int32_t>(ERROR_BADDB);
  });
  return report;
}

}  // namespace platform
