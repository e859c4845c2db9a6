// The uninstaller's file steps: deleting a file, and having one that is in
// use deleted at the next start of Windows.
#include <cstring>
#include <string>

#include "install/uninst/uninst.h"
#include "platform/files.h"
#include "platform/handle.h"

namespace uninst {

using namespace platform;

namespace {

constexpr const char* kWinInit = "C:\\WINDOWS\\WININIT.INI";
constexpr const char* kWinInitTemp = "C:\\WINDOWS\\WININIT.$$$";
constexpr uint32_t ERROR_INVALID_NAME = 123;
// A WININIT.INI beyond this is not a file Windows would read at its start.
constexpr uint32_t kMaxWinInit = 1u << 20;

// A line of WININIT.INI must stay one line: a path holding a line end or
// another control character is refused.
bool PlainPath(const char* path) {
  for (const char* p = path; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

// The whole file, "" when it does not exist; false when it cannot be read.
bool ReadWinInit(std::string* text) {
  text->clear();
  HANDLE f = CreateFileA(kWinInit, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const uint32_t size = GetFileSize(f, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size <= kMaxWinInit;
  if (ok) {
    text->resize(size);
    uint32_t read = 0;
    ok = size == 0 || (ReadFile(f, text->data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(f);
  return ok;
}

// Writes the new text beside the file and puts it in the file's place in
// one step, so a failure leaves the old file whole.
bool ReplaceWinInit(const std::string& text) {
  HANDLE f = CreateFileA(kWinInitTemp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  uint32_t written = 0;
  const bool ok = WriteFile(f, text.data(), static_cast<uint32_t>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(f);
  if (ok && MoveFileExA(kWinInitTemp, kWinInit, MOVEFILE_REPLACE_EXISTING)) return true;
  const uint32_t error = GetLastError();
  DeleteFileA(kWinInitTemp);
  SetLastError(error);
  return false;
}

}  // namespace

std::string InsertRenameLine(std::string_view file, std::string_view line) {
  for (std::string_view header : {"[Rename]\r\n", "[RENAME]\r\n", "[rename]\r\n"}) {
    const size_t at = file.find(header);
    if (at == std::string_view::npos) continue;
    const size_t after = at + header.size();
    std::string out(file.substr(0, after));
    out += line;
    out += file.substr(after);
    return out;
  }
  std::string out(file);
  out += "[Rename]\r\n";
  out += line;
  return out;
}

bool MoveFileAtReboot(const char* path, const char* newPath) {
  if (!PlainPath(path) || (newPath != nullptr && !PlainPath(newPath))) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (MoveFileExA(path, newPath, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
  // Refused (as Windows 98 refuses it): a line of the rename section.
  const std::string line = std::string(newPath != nullptr ? newPath : "NUL") + "=" + path + "\r\n";
  std::string text;
  if (!ReadWinInit(&text)) return false;
  return ReplaceWinInit(InsertRenameLine(text, line));
}

bool DeleteFileOrBucket(const char* path) {
  const bool deleted = DeleteFileA(path);
  const uint32_t error = deleted ? 0 : GetLastError();
  DebugTrace(" Deleting File <%s> result %u\n", path, error);
  if (deleted) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  DebugTrace(" DeleteFile(<%s>) ACCESS_DENIED, move to RebootBucket\n", path);
  const bool scheduled = MoveFileAtReboot(path, nullptr);
  DebugTrace(" Bucketing File <%s> result %u\n", path, scheduled ? 0u : GetLastError());
  return scheduled;
}

}  // namespace uninst
