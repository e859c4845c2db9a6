/*
 * Builds a scratch system root for each test, linking in each file of the build's system directory
 * and swapping named files for replacements. It runs the render binary through /bin/sh so that
 * standard error joins the output lines, and keeps the exit code. ReadPng decodes a PNG with
 * libpng's simplified API and records the stored bit depth separately.
 */
#include "tools/render/tests/runrender.h"

#include <png.h>

#include <cstring>
#include <filesystem>

#include "testsupport/process.h"

namespace rendertest {

RenderRoot::RenderRoot() : RenderRoot(std::map<std::string, std::string>{}) {}

RenderRoot::RenderRoot(const std::map<std::string, std::string>& replaced) {
  namespace fs = std::filesystem;
  const fs::path system = fs::path(QZ_BUILD_ROOT) / "windows" / "system";
  for (const fs::directory_entry& e : fs::directory_iterator(system)) {
    const auto r = replaced.find(e.path().filename().string());
    // A name in replaced links to the given path instead; names the build lacks are never added.
    fs::create_symlink(r != replaced.end() ? fs::path(r->second) : e.path(),
                       fs::path(root_.SystemDirectory()) / e.path().filename());
  }
  fs::create_directories(root_.path() + "/work");
}

RenderRoot::~RenderRoot() = default;

std::string RenderRun::Text() const {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}

RenderRun RunRender(const std::vector<std::string>& args) {
  // Through the shell, so that standard error comes back with the output.
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", RENDER_PATH};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  testsupport::Child child("/bin/sh", shellArgs);
  RenderRun run;
  std::string line;
  while (child.ReadLine(&line, 120000)) run.lines.push_back(line);
  run.code = child.Wait(120000);
  return run;
}

bool ReadPng(const std::string& path, Picture* p) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The stored bit depth, from the header chunk (byte 24 of the file).
  p->bitDepth = 0;
  const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) {
    uint8_t head[25] = {};
    // Byte 24 is the depth: 8 signature bytes, 8 of chunk length and type, 4 each of width and
    // height; it stays 0 if fewer bytes read.
    if (std::fread(head, 1, sizeof head, f) == sizeof head) p->bitDepth = head[24];
    std::fclose(f);
  }
  // Asking for 8-bit gray or RGB makes libpng expand a 1-bit picture to 0 and 255.
  image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  p->width = static_cast<int>(image.width);
  p->height = static_cast<int>(image.height);
  p->channels = colour ? 3 : 1;
  // Sized for the format just set: a 100 x 50 RGB picture takes 15000 bytes.
  p->pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, p->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace rendertest
