// statcore's own rules: what the stand-in sends the status window when no
// script is given (the table is in RULES.md beside this file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windowcore.h"

namespace statcore {

struct RuleCall {
  const char* name = nullptr;  // the export
  const char* port = nullptr;
  const char* driver = nullptr;
  const uint8_t* record = nullptr;  // StatusAnalysis's record
  size_t length = 0;
};

// Sends the window what the rules give for the call (inside the call) and
// returns the call's result (GetJobID's job id; 0 for the others).
int64_t ApplyOwnRules(platform::HWND window, const RuleCall& call);

// A new status window: the rules know none of its ports yet.
void ForgetKnownPorts();

// The current job of the port's printer: the first job in the spooler's job
// table (lowest id) of a printer whose port is `port` (ASCII case ignored);
// 0 when there is none.
uint32_t CurrentJobOfPort(const char* port);

}  // namespace statcore
