// A test stand-in for STATCORE.DLL with only the device information the
// tree asks for, from the file STUB_DEVICEINFO: one model a line,
// "MDL FLAGS DRIVER" (FLAGS in hexadecimal, DRIVER to the end of the line).
// Selector 0x10000 finds a line by its driver, 0x40000 by its MDL; the
// block holds the driver as text A, the MDL, the status command "ST" and
// one ink pair "BK", "Black". A block asked for with too small a size
// answers error 3 with the size needed, as the library does. Each call
// is appended to STUB_LOG as "SELECTOR NAME".
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/qzapi.h"
#include "status/shared/tests/fakelog.h"

namespace {

void Log(const std::string& line) { qzfake::AppendLogTo("STUB_LOG", line); }

std::vector<uint8_t> Block(const std::string& mdl, uint32_t flags, const std::string& driver) {
  const std::string command = "ST";
  const std::string inks = std::string("BK") + '\0' + "Black" + '\0' + '\0';
  std::vector<uint8_t> b;
  common::AppendLe32(b, 0);
  common::AppendLe32(b, flags);
  common::AppendLe32(b, 1);
  common::AppendLe16(b, static_cast<uint16_t>(driver.size()));
  common::AppendLe16(b, static_cast<uint16_t>(mdl.size()));
  common::AppendLe16(b, static_cast<uint16_t>(command.size()));
  common::AppendLe16(b, static_cast<uint16_t>(inks.size()));
  b.insert(b.end(), driver.begin(), driver.end());
  b.push_back(0);
  b.insert(b.end(), mdl.begin(), mdl.end());
  b.push_back(0);
  b.insert(b.end(), command.begin(), command.end());
  b.insert(b.end(), inks.begin(), inks.end());
  return b;
}

}  // namespace

QZ_EXPORT uint32_t QZ_API QZS_GetDeviceInfo(uint32_t selector, const char* name, uint8_t* block, uint32_t size,
                                            uint32_t* word, uint32_t* needed, uint32_t* error) {
  if (name == nullptr || block == nullptr || needed == nullptr || error == nullptr) return 0;
  Log(std::to_string(selector) + " " + name);
  *error = 1;
  const char* file = std::getenv("STUB_DEVICEINFO");
  if (file == nullptr) return 0;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mdl, flags, driver;
    fields >> mdl >> flags;
    std::getline(fields, driver);
    if (!driver.empty() && driver[0] == ' ') driver.erase(0, 1);
    const bool match = (selector == 0x10000 && driver == name) || (selector == 0x40000 && mdl == name);
    if (!match) continue;
    const std::vector<uint8_t> b = Block(mdl, static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 16)), driver);
    *needed = static_cast<uint32_t>(b.size());
    if (size < b.size()) {
      *error = 3;
      return 0;
    }
    std::memcpy(block, b.data(), b.size());
    if (word != nullptr) *word = 0;
    *error = 0;
    return 1;
  }
  return 0;
}
