// The status slots' names. A per-port slot takes the port key: the port
// name, or its alias where the sender names the port by it, cut at its
// first ":" (LPT1: has the key LPT1).
#pragma once

#include <string>
#include <string_view>

namespace qzstatus {

inline constexpr char kSlotDirectory[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\";

inline constexpr char kSmToCom[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\smtoCOM";
inline constexpr char kLstToCom[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\LSTtoCOM";
inline constexpr char kLmToCom[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\lmtoCOM";
inline constexpr char kComToSm[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\COMtosm";
inline constexpr char kComToLst[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\COMtoLST";
inline constexpr char kLmToSm[] = "\\\\.\\mailslot\\USQZSTATUSMONITOR\\lmtosm";

// The per-port slots, by the last part of their names.
inline constexpr char kComToLmTail[] = "COMtolm";
inline constexpr char kSmToLmTail[] = "smtolm";
inline constexpr char kSmToDrvTail[] = "smtodrv";

std::string PortKey(std::string_view portOrAlias);
// "\\.\mailslot\USQZSTATUSMONITOR\<port key>\<tail>".
std::string PortSlotName(std::string_view portOrAlias, const char* tail);

}  // namespace qzstatus
