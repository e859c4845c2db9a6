#include "libraries.h"

#include <type_traits>

#include "colour/api/tintmatch.h"
#include "platform/root.h"

namespace render {

// The opaque entry types are tintmatch's own declarations with the context
// left opaque.
static_assert(std::is_same_v<ColourCalls<colour::WCContext>::Init, tintmatch::WC4InitFn>);
static_assert(std::is_same_v<ColourCalls<colour::WCContext>::InitConversion,
                             tintmatch::WC4InitColorConversionFn>);
static_assert(std::is_same_v<ColourCalls<colour::WCContext>::BitmapConversion,
                             tintmatch::WC4BitmapColorConversionFn>);
static_assert(std::is_same_v<ColourCalls<colour::WCContext>::Close, tintmatch::WC4CloseFn>);

Library::~Library() {
  if (module_ != nullptr) platform::FreeLibrary(module_);
}

bool Library::Load(const char* fileName, std::string* error) {
  name_ = fileName;
  module_ = platform::LoadLibraryA(fileName);
  if (module_ == nullptr) *error = std::string("cannot load ") + fileName + " from " + platform::SystemDirectory();
  return module_ != nullptr;
}

ColourStage::~ColourStage() {
  if (context_ != nullptr) close_(context_);
}

bool ColourStage::Open(const char* fileName, const colour::WC4Params& params, int16_t* kind,
                       std::string* error) {
  if (!lib_.Load(fileName, error) || !lib_.Get("WC4Init", &init_, error) ||
      !lib_.Get("WC4InitColorConversion", &initConversion_, error) ||
      !lib_.Get("WC4BitmapColorConversion", &convert_, error) ||
      !lib_.Get("WC4Close", &close_, error)) {
    return false;
  }
  const int16_t status = init_(&context_, &params);
  if (status < 0) {
    context_ = nullptr;
    *error = lib_.name() + " WC4Init refused the print mode: status " + std::to_string(status);
    return false;
  }
  *kind = initConversion_(context_, 0, nullptr);
  if (*kind < 0) {
    *error = lib_.name() + " WC4InitColorConversion failed: status " + std::to_string(*kind);
    return false;
  }
  return true;
}

}  // namespace render
