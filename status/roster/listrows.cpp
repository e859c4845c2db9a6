// The printer list's rows: their records and the device information from
// statcore, the setters that an answer writes through (by the refresh
// lock's owner), the answers from COMtoLST and the refresh pass's steps
// applied to the rows, and the rebuild.
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/log.h"
#include "platform/ui/window.h"
#include "status/roster/prnroster.h"
#include "status/shared/courierstatus.h"
#include "status/shared/locate.h"
#include "status/shared/records.h"
#include "status/shared/settings.h"
#include "status/shared/slots.h"
#include "status/shared/statcore_api.h"

namespace roster {

using namespace platform;

namespace {

void Copy(char* dst, size_t size, std::string_view text) { common::CopyBounded(dst, size, text); }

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
  const int32_t image = severity + rec.remote;
  if (rec.image != image) {
    rec.image = image;
    changed = true;
  }
  if (!ListTabShown()) return;
  if (ReadListCell(row, 4) == UiString(res::kFiller) && rec.ink[0] != 0) {
    rec.ink[0] = 0;
    changed = true;
  }
  (void)s;
  if (changed) UpdateListRow(row);
}

void SetRowText(int row, char* field, size_t size, const std::string& text) {
  if (TheRoster().refreshOwner.load() != 1 || RowAt(row) == nullptr) return;
  if (common::BufferText(field, size) == text) return;
  Copy(field, size, text);
  if (ListTabShown()) UpdateListRow(row);
}

void PutStatusText(int row, const std::string& text, int severity) {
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
  if (shows.cartridgeInk != qzstatus::rostertext::kUnchanged) {
    const std::string text = shows.cartridgeInk != qzstatus::rostertext::kEmpty ? UiString(shows.cartridgeInk)
                                                                                : std::string();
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
    if (row < 0 || row >= static_cast<int>(s.rows.size())) return;
    s.rows.erase(s.rows.begin() + row);
    DropSurplusListItem(static_cast<int>(s.rows.size()));
  }
  const int pass = s.passRow.load();
  if (row < pass) {
    s.passRow.store(pass - 1);
  } else if (row == pass) {
    s.rowRemoved = 1;
  }
  QZ_LOG("prnroster", "row %d removed", row);
}

// ---- statcore's device information ----

bool AddPrinterRow(const qzstatus::PrinterInfo2& p, QzsGetDeviceInfo getInfo) {
  State& s = TheRoster();
  if (p.pDriverName == nullptr || p.pPrinterName == nullptr) return false;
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
  s.rows.push_back(std::move(row));
  return true;
}

}  // namespace

void FreeRows() {
  State& s = TheRoster();
  std::lock_guard<std::mutex> guard(s.rowLock);
  s.rows.clear();
}

void RebuildPrinterList() {
  if (!ListTabShown()) return;
  FreeRows();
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
    for (uint32_t i = 0; i < count && static_cast<int>(s.rows.size()) < kMaxRows; ++i) {
      if (IsRasterDriverPrinter(p[i].pDriverName) == 1) AddPrinterRow(p[i], getInfo);
    }
    result = 1;
  } else {
    if (static_cast<int>(count) != s.printerCount) ClearListItems();
    s.printerCount = static_cast<int>(count);
    RebuildPrinterList();
  }
  s.printerCount = static_cast<int>(count);
  FreeLibrary(statcore);
  return result;
}

void CheckPrinterList() {
  LoadDeviceInfo(true);
  SetTimer(TheRoster().display, kRefreshTimer, kRefreshMs, nullptr);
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
  s.replyRow = static_cast<int>(row);
  HandleCourierReply(buffer.data(), length);
}

void HandleCourierReply(const uint8_t* message, uint32_t length) {
  State& s = TheRoster();
  s.otherRow = 0;
  const int owner = s.refreshOwner.load();
  if (owner == 0) return;
  std::optional<qzstatus::SlotMessageView> m = qzstatus::ParseSlotMessage(common::Bytes(message, length));
  if (!m) return;
  const int row = s.replyRow;
  QZ_LOG("prnroster", "answer %u for row %d (%.*s, %.*s), refresh owner %d", m->code, row,
         static_cast<int>(m->driver.size()), m->driver.data(), static_cast<int>(m->port.size()), m->port.data(), owner);
  if (owner != 1) return;  // the tree's answers are the tree's
  Row* r = RowAt(row);
  if (r == nullptr) {
    s.otherRow = 1;
    return;
  }
  const std::string_view recPort = Text(r->record.port);
  if (m->driver != Text(r->record.driver) || (!recPort.empty() && m->port != recPort)) {
    s.otherRow = 1;
    return;
  }
  const qzstatus::RosterFacts& shows = qzstatus::CourierStatusOf(m->code).roster;
  switch (shows.takes) {
    case qzstatus::RosterTakes::kDecode: {
      ReplyFacts facts;
      facts.largeTankModel = std::strcmp(r->record.driver, s.largeTankName) == 0;
      if (facts.largeTankModel) {
        const int32_t option = qzstatus::ReadLargeInkTank(r->record.printer);
        facts.largeTankOption = option == -1 ? 0 : option;
      }
      facts.inks = r->record.inks;
      ReplySink sink;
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
    case qzstatus::RosterTakes::kModelName: break;  // the tree's model name
    case qzstatus::RosterTakes::kTexts: ApplyCodeTexts(row, shows); break;
    case qzstatus::RosterTakes::kRemoveRow: RemoveRow(row); break;
    case qzstatus::RosterTakes::kIgnore: break;
  }
}

void OnPassMessage(UINT message, WPARAM wParam) {
  State& s = TheRoster();
  const int row = static_cast<int>(wParam);
  switch (message) {
    case kPassNoAnswer:
    case kPassTooLong: NotAnswering(row); break;
    case kPassRowDone:
      if (ListTabShown()) UpdateListRow(row);
      break;
    case kPassEnd:
      if (ListTabShown()) SetTrayState(WorstImage());
      break;
    default: break;
  }
  if ((message == kPassEnd || message == kPassRowDone) && ListTabShown() && NothingSelected()) EnableOpen(false);
  (void)s;
}

int WorstImage() {
  State& s = TheRoster();
  int worst = 0;
  for (const auto& r : s.rows) worst = std::max(worst, static_cast<int>(r->record.image));
  return worst;
}

}  // namespace roster
