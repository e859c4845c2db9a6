// The probe set: one small table that proves the path from a generator to
// bytes found through a module handle. Resource 1 of type "QZTABLE" holds the
// 16-bit words 0, 1, ... 7 followed by the bytes "QZ".
#include "data/gen/sets.h"

namespace qzgen {

std::vector<Resource> BuildProbeSet() {
  Resource r{"QZTABLE", 1, {}};
  for (uint16_t i = 0; i < 8; ++i) PutU16(r.bytes, i);
  r.bytes.push_back('Q');
  r.bytes.push_back('Z');
  return {r};
}

std::string ValidateProbeSet(const std::vector<Resource>& set) {
  if (set.size() != 1) return "probe set must hold one resource";
  if (set[0].bytes.size() != 18) return "probe resource must be 18 bytes";
  return {};
}

QZGEN_REGISTER_SET(probe, "probe", BuildProbeSet, ValidateProbeSet);

}  // namespace qzgen
