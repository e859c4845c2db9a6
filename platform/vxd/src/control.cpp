// The loader's kinds on the kernel host's control endpoint: the request's
// text in, text lines out.
#include <cstdio>
#include <string>

#include "platform/kernel/ntdef.h"
#include "platform/vxd/vxd.h"

namespace platform::vxd {

namespace {

// Turns a loader error code into the short reason shown in a refusal line; any code not listed
// reads "error".
const char* ErrorName(uint32_t error) {
  switch (error) {
    case VXDLDR_ERR_FILE_OPEN_ERROR: return "no such file, or it cannot be loaded";
    case VXDLDR_ERR_DUPLICATE_DEVICE: return "a device of that name is loaded";
    case VXDLDR_ERR_BAD_DEVICE_FILE: return "not a virtual device";
    case VXDLDR_ERR_DEVICE_REFUSED: return "its init failed";
    case VXDLDR_ERR_NO_SUCH_DEVICE: return "no such device loaded";
    case VXDLDR_ERR_DEVICE_UNLOADABLE: return "its exit failed";
    default: return "error";
  }
}

// Prints at least four hex digits with leading zeros, e.g. 0x2A gives "0x002a"; wider values keep
// all their digits.
std::string Hex4(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

// Completes the request with the given status and the text's bytes as output, with no NUL
// appended; the length passed is the text's byte count.
void Answer(const devhost::RequestPtr& request, uint32_t status, const std::string& text) {
  request->Complete(status, static_cast<uint32_t>(text.size()),
                    common::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

// Returns false only for kinds it does not serve, so the caller can pass the request on; every
// served kind is answered here and returns true.
bool ServeVxdControl(const devhost::RequestPtr& request) {
  const uint16_t kind = request->kind();
  if (kind != kVxdLoad && kind != kVxdUnload && kind != kVxdList) return false;
  const common::Bytes input = request->input();
  const std::string text(reinterpret_cast<const char*>(input.data()), input.size());
  // The name reaches the loader through c_str(), which would stop at an embedded NUL, so such
  // input is refused instead of acting on a shorter name.
  if (text.find('\0') != std::string::npos) {
    Answer(request, static_cast<uint32_t>(kernel::STATUS_INVALID_PARAMETER), "bad name\n");
    return true;
  }
  if (kind == kVxdList) {
    std::string out;
    for (const auto& d : ListLoadedVxds()) {
      out += d.name + " " + d.file + " device " + Hex4(d.deviceNumber) + " handle " + std::to_string(d.handle) + "\n";
    }
    Answer(request, 0, out);
    return true;
  }
  if (kind == kVxdLoad) {
    const VXD_DDB* ddb = nullptr;
    VxdHandle handle = 0;
    // ddb and handle are read only when rc is 0.
    const uint32_t rc = VXDLDR_LoadDevice(text.c_str(), request->code(), &ddb, &handle);
    if (rc != 0) {
      Answer(request, rc, "refused " + text + ": error " + std::to_string(rc) + " (" + ErrorName(rc) + ")\n");
    } else {
      Answer(request, 0,
             "loaded " + text + " as " + DeviceName(*ddb) + " device " + Hex4(ddb->requestedDeviceNumber) + " handle " +
                 std::to_string(handle) + "\n");
    }
    return true;
  }
  // For unload the request's code is the device number; when it is -1 the reply names the device
  // by its text, otherwise by the number in hex.
  const int32_t number = static_cast<int32_t>(request->code());
  const uint32_t rc = VXDLDR_UnloadDevice(number, text.c_str());
  const std::string what = number == -1 ? text : Hex4(static_cast<uint32_t>(number));
  if (rc != 0) {
    Answer(request, rc, "refused " + what + ": error " + std::to_string(rc) + " (" + ErrorName(rc) + ")\n");
  } else {
    Answer(request, 0, "unloaded " + what + "\n");
  }
  return true;
}

}  // namespace platform::vxd
