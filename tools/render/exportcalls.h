// The library calls of libraries.h made through the entry types a library's
// export header declares. Each form is instantiated where that header is
// included, with the header's own types as its arguments; the context or
// handle type is the one those types take, so no call goes through a
// function type other than the export's.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/qzapi.h"
#include "tools/render/librarycalls.h"

namespace render {

// The pointee of the first argument of a close call: the context or handle.
template <class Fn>
struct ClosedObject;
template <class T>
struct ClosedObject<void(QZ_API*)(T*)> {
  using type = T;
};

template <class InitFn, class InitConversionFn, class ConvertFn, class CloseFn>
class TypedColourCalls final : public ColourCalls {
 public:
  using Context = typename ClosedObject<CloseFn>::type;
  static_assert(std::is_invocable_r_v<int16_t, InitFn, Context**, const colour::WC4Params*>);

  ~TypedColourCalls() override { Close(); }

  bool Bind(Library& lib, std::string* error) override {
    return lib.Get("WC4Init", &init_, error) && lib.Get("WC4InitColorConversion", &initConversion_, error) &&
           lib.Get("WC4BitmapColorConversion", &convert_, error) && lib.Get("WC4Close", &close_, error);
  }
  int16_t Init(const colour::WC4Params& params) override {
    const int16_t status = init_(&context_, &params);
    if (status < 0) context_ = nullptr;
    return status;
  }
  int16_t InitConversion() override { return initConversion_(context_, 0, nullptr); }
  int16_t Convert(int32_t inputType, int32_t outputType, const uint8_t* source, uint8_t* destination, int16_t width,
                  int32_t step) const override {
    return convert_(inputType, outputType, source, destination, width, 0, 0, step, context_);
  }
  void Close() override {
    if (context_ != nullptr) close_(context_);
    context_ = nullptr;
  }

 private:
  InitFn init_ = nullptr;
  InitConversionFn initConversion_ = nullptr;
  ConvertFn convert_ = nullptr;
  CloseFn close_ = nullptr;
  Context* context_ = nullptr;
};

template <class OpenFn, class InitFn, class BinaryFn, class CloseFn>
class TypedHalftoneCalls final : public HalftoneCalls {
 public:
  using Handle = typename ClosedObject<CloseFn>::type;
  static_assert(std::is_invocable_r_v<int16_t, OpenFn, Handle**>);

  ~TypedHalftoneCalls() override { Close(); }

  bool Bind(Library& lib, std::string* error) override {
    return lib.Get("HT2Open", &open_, error) && lib.Get("HT2Init", &init_, error) &&
           lib.Get("HT2Binary", &binary_, error) && lib.Get("HT2Close", &close_, error);
  }
  int16_t Open() override {
    const int16_t status = open_(&handle_);
    if (status < 0) handle_ = nullptr;
    return status;
  }
  int16_t Init(const colour::WC4Params& params) override { return init_(&params, handle_); }
  int16_t Binary(const uint8_t* input, uint8_t* output, int16_t layoutCode, int16_t plane, uint16_t count,
                 uint16_t lineNumber) const override {
    return binary_(input, output, layoutCode, plane, count, 0, 0, 0, 0, 0, lineNumber, handle_);
  }
  void Close() override {
    if (handle_ != nullptr) close_(handle_);
    handle_ = nullptr;
  }
  int16_t TryInit(const colour::WC4Params& params) const override {
    Handle* handle = nullptr;
    if (open_(&handle) < 0) return -1;
    const int16_t status = init_(&params, handle);
    close_(handle);
    return status;
  }

 private:
  OpenFn open_ = nullptr;
  InitFn init_ = nullptr;
  BinaryFn binary_ = nullptr;
  CloseFn close_ = nullptr;
  Handle* handle_ = nullptr;
};

}  // namespace render
