// The printer status store as `qzroot reg export` prints it, read back
// into a tree, shown, and looked up: what the tests that look at the store
// from another process compare.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "status/shared/regpaths.h"

namespace storetree {

using platform::RegTextOp;

// The store's root key, as the export names it.
inline const std::string kStore = std::string("HKEY_LOCAL_MACHINE\\") + qzstatus::regpath::kPrinterStatus;

// A store export, read back: key (below the store's root, "" for the root)
// -> value name -> the value as text (a DWORD in decimal, a string as it
// stands, binary data as hex).
using Tree = std::map<std::string, std::map<std::string, std::string>>;

inline Tree ReadTree(const std::string& text) {
  Tree tree;
  std::vector<RegTextOp> ops;
  std::string error;
  if (!platform::ParseRegText(text, &ops, &error)) return tree;
  for (const auto& op : ops) {
    if (op.key.size() < kStore.size()) continue;
    std::string key = op.key.size() > kStore.size() ? op.key.substr(kStore.size() + 1) : "";
    if (op.kind == RegTextOp::Kind::CreateKey) {
      tree[key];
    } else if (op.kind == RegTextOp::Kind::SetValue) {
      std::string v;
      if (op.type == platform::REG_DWORD && op.data.size() == 4) {
        v = std::to_string(op.data[0] | (op.data[1] << 8) | (op.data[2] << 16) |
                           (static_cast<uint32_t>(op.data[3]) << 24));
      } else if (op.type == platform::REG_SZ) {
        v.assign(op.data.begin(), op.data.end());
        if (!v.empty() && v.back() == '\0') v.pop_back();
      } else {
        static const char kDigits[] = "0123456789abcdef";
        for (uint8_t b : op.data) v += std::string{kDigits[b >> 4], kDigits[b & 15]};
      }
      tree[key][op.name] = v;
    }
  }
  return tree;
}

inline std::string Show(const Tree& tree) {
  std::string out;
  for (const auto& [key, values] : tree) {
    out += "[" + key + "]\n";
    for (const auto& [name, value] : values) out += "  " + name + " = " + value + "\n";
  }
  return out;
}

// One value of the tree, or "-" when the key or value is missing.
inline std::string At(const Tree& tree, const std::string& key, const std::string& name) {
  auto k = tree.find(key);
  if (k == tree.end()) return "-";
  auto v = k->second.find(name);
  return v == k->second.end() ? "-" : v->second;
}

}  // namespace storetree
