// Creating, reading and writing the status slots. Every reader of every
// slot reads as ReadSlotMessage does; every record is written by one
// open-write-close of its slot.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "platform/handle.h"
#include "status/shared/records.h"

namespace qzstatus {

// CreateMailslot with no size limit and an infinite read time-out (a
// reader reads only after the size query reported a message).
platform::HANDLE CreateStatusSlot(const char* name);

// Asks the slot for its next message; with one waiting, reads it (cut to
// 1024 bytes) into `buffer`, which the caller has zero-filled, and returns
// 1 with its length in `length`. With none, returns 0 and leaves the buffer
// as it was. The whole 32-bit size decides whether a message waits (a
// message of 64 KiB or more is read and cut like any other, so it cannot
// block the slot).
int ReadSlotMessage(std::span<uint8_t, kMaxSlotMessage> buffer, platform::HANDLE slot, uint32_t* length = nullptr);

// Opens the slot for writing (existing only), writes the record in one
// write and closes it. False when the slot has no reader or the write
// failed: the record is dropped, as every failed write is.
bool WriteSlotRecord(const std::string& slotName, common::Bytes record);

// portcourier's answers, in the trailing-NUL form. Roster flag 0 sends to
// COMtosm, any other value to COMtoLST (where SendSlotCode turns 268 into
// 259). Null or empty strings give lengths 0.
bool SendSlotCode(uint16_t code, const char* driver, const char* port, int rosterFlag);
// As SendSlotCode with block 3 = the text, codes unchanged. A record that
// would exceed 1024 bytes drops whole trailing items of the text (each
// ending in ";") until it fits.
bool SendSlotData(uint16_t code, std::string_view text, const char* driver, const char* port, int rosterFlag);

// The 9-byte LmSlotMessage to "<port key>\<tail>" (COMtolm from
// portcourier, smtolm from inkwatch), for the port or alias given.
bool SendLmCommand(uint16_t code, std::string_view portOrAlias, const char* tail);
// An LmSlotMessage with data to "<port key>\smtolm"; false without writing
// when the data exceed 128 bytes.
bool SendLmData(uint16_t code, common::Bytes data, std::string_view portOrAlias);
// The DriverSlotMessage to "<port key>\smtodrv".
bool SendDriverNotice(std::string_view portOrAlias);

// The longest prefix of a ";"-item text that fits in `room` bytes, made of
// whole items.
std::string_view FitWholeItems(std::string_view text, size_t room);

}  // namespace qzstatus
