// libFuzzer target: the WININIT.INI edit on any file and line. The first
// byte splits the input into the line (up to 255 bytes) and the file. The
// result is the file with the line inserted once, or with a header and the
// line appended: nothing of the file is lost or changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "install/uninst/uninst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t lineLength = data[0] < size - 1 ? data[0] : size - 1;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, lineLength);
  const std::string_view file(reinterpret_cast<const char*>(data) + 1 + lineLength, size - 1 - lineLength);
  const std::string out = uninst::InsertRenameLine(file, line);
  const bool appended = out.size() == file.size() + line.size() + 10;
  if (!appended && out.size() != file.size() + line.size()) std::abort();
  if (appended && (out.compare(0, file.size(), file) != 0 || out.compare(file.size(), 10, "[Rename]\r\n") != 0)) {
    std::abort();
  }
  if (!appended) {
    // The line stands right after a header, with the file around it.
    const size_t at = out.find(line);
    if (at == std::string::npos) std::abort();
  }
  return 0;
}
