// The USB device tree's threads: the rebuild, which walks the USB devices
// and asks portcourier for each printer port's device ID and status, and
// the status refresh of the printer nodes shown; their queries and answers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "status/roster/devnodes.h"
#include "status/roster/prnroster.h"
#include "status/roster/treeops.h"
#include "status/shared/codes.h"
#include "status/shared/courierstatus.h"
#include "status/shared/locate.h"
#include "status/shared/records.h"
#include "status/shared/settings.h"
#include "status/shared/slots.h"
#include "status/shared/statcore_api.h"

namespace roster {

using namespace platform;

namespace {

constexpr uint32_t kAllowUsb = 0x80000;        // WatchFlags bit 19
constexpr uint32_t kRelabelParent = 0x200000;  // WatchFlags bit 21: the printer is its USB device

// What the tree's queries leave for the node being built.
struct TreeScratch {
  PrinterRecord record{};  // driver name, printer name and the ink-name pairs
  std::string driver;      // text A of the device information
  std::string printer;     // the installed printer's name, empty when none
  std::string model;       // the MDL of the device-ID answer
  std::string state;       // the state text
  int severity = 4;
  uint32_t watchFlags = 0;
  int visited = 0;
};

LRESULT Op(TreeOpCode code, TreeOp* op) {
  return SendMessageA(TheRoster().display, kTreeOp, code, reinterpret_cast<LPARAM>(op));
}

bool TakeTreeLock() {
  State& s = TheRoster();
  for (;;) {
    int none = 0;
    if (s.refreshOwner.compare_exchange_strong(none, 2)) return true;
    if (s.stop.load() != 0) return false;
    Sleep(100);
  }
}

// The end of a tree thread that the stop flag cut short.
uint32_t EndStopped(bool locked) {
  State& s = TheRoster();
  if (locked) s.refreshOwner.store(0);
  s.link.reply.flag.store(0);
  PostMessageA(s.display, kRefreshDone, 1, 0);
  return 0;
}

// An answer that is not status data, as the codes' table gives it: the
// severity, and the cartridge text as the state text (unless it stays).
void PutTreeCodeTexts(TreeScratch& t, const qzstatus::RosterFacts& shows) {
  t.severity = shows.severity;
  if (shows.cartridgeInk != qzstatus::rostertext::kUnchanged) {
    t.state = shows.cartridgeInk != qzstatus::rostertext::kEmpty ? UiString(shows.cartridgeInk) : std::string();
  }
}

// A query without an answer shows what the answer CS_NO_ANSWER shows.
void NoTreeAnswer(TreeScratch& t) {
  PutTreeCodeTexts(t, qzstatus::CourierStatusOf(qzstatus::courier::kNoAnswer).roster);
}

// One answer read by the tree's wait, for the queried port.
void HandleTreeAnswer(TreeScratch& t, const qzstatus::SlotMessageView& m) {
  State& s = TheRoster();
  const qzstatus::RosterFacts& shows = qzstatus::CourierStatusOf(m.code).roster;
  switch (shows.takes) {
    case qzstatus::RosterTakes::kDecode: {
      ReplyFacts facts;
      facts.largeTankModel = std::strcmp(t.record.driver, s.largeTankName) == 0;
      if (facts.largeTankModel) {
        const int32_t option = qzstatus::ReadLargeInkTank(t.record.printer);
        facts.largeTankOption = option == -1 ? 0 : option;
      }
      facts.inks = t.record.inks;
      ReplySink sink;
      sink.context = &t;
      sink.loadString = [](void*, int id) { return UiString(id); };
      // The tree keeps the status's severity alone, and the cartridge
      // text as its state text.
      sink.putStatus = [](void* c, const std::string&, int severity) {
        static_cast<TreeScratch*>(c)->severity = severity;
      };
      sink.putCartridge = [](void* c, const std::string& text) { static_cast<TreeScratch*>(c)->state = text; };
      sink.listOwner = false;
      sink.setInk = [](void*, const std::string&) {};
      sink.setOther = [](void*, const std::string&) {};
      sink.readInkCell = [](void*) { return std::string(); };
      const std::string text(reinterpret_cast<const char*>(m.block.data()), m.block.size());
      DecodeStatusReply(text, facts, sink);
      break;
    }
    case qzstatus::RosterTakes::kModelName:
      t.model = ModelOfDeviceId(std::string_view(reinterpret_cast<const char*>(m.block.data()), m.block.size()));
      break;
    case qzstatus::RosterTakes::kTexts: PutTreeCodeTexts(t, shows); break;
    case qzstatus::RosterTakes::kRemoveRow:  // list rows only
    case qzstatus::RosterTakes::kIgnore: break;
  }
}

// Waits for the answer of the queried port: 1 handled, 0 none within the
// tries, -1 the stop flag. An answer for another port (a late answer of
// the list) is read and dropped, and the wait goes on within its tries.
int WaitTreeAnswer(TreeScratch& t, const std::string& port) {
  State& s = TheRoster();
  for (int tries = 0; tries < kAnswerTries; ++tries) {
    if (s.stop.load() != 0) return -1;
    uint32_t next = MAILSLOT_NO_MESSAGE;
    if (GetMailslotInfo(s.link.reply.slot, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE) {
      std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
      uint32_t length = 0;
      if (qzstatus::ReadSlotMessage(buffer, s.link.reply.slot, &length) == 1) {
        auto m = qzstatus::ParseSlotMessage(common::Bytes(buffer.data(), length));
        if (m && m->port == port) {
          HandleTreeAnswer(t, *m);
          Sleep(100);
          return 1;
        }
        QZ_LOG("prnroster", "tree: an answer not for %s dropped", port.c_str());
        continue;
      }
    }
    Sleep(100);
  }
  return 0;
}

// statcore's device information for the tree; empty when statcore is
// missing, finds no block, or the model may not be watched on USB.
std::optional<DeviceInfo> TreeDeviceInfo(uint32_t selector, const std::string& name) {
  if (qzstatus::IsMisplaced(kStatcoreFile)) return std::nullopt;
  HMODULE statcore = LoadLibraryA(kStatcoreFile);
  if (statcore == nullptr) return std::nullopt;
  std::optional<DeviceInfo> info;
  auto getInfo = reinterpret_cast<QzsGetDeviceInfo>(GetProcAddress(statcore, "QZS_GetDeviceInfo"));
  if (getInfo != nullptr) {
    std::vector<uint8_t> block(21, 0);
    uint32_t word = 0, size = 21, error = 0;
    uint32_t result = getInfo(selector, name.c_str(), block.data(), 21, &word, &size, &error);
    if (result != 1 && error == qzstatus::kDeviceInfoTooSmall && size > 0 && size <= 65536) {
      block.assign(size, 0);
      const uint32_t asked = size;
      error = 0;
      result = getInfo(selector, name.c_str(), block.data(), asked, &word, &size, &error);
      if (size > asked) size = asked;
    }
    if (result == 1) {
      if (size > block.size()) size = static_cast<uint32_t>(block.size());
      info = ParseDeviceInfo(common::Bytes(block.data(), size));
      if (info && (info->watchFlags & kAllowUsb) == 0) info.reset();
    }
  }
  FreeLibrary(statcore);
  return info;
}

// One query of the tree: 1 done (answered or not), 0 a status query found
// no device information, -1 the stop flag.
int TreeQuery(TreeScratch& t, uint16_t kind, const std::string& name, const std::string& port, uint32_t selector) {
  State& s = TheRoster();
  std::vector<uint8_t> block;
  if (kind == qzstatus::roster::kQueryStatus) {
    std::optional<DeviceInfo> info = TreeDeviceInfo(selector, name);
    if (!info) return 0;
    std::memset(t.record.inks, 0, sizeof t.record.inks);
    for (int i = 0; i < info->inkCount; ++i) t.record.inks[i] = info->inks[i];
    t.watchFlags = info->watchFlags;
    t.driver = info->textA;
    common::CopyBounded(t.record.driver, sizeof t.record.driver, t.driver);
    t.printer.clear();
    if (IsRasterDriverPrinter(t.driver.c_str()) == 1) t.printer = InstalledPrinterOn(t.driver, port);
    const std::string shown = t.printer.empty() ? UiString(res::kNoPrinter) : t.printer;
    common::CopyBounded(t.record.printer, sizeof t.record.printer, shown);
    // Without an installed printer the request names none.
    if (StatusQuery(*info, t.driver, port, t.printer, &block).empty()) {
      QZ_LOG("prnroster", "tree: the query for %s does not fit", port.c_str());
      NoTreeAnswer(t);
      return 1;
    }
  }
  // A query starts as one without an answer; an answer that sets a
  // severity replaces it.
  NoTreeAnswer(t);
  s.link.reply.flag.store(1);
  const std::string driver = kind == qzstatus::roster::kQueryStatus ? t.driver : std::string();
  qzstatus::SendRosterCommand(&s.link, kind, driver.c_str(), port.c_str(), block);
  const int got = WaitTreeAnswer(t, port);
  if (got < 0) return -1;
  if (got == 0) {
    QZ_LOG("prnroster", "tree: no answer for %s", port.c_str());
    NoTreeAnswer(t);
  }
  s.link.reply.flag.store(0);
  return 1;
}

TreeOp NodeOp(const TreeScratch& t, const std::string& port, int parent) {
  TreeOp op;
  op.label = PrinterLabel(t.driver, port, t.printer.empty() ? UiString(res::kNoPrinter) : t.printer, t.state);
  op.image = t.severity;
  op.parent = parent;
  op.driver = t.driver;
  op.port = port;
  op.printer = t.printer;
  op.installed = !t.printer.empty();
  return op;
}

int AddPlain(const std::string& text, int parent) {
  TreeOp op;
  op.label = text;
  op.image = kDeviceImage;
  op.parent = parent;
  return static_cast<int>(Op(kOpAdd, &op));
}

// The node of one device under `parent`: its index, 0 when none was added
// (the parent was relabelled, or the table is full), -1 the stop flag.
int BuildDeviceNode(TreeScratch& t, const DevnodeEntry& entry, int parent) {
  ++t.visited;
  const DeviceKey key = ReadDeviceKey(entry.hardwareKey);
  if (!key.opened) return std::max(0, AddPlain("", parent));
  if (!key.hasDriver || key.port.empty()) return std::max(0, AddPlain(key.description, parent));
  t.state = UiString(res::kFiller);
  t.model.clear();
  if (TreeQuery(t, qzstatus::roster::kQueryDeviceId, "", key.port, 0) < 0) return -1;
  if (t.model.empty()) {
    t.driver.clear();
  } else {
    const int found = TreeQuery(t, qzstatus::roster::kQueryStatus, t.model, key.port, qzstatus::kDeviceInfoByModel);
    if (found < 0) return -1;
    if (found == 0) t.driver.clear();
  }
  if (t.driver.empty()) return std::max(0, AddPlain(key.description, parent));
  TreeOp op = NodeOp(t, key.port, parent);
  if ((t.watchFlags & kRelabelParent) != 0) {
    Op(kOpRelabel, &op);
    return 0;
  }
  return std::max(0, static_cast<int>(Op(kOpAdd, &op)));
}

uint32_t TreeRefreshThread(void*) {
  State& s = TheRoster();
  TreeOp none;
  Op(kOpReinsert, &none);
  TreeOp root;
  root.label = UiString(res::kTreeRoot);
  root.image = kRootImage;
  root.parent = -1;
  Op(kOpBeginWalk, &root);
  s.visitedCount.store(0);
  if (!TakeTreeLock()) return EndStopped(false);
  auto t = std::make_unique<TreeScratch>();
  bool stopped = false;
  WalkUsbTree(ReadDevnodes(), 0, [&](const DevnodeEntry& entry, int parent) -> int {
    if (stopped) return 0;
    const int added = BuildDeviceNode(*t, entry, parent);
    if (added < 0) {
      stopped = true;
      return 0;
    }
    if (added > 0) {
      TreeOp expand;
      expand.node = added;
      Op(kOpExpand, &expand);
    }
    return added;
  });
  s.visitedCount.store(t->visited);
  if (stopped) return EndStopped(true);
  s.refreshOwner.store(0);
  QZ_LOG("prnroster", "tree: %d devices visited", t->visited);
  TreeOp end;
  Op(kOpEndWalk, &end);
  PostMessageA(s.display, kRefreshDone, 1, 0);
  return 0;
}

uint32_t TreeStatusThread(void*) {
  State& s = TheRoster();
  if (!TakeTreeLock()) return EndStopped(false);
  TreeOp targets;
  Op(kOpTargets, &targets);
  auto t = std::make_unique<TreeScratch>();
  int worst = -1;
  for (const TreeTarget& target : targets.targets) {
    t->state = UiString(res::kFiller);
    const int got = TreeQuery(*t, qzstatus::roster::kQueryStatus, target.driver, target.port,
                              qzstatus::kDeviceInfoByDriver);
    if (got < 0) return EndStopped(true);
    if (got == 0) continue;
    TreeOp update = NodeOp(*t, target.port, -1);
    update.node = target.node;
    Op(kOpUpdate, &update);
    worst = std::max(worst, t->severity);
  }
  s.refreshOwner.store(0);
  TreeOp end;
  end.worst = targets.shown ? std::max(worst, 0) : -1;
  Op(kOpEndStatus, &end);
  PostMessageA(s.display, kRefreshDone, 1, 0);
  return 0;
}

void StartTreeThread(ThreadStart start) {
  State& s = TheRoster();
  if (s.treeThread != nullptr) return;
  s.treeThread = CreateThread(nullptr, 0, start, nullptr, 0, nullptr);
}

}  // namespace

void StartTreeRefresh() { StartTreeThread(TreeRefreshThread); }

void CheckDeviceTree() {
  State& s = TheRoster();
  if (CountUsbDevices() != s.visitedCount.load()) {
    StartTreeRefresh();
  } else {
    StartTreeThread(TreeStatusThread);
  }
}

}  // namespace roster
