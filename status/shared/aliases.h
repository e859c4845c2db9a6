// Port aliases (PortAlias): short names "QZP" + four digits kept as REG_SZ
// values of a "PortEntry" key, each holding the port it stands for, with
// "PortNum" (REG_DWORD) counting them.
//
// inkwatch and prnroster use the language monitor's key without "(US)",
// portcourier the one with it; the program chosen picks the key and the
// return contract.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace qzstatus {

enum class AliasProgram { kInkwatch, kRoster, kCourier };

inline constexpr size_t kMaxAliasLength = 10;

const char* PortEntryKey(AliasProgram program);

// A value name is an alias when it has at most 10 characters, begins "QZP"
// and has one or more decimal digits after it; `number` their value.
bool IsAliasName(std::string_view name, uint32_t* number);

// Reads the value `name` from the program's PortEntry key. Found: 1 and
// *port = its data. Not found (or no key): 0; inkwatch then gets the name
// itself in *port, the others leave *port untouched.
int LookupPortAlias(AliasProgram program, const char* name, std::string* port);

// The alias of `port`, creating one when it has none. The count of aliases
// is the larger of "PortNum" and the aliases present, and every value is
// looked at, so a missing or small "PortNum" never re-issues a number in
// use. A new alias takes the lowest free number from 1 up; "PortNum"
// becomes count + 1. Port names compare without case.
// Returns 1 when the alias existed, 2 when it was created, 0 on failure
// (*error = the registry code when the key cannot be opened or created).
// portcourier's callers use only *alias (empty on failure).
int GetPortAlias(AliasProgram program, std::string* alias, const char* port, platform::LONG* error);

// 1 when `port` is a port of a vendor port monitor: a sub key of
// Monitors\<name>\Ports for a monitor name listed under "Software\Dyrk".
// Port names compare with case.
int FindVendorMonitorPort(const char* port);

}  // namespace qzstatus
