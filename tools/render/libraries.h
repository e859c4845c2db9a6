// The rendering libraries as the printer driver's rendering stage uses them:
// each opened by file name from the system directory of the system root
// (platform::LoadLibraryA) and called through the exports it looks up. A
// caller sees the libraries' contexts and handles only as addresses, so the
// entry types here take them as opaque pointers; tintmatch and tintmatch4
// export the same colour calls, and dotscreen and dotscreen6 the same HT2
// calls, under the same signatures.
#pragma once

#include <cstdint>
#include <string>

#include "colour/context/wc4params.h"
#include "platform/module.h"
#include "platform/qzapi.h"

namespace render {

// One loaded library, released at the end.
class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // Loads `fileName` from the system directory; false with a message.
  bool Load(const char* fileName, std::string* error);
  // An export by name, as the entry type Fn; false with a message when the
  // library lacks it.
  template <class Fn>
  bool Get(const char* name, Fn* fn, std::string* error) {
    *fn = reinterpret_cast<Fn>(platform::GetProcAddress(module_, name));
    if (*fn == nullptr) *error = name_ + " lacks the export " + name;
    return *fn != nullptr;
  }
  const std::string& name() const { return name_; }

 private:
  platform::HMODULE module_ = nullptr;
  std::string name_;
};

// The generation-4 colour calls, for a context type C.
template <class C>
struct ColourCalls {
  using Init = int16_t(QZ_API*)(C** handle, const colour::WC4Params* params);
  using InitConversion = int16_t(QZ_API*)(C* context, int32_t space, void* unused);
  using BitmapConversion = int16_t(QZ_API*)(int32_t inputType, int32_t outputType,
                                            const uint8_t* source, uint8_t* destination,
                                            int16_t width, int16_t left, int16_t right,
                                            int32_t step, C* context);
  using Close = void(QZ_API*)(C* context);
};

// A colour library with one initialised context.
class ColourStage {
 public:
  ~ColourStage();
  // Loads the library and its four calls, initialises a context for the
  // print mode and its conversion; returns the context's output kind, or
  // false with a message naming the call and its status.
  bool Open(const char* fileName, const colour::WC4Params& params, int16_t* kind,
            std::string* error);
  // One row of `width` pixels.
  int16_t Convert(int32_t inputType, int32_t outputType, const uint8_t* source,
                  uint8_t* destination, int16_t width) const {
    return convert_(inputType, outputType, source, destination, width, 0, 0,
                    inputType == kGrayInput ? 1 : 4, context_);
  }
  static constexpr int32_t kGrayInput = 9;

 private:
  using Calls = ColourCalls<void>;
  Library lib_;
  Calls::Init init_ = nullptr;
  Calls::InitConversion initConversion_ = nullptr;
  Calls::BitmapConversion convert_ = nullptr;
  Calls::Close close_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace render
