// Running the render command as a user runs it, in a system root of the
// test's own whose system directory links the build's libraries and table
// file, and reading back the pictures it writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "testsupport/root.h"

namespace rendertest {

// A scratch root with the build's system directory linked in, and a
// scratch folder for inputs and pictures.
class RenderRoot {
 public:
  RenderRoot();
  // The same, with some of the system directory's files replaced: file
  // name -> the file to link in its place.
  explicit RenderRoot(const std::map<std::string, std::string>& replaced);
  ~RenderRoot();
  // A path inside the scratch folder.
  std::string Path(const std::string& name) const { return root_.path() + "/work/" + name; }

 private:
  testsupport::TempRoot root_{"render"};
};

struct RenderRun {
  int code = -1;
  std::vector<std::string> lines;  // standard output and standard error together
  std::string Text() const;
};

// Runs build/<preset>/tools/render with the arguments.
RenderRun RunRender(const std::vector<std::string>& args);

// A PNG read back as 8-bit gray (channels 1) or R, G, B (channels 3); a
// 1-bit picture comes back as 0 and 255.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  int bitDepth = 0;  // as stored
  std::vector<uint8_t> pixels;
  uint8_t At(int x, int y, int ch = 0) const { return pixels[(static_cast<size_t>(y) * width + x) * channels + ch]; }
};
bool ReadPng(const std::string& path, Picture* picture);

}  // namespace rendertest
