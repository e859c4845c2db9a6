// File version information.
//
// The block is the 16-bit ANSI VS_VERSIONINFO node layout: each node is
// u16 length (the node with its children), u16 value length, the key and
// its NUL padded to 4 bytes, the value padded to 4 bytes, then the
// children. The root "VS_VERSION_INFO" holds the 52-byte fixed file
// information (signature 0xFEEF04BD); below it lie "StringFileInfo" with
// tables named by 8 hex digits (language, code page) holding string values
// (value length: bytes with the NUL), and "VarFileInfo" with
// "Translation" (pairs of u16 language, u16 code page).
//
// Container: the block is appended to the file, followed by a 16-byte
// trailer: "QZVERINFO", three zero bytes, and the block's length (u32 LE).
// Programs and libraries load unchanged with it; fixture files are the
// block and trailer alone.
//
// Callers rely on:
// - Paths are Windows paths (platform/root.h MapWindowsPath).
//   GetFileVersionInfoSizeA gives the block's size, 0 when the file has no
//   block or a broken one (every node checked against its parent and the
//   block: a broken or truncated block counts as none).
//   GetFileVersionInfoA copies the block; a buffer shorter than the block
//   fails (ERROR_INSUFFICIENT_BUFFER), so VerQueryValueA never reads past
//   what the caller holds.
// - VerQueryValueA answers "\" (the fixed information),
//   "\VarFileInfo\Translation" and "\StringFileInfo\<8 hex digits>\<name>", keys compared
//   ignoring ASCII case; a pointer into the caller's block and the value's
//   length (for strings: with the NUL).
// - VerFindFileA looks for the current copy in the system directory, then
//   the given Windows directory, then the given application directory; the
//   current directory is the first that holds the file (empty when none).
//   The destination is the system directory for a shared file
//   (VFFF_ISSHAREDFILE), else the application directory. VFF_CURNEDEST is
//   set when the current directory is not empty and differs from the
//   destination (ignoring ASCII case); VFF_BUFFTOOSMALL when a buffer is
//   too short. The lengths given back count the NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace platform {

inline constexpr char kVersionTrailerMagic[12] = {'Q', 'Z', 'V', 'E', 'R', 'I', 'N', 'F', 'O', 0, 0, 0};
inline constexpr size_t kVersionTrailerSize = 16;
inline constexpr size_t kFixedFileInfoSize = 52;
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

inline constexpr uint32_t VFFF_ISSHAREDFILE = 1;
inline constexpr uint32_t VFF_CURNEDEST = 1;
inline constexpr uint32_t VFF_FILEINUSE = 2;
inline constexpr uint32_t VFF_BUFFTOOSMALL = 4;

struct VS_FIXEDFILEINFO {
  uint32_t dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS,
      dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == kFixedFileInfoSize);

uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle);
bool GetFileVersionInfoA(const char* path, uint32_t handle, uint32_t size, void* data);
bool VerQueryValueA(const void* block, const char* subBlock, void** value, uint32_t* length);
uint32_t VerFindFileA(uint32_t flags, const char* fileName, const char* windowsDirectory, const char* appDirectory,
                      char* currentDirectory, uint32_t* currentLength, char* destinationDirectory,
                      uint32_t* destinationLength);

// ---- for tools and tests ----

// The version block of a host file, when it has a sound one.
bool ReadVersionBlock(const std::string& hostPath, std::vector<uint8_t>* block);
// True when `block` is a sound version block (the checks of
// GetFileVersionInfoSizeA).
bool VersionBlockSound(common::Bytes block);
// Looks a path up in a block held as bytes (VerQueryValueA's rules); the
// value's offset and length within the block.
bool FindVersionValue(common::Bytes block, const std::string& subBlock, size_t* offset, uint32_t* length);

}  // namespace platform
