// The entry glue of a program written against WinMain.
//
// Callers rely on: QZ_WINMAIN(name, resources, count, WinMain) defines
// main(); it attaches the program's own module (name and compiled-in
// resources, found through the instance handle) and calls WinMain with that
// instance, no previous instance, the command-line tail and SW_SHOWDEFAULT.
// The tail is argv[1..] joined by single blanks, so a start by
// CreateProcess sees exactly the text the starter wrote after the program
// path (its leading blanks included) and a start from a shell
// (PORTCOURIER.EXE 'LM;LPT1:;') sees the same. The exit code is WinMain's
// result.
#pragma once

#include <cstddef>
#include <string>

#include "platform/module.h"

namespace platform {

inline constexpr int SW_SHOWDEFAULT = 10;

using WinMainFunction = int (*)(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);

std::string JoinCommandLineTail(int argc, char** argv);
int RunWinMain(int argc, char** argv, WinMainFunction winMain, const char* moduleName, const ResourceEntry* resources,
               size_t resourceCount);

}  // namespace platform

#define QZ_WINMAIN(moduleName, resources, resourceCount, winMain)                             \
  int main(int argc, char** argv) {                                                           \
    return ::platform::RunWinMain(argc, argv, winMain, moduleName, resources, resourceCount); \
  }
