// Table sets generated at build time. Each set builds its resources
// deterministically and validates them; qzgen writes them out as C++ byte
// arrays that a library or test program compiles in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qzgen {

struct Resource {
  std::string type;
  uint16_t id;
  std::vector<uint8_t> bytes;
};

struct ResourceSet {
  const char* name;
  std::function<std::vector<Resource>()> build;
  // Returns an empty string when the set is valid, else what is wrong.
  std::function<std::string(const std::vector<Resource>&)> validate;
};

// Every set known to the generator, in registration order.
std::vector<ResourceSet>& AllSets();

// Registers a set from its own source file:
//   QZGEN_REGISTER_SET(probe, "probe", BuildProbeSet, ValidateProbeSet)
struct SetRegistration {
  SetRegistration(ResourceSet set) { AllSets().push_back(std::move(set)); }
};
#define QZGEN_REGISTER_SET(tag, name, build, validate) \
  static const ::qzgen::SetRegistration qzgenSet_##tag({name, build, validate})

// Little-endian writers used by the set builders.
inline void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  PutU16(b, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace qzgen
