// Mailslots: one reader per name, any number of writers, one datagram per
// record, across the processes of a system root.
//
// Callers rely on:
// - A slot name begins "\\.\mailslot\" (ASCII case ignored) and has at most
//   260 characters; the rest compares ignoring ASCII case. Other names fail
//   with ERROR_INVALID_PARAMETER (ERROR_FILE_NOT_FOUND for CreateFileA).
// - CreateMailslotA makes the calling process the slot's one reader for the
//   handle's life. It fails with ERROR_ALREADY_EXISTS while a live reader
//   holds the name; a dead reader's slot is replaced. A refused runtime
//   folder fails it with ERROR_ACCESS_DENIED; a slot whose name cannot be
//   written to its lock file (a full disk) is not made, ERROR_HANDLE_DISK_FULL.
// - GetMailslotInfo never blocks and never consumes: the next message's
//   size, or MAILSLOT_NO_MESSAGE (0xFFFFFFFF); the message count is 1 while
//   a message waits, else 0.
// - ReadFile on a slot takes one whole message. One longer than the buffer
//   is consumed and cut to it (the call succeeds with the buffer's size).
//   With nothing waiting it waits up to the slot's read time-out (platform
//   clock; MAILSLOT_WAIT_FOREVER waits without limit), then fails with
//   ERROR_SEM_TIMEOUT leaving the buffer untouched. A message of 0 bytes
//   reads as 0 bytes with success.
// - Datagrams from another user id are dropped unseen.
// - CreateFileA of a slot name (platform/handle.h) connects to the live
//   reader, or fails at once with ERROR_FILE_NOT_FOUND when there is none.
//   WriteFile sends the whole buffer as one datagram, so records never
//   interleave. While the reader's queue is full (about ten messages) it
//   waits up to 1000 ms of the platform clock, then fails with
//   ERROR_SEM_TIMEOUT; a reader that went away fails it with
//   ERROR_FILE_NOT_FOUND. A slot handle opened for writing cannot read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace platform {

inline constexpr uint32_t MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr uint32_t MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;
inline constexpr size_t kMaxSlotNameLength = 260;

HANDLE CreateMailslotA(const char* name, uint32_t maxMessageSize, uint32_t readTimeout, void* security);
bool GetMailslotInfo(HANDLE slot, uint32_t* maxMessageSize, uint32_t* nextSize, uint32_t* messageCount,
                     uint32_t* readTimeout);
bool SetMailslotInfo(HANDLE slot, uint32_t readTimeout);

// True when `name` is a well-formed slot name.
bool IsMailslotName(const char* name);

// The slots of the root that have a live reader, by their names as created.
std::vector<std::string> ListMailslots();

namespace hooks {
// The n-th CreateMailslotA, slot open (CreateFileA) or slot WriteFile from
// now fails (1 = the next one); 0 switches it off. Counting is per process.
void FailMailslotCreateAt(long n);
void FailMailslotOpenAt(long n);
void FailMailslotWriteAt(long n);
}  // namespace hooks

}  // namespace platform
