// qzroot kernel: the root's kernel host started and stopped, and asked
// about its devices; and what the usb and restart commands take from it.
#pragma once

#include <cstdint>
#include <string>

namespace qzroot {

// One control request to the kernel host; prints its text (or the failure)
// and gives the exit code.
int CallKernel(uint16_t kind, uint32_t code, const std::string& input, bool print = true, std::string* text = nullptr);

// The kernel host's power-off (kernel stop): waits for its end.
int KernelStop();

}  // namespace qzroot
