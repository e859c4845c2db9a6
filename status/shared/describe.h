// One-line descriptions of status slot records, for listings (qzroot slot
// listen, the status tools): the code's name for the slot's direction, the
// strings and block 3 (a WatchRequest decoded, text shown as text).
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace qzstatus {

// The name of `code` on the slot whose name ends in `slotTail` ("smtoCOM",
// "COMtolm", ...); empty when the direction has no such code.
std::string CodeName(std::string_view slotTail, uint16_t code);

// The last part of a slot name ("...\LPT1\COMtolm" gives "COMtolm").
std::string_view SlotTail(std::string_view slotName);

std::string DescribeRecord(std::string_view slotName, common::Bytes record);

}  // namespace qzstatus
