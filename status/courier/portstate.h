// The query state of one port, kept in a watch entry or a listed printer,
// and the words every part of portcourier uses with it: the result codes,
// the query kinds and the sizes of the buffers a query fills. The query
// engine (query.h), the sibling paths, the status store, the watches and
// the printer list all read and write it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "status/courier/deviceid.h"
#include "status/courier/ports/ports.h"
#include "status/shared/codes.h"
#include "status/shared/statustext.h"

namespace courier {

// The results (CourierStatus, status/shared/codes.h; what each does where
// is status/shared/courierstatus.h).
namespace cs = qzstatus::courier;

enum QueryKind : int { QUERY_POLL = 0, QUERY_STOP = 1, QUERY_ROSTER = 3 };

inline constexpr size_t kMaxDeviceId = 1024;
inline constexpr size_t kMaxReply = 1024;
inline constexpr size_t kReplyBufferSize = kMaxReply + 1;
inline constexpr size_t kMaxAliasText = 11;

// The query state of one port, kept in a watch entry or a listed printer.
struct PortState {
  int32_t type = PORT_OTHER;  // PortType
  PortOps ops{};
  int32_t portClass = PORT_OTHER;  // the type as the entry's owner last classified it
  AbortFlag abort{0};
  int32_t haveData = 0;
  uint16_t commandLength = 0;
  uint8_t command[kMaxReply + 2] = {};
  uint32_t flags = 0;
  std::string expectedModel;  // at most 259 characters
  DeviceIdRecord deviceIdRecord;
  uint8_t deviceIdBuffer[kMaxDeviceId + 1] = {};  // the last ID read, NUL-terminated
  qzstatus::StatusFields fields;
  uint32_t printerKeyTick = 0;
  uint32_t deviceIdTick = 0;
  uint32_t waitTick = 0;
  // What the store last got from this state: the whole rebuilt text (so a
  // change past its first 1024 bytes is still seen), the code and the ID.
  std::string storedText;
  uint16_t storedCode = 0;
  std::string storedDeviceId;
  // A group of store writes for this state did not all reach the store, so
  // what it holds is not known: the next writes skip nothing (status
  // values and "UpdateTime" included, even when the text is the same)
  // until a group is taken whole. `storeFailureSaid`: standard error has
  // said that the store does not take this port's writes.
  bool storeStale = false;
  bool storeFailureSaid = false;
  // The model for the driver could not be written at the watch's start:
  // the next cycle's record writes it.
  bool modelPending = false;
  int32_t siblingFlag = 0;
  std::string alias;  // "QZP" and four digits
  int32_t aliasFlag = 0;
};

}  // namespace courier
