// Which INF files are the package's: those whose version section names the
// class USB and the provider Tolvar, directly or through a string key.
#include <string>

#include "install/uninst/uninst.h"
#include "platform/files.h"
#include "platform/handle.h"

namespace uninst {

using namespace platform;

namespace {

constexpr size_t npos = std::string_view::npos;
// An INF file beyond this is not one of the package's.
constexpr uint32_t kMaxInf = 4u << 20;

// The first `needle` in [from, to), passing over comments: a ';' skips
// everything up to the next carriage return.
size_t Find(std::string_view t, size_t from, size_t to, std::string_view needle) {
  for (size_t i = from; i < to; ++i) {
    if (t[i] == ';') {
      i = t.find('\r', i);
      if (i == npos || i >= to) return npos;
      continue;
    }
    if (i + needle.size() <= to && t.compare(i, needle.size(), needle) == 0) return i;
  }
  return npos;
}

// A value's end: a carriage return, a blank or a comment.
bool EndsValue(std::string_view t, size_t at) {
  return at < t.size() && (t[at] == '\r' || t[at] == ' ' || t[at] == ';');
}

// A section: from after its header to the next "[" or the end.
bool Section(std::string_view t, std::string_view header, size_t* begin, size_t* end) {
  const size_t at = Find(t, 0, t.size(), header);
  if (at == npos) return false;
  *begin = at + header.size();
  *end = Find(t, *begin, t.size(), "[");
  if (*end == npos) *end = t.size();
  return true;
}

}  // namespace

bool IsVendorUsbInfText(std::string_view text) {
  // The file is text up to its first zero byte.
  const std::string_view t = text.substr(0, text.find('\0'));
  size_t begin = 0, end = 0;
  if (!Section(t, "[Version]", &begin, &end)) return false;
  const size_t cls = Find(t, begin, end, "Class=");
  if (cls == npos || t.compare(cls + 6, 3, "USB") != 0 || !EndsValue(t, cls + 9)) return false;
  const size_t provider = Find(t, begin, end, "Provider=");
  if (provider == npos) return false;
  const size_t value = provider + 9;
  if (t.compare(value, 6, "Tolvar") == 0 && EndsValue(t, value + 6)) return true;
  if (value >= t.size() || t[value] != '%') return false;
  const size_t close = t.find('%', value + 1);
  if (close == npos) return false;
  const std::string_view key = t.substr(value + 1, close - value - 1);
  if (key.size() < 2) return false;
  if (!Section(t, "[Strings]", &begin, &end)) return false;
  const std::string entry = std::string(key) + "=\"Tolvar\"";
  return Find(t, begin, end, entry) != npos;
}

bool IsVendorUsbInf(const char* path) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const uint32_t size = GetFileSize(f, nullptr);
  std::string text;
  bool ok = size != INVALID_FILE_SIZE && size <= kMaxInf;
  if (ok && size > 0) {
    text.resize(size);
    uint32_t read = 0;
    ok = ReadFile(f, text.data(), size, &read, nullptr) && read == size;
  }
  CloseHandle(f);
  return ok && IsVendorUsbInfText(text);
}

}  // namespace uninst
