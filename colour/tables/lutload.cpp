// Loaders of the table path: the node lists and table resources of a
// colour-table library into the context's lookup tables. Every resource read
// is checked against its size before use.
#include <cstring>

#include "colour/params/codes.h"
#include "colour/params/context.h"
#include "colour/params/wc4derived.h"
#include "colour/tables/lut3d.h"
#include "colour/tables/tablelib.h"

namespace colour {

namespace {

// Output bytes per node of the selected table: three for the correction
// table; the output kind for the conversion table, four for colour-matched
// RGB (computed through four ink channels).
int ChannelsFor(const WCContext* context) {
  if (context->lutSelect == 0) return 3;
  return context->outputKind == kOutputRgb ? 4 : context->outputKind;
}

libbase::MemBlock* SelectedLut(WCContext* context) {
  return context->lutSelect == 0 ? &context->correctionLut : &context->conversionLut;
}

// What the head of a table resource says: where the planar node data starts
// and, for kind 1, the node list it carries.
struct TableHead {
  int16_t status = kStatusOk;
  size_t dataOffset = 0;
  bool hasList = false;            // kind 1: the resource carries a node list
  std::span<const uint8_t> nodes;  // that list (possibly of 0 nodes)
};

TableHead ReadTableHead(std::span<const uint8_t> bytes) {
  TableHead head;
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kLutTableMarker, sizeof kLutTableMarker) != 0) return head;
  if (bytes.size() < 5) {
    head.status = kStatusBadArgument;  // marker without its kind byte
    return head;
  }
  switch (bytes[4]) {
    case kLutHeadPlain: head.dataOffset = 5; break;
    case kLutHeadWithNodes: {
      if (bytes.size() < 6) {
        head.status = kStatusBadArgument;
        return head;
      }
      const size_t n = bytes[5];
      if (bytes.size() < 6 + n) {
        head.status = kStatusBadArgument;
        return head;
      }
      head.hasList = true;
      head.nodes = bytes.subspan(6, n);
      head.dataOffset = 6 + n;
      break;
    }
    default:
      head.dataOffset = 0;  // an unknown kind: the data starts at offset 0
      break;
  }
  return head;
}

}  // namespace

int16_t LoadLutNodes(WCContext* context, const WC4DerivedParams* derived) {
  if (context == nullptr || derived == nullptr) return kStatusBadArgument;
  const int d = ChannelsFor(context);
  if (d < 1) return kStatusBadArgument;
  const bool conversion = context->lutSelect != 0;

  uint8_t list[kMaxLutNodes];
  size_t count = 0;
  const int16_t listId = conversion ? derived->conversionNodeListId : derived->correctionNodeListId;
  if (listId == -1) {
    std::memcpy(list, kDefaultNodes, kDefaultNodeCount);
    count = kDefaultNodeCount;
  } else {
    TableResource res(derived, static_cast<uint16_t>(listId));
    if (!res.ok()) return kStatusNoMemory;
    std::span<const uint8_t> b = res.bytes();
    if (b.empty()) return kStatusBadArgument;
    count = b[0];
    if (count == 0 || count > static_cast<size_t>(kMaxLutNodes) || b.size() < 1 + count) {
      return kStatusBadArgument;
    }
    std::memcpy(list, b.data() + 1, count);
  }

  {
    const int16_t tableId = conversion ? derived->conversionTableId : derived->correctionTableId;
    TableResource res(derived, static_cast<uint16_t>(tableId));
    if (!res.ok()) return kStatusNoMemory;
    TableHead head = ReadTableHead(res.bytes());
    if (head.status != kStatusOk) return head.status;
    if (head.hasList) {
      count = head.nodes.size();
      if (count == 0 || count > static_cast<size_t>(kMaxLutNodes)) return kStatusBadArgument;
      std::memcpy(list, head.nodes.data(), count);
    }
  }

  if (!ValidNodeList({list, count})) return kStatusBadArgument;
  if (conversion) {
    context->conversionNodeCount = static_cast<uint8_t>(count);
    std::memcpy(context->conversionNodes, list, count);
  } else {
    context->correctionNodeCount = static_cast<uint8_t>(count);
    std::memcpy(context->correctionNodes, list, count);
  }
  // More channels than a table holds is refused by CreateLut3d (-108).
  return CreateLut3d(static_cast<uint8_t>(d > kLut3dMaxChannels ? kLut3dMaxChannels + 1 : d),
                     static_cast<uint8_t>(count), SelectedLut(context));
}

int16_t LoadLut3d(WCContext* context, const WC4DerivedParams* derived) {
  if (context == nullptr || derived == nullptr) return kStatusBadArgument;
  const int16_t tableId = context->lutSelect != 0 ? derived->conversionTableId : derived->correctionTableId;
  TableResource res(derived, static_cast<uint16_t>(tableId));
  if (!res.ok()) return kStatusNoMemory;
  TableHead head = ReadTableHead(res.bytes());
  if (head.status != kStatusOk) return head.status;
  return LoadLutData(res.bytes().subspan(head.dataOffset), context);
}

int16_t LoadLutData(std::span<const uint8_t> planar, WCContext* context) {
  if (context == nullptr) return kStatusBadArgument;
  const bool conversion = context->lutSelect != 0;
  const uint32_t c = conversion ? context->conversionNodeCount : context->correctionNodeCount;
  const uint8_t* nodes = conversion ? context->conversionNodes : context->correctionNodes;
  const int dChannels = ChannelsFor(context);
  if (c == 0 || c > static_cast<uint32_t>(kMaxLutNodes) || dChannels < 1 || dChannels > kLut3dMaxChannels) {
    return kStatusBadArgument;
  }
  const uint32_t d = static_cast<uint32_t>(dChannels);
  const uint32_t plane = c * c * c;
  if (planar.size() < static_cast<size_t>(plane) * d) return kStatusBadArgument;

  auto* list = static_cast<uint8_t*>(libbase::AllocLocked(c));
  if (list == nullptr) return kStatusNoMemory;
  std::memcpy(list, nodes, c);
  auto* interleaved = static_cast<uint8_t*>(libbase::AllocLocked(plane * d));
  if (interleaved == nullptr) {
    libbase::FreeLocked(list);
    return kStatusNoMemory;
  }
  for (uint32_t j = 0; j < d; ++j) {
    const uint8_t* src = planar.data() + static_cast<size_t>(j) * plane;
    for (uint32_t i = 0; i < plane; ++i) interleaved[i * d + j] = src[i];
  }
  int16_t status = FillLut3d({interleaved, plane * d}, {list, c}, SelectedLut(context));
  libbase::FreeLocked(interleaved);
  libbase::FreeLocked(list);
  return status;
}

void CloseLut3d(WCContext* context) { DestroyLut3d(SelectedLut(context)); }

}  // namespace colour
