// The seam between the render command and a rendering library: one library
// loaded by file name, and the calls through its exports, a form of them
// for each library's export header (exportcalls.h, instantiated where that
// header is included).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "colour/params/wc4params.h"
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

// The colour library's four calls. Each form (tintmatch, tintmatch4) calls
// the exports through the types its own export header gives them, with its
// own context type: a call through any other function type is undefined.
class ColourCalls {
 public:
  virtual ~ColourCalls() = default;
  // Looks up the four exports; false with a message naming the one missing.
  virtual bool Bind(Library& lib, std::string* error) = 0;
  // WC4Init into the calls' context (none kept on failure).
  virtual int16_t Init(const colour::WC4Params& params) = 0;
  // WC4InitColorConversion of the context, colour space 0.
  virtual int16_t InitConversion() = 0;
  virtual int16_t Convert(int32_t inputType, int32_t outputType, const uint8_t* source, uint8_t* destination,
                          int16_t width, int32_t step) const = 0;
  // WC4Close of the context, when there is one.
  virtual void Close() = 0;
};

// Which colour library a stage opens.
enum class ColourLibraryKind { kTintmatch, kTintmatch4 };

// The calls of each colour library (libraries.cpp, with both export headers).
std::unique_ptr<ColourCalls> MakeColourCalls(ColourLibraryKind kind);

// The halftoning manager's calls. Each form (dotscreen, dotscreen6) calls
// the exports through the types its own export header gives them.
class HalftoneCalls {
 public:
  virtual ~HalftoneCalls() = default;
  virtual bool Bind(Library& lib, std::string* error) = 0;
  // HT2Open into the calls' handle (none kept on failure).
  virtual int16_t Open() = 0;
  virtual int16_t Init(const colour::WC4Params& params) = 0;
  virtual int16_t Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane, uint16_t count,
                         uint16_t lineNumber) const = 0;
  // HT2Close of the handle, when there is one.
  virtual void Close() = 0;
  // HT2Init's answer to a print mode on a handle of its own, opened and
  // closed here; -1 when none opens.
  virtual int16_t TryInit(const colour::WC4Params& params) const = 0;
};

// Which halftoning library a stage opens.
enum class HalftoneLibraryKind { kDotscreen, kDotscreen6 };

// The calls of each halftoning library, each made where its own export
// header is included (the two declare the same names with different
// handle types): dotscreen's in libraries.cpp, dotscreen6's in calls6.cpp.
std::unique_ptr<HalftoneCalls> MakeDotscreenCalls();
std::unique_ptr<HalftoneCalls> MakeDotscreen6Calls();

}  // namespace render
