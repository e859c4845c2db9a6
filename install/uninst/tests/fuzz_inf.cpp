// libFuzzer target: the INF test on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/uninst/uninst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uninst::IsVendorUsbInfText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
