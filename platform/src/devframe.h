// Frames of the device-host protocol (platform/devprotocol.h) and the socket
// steps the face, the hosts and the control clients share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace platform::devframe {

struct RequestFrame {
  uint16_t kind = 0;
  uint16_t flags = 0;
  uint32_t id = 0;
  uint32_t code = 0;
  uint32_t outputLength = 0;
  common::Bytes input;
};

struct ReplyFrame {
  uint16_t kind = 0;
  uint32_t id = 0;
  uint32_t status = 0;
  uint32_t information = 0;
  common::Bytes data;
};

// Both decoders check the packet against every length field: false for a
// packet shorter than the header or longer than kMaxFrame, a frame length
// other than the packet's, or an input or data length other than what
// follows the header. A reply's reserved word must be 0. The spans point
// into the packet.
bool DecodeRequest(common::Bytes packet, RequestFrame* out);
bool DecodeReply(common::Bytes packet, ReplyFrame* out);

// Whether a decoded request is one a device endpoint takes: a known kind
// (1 to 6) within its sizes (create: a name of 1 to 255 bytes; close,
// read and cancel: no input; read: at most 65,536 bytes wanted; write: at
// most 65,536 bytes and nothing wanted; device control: input and output
// each at most 65,536 bytes).
bool ValidDeviceRequest(const RequestFrame& frame);

std::vector<uint8_t> EncodeRequest(uint16_t kind, uint16_t flags, uint32_t id, uint32_t code, common::Bytes input,
                                   uint32_t outputLength);
std::vector<uint8_t> EncodeReply(uint16_t kind, uint32_t id, uint32_t status, uint32_t information, common::Bytes data);

// ---- sockets ----

// Receives one packet into `buffer` (resized to kMaxFrame + 1 first) without
// waiting. Returns the packet's true size (which may exceed kMaxFrame: the
// packet was cut), 0 at the end of the connection, -1 when nothing waits,
// -2 on an error.
long ReceivePacket(int fd, std::vector<uint8_t>* buffer);
// Sends one packet on a non-blocking socket, waiting up to `waitMs` of the
// platform clock for room. False when the peer is gone or no room came.
bool SendPacket(int fd, const std::vector<uint8_t>& packet, uint32_t waitMs);

// The lock text of a served name: the name, a line end, the target.
std::string LockText(const std::string& name, const std::string& target);
// Splits a lock text; false when it has no line end.
bool SplitLockText(const std::string& text, std::string* name, std::string* target);

// Connects to the endpoint `file` + ".sock" of run/<sub>/ when its lock
// "<file>.lock" is held and names `name` (ASCII case ignored), the socket
// is the user's own and the peer is this user. Returns a non-blocking
// descriptor, or -1 with the last error ERROR_FILE_NOT_FOUND (nobody serves
// it) or ERROR_ACCESS_DENIED (refused folder or foreign peer).
int ConnectEndpoint(const char* sub, const std::string& name);

// Binds a listening sequenced-packet socket for `name` in run/<sub>/ under
// its lock, written with `lockText`. Returns false with the last error
// ERROR_ALREADY_EXISTS (a live owner holds it) or ERROR_ACCESS_DENIED.
struct Endpoint {
  int listenFd = -1;
  int lockFd = -1;
  int folderFd = -1;
  std::string file;
};
bool BindEndpoint(const char* sub, const std::string& name, const std::string& lockText, Endpoint* out);
// Removes the socket, releases the lock.
void UnbindEndpoint(Endpoint* endpoint);

}  // namespace platform::devframe
