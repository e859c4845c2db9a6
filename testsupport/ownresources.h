// A library's own "QZTABLE" resources for tests: a generated set copied into
// exact-size heap buffers (so the sanitizer sees any read past a resource),
// changed at will and served by a test module to the own-table code of
// libbase/owntable.h. Header-only; the test program links qz_libbase.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "libbase/owntable.h"
#include "platform/module.h"

namespace testsupport {

struct OwnedResources {
  std::vector<std::unique_ptr<std::vector<uint8_t>>> bytes;
  std::vector<uint16_t> ids;
  std::vector<platform::ResourceEntry> entries;
  bool installed = false;

  OwnedResources() = default;
  OwnedResources(OwnedResources&& other) noexcept
      : bytes(std::move(other.bytes)), ids(std::move(other.ids)), entries(std::move(other.entries)),
        installed(other.installed) {
    other.installed = false;
  }
  OwnedResources& operator=(OwnedResources&&) = delete;
  // The module must not serve these bytes once they are gone: the own-table
  // code is pointed at no module again.
  ~OwnedResources() {
    if (installed) libbase::DllMain(nullptr, platform::kDllProcessAttach, nullptr);
  }

  std::vector<uint8_t>& Resource(uint16_t id) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) return *bytes[i];
    }
    ADD_FAILURE() << "no resource " << id;
    static std::vector<uint8_t> none;
    return none;
  }
  void Add(uint16_t id, std::vector<uint8_t> b) {
    ids.push_back(id);
    bytes.push_back(std::make_unique<std::vector<uint8_t>>(std::move(b)));
  }
  void Remove(uint16_t id) {
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == id) {
        ids.erase(ids.begin() + static_cast<long>(i));
        bytes.erase(bytes.begin() + static_cast<long>(i));
        return;
      }
    }
  }

  // Points the own-table code at a module that serves these resources.
  // Call after the last change to the bytes' sizes.
  void Install() {
    entries.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
      entries.push_back({"QZTABLE", ids[i], bytes[i]->data(), static_cast<uint32_t>(bytes[i]->size())});
    }
    platform::HMODULE m = platform::hooks::MakeTestModule("owntables", entries.data(), entries.size());
    libbase::DllMain(m, platform::kDllProcessAttach, nullptr);
    installed = true;
  }
};

inline OwnedResources CopyResources(const platform::ResourceEntry* table, size_t count) {
  OwnedResources s;
  for (size_t i = 0; i < count; ++i) s.Add(table[i].id, {table[i].data, table[i].data + table[i].size});
  return s;
}

}  // namespace testsupport
