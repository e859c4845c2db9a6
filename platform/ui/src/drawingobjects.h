// The layer's drawing objects behind their handles. Internal to platform/ui.
//
// Every pen, brush, bitmap, font, icon and context lives in one table under
// a serial number that is never reused; the handle is that number. Lookup
// checks the kind. The table's lock guards the table and the selection
// counts; a context's own fields are its owner thread's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/module.h"
#include "platform/ui/dc.h"
#include "platform/ui/surface.h"

namespace platform::ui::detail {

enum class Kind : uint8_t { Pen, Brush, Bitmap, Font, Dc, Icon };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;  // stock objects and system-colour brushes: never deleted
  int selections = 0;  // contexts that hold it selected
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  bool null = false;
  uint32_t pixel = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool null = false;
  uint32_t pixel = 0;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  Surface surface;
  HMODULE module = nullptr;
  int id = -1;
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  int height = 0;  // as asked; 0 is the default size
  int weight = 400;
  bool italic = false;
};

struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  Surface colour;
  std::vector<uint8_t> mask;  // 1 where the destination shows through
  bool shared = false;
  HMODULE module = nullptr;
  int id = -1;
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  bool memory = false;
  Surface* surface = nullptr;
  POINT origin{0, 0};
  RECT clip{0, 0, 0, 0};  // surface coordinates, inside the surface
  POINT position{0, 0};
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Font* font = nullptr;
  Bitmap* bitmap = nullptr;  // memory contexts
  void* penHandle = nullptr;
  void* brushHandle = nullptr;
  void* fontHandle = nullptr;
  void* bitmapHandle = nullptr;
  std::vector<DrawRecord>* record = nullptr;
};

std::mutex& TableLock();
// Adds an object; returns its handle.
void* Add(std::unique_ptr<Object> object);
// The live object of that kind behind `handle`, or null. Takes the lock.
Object* Find(const void* handle, Kind kind);
// As Find, with TableLock() already held.
Object* FindLocked(const void* handle, Kind kind);
Object* FindAnyLocked(const void* handle);
// Removes and returns the object (lock held by the caller).
std::unique_ptr<Object> RemoveLocked(const void* handle);

template <typename T>
T* As(const void* handle, Kind kind) {
  return static_cast<T*>(Find(handle, kind));
}

}  // namespace platform::ui::detail
