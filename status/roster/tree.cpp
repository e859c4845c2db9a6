// The USB device tree: the node table and its tree view, the rebuild and
// status threads with their queries, and the open command.
//
// Threads: a tree thread reads the registry, loads statcore and asks
// portcourier, reading the answers itself; it changes the node table and
// the view only through kTreeOp messages sent to the display window and
// handled on the main thread, which owns both. A tab change destroys the
// view between two such messages: an operation then finds no view and
// changes only the table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/msgbox.h"
#include "status/roster/devnodes.h"
#include "status/roster/prnroster.h"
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

constexpr int kTreeIcons[8] = {1249, 1250, 1247, 1248, 1245, 1246, 1244, 1251};
constexpr int kDeviceImage = 6, kRootImage = 7;
constexpr uint32_t kAllowUsb = 0x80000;       // WatchFlags bit 19
constexpr uint32_t kRelabelParent = 0x200000;  // WatchFlags bit 21: the printer is its USB device

// ---- the operations on the main thread ----

enum TreeOpCode : WPARAM {
  kOpReinsert = 1,  // re-insert the view when the tree tab is shown
  kOpBeginWalk,     // no node used; the root node
  kOpAdd,           // a node (label, image, parent, fields) -> its index, or -1
  kOpExpand,        // expand the node and its parent on the tree tab
  kOpRelabel,       // the parent node takes label, image and fields
  kOpEndWalk,       // free the surplus, the worst severity, the timer
  kOpTargets,       // the printers a status pass asks about
  kOpUpdate,        // a printer node's new label and image
  kOpEndStatus,     // the worst severity (shown tab), the timer, a re-insert
};

// A status pass's printer: its node and what it is asked with.
struct TreeTarget {
  int node = 0;
  std::string driver, port;
};

struct TreeOp {
  std::string label;
  int image = 0;
  int parent = -1;
  int node = -1;
  std::string driver, port, printer;
  bool installed = false;
  // kOpTargets: filled; shown set when the tree tab was shown.
  std::vector<TreeTarget> targets;
  bool shown = false;
  int worst = -1;  // kOpEndStatus: the pass's worst image (-1: none)
};

bool TreeShown() {
  State& s = TheRoster();
  return s.tree != nullptr && !ListTabShown();
}

TreeNode* NodeAt(int index) {
  State& s = TheRoster();
  if (index < 0 || index >= static_cast<int>(s.nodes.size())) return nullptr;
  return s.nodes[static_cast<size_t>(index)].get();
}

// The item when the view still has it.
HTREEITEM LiveItem(HTREEITEM item) {
  State& s = TheRoster();
  if (item == nullptr || s.tree == nullptr) return nullptr;
  TVITEMA it{};
  it.mask = TVIF_HANDLE;
  it.hItem = item;
  return SendMessageA(s.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) != 0 ? item : nullptr;
}

HTREEITEM NextItem(HTREEITEM item, WPARAM how) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TheRoster().tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

int ItemImage(HTREEITEM item) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_IMAGE;
  it.hItem = item;
  if (SendMessageA(TheRoster().tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) == 0) return -1;
  return it.iImage;
}

void SetItem(HTREEITEM item, const TreeNode& node) {
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = item;
  it.pszText = const_cast<char*>(node.label);
  it.iImage = it.iSelectedImage = node.image;
  SendMessageA(TheRoster().tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

HTREEITEM InsertItem(HTREEITEM parent, const TreeNode& node) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = const_cast<char*>(node.label);
  ins.item.iImage = ins.item.iSelectedImage = node.image;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(TheRoster().tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

void Expand(HTREEITEM item) {
  if (item != nullptr) SendMessageA(TheRoster().tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

HTREEITEM ParentItem(const TreeNode& node) {
  if (node.parent < 0) return TVI_ROOT;
  const TreeNode* p = NodeAt(node.parent);
  return p != nullptr ? LiveItem(p->item) : nullptr;
}

void Repaint() {
  State& s = TheRoster();
  if (s.tree != nullptr) InvalidateRect(s.tree, nullptr, true);
}

// The largest image of the items reached from the root through the
// visible items, devices and the root left out; 0 when none.
int WorstVisibleImage() {
  int worst = 0;
  for (HTREEITEM item = NextItem(nullptr, TVGN_ROOT); item != nullptr; item = NextItem(item, TVGN_NEXTVISIBLE)) {
    const int image = ItemImage(item);
    if (image != kDeviceImage && image != kRootImage) worst = std::max(worst, image);
  }
  return worst;
}

void SetFields(TreeNode* node, const TreeOp& op) {
  common::CopyBounded(node->label, sizeof node->label, op.label);
  node->image = op.image;
  node->driver = op.driver;
  node->port = op.port;
  node->printer = op.printer;
  node->installed = op.installed;
}

int AddNode(const TreeOp& op) {
  State& s = TheRoster();
  if (s.nodesUsed >= static_cast<int>(s.nodes.size())) {
    if (static_cast<int>(s.nodes.size()) >= kMaxNodes) return -1;
    s.nodes.push_back(std::make_unique<TreeNode>());
  }
  const int index = s.nodesUsed++;
  TreeNode* node = NodeAt(index);
  node->parent = op.parent;
  node->reserved = 0;
  SetFields(node, op);
  if (TreeShown()) {
    const HTREEITEM parentItem = ParentItem(*node);
    const HTREEITEM item = LiveItem(node->item);
    if (item != nullptr && (op.parent < 0 || NextItem(item, TVGN_PARENT) == parentItem)) {
      SetItem(item, *node);
    } else {
      if (item != nullptr) SendMessageA(s.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
      node->item = parentItem != nullptr ? InsertItem(parentItem, *node) : nullptr;
    }
  }
  return index;
}

void ExpandAll() {
  State& s = TheRoster();
  for (const auto& node : s.nodes) {
    if (node->parent < 0) continue;
    if (const TreeNode* p = NodeAt(node->parent)) Expand(LiveItem(p->item));
  }
  if (!s.nodes.empty()) Expand(LiveItem(s.nodes[0]->item));
}

// A node's fields from an operation, and its item where the tree shows.
void UpdateNode(TreeNode* node, const TreeOp& op) {
  SetFields(node, op);
  if (TreeShown()) {
    if (HTREEITEM item = LiveItem(node->item)) SetItem(item, *node);
  }
}

// The end of a pass: the next refresh, and the items inserted again when the
// tree's count no longer matches the nodes.
void EndPass() {
  State& s = TheRoster();
  if (s.display != nullptr) SetTimer(s.display, kRefreshTimer, kRefreshMs, nullptr);
  if (TreeShown() && SendMessageA(s.tree, TVM_GETCOUNT, 0, 0) != static_cast<LRESULT>(s.nodes.size())) {
    ReinsertTree();
  }
}

LRESULT OnTreeOp(WPARAM code, TreeOp* op) {
  State& s = TheRoster();
  switch (code) {
    case kOpReinsert:
      if (TreeShown()) ReinsertTree();
      return 0;
    case kOpBeginWalk:
      s.nodesUsed = 0;
      if (AddNode(*op) < 0) return -1;
      if (TreeShown()) Repaint();
      return 0;
    case kOpAdd:
      return AddNode(*op);
    case kOpExpand:
      if (TreeShown()) {
        if (const TreeNode* n = NodeAt(op->node)) {
          Expand(LiveItem(n->item));
          if (const TreeNode* p = NodeAt(n->parent)) Expand(LiveItem(p->item));
        }
      }
      return 0;
    case kOpRelabel:
      if (TreeNode* parent = NodeAt(op->parent)) UpdateNode(parent, *op);
      return 0;
    case kOpEndWalk:
      if (static_cast<int>(s.nodes.size()) > s.nodesUsed) s.nodes.resize(static_cast<size_t>(s.nodesUsed));
      if (TreeShown()) {
        ExpandAll();
        Repaint();
        SetTrayState(WorstVisibleImage());
      }
      EndPass();
      return 0;
    case kOpTargets:
      op->targets.clear();
      op->shown = TreeShown();
      if (op->shown) {
        for (HTREEITEM item = NextItem(nullptr, TVGN_ROOT); item != nullptr;
             item = NextItem(item, TVGN_NEXTVISIBLE)) {
          const int image = ItemImage(item);
          if (image == kDeviceImage || image == kRootImage) continue;
          for (int i = 0; i < static_cast<int>(s.nodes.size()); ++i) {
            const TreeNode& n = *s.nodes[static_cast<size_t>(i)];
            if (n.item == item && !n.driver.empty() && !n.port.empty()) op->targets.push_back({i, n.driver, n.port});
          }
        }
      } else {
        for (int i = 0; i < static_cast<int>(s.nodes.size()); ++i) {
          const TreeNode& n = *s.nodes[static_cast<size_t>(i)];
          if (n.image == kDeviceImage || n.image == kRootImage || n.driver.empty() || n.port.empty()) continue;
          op->targets.push_back({i, n.driver, n.port});
        }
      }
      return 0;
    case kOpUpdate:
      if (TreeNode* n = NodeAt(op->node)) UpdateNode(n, *op);
      return 0;
    case kOpEndStatus:
      if (op->worst >= 0 && TreeShown()) SetTrayState(op->worst);
      EndPass();
      return 0;
    default:
      return 0;
  }
}

// ---- the tree thread's side ----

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
    case qzstatus::RosterTakes::kTexts:
      PutTreeCodeTexts(t, shows);
      break;
    case qzstatus::RosterTakes::kRemoveRow:  // list rows only
    case qzstatus::RosterTakes::kIgnore:
      break;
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

std::string PrinterLabel(const std::string& driver, const std::string& port, const std::string& printer,
                         const std::string& state) {
  char label[256];
  std::snprintf(label, sizeof label, "%s on %s (%s , %s)", driver.c_str(), port.c_str(), printer.c_str(),
                state.c_str());
  return label;
}

LRESULT OnTreeMessage(WPARAM code, LPARAM op) { return OnTreeOp(code, reinterpret_cast<TreeOp*>(op)); }

HWND CreateDeviceTree(HWND tab, HINSTANCE instance) {
  State& s = TheRoster();
  RECT rc{};
  GetClientRect(tab, &rc);
  HWND tree = CreateWindowExA(0, WC_TREEVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS,
                              0, 22, rc.right, rc.bottom - 22, tab,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kTree)), instance, nullptr);
  if (tree == nullptr) {
    MessageBoxA(nullptr, "TreeView Create Error!", "ERROR", MB_OK);
    return nullptr;
  }
  s.treeImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 8, 0);
  for (int id : kTreeIcons) {
    HICON icon = static_cast<HICON>(LoadImageA(instance, static_cast<uint16_t>(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    ImageList_AddIcon(s.treeImages, icon);
    if (icon != nullptr) DestroyIcon(icon);
  }
  SendMessageA(tree, TVM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(s.treeImages));
  for (const auto& node : s.nodes) node->item = nullptr;
  s.treeProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(tree, GWL_WNDPROC, reinterpret_cast<intptr_t>(&TreeViewSubclassProc)));
  return tree;
}

void StartTreeRefresh() { StartTreeThread(TreeRefreshThread); }

void CheckDeviceTree() {
  State& s = TheRoster();
  if (CountUsbDevices() != s.visitedCount.load()) {
    StartTreeRefresh();
  } else {
    StartTreeThread(TreeStatusThread);
  }
}

void ReinsertTree() {
  State& s = TheRoster();
  if (s.tree == nullptr) return;
  SendMessageA(s.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  for (const auto& node : s.nodes) {
    node->item = nullptr;
    const HTREEITEM parent = ParentItem(*node);
    if (parent == nullptr) continue;
    node->item = InsertItem(parent, *node);
    if (parent != TVI_ROOT) Expand(parent);
  }
  if (!s.nodes.empty()) Expand(s.nodes[0]->item);
}

int OpenTreeItem(HWND tree, bool open) {
  State& s = TheRoster();
  if (tree == nullptr) return 0;
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return 0;
  SendMessageA(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item));
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_IMAGE;
  it.hItem = item;
  if (SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)) == 0) return 0;
  if (it.iImage == kDeviceImage || it.iImage == kRootImage) return 0;
  const TreeNode* node = nullptr;
  for (const auto& n : s.nodes) {
    if (n->item == item) node = n.get();
  }
  if (node == nullptr || node->driver.empty() || node->port.empty() || !node->installed) return 0;
  if (open) {
    auto printer = std::make_unique<PrinterRecord>();
    common::CopyBounded(printer->driver, sizeof printer->driver, node->driver);
    common::CopyBounded(printer->printer, sizeof printer->printer, node->printer);
    common::CopyBounded(printer->port, sizeof printer->port, node->port);
    LaunchStatusMonitor(printer.get());
  }
  return 1;
}

LRESULT TreeViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  LRESULT answer = 0;
  if (ViewTabKey(window, message, wParam, &answer)) return answer;
  switch (message) {
    case WM_KILLFOCUS: {
      // The selection stays marked while the focus is elsewhere.
      const LRESULT caret = SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0);
      SendMessageA(window, TVM_SELECTITEM, TVGN_DROPHILITE, caret);
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) OpenTreeItem(window, true);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      TVHITTESTINFO hit{};
      hit.pt.x = static_cast<int16_t>(lParam & 0xFFFF);
      hit.pt.y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      const LRESULT item = CallWindowProcA(s.treeProc, window, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (message == WM_RBUTTONDOWN) {
        if (item != 0) SendMessageA(window, TVM_SELECTITEM, TVGN_CARET, item);
      } else if (item != 0 && item == SendMessageA(window, TVM_GETNEXTITEM, TVGN_CARET, 0)) {
        OpenTreeItem(window, true);
      }
      return 0;
    }
    default:
      break;
  }
  return CallWindowProcA(s.treeProc, window, message, wParam, lParam);
}

void FreeNodes() {
  State& s = TheRoster();
  s.nodes.clear();
  s.nodesUsed = 0;
}

}  // namespace roster
