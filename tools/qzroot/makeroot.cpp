// qzroot init: a root made, all or nothing.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

namespace {

// The root's folders: the root itself private (0700), the Windows
// directory's folders 0755, whatever the umask; none through a link out of
// the root.
bool MakeDirs(const std::string& path) { return MakeFolders(RootDirectory(), 0700) && MakeFolders(path, 0755); }

// Whether `path` is a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int Init(const Args& args, const Usage& usage) {
  std::string from;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--from") {
      if (i + 1 >= args.size()) return usage.Bad("--from needs a build's root folder", "init");
      from = args[++i];
    } else {
      return usage.Bad("init takes only --from BUILDROOT, not " + args[i], "init");
    }
  }
  const std::string root = RootDirectory();
  // Everything is checked before anything is made, and a root this command
  // began is removed again when a later step fails: a failed init leaves no
  // half-made root behind.
  const std::string source = from.empty() ? std::string() : from + "/windows/system";
  if (!from.empty() && !IsFolder(source)) {
    std::fprintf(stderr, "qzroot: no system directory in %s (%s is missing; a build's root is build/PRESET/root)\n",
                 from.c_str(), source.c_str());
    return 1;
  }
  struct stat before {};
  const bool existed = lstat(root.c_str(), &before) == 0;
  auto failed = [&]() {
    if (!existed) {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
    return 1;
  };
  const std::string startup = WindowsDirectory() + "/Start Menu/Programs/StartUp";
  if (!MakeDirs(SystemDirectory()) || !MakeDirs(startup)) {
    std::fprintf(stderr, "qzroot: cannot make the root's folders in %s: %s\n", root.c_str(), std::strerror(errno));
    return failed();
  }
  if (!from.empty()) {
    DIR* dir = opendir(source.c_str());
    if (dir == nullptr) {
      std::fprintf(stderr, "qzroot: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
      return failed();
    }
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // The system directory was checked above to lie in the root. Its
      // files stay links into the build: they are read through, never
      // written through.
      std::string target = SystemDirectory() + "/" + name;
      unlink(target.c_str());
      char real[PATH_MAX];
      std::string src = source + "/" + name;
      if (realpath(src.c_str(), real) == nullptr || symlink(real, target.c_str()) != 0) {
        std::fprintf(stderr, "qzroot: cannot link %s into the system directory: %s\n", name.c_str(),
                     std::strerror(errno));
        closedir(dir);
        return failed();
      }
    }
    closedir(dir);
  }
  HKEY key = nullptr;
  static const char kStartup[] = "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
  LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc == 0) {
    rc = RegSetValueExA(key, "Startup", 0, REG_SZ, reinterpret_cast<const uint8_t*>(kStartup), sizeof kStartup);
    RegCloseKey(key);
  }
  if (rc != 0) {
    std::fprintf(stderr, "qzroot: the registry of %s cannot be written: %s\n", root.c_str(),
                 ErrorWords(static_cast<uint32_t>(rc)).c_str());
    return failed();
  }
  // Whether the command line named the root (QZ_ROOT, or --root, which
  // sets it); without either, the platform's default root is used.
  const char* named = std::getenv("QZ_ROOT");
  if (named != nullptr && *named != '\0') {
    std::printf("root %s\n", root.c_str());
  } else {
    std::printf("root %s (the default root: neither QZ_ROOT nor --root names one)\n", root.c_str());
  }
  return 0;
}

}  // namespace qzroot
