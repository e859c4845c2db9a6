// The model table, the picture libraries and the version check.
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/resource.h"
#include "platform/version.h"
#include "status/shared/codes.h"
#include "status/shared/locate.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

// Fills the model table and the picture table row by row from the catalogue, so pictures[i] always
// belongs to models[i]. The picture entry's libraryName points into the model entry's buffer
// rather than holding its own copy, so the model entry must stay where it is.
void LoadModelNames(HINSTANCE instance) {
  State& s = TheInkwatch();
  for (size_t i = 0; i < kModelRows; ++i) {
    const qzstatus::CatalogueModel& row = qzstatus::kCatalogueModels[i];
    ModelEntry& m = s.models[i];
    // Reset first so that every field not set below keeps its default.
    m = ModelEntry{};
    m.nameId = row.nameId;
    m.shortId = row.shortId;
    m.libraryId = row.libraryId;
    m.command = &qzstatus::kCatalogueCommands[row.command];
    m.watchFlags = row.watchFlags;
    m.catalogue = &row;
    LoadStringA(instance, m.nameId, m.displayName, sizeof m.displayName);
    LoadStringA(instance, m.shortId, m.shortName, sizeof m.shortName);
    LoadStringA(instance, m.libraryId, m.libraryName, sizeof m.libraryName);
    s.pictures[i].model = &m;
    s.pictures[i].libraryName = m.libraryName;
    s.pictures[i].blinkId = row.blinkId;
  }
}

// Matches the display name exactly, with case. The scan stops at the first entry whose name is
// empty, so the table counts as filled only up to that entry.
const ModelEntry* FindModelEntry(const char* driver) {
  if (driver == nullptr) return nullptr;
  for (const ModelEntry& m : TheInkwatch().models) {
    if (m.displayName[0] == '\0') break;
    if (std::strcmp(m.displayName, driver) == 0) return &m;
  }
  return nullptr;
}

namespace {
// Compares pointers, which relies on LoadModelNames having linked each picture entry to its model
// entry.
const ModelPictureEntry* FindPictureEntry(const char* driver) {
  const ModelEntry* m = FindModelEntry(driver);
  if (m == nullptr) return nullptr;
  for (const ModelPictureEntry& p : TheInkwatch().pictures) {
    if (p.model == m) return &p;
  }
  return nullptr;
}
}  // namespace

int LayoutKindOf(const char* driver) {
  const ModelEntry* m = FindModelEntry(driver);
  // A driver that is not in the table gets layout kind 1.
  return m != nullptr && m->catalogue != nullptr ? m->catalogue->layoutKind : 1;
}

// Also stores the kind in the shared state, where the keyboard and page code read it.
int GetLayoutKind(const char* driver) {
  TheInkwatch().layoutKind = LayoutKindOf(driver);
  return TheInkwatch().layoutKind;
}

// group is a bit mask, and any bit in common counts as a match.
bool ModelInGroup(const char* driver, uint32_t group) {
  const ModelEntry* m = FindModelEntry(driver);
  return m != nullptr && m->catalogue != nullptr && (m->catalogue->groups & group) != 0;
}

// Returns 1 only for a known model whose library is in place. A misplaced library is logged and
// reported in a guarded message box, and then counts as missing.
int HasModelPictureDll(const char* driver) {
  const ModelPictureEntry* p = FindPictureEntry(driver);
  if (p == nullptr) return 0;
  if (!qzstatus::IsMisplaced(p->libraryName)) return 1;
  QZ_LOG("inkwatch", "picture library %s lies outside the system directory", p->libraryName);
  qzstatus::ShowGuardedBox(qzstatus::kInkwatchMutex, TheInkwatch().statusWindow, TheInkwatch().uiparts, kPartsTitle,
                           kPartsFileMisplaced, MB_SETFOREGROUND);
  return 0;
}

// Succeeds at the first entry whose library is in place. If none is, it sends the cannot-run slot
// for portOnlyPort and returns 0.
int HasAnyModelPictureDll() {
  for (const ModelPictureEntry& p : TheInkwatch().pictures) {
    if (p.libraryName != nullptr && !qzstatus::IsMisplaced(p.libraryName)) return 1;
  }
  qzstatus::SendLmCommand(qzstatus::ready::kSlotCannotRun, TheInkwatch().portOnlyPort, qzstatus::kSmToLmTail);
  return 0;
}

// The caller owns the returned module; SelectMonitoredPort frees a port's module before loading
// the next one.
HMODULE LoadModelPictureDll(const char* driver) {
  const ModelPictureEntry* p = FindPictureEntry(driver);
  if (p == nullptr) return nullptr;
  return LoadLibraryA(p->libraryName);
}

uint16_t GetBlinkBitmapId(const char* driver) {
  const ModelPictureEntry* p = FindPictureEntry(driver);
  return p != nullptr ? p->blinkId : 0;
}

// Reads the FileVersion string of the named file under the system path. On every failure it
// returns false, and version stays empty.
bool ReadFileVersionString(const char* fileName, std::string* version) {
  version->clear();
  const std::string path = qzstatus::SystemFilePath(fileName);
  uint32_t handle = 0;
  const uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  // Once allocated, the block is unlocked and freed on every path below.
  HGLOBAL memory = GlobalAlloc(kGmemMoveable | kGmemZeroInit, size);
  if (memory == nullptr) return false;
  void* block = GlobalLock(memory);
  bool ok = block != nullptr && GetFileVersionInfoA(path.c_str(), handle, size, block);
  if (ok) {
    void* value = nullptr;
    uint32_t length = 0;
    // The first language and code page, only from a value of exactly four
    // bytes; otherwise the version string stays empty.
    if (VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) && length == 4) {
      const auto* t = static_cast<const uint8_t*>(value);
      char sub[64];
      // Each word is built low byte first and printed as four hex digits; for example, the bytes
      // 09 04 B0 04 give the path segment 040904b0.
      std::snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\FileVersion", t[0] | (t[1] << 8), t[2] | (t[3] << 8));
      void* text = nullptr;
      uint32_t textLength = 0;
      if (!VerQueryValueA(block, sub, &text, &textLength) || text == nullptr || textLength == 0 ||
          static_cast<const char*>(text)[0] == '\0') {
        ok = false;
      } else {
        char kept[64];
        // The copy is cut to fit 64 bytes, so at most 63 characters are kept.
        common::CopyBounded(kept, sizeof kept, std::string_view(static_cast<const char*>(text), textLength));
        *version = kept;
      }
    }
  }
  GlobalUnlock(memory);
  GlobalFree(memory);
  return ok;
}

int CheckJobtalkVersion() {
  std::string own, jobtalk;
  if (!ReadFileVersionString(kProgramFile, &own) || !ReadFileVersionString(kJobtalkFile, &jobtalk)) return 0;
  return std::strncmp(own.c_str(), jobtalk.c_str(), 6) == 0 ? 1 : 0;
}

}  // namespace inkwatch
