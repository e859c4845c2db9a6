// qzres's encoders: the script's resources in the layouts the layer reads
// (platform/ui/resource.h, dialogtemplate.h, menutemplate.h, dib.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/res/script.h"
#include "platform/resdir.h"

namespace qzres {

// UTF-8 to 16-bit units; throws ScriptError on malformed UTF-8.
std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& units);

// The string blocks (id / 16 + 1) of a string table.
std::map<uint16_t, std::vector<uint8_t>> EncodeStrings(const std::map<uint16_t, std::string>& strings);
std::vector<uint8_t> EncodeMenu(const std::vector<MenuNode>& items);
std::vector<uint8_t> EncodeDialog(const DialogSpec& dialog);
// A .bmp file's DIB; throws ScriptError when the layer could not read it.
std::vector<uint8_t> DibFromBmpFile(const std::vector<uint8_t>& file);

struct IconImage {
  int width, height;
  uint16_t bitCount;
  std::vector<uint8_t> bytes;
};
// The images of an .ico file; throws ScriptError when the layer could not
// read one.
std::vector<IconImage> ImagesFromIcoFile(const std::vector<uint8_t>& file);
// The RT_GROUP_ICON directory of images numbered from `firstId`.
std::vector<uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, uint16_t firstId);

struct Options {
  bool ids = false;  // the "ids" variant: every string "S" and its id
};
// Every resource of the script, in a stable order (type, then id).
std::vector<platform::ResourceDirInput> Compile(const Script& script, const Options& options);

}  // namespace qzres
