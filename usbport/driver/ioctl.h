// usbbidi's device-control codes, as its client (the USB port monitor) and
// the tests use them.
#pragma once

#include <cstdint>

namespace usbbidi {

// Follows the standard CTL_CODE layout with the access and method fields at 0. The function sits
// at bit 2: 0x803 << 2 = 0x200C, which ORed in gives 0x22200C.
constexpr uint32_t UbdCode(uint32_t function) { return 0x220000u | (function << 2); }

// This plain small number is outside the UbdCode layout, and the dispatch treats it like
// IOCTL_UBD_SEND_RESET.
inline constexpr uint32_t IOCTL_LEGACY_RESET = 7;
// This plain small number is answered exactly like IOCTL_UBD_GET_DEVICE_ID.
inline constexpr uint32_t IOCTL_LEGACY_DEVICE_ID = 17;
// Answered like IOCTL_UBD_GET_STATUS, with four bytes whose first holds the status.
inline constexpr uint32_t IOCTL_PAR_QUERY_INFORMATION = 0x160004;
// Answered like IOCTL_UBD_GET_DEVICE_ID, with the length-prefixed device ID.
inline constexpr uint32_t IOCTL_PAR_QUERY_DEVICE_ID = 0x16000C;
// Returns only the two-byte big-endian length prefix, and the count equals that length's value.
inline constexpr uint32_t IOCTL_PAR_QUERY_DEVICE_ID_SIZE = 0x160010;
// Functions 0x801 and 0x810 have no code here. The trailing comments give the value each UbdCode
// call yields.
inline constexpr uint32_t IOCTL_UBD_GET_DEVICE_COUNT = UbdCode(0x800);         // 0x222000
inline constexpr uint32_t IOCTL_UBD_NOP = UbdCode(0x802);                      // 0x222008
inline constexpr uint32_t IOCTL_UBD_GET_STATUS = UbdCode(0x803);               // 0x22200C
inline constexpr uint32_t IOCTL_UBD_SEND_RESET = UbdCode(0x804);               // 0x222010
inline constexpr uint32_t IOCTL_UBD_ABORT_OUTPUT = UbdCode(0x805);             // 0x222014
inline constexpr uint32_t IOCTL_UBD_RESET_OUTPUT = UbdCode(0x806);             // 0x222018
inline constexpr uint32_t IOCTL_UBD_CANCEL_PIPE = UbdCode(0x807);              // 0x22201C
inline constexpr uint32_t IOCTL_UBD_GET_DEVICE_ID = UbdCode(0x808);            // 0x222020
inline constexpr uint32_t IOCTL_UBD_GET_PORT_MODE = UbdCode(0x809);            // 0x222024
inline constexpr uint32_t IOCTL_UBD_SET_PORT_MODE = UbdCode(0x80A);            // 0x222028
inline constexpr uint32_t IOCTL_UBD_INQUIRE_PORT_MODES = UbdCode(0x80B);       // 0x22202C
inline constexpr uint32_t IOCTL_UBD_ENQUIRE_MAX_PACKET_SIZE = UbdCode(0x80C);  // 0x222030
inline constexpr uint32_t IOCTL_UBD_PASS_THROUGH = UbdCode(0x80D);             // 0x222034
inline constexpr uint32_t IOCTL_UBD_ABORT_INPUT = UbdCode(0x80E);              // 0x222038
inline constexpr uint32_t IOCTL_UBD_RESET_INPUT = UbdCode(0x80F);              // 0x22203C
inline constexpr uint32_t IOCTL_UBD_CLAIM = UbdCode(0x811);                    // 0x222044
inline constexpr uint32_t IOCTL_UBD_RELEASE = UbdCode(0x812);                  // 0x222048

// Pins three codes at compile time, so a change to UbdCode or to a function number breaks the
// build instead of the client.
static_assert(IOCTL_UBD_GET_STATUS == 0x22200C && IOCTL_UBD_PASS_THROUGH == 0x222034 && IOCTL_UBD_RELEASE == 0x222048);

}  // namespace usbbidi
