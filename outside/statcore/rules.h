// statcore's own rules: what the stand-in sends the status window when no
// script is given (the table is in RULES.md beside this file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window.h"

namespace statcore {

struct RuleCall {
  const char* name = nullptr;  // the export
  const char* port = nullptr;
  const char* driver = nullptr;
  const uint8_t* record = nullptr;  // StatusAnalysis's record
  size_t length = 0;
};

// Sends the window what the rules give for the call (inside the call).
void ApplyOwnRules(platform::HWND window, const RuleCall& call);

}  // namespace statcore
