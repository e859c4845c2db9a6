// The printer list: rows and their records, the device information from
// statcore, the list refresh pass and its answers, and the list view.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/icon.h"
#include "platform/ui/msgbox.h"
#include "status/roster/prnroster.h"
#include "status/shared/codes.h"
#include "status/shared/courierstatus.h"
#include "status/shared/locate.h"
#include "status/shared/records.h"
#include "status/shared/settings.h"
#include "status/shared/slots.h"
#include "status/shared/statcore_api.h"
#include "status/shared/watchrequest.h"

namespace roster {

using namespace platform;

namespace {

// The row being refreshed by the pass; the main thread moves it down when
// it removes an earlier row.
std::atomic<int> g_passRow{0};

constexpr int kLargeIcons[6] = {1238, 1239, 1236, 1237, 1234, 1235};
constexpr int kSmallIcons[6] = {1249, 1250, 1247, 1248, 1245, 1246};
constexpr int kColumnHeaders[7] = {1362, 1364, 1365, 1366, 1367, 1368, 1369};
// List column c takes its width from layout.columns[kColumnSlots[c]]; slot 1 is never used.
constexpr int kColumnSlots[7] = {0, 2, 3, 4, 5, 6, 7};

Row* RowAt(int row) {
  State& s = TheRoster();
  // Out-of-range indices give null, so setters and UpdateListRow ignore a row index that went
  // stale after a removal.
  if (row < 0 || row >= static_cast<int>(s.rows.size())) return nullptr;
  return s.rows[static_cast<size_t>(row)].get();
}

void Copy(char* dst, size_t size, std::string_view text) { common::CopyBounded(dst, size, text); }
template <size_t N>
std::string_view Text(const char (&buffer)[N]) {
  return common::BufferText(buffer, N);
}

// ---- the setters, by the refresh lock's owner ----

void SetRowStatus(int row, const std::string& text, int severity) {
  State& s = TheRoster();
  Row* r = RowAt(row);
  if (r == nullptr) return;
  PrinterRecord& rec = r->record;
  bool changed = false;
  if (Text(rec.status) != text) {
    Copy(rec.status, sizeof rec.status, text);
    changed = true;
  }
  // The image is the severity plus the remote flag. For example, severity 2 on a remote printer
  // gives image 3.
  const int32_t image = severity + rec.remote;
  if (rec.image != image) {
    rec.image = image;
    changed = true;
  }
  // The record is updated even while the list tab is hidden; only the cell check and the view
  // update are skipped.
  if (!ListTabShown()) return;
  // When the ink column shows the filler text and the record still has ink text, the ink text is
  // cleared, so the next view update rewrites the cell.
  if (ReadListCell(row, 4) == UiString(res::kFiller) && rec.ink[0] != 0) {
    rec.ink[0] = 0;
    changed = true;
  }
  (void)s;
  if (changed) UpdateListRow(row);
}

void SetRowText(int row, char* field, size_t size, const std::string& text) {
  // Only the list refresh (owner 1) writes row texts. Equal text returns early, so UpdateListRow
  // runs only on a real change.
  if (TheRoster().refreshOwner.load() != 1 || RowAt(row) == nullptr) return;
  if (common::BufferText(field, size) == text) return;
  Copy(field, size, text);
  if (ListTabShown()) UpdateListRow(row);
}

void PutStatusText(int row, const std::string& text, int severity) {
  // The status uses the same ownership rule as the other texts, so an answer arriving while the
  // tree owns the lock changes nothing.
  if (TheRoster().refreshOwner.load() == 1) SetRowStatus(row, text, severity);
}

void PutCartridgeText(int row, const std::string& text) {
  Row* r = RowAt(row);
  if (r != nullptr) SetRowText(row, r->record.cartridge, sizeof r->record.cartridge, text);
}

void SetRowInkText(int row, const std::string& text) {
  Row* r = RowAt(row);
  if (r != nullptr) SetRowText(row, r->record.ink, sizeof r->record.ink, text);
}

void SetRowOtherText(int row, const std::string& text) {
  Row* r = RowAt(row);
  if (r != nullptr) SetRowText(row, r->record.other, sizeof r->record.other, text);
}

// The columns of an answer that is not status data, as the codes' table
// gives them: the status text and its severity, the cartridge and ink texts
// (unless they stay), and an empty other text.
void ApplyCodeTexts(int row, const qzstatus::RosterFacts& shows) {
  PutStatusText(row, UiString(shows.status), shows.severity);
  // kUnchanged leaves the cartridge and ink texts alone, and kEmpty clears both. Any other value
  // puts the same string into both columns.
  if (shows.cartridgeInk != qzstatus::rostertext::kUnchanged) {
    const std::string text =
        shows.cartridgeInk != qzstatus::rostertext::kEmpty ? UiString(shows.cartridgeInk) : std::string();
    PutCartridgeText(row, text);
    SetRowInkText(row, text);
  }
  SetRowOtherText(row, std::string());
}

// A row without an answer shows what the answer CS_NO_ANSWER shows.
void NotAnswering(int row) { ApplyCodeTexts(row, qzstatus::CourierStatusOf(qzstatus::courier::kNoAnswer).roster); }

// Removes a row on the main thread, inside the answer that asks for it:
// the list view loses its last item, the later rows move up, and the pass
// goes on with the printer that now holds the index.
void RemoveRow(int row) {
  State& s = TheRoster();
  {
    std::lock_guard<std::mutex> guard(s.rowLock);
    // An out-of-range index returns before anything changes, including g_passRow.
    if (row < 0 || row >= static_cast<int>(s.rows.size())) return;
    s.rows.erase(s.rows.begin() + row);
    // The list view loses its last item when it shows more items than rows
    // remain (on a first pass it does not show them all yet, and a shown
    // printer must not vanish).
    if (ListTabShown() && s.list != nullptr) {
      const int count = static_cast<int>(SendMessageA(s.list, LVM_GETITEMCOUNT, 0, 0));
      // Only one item, the last, is deleted. The rows that moved up are rewritten by later
      // UpdateListRow calls, which replace a name that no longer matches.
      if (count > static_cast<int>(s.rows.size())) SendMessageA(s.list, LVM_DELETEITEM, count - 1, 0);
    }
  }
  const int pass = g_passRow.load();
  // For example, with the pass at row 5, removing row 2 moves the pass to 4, so it stays on the
  // same printer. Removing row 5 sets rowRemoved, so the pass does not advance and handles the
  // printer that moved into 5. Removing a later row needs no change.
  if (row < pass) {
    g_passRow.store(pass - 1);
  } else if (row == pass) {
    s.rowRemoved = 1;
  }
  QZ_LOG("prnroster", "row %d removed", row);
}

// ---- statcore's device information ----

bool AddPrinterRow(const qzstatus::PrinterInfo2& p, QzsGetDeviceInfo getInfo) {
  State& s = TheRoster();
  if (p.pDriverName == nullptr || p.pPrinterName == nullptr) return false;
  // The first call offers 21 bytes. If the library reports the buffer too small, with a size from
  // 1 to 65536, the buffer is resized and the call is retried once. Any other failure means no
  // row.
  std::vector<uint8_t> block(21, 0);
  uint32_t word = 0, size = 21, error = 0;
  uint32_t result = getInfo(qzstatus::kDeviceInfoByDriver, p.pDriverName, block.data(), 21, &word, &size, &error);
  if (result != 1) {
    if (error != qzstatus::kDeviceInfoTooSmall || size == 0 || size > 65536) return false;
    block.assign(size, 0);
    const uint32_t asked = size;
    error = 0;
    result = getInfo(qzstatus::kDeviceInfoByDriver, p.pDriverName, block.data(), asked, &word, &size, &error);
    if (result != 1) return false;
    if (size > asked) size = asked;
  }
  // The block is read within the size the library returned.
  if (size > block.size()) size = static_cast<uint32_t>(block.size());
  // Parsing failure drops the printer, so only printers with readable device information get rows.
  std::optional<DeviceInfo> info = ParseDeviceInfo(common::Bytes(block.data(), size));
  if (!info) {
    QZ_LOG("prnroster", "device information of %s unreadable: no row", p.pDriverName);
    return false;
  }
  auto row = std::make_unique<Row>();
  row->info = *info;
  PrinterRecord& rec = row->record;
  Copy(rec.driver, sizeof rec.driver, p.pDriverName);
  Copy(rec.printer, sizeof rec.printer, p.pPrinterName);
  Copy(rec.port, sizeof rec.port, p.pPortName != nullptr ? p.pPortName : "");
  rec.jobs = static_cast<int32_t>(p.cJobs);
  const std::string_view port = Text(rec.port);
  // The server comes from pServerName. Failing that, it comes from a port of the form
  // \\server\queue, which yields "server", cut to 255 characters. Either way remote becomes 1,
  // which raises the row's image by one.
  if (p.pServerName != nullptr && p.pServerName[0] != 0) {
    Copy(rec.server, sizeof rec.server, p.pServerName);
    rec.remote = 1;
  } else if (port.size() >= 2 && port[0] == '\\' && port[1] == '\\') {
    std::string_view rest = port.substr(2);
    rest = rest.substr(0, rest.find('\\'));
    Copy(rec.server, sizeof rec.server, rest.substr(0, 255));
    rec.remote = 1;
  }
  for (int i = 0; i < info->inkCount; ++i) rec.inks[i] = info->inks[i];
  // The caller holds rowLock, as LoadDeviceInfo does, because the refresh thread reads rows under
  // the same lock.
  s.rows.push_back(std::move(row));
  return true;
}

// ---- the pass ----

int WaitCourierReply(int row) {
  State& s = TheRoster();
  for (;;) {
    bool waiting = false;
    // Polls the reply mailslot kAnswerTries times, 100 ms apart. It returns -1 on stop, 0 when no
    // answer comes and 1 once this row's answer was handled.
    for (int tries = 0; tries < kAnswerTries; ++tries) {
      if (s.stop.load() != 0) return -1;
      uint32_t next = MAILSLOT_NO_MESSAGE;
      if (GetMailslotInfo(s.link.reply.slot, nullptr, &next, nullptr, nullptr) && next != MAILSLOT_NO_MESSAGE) {
        waiting = true;
        break;
      }
      Sleep(100);
    }
      if (!waiting) {
      QZ_LOG("prnroster", "row %d: no answer", row);
      return 0;
    }
    // lParam 1: the wait reads for itself, so the slot thread stays held off
    // (the flag stays 1) while the window thread reads.
    SendMessageA(s.display, kComSlotPending, static_cast<WPARAM>(row), 1);
    s.link.reply.flag.store(1);
    if (s.otherRow != 0) {
      // Another row's answer: a fresh wait, the slot still held off the
      // slot-watching thread.
      s.otherRow = 0;
      // Each answer for another row restarts the full run of tries, so such answers lengthen the
      // wait.
      continue;
    }
    return 1;
  }
}

void EndPass() {
  State& s = TheRoster();
  // Releasing the lock before posting kRefreshDone (wParam 0) lets OnRefreshDone close listThread
  // and rearm the refresh timer.
  s.refreshOwner.store(0);
  PostMessageA(s.display, kRefreshDone, 0, 0);
}

uint32_t ListRefreshThread(void*) {
  State& s = TheRoster();
  // 1. The refresh lock, as the list refresh.
  for (;;) {
    int none = 0;
    // Takes the lock only from 0 to 1. While the tree holds it (2) the thread retries every 100
    // ms. On stop it posts kRefreshDone without ever taking the lock.
    if (s.refreshOwner.compare_exchange_strong(none, 1)) break;
    if (s.stop.load() != 0) {
      PostMessageA(s.display, kRefreshDone, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  g_passRow.store(0);
  // 2. Each row in turn.
  for (;;) {
    const int row = g_passRow.load();
    std::string driver, port;
    std::vector<uint8_t> block;
    bool fits = false;
    {
      // The main thread can erase rows, so the texts and query are copied under rowLock, and the
      // command is sent after the lock is released.
      std::lock_guard<std::mutex> guard(s.rowLock);
      // The loop ends when the index passes the end, which also covers rows removed during the
      // pass.
      if (row >= static_cast<int>(s.rows.size())) break;
      const Row& r = *s.rows[static_cast<size_t>(row)];
      driver = std::string(Text(r.record.driver));
      port = std::string(Text(r.record.port));
      fits = !RowQuery(r, &block).empty();
    }
    s.rowRemoved = 0;
    if (!fits) {
      // A query the readers could not take whole is not sent.
      SendMessageA(s.display, kPassTooLong, static_cast<WPARAM>(row), 0);
    } else {
      // Setting the flag before sending keeps the answer for this thread's wait instead of the
      // slot thread.
      s.link.reply.flag.store(1);
      qzstatus::SendRosterCommand(&s.link, qzstatus::roster::kQueryStatus, driver.c_str(), port.c_str(), block);
      const int got = WaitCourierReply(row);
      if (got < 0) {
        s.link.reply.flag.store(0);
        EndPass();
        return 0;
      }
      s.link.reply.flag.store(0);
      if (got == 0) SendMessageA(s.display, kPassNoAnswer, static_cast<WPARAM>(row), 0);
    }
    // When the row was removed, the same index is used again, because it now holds the next
    // printer.
    const int removed = s.rowRemoved;
    SendMessageA(s.display, kPassRowDone, static_cast<WPARAM>(row), removed);
    if (removed != 0) {
      s.rowRemoved = 0;
      continue;
    }
    // The step reads g_passRow again rather than using row + 1, since RemoveRow may have lowered
    // it during the messages above. For example, at row 4 a removal of row 1 lowers it to 3, and
    // the next row is 4, the following printer.
    g_passRow.store(g_passRow.load() + 1);
    if (s.stop.load() != 0) break;
  }
  // 3, 4. The worst state; 5. the lock given back.
  SendMessageA(s.display, kPassEnd, 0, 0);
  EndPass();
  return 0;
}

bool NothingSelected() {
  State& s = TheRoster();
  // Without a list view this also reports nothing selected.
  return s.list == nullptr || SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0;
}

void SetItemText(HWND list, int item, int column, const char* text) {
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

std::string ItemText(HWND list, int item, int column) {
  // Cell text longer than the 520-byte buffer comes back cut to the buffer.
  char buffer[520] = {0};
  LVITEMA it{};
  it.iSubItem = column;
  it.pszText = buffer;
  it.cchTextMax = sizeof buffer;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return std::string(common::BufferText(buffer, sizeof buffer));
}

void InsertItem(HWND list, int item, const PrinterRecord& rec, bool selected) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
  it.iItem = item;
  it.pszText = const_cast<char*>(rec.printer);
  it.iImage = rec.image;
  // The item is both selected and focused, or neither, so UpdateListRow's check of both bits
  // matches rows inserted here.
  it.state = selected ? (LVIS_SELECTED | LVIS_FOCUSED) : 0;
  it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

int ItemImage(HWND list, int item) {
  LVITEMA it{};
  it.mask = LVIF_IMAGE;
  it.iItem = item;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return it.iImage;
}

void SetItemImage(HWND list, int item, int image, const char* text) {
  LVITEMA it{};
  it.mask = LVIF_IMAGE | (text != nullptr ? LVIF_TEXT : 0);
  it.iItem = item;
  it.iImage = image;
  it.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&it));
}

}  // namespace

std::vector<uint8_t> StatusQuery(const DeviceInfo& info, std::string_view driver, std::string_view port,
                                 std::string_view printer, std::vector<uint8_t>* block) {
  // The watch request goes back through block, and the return value is the whole slot message
  // built around it. An empty result means the message could not be built; RowQuery's callers use
  // that to skip the row.
  qzstatus::WatchRequest request;
  request.interval = 2000;
  request.flags = info.watchFlags;
  request.modelWord = info.modelWord;
  request.printer = std::string(printer);
  request.model = info.model;
  request.command = info.command;
  *block = qzstatus::BuildWatchRequest(request);
  std::vector<uint8_t> record;
  if (!qzstatus::BuildSlotMessage(qzstatus::SlotForm::kTrailingNul, qzstatus::roster::kQueryStatus, driver, port,
                                  *block, &record)) {
    record.clear();
  }
  return record;
}

std::vector<uint8_t> RowQuery(const Row& row, std::vector<uint8_t>* block) {
  return StatusQuery(row.info, Text(row.record.driver), Text(row.record.port), Text(row.record.printer), block);
}

HWND CreatePrinterList(HWND tab, HINSTANCE instance, const ListLayout& layout) {
  State& s = TheRoster();
  RECT rc{};
  GetClientRect(tab, &rc);
  const uint32_t style = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE |
                         static_cast<uint32_t>(s.viewStyle);
  // The list starts 22 pixels below the tab's top and fills the rest of its client area. The view
  // style comes from viewStyle.
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", style, 0, 22, rc.right, rc.bottom - 22, tab,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id::kList)), instance, nullptr);
  if (list == nullptr) {
    MessageBoxA(nullptr, "ListView Create Error!", "ERROR", MB_OK);
    return nullptr;
  }
  s.largeImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  s.smallImages = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 4, 0);
  // Each pass adds one icon to each image list, so index i refers to the matching icon in both
  // lists. The image list keeps its own copy, so each loaded icon is destroyed right after adding.
  for (int i = 0; i < 6; ++i) {
    for (auto [list2, ids] : {std::pair{s.largeImages, kLargeIcons}, std::pair{s.smallImages, kSmallIcons}}) {
      HICON icon =
          static_cast<HICON>(LoadImageA(instance, static_cast<uint16_t>(ids[i]), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
      ImageList_AddIcon(list2, icon);
      if (icon != nullptr) DestroyIcon(icon);
    }
  }
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(s.largeImages));
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(s.smallImages));
  for (int c = 0; c < 7; ++c) {
    std::string header = UiString(kColumnHeaders[c]);
    LVCOLUMNA col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    // Column widths come from the layout slots, skipping slot 1, the same mapping TakeColumnWidths
    // uses.
    col.cx = layout.columns[kColumnSlots[c]];
    col.pszText = header.data();
    col.iSubItem = c;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  // The previous window procedure is kept in listProc, and ListViewSubclassProc forwards every
  // message it does not consume to it.
  s.listProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(list, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ListViewSubclassProc)));
  return list;
}

void FreeRows() {
  State& s = TheRoster();
  std::lock_guard<std::mutex> guard(s.rowLock);
  s.rows.clear();
}

void RebuildPrinterList() {
  if (!ListTabShown()) return;
  FreeRows();
  // Rows are cleared before reloading. StartListRefresh does nothing while a refresh thread still
  // runs.
  LoadDeviceInfo(false);
  StartListRefresh();
}

int LoadDeviceInfo(bool checkOnly) {
  State& s = TheRoster();
  if (qzstatus::IsMisplaced(kStatcoreFile)) return 0;
  HMODULE statcore = LoadLibraryA(kStatcoreFile);
  if (statcore == nullptr) return 0;
  auto getInfo = reinterpret_cast<QzsGetDeviceInfo>(GetProcAddress(statcore, "QZS_GetDeviceInfo"));
  if (getInfo == nullptr) {
    FreeLibrary(statcore);
    return 0;
  }
  std::vector<uint8_t> storage;
  uint32_t count = 0;
  if (!qzstatus::ReadPrinterRows(&storage, &count)) {
    FreeLibrary(statcore);
    return 0;
  }
  int result = 0;
  if (!checkOnly) {
    std::lock_guard<std::mutex> guard(s.rowLock);
    const qzstatus::PrinterInfo2* p = qzstatus::PrinterRows(storage);
    // Rows are added only for printers on the raster driver, and no more than kMaxRows in all. A
    // printer whose device information fails is skipped.
    for (uint32_t i = 0; i < count && static_cast<int>(s.rows.size()) < kMaxRows; ++i) {
      if (IsRasterDriverPrinter(p[i].pDriverName) == 1) AddPrinterRow(p[i], getInfo);
    }
    result = 1;
  } else {
    // In check mode, printerCount holds the total number of printers, not rows. When that count
    // changed, the view is emptied before the rebuild. RebuildPrinterList itself returns early
    // while the list tab is hidden.
    if (static_cast<int>(count) != s.printerCount && ListTabShown() && s.list != nullptr) {
      SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
    }
    s.printerCount = static_cast<int>(count);
    // The nested LoadDeviceInfo(false) loads and frees statcore on its own. Check mode returns 0
    // whether or not rows were rebuilt.
    RebuildPrinterList();
  }
  s.printerCount = static_cast<int>(count);
  FreeLibrary(statcore);
  return result;
}

void CheckPrinterList() {
  LoadDeviceInfo(true);
  // The timer is rearmed after every check, so checks keep repeating every kRefreshMs.
  SetTimer(TheRoster().display, kRefreshTimer, kRefreshMs, nullptr);
}

void StartListRefresh() {
  State& s = TheRoster();
  // Only one list refresh thread at a time; OnRefreshDone clears the handle once the thread ends.
  if (s.listThread != nullptr) return;
  s.listThread = CreateThread(nullptr, 16384, ListRefreshThread, nullptr, 0, nullptr);
}

void OnComSlotPending(WPARAM row, LPARAM fromWait) {
  State& s = TheRoster();
  // While the tree holds the refresh lock its thread reads the answers
  // itself: an announcement of the slot thread is dropped unread, and the
  // flag stays with the tree.
  if (fromWait == 0 && s.refreshOwner.load() == 2) return;
  // An announcement of the slot thread hands the slot back to it; a refresh
  // that reads for its own wait keeps it held off.
  if (fromWait == 0) s.link.reply.flag.store(0);
  std::array<uint8_t, qzstatus::kMaxSlotMessage> buffer{};
  uint32_t length = 0;
  if (qzstatus::ReadSlotMessage(buffer, s.link.reply.slot, &length) != 1) return;
  // replyRow is set before dispatch because HandleCourierReply matches the answer against that
  // row.
  s.replyRow = static_cast<int>(row);
  HandleCourierReply(buffer.data(), length);
}

void HandleCourierReply(const uint8_t* message, uint32_t length) {
  State& s = TheRoster();
  // otherRow is cleared first, so only this answer decides whether WaitCourierReply keeps waiting.
  s.otherRow = 0;
  const int owner = s.refreshOwner.load();
  if (owner == 0) return;
  std::optional<qzstatus::SlotMessageView> m = qzstatus::ParseSlotMessage(common::Bytes(message, length));
  if (!m) return;
  const int row = s.replyRow;
  QZ_LOG("prnroster", "answer %u for row %d (%.*s, %.*s), refresh owner %d", m->code, row,
         static_cast<int>(m->driver.size()), m->driver.data(), static_cast<int>(m->port.size()), m->port.data(),
         owner);
  // Answers are logged for any owner, but only the list refresh applies them.
  if (owner != 1) return;  // the tree's answers are the tree's
  Row* r = RowAt(row);
  if (r == nullptr) {
    s.otherRow = 1;
    return;
  }
  const std::string_view recPort = Text(r->record.port);
  // The driver must match. The port is compared only when the record has one. A mismatch sets
  // otherRow, so the wait goes on for this row's own answer.
  if (m->driver != Text(r->record.driver) || (!recPort.empty() && m->port != recPort)) {
    s.otherRow = 1;
    return;
  }
  // The table entry for the answer's code decides how the answer is applied.
  const qzstatus::RosterFacts& shows = qzstatus::CourierStatusOf(m->code).roster;
  switch (shows.takes) {
    case qzstatus::RosterTakes::kDecode: {
      ReplyFacts facts;
      facts.largeTankModel = std::strcmp(r->record.driver, s.largeTankName) == 0;
      if (facts.largeTankModel) {
        const int32_t option = qzstatus::ReadLargeInkTank(r->record.printer);
        // A result of -1 from ReadLargeInkTank becomes option 0.
        facts.largeTankOption = option == -1 ? 0 : option;
      }
      facts.inks = r->record.inks;
      ReplySink sink;
      // The callbacks capture nothing, and the row index travels to them through context.
      sink.context = reinterpret_cast<void*>(static_cast<intptr_t>(row));
      sink.loadString = [](void*, int id) { return UiString(id); };
      sink.putStatus = [](void* c, const std::string& t, int sev) {
        PutStatusText(static_cast<int>(reinterpret_cast<intptr_t>(c)), t, sev);
      };
      sink.putCartridge = [](void* c, const std::string& t) {
        PutCartridgeText(static_cast<int>(reinterpret_cast<intptr_t>(c)), t);
      };
      sink.listOwner = true;
      sink.setInk = [](void* c, const std::string& t) {
        SetRowInkText(static_cast<int>(reinterpret_cast<intptr_t>(c)), t);
      };
      sink.setOther = [](void* c, const std::string& t) {
        SetRowOtherText(static_cast<int>(reinterpret_cast<intptr_t>(c)), t);
      };
      sink.readInkCell = [](void* c) { return ReadListCell(static_cast<int>(reinterpret_cast<intptr_t>(c)), 4); };
      const std::string text(reinterpret_cast<const char*>(m->block.data()), m->block.size());
      DecodeStatusReply(text, facts, sink);
      break;
    }
    case qzstatus::RosterTakes::kModelName:
      break;  // the tree's model name
    case qzstatus::RosterTakes::kTexts:
      ApplyCodeTexts(row, shows);
      break;
    case qzstatus::RosterTakes::kRemoveRow:
      RemoveRow(row);
      break;
    case qzstatus::RosterTakes::kIgnore:
      break;
  }
}

void OnPassMessage(UINT message, WPARAM wParam) {
  State& s = TheRoster();
  const int row = static_cast<int>(wParam);
  switch (message) {
    case kPassNoAnswer:
    case kPassTooLong:
      NotAnswering(row);
      break;
    case kPassRowDone:
      if (ListTabShown()) UpdateListRow(row);
      break;
    case kPassEnd:
      if (ListTabShown()) SetTrayState(WorstImage());
      break;
    default:
      break;
  }
  // After a row or the whole pass, Open is disabled when no item is selected.
  if ((message == kPassEnd || message == kPassRowDone) && ListTabShown() && NothingSelected()) EnableOpen(false);
  (void)s;
}

void OnRefreshDone(WPARAM which) {
  State& s = TheRoster();
  HANDLE* thread = which == 0 ? &s.listThread : &s.treeThread;
  // Only a thread still held is waited on and closed, and the timer is then rearmed for the next
  // check.
  if (*thread == nullptr) return;
  WaitServing(*thread, 30000);
  CloseHandle(*thread);
  *thread = nullptr;
  if (s.display != nullptr) SetTimer(s.display, kRefreshTimer, kRefreshMs, nullptr);
}

int WorstImage() {
  State& s = TheRoster();
  int worst = 0;
  // Gives the highest image over all rows, or 0 when there are none. It sets the tray state at the
  // end of a pass.
  for (const auto& r : s.rows) worst = std::max(worst, static_cast<int>(r->record.image));
  return worst;
}

std::string ReadListCell(int row, int column) {
  State& s = TheRoster();
  // A hidden tab or a missing list gives an empty string. ApplyCodeTexts and the ink check see
  // that as "not the filler".
  if (!ListTabShown() || s.list == nullptr) return std::string();
  return ItemText(s.list, row, column);
}

void UpdateListRow(int row) {
  State& s = TheRoster();
  HWND list = s.list;
  Row* r = RowAt(row);
  if (list == nullptr || r == nullptr) return;
  const PrinterRecord& rec = r->record;
  bool changed = false;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  // Rows appear in order as the pass reaches them. For example, with 3 items, row 3 gives 3 < 4,
  // so the item is inserted.
  if (count < row + 1) {
    InsertItem(list, row, rec, row == s.selectedRow);
    changed = true;
  } else {
    // A matching name needs only an image check. A different name means rows moved after a
    // removal, so both name and image are rewritten.
    if (ItemText(list, row, 0) == Text(rec.printer)) {
      if (ItemImage(list, row) != rec.image) {
        SetItemImage(list, row, rec.image, nullptr);
        changed = true;
      }
    } else {
      SetItemImage(list, row, rec.image, rec.printer);
      changed = true;
    }
    // The selected row keeps both its selected and focused bits, and they are set again when
    // either is missing.
    if (row == s.selectedRow) {
      const UINT mask = LVIS_SELECTED | LVIS_FOCUSED;
      if ((static_cast<UINT>(SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask)) & mask) != mask) {
        LVITEMA it{};
        it.state = mask;
        it.stateMask = mask;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        changed = true;
      }
    }
  }
  const std::pair<int, const char*> texts[] = {
      {1, rec.port}, {2, rec.status}, {3, rec.cartridge}, {4, rec.ink}, {6, rec.other}};
  for (const auto& [column, text] : texts) {
    if (ItemText(list, row, column) != text) {
      SetItemText(list, row, column, text);
      changed = true;
    }
  }
  const std::string shown = ItemText(list, row, 5);
  // The jobs column is compared as a number, so a text such as "03" against 3 is left alone. An
  // empty cell is always written.
  if (shown.empty() || std::atoi(shown.c_str()) != rec.jobs) {
    SetItemText(list, row, 5, std::to_string(rec.jobs).c_str());
    changed = true;
  }
  // The row is redrawn only when something changed, which avoids repainting on every pass.
  if (changed) SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

void FillListView() {
  State& s = TheRoster();
  if (!ListTabShown() || s.list == nullptr) return;
  SendMessageA(s.list, LVM_DELETEALLITEMS, 0, 0);
  for (int row = 0; row < static_cast<int>(s.rows.size()); ++row) {
    const PrinterRecord& rec = s.rows[static_cast<size_t>(row)]->record;
    // Filling stops at the first row with no status yet, one the pass has not reached. Those rows
    // are added later by UpdateListRow.
    if (rec.status[0] == 0) break;
    InsertItem(s.list, row, rec, row == s.selectedRow);
    SetItemText(s.list, row, 1, rec.port);
    SetItemText(s.list, row, 2, rec.status);
    SetItemText(s.list, row, 3, rec.cartridge);
    SetItemText(s.list, row, 4, rec.ink);
    SetItemText(s.list, row, 5, std::to_string(rec.jobs).c_str());
    SetItemText(s.list, row, 6, rec.other);
    SendMessageA(s.list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
  }
}

const PrinterRecord* GetSelectedPrinter() {
  State& s = TheRoster();
  if (s.list == nullptr) return nullptr;
  // The selected item is mapped back to its record by printer name, taking the first match. No
  // selection or no match gives null.
  const int item = static_cast<int>(SendMessageA(s.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (item < 0) return nullptr;
  const std::string name = ItemText(s.list, item, 0);
  for (const auto& r : s.rows) {
    if (Text(r->record.printer) == name) return &r->record;
  }
  return nullptr;
}

bool ViewTabKey(HWND view, UINT message, WPARAM wParam, LRESULT* answer) {
  if (wParam != VK_TAB) return false;
  // Answering DLGC_WANTTAB makes Tab reach the view instead of the dialog. The key-down then moves
  // focus to the tab control and is not passed on.
  if (message == WM_GETDLGCODE) {
    *answer = DLGC_WANTTAB;
    return true;
  }
  if (message != WM_KEYDOWN) return false;
  SetFocus(TheRoster().tab);
  UpdateWindow(view);
  *answer = 2;
  return true;
}

LRESULT ListViewSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = TheRoster();
  LRESULT answer = 0;
  // Tab messages handled there return without reaching the original procedure.
  if (ViewTabKey(window, message, wParam, &answer)) return answer;
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) LaunchStatusMonitor(GetSelectedPrinter());
      break;
    case WM_KEYUP:
      if (!NothingSelected()) EnableOpen(true);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (s.win95Early) {
        LVHITTESTINFO hit{};
        // Coordinates are read as signed 16-bit values, so positions left of or above the view
        // stay negative.
        hit.pt.x = static_cast<int16_t>(lParam & 0xFFFF);
        hit.pt.y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        // The hit test goes straight to the original procedure. A miss gives -1, which becomes
        // selectedRow and disables Open.
        const int item = static_cast<int>(CallWindowProcA(s.listProc, window, LVM_HITTEST, 0,
                                                          reinterpret_cast<LPARAM>(&hit)));
        s.selectedRow = item;
        EnableOpen(item >= 0);
      }
      break;
    case WM_LBUTTONDBLCLK:
      if (s.win95Early) LaunchStatusMonitor(GetSelectedPrinter());
      break;
    default:
      break;
  }
  // Every other message, including those handled above, still reaches the original list-view
  // procedure.
  return CallWindowProcA(s.listProc, window, message, wParam, lParam);
}

}  // namespace roster
