#include "status/shared/locate.h"

#include "platform/root.h"
#include "platform/version.h"

namespace qzstatus {

uint32_t FindSystemFile(const char* fileName) {
  char windows[261] = {0};
  char system[261] = {0};
  platform::GetWindowsDirectoryA(windows, sizeof windows);
  platform::GetSystemDirectoryA(system, sizeof system);
  char current[261] = {0};
  char destination[261] = {0};
  uint32_t currentLength = sizeof current;
  uint32_t destinationLength = sizeof destination;
  return platform::VerFindFileA(0, fileName, windows, system, current, &currentLength, destination,
                                &destinationLength);
}

bool IsMisplaced(const char* fileName) { return (FindSystemFile(fileName) & platform::VFF_CURNEDEST) != 0; }

std::string SystemFilePath(const char* fileName) {
  char system[261] = {0};
  platform::GetSystemDirectoryA(system, sizeof system);
  return std::string(system) + "\\" + fileName;
}

}  // namespace qzstatus
