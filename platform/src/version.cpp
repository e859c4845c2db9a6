/*
 * Reads a program file's version block, which sits just before a fixed-size trailer at the file's
 * end, and answers the version-resource calls from it. ReadVersionBlock uses the trailer to find
 * the block, then VersionBlockSound walks the whole node tree once, so later lookups can rely on
 * every node's bounds. FindVersionValue goes down by backslash-separated keys and matches each key
 * against the children of the current node, ignoring ASCII case. VerFindFileA stands apart: it
 * checks the system, Windows and application directories on the host through MapWindowsPath.
 */
#include "platform/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "platform/handle.h"
#include "platform/root.h"

namespace platform {

namespace {

constexpr uint32_t kResourceNotFound = 1812;  // ERROR_RESOURCE_DATA_NOT_FOUND

// Rounds up to the next multiple of 4: 5 gives 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

// One parsed node: a u16 total length, a u16 value length, a NUL-terminated key, then the value
// and then the children, each starting on a 4-byte boundary.
struct Node {
  size_t start = 0;  // offset of the node in the block
  size_t end = 0;    // start + its length
  std::string key;
  size_t value = 0;  // offset of the value
  uint16_t valueLength = 0;
  size_t children = 0;  // offset of the first child
};

// Reads the node at `at`, which must lie within [at, limit).
bool ReadNode(common::Bytes b, size_t at, size_t limit, Node* n) {
  uint16_t length = 0, valueLength = 0;
  if (!common::LoadLe16At(b, at, &length) || !common::LoadLe16At(b, at + 2, &valueLength)) return false;
  // Rejects a node too short to hold its header and a key, and any node that would run past
  // `limit`.
  if (length < 6 || !common::Within(limit, at, length)) return false;
  n->start = at;
  n->end = at + length;
  size_t p = at + 4;
  n->key.clear();
  while (p < n->end && b[p] != 0) n->key += static_cast<char>(b[p++]);
  if (p >= n->end) return false;  // the key's NUL must lie inside the node
  // The value starts at the 4-byte boundary after the key's NUL. For a node at 0 with key "ab",
  // the key fills 4..5, the NUL is at 6, and the value starts at Align4(7) = 8.
  n->value = Align4(p + 1);
  n->valueLength = valueLength;
  if (n->value > n->end || valueLength > n->end - n->value) return false;
  // The children start after the padded value. If this reaches or passes `end`, the node has no
  // children, and the callers' loops run zero times.
  n->children = Align4(n->value + valueLength);
  return true;
}

// Every node below `parent` must parse within it.
bool TreeSound(common::Bytes b, const Node& parent, int depth) {
  // The depth limit bounds the recursion: a tree nested more than 8 levels below the root is
  // rejected.
  if (depth > 8) return false;
  size_t at = parent.children;
  while (at < parent.end) {
    Node child;
    if (!ReadNode(b, at, parent.end, &child) || !TreeSound(b, child, depth + 1)) return false;
    // Siblings also start on 4-byte boundaries.
    at = Align4(child.end);
  }
  return true;
}

bool ReadRoot(common::Bytes b, Node* root) {
  // The root must carry this key and a value exactly the size of the fixed file info.
  if (!ReadNode(b, 0, b.size(), root) || root->key != "VS_VERSION_INFO" || root->valueLength != kFixedFileInfoSize) {
    return false;
  }
  uint32_t signature = 0;
  return common::LoadLe32At(b, root->value, &signature) && signature == kFixedFileInfoSignature;
}

// Empty segments are dropped, so "\\A\\\\B" gives ["A", "B"] and "\\" gives nothing.
// FindVersionValue then returns the root's own value.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// True only for a regular file; a path that does not map to the host counts as absent.
bool FileExists(const std::string& windowsPath) {
  auto host = MapWindowsPath(windowsPath);
  struct stat st {};
  return host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Adds a backslash only when the directory does not already end in a separator: "C:\\W" and
// "x.dll" give "C:\\W\\x.dll".
std::string JoinDir(const std::string& dir, const char* name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

// Copies the directory with its NUL when the buffer fits. Whenever `length` is given it is set to
// the size needed, so a caller can retry. An empty directory needs 1 byte and copies "".
uint32_t CopyDir(const std::string& dir, char* out, uint32_t* length) {
  uint32_t need = static_cast<uint32_t>(dir.size() + 1);
  bool fits = out != nullptr && length != nullptr && *length >= need;
  if (fits) std::memcpy(out, dir.c_str(), need);
  if (length != nullptr) *length = need;
  return fits ? 0 : VFF_BUFFTOOSMALL;
}

}  // namespace

// Checks the root's key, size and signature, then every node beneath it.
bool VersionBlockSound(common::Bytes block) {
  Node root;
  return ReadRoot(block, &root) && TreeSound(block, root, 0);
}

// `offset` is relative to the block's start. At each level the first child in order whose key
// matches is taken.
bool FindVersionValue(common::Bytes block, const std::string& subBlock, size_t* offset, uint32_t* length) {
  Node node;
  if (!ReadRoot(block, &node)) return false;
  for (const auto& part : SplitPath(subBlock)) {
    bool found = false;
    size_t at = node.children;
    while (at < node.end) {
      Node child;
      // A child that fails to parse ends the lookup; it is not skipped.
      if (!ReadNode(block, at, node.end, &child)) return false;
      if (common::EqualNoCaseAscii(child.key, part)) {
        node = child;
        found = true;
        break;
      }
      at = Align4(child.end);
    }
    if (!found) return false;
  }
  *offset = node.value;
  *length = node.valueLength;
  return true;
}

bool ReadVersionBlock(const std::string& hostPath, std::vector<uint8_t>* block) {
  // The trailer at the end names the block's length; only the two are read
  // (a program's file is large).
  std::ifstream in(hostPath, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // A file shorter than the trailer cannot hold one.
  if (size < static_cast<std::streamoff>(kVersionTrailerSize)) return false;
  const std::streamoff t = size - static_cast<std::streamoff>(kVersionTrailerSize);
  std::vector<uint8_t> trailer(kVersionTrailerSize);
  in.seekg(t);
  if (!in.read(reinterpret_cast<char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()))) return false;
  // The trailer starts with the magic bytes, and its length field sits at offset 12.
  if (std::memcmp(trailer.data(), kVersionTrailerMagic, sizeof kVersionTrailerMagic) != 0) return false;
  uint32_t length = 0;
  common::LoadLe32At(trailer, 12, &length);
  // The block lies right before the trailer, so it cannot be longer than what precedes the
  // trailer.
  if (static_cast<std::streamoff>(length) > t) return false;
  block->assign(length, 0);
  in.seekg(t - static_cast<std::streamoff>(length));
  if (!in.read(reinterpret_cast<char*>(block->data()), static_cast<std::streamsize>(length))) return false;
  // A block whose tree does not parse is refused here, so every later lookup walks a checked tree.
  return VersionBlockSound(*block);
}

// Returns the block's size, or 0. The error is ERROR_FILE_NOT_FOUND when the path does not map,
// and kResourceNotFound when the file has no sound block.
uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  std::vector<uint8_t> block;
  auto host = path != nullptr ? MapWindowsPath(path) : std::nullopt;
  if (!host || !ReadVersionBlock(*host, &block)) {
    SetLastError(host ? kResourceNotFound : ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return static_cast<uint32_t>(block.size());
}

// Reads the file again rather than keeping a cached copy. The handle argument is ignored, and
// `size` must cover the whole block.
bool GetFileVersionInfoA(const char* path, uint32_t, uint32_t size, void* data) {
  std::vector<uint8_t> block;
  auto host = path != nullptr ? MapWindowsPath(path) : std::nullopt;
  if (!host || !ReadVersionBlock(*host, &block)) {
    SetLastError(host ? kResourceNotFound : ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (data == nullptr || size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(data, block.data(), block.size());
  return true;
}

// The block's length comes from its own first two bytes. The value pointer points into the
// caller's copy.
bool VerQueryValueA(const void* block, const char* subBlock, void** value, uint32_t* length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) return false;
  // The block's own length bounds every read (GetFileVersionInfoA copied it
  // whole).
  uint16_t total = 0;
  const auto* bytes = static_cast<const uint8_t*>(block);
  total = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  common::Bytes b(bytes, total);
  size_t offset = 0;
  if (!FindVersionValue(b, subBlock, &offset, length)) return false;
  *value = const_cast<uint8_t*>(bytes + offset);
  return true;
}

// Checks the system, Windows and application directories in that order, and the first one holding
// the file becomes the current one. The destination is the system directory for a shared file and
// the application directory otherwise. VFF_CURNEDEST is set when the two differ, ignoring case.
// Both copies always run, and their results are ORed together.
uint32_t VerFindFileA(uint32_t flags, const char* fileName, const char* windowsDirectory, const char* appDirectory,
                      char* currentDirectory, uint32_t* currentLength, char* destinationDirectory,
                      uint32_t* destinationLength) {
  if (fileName == nullptr) return 0;
  char system[64];
  GetSystemDirectoryA(system, sizeof system);
  const std::string sys = system;
  const std::string win = windowsDirectory != nullptr ? windowsDirectory : "";
  const std::string app = appDirectory != nullptr ? appDirectory : "";
  std::string current;
  for (const std::string& dir : {sys, win, app}) {
    if (!dir.empty() && FileExists(JoinDir(dir, fileName))) {
      current = dir;
      break;
    }
  }
  const std::string destination = (flags & VFFF_ISSHAREDFILE) != 0 ? sys : app;
  uint32_t result = 0;
  if (!current.empty() && !common::EqualNoCaseAscii(current, destination)) result |= VFF_CURNEDEST;
  result |= CopyDir(current, currentDirectory, currentLength);
  result |= CopyDir(destination, destinationDirectory, destinationLength);
  return result;
}

}  // namespace platform
