// The status-analysis library STATCORE.DLL: located and loaded once at the
// start; each export looked up by name at every call, a missing one making
// its call do nothing.
#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/log.h"
#include "status/shared/codes.h"
#include "status/shared/link.h"
#include "status/shared/locate.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/window/inkwatch.h"

namespace inkwatch {

using namespace platform;

namespace {

// Looks the export up by name on every call; it is null when the library is not loaded or lacks
// the name, so each caller's `if` skips the call.
template <class F>
F Export(const char* name) {
  HMODULE library = TheInkwatch().statcore;
  if (library == nullptr) return nullptr;
  return reinterpret_cast<F>(GetProcAddress(library, name));
}

}  // namespace

// A misplaced library is refused: with requestMode 1 a guarded dialog says so, otherwise the
// cannot-run slot command goes to the port-only port. Loading succeeds only when LoadLibraryA
// returns a handle.
bool LoadStatcore() {
  State& s = TheInkwatch();
  if (qzstatus::IsMisplaced(kStatcoreFile)) {
    QZ_LOG("inkwatch", "%s lies outside the system directory", kStatcoreFile);
    if (s.requestMode == 1) {
      qzstatus::ShowGuardedBox(qzstatus::kInkwatchMutex, s.statusWindow, s.uiparts, kPartsTitle, kPartsFileMisplaced);
    } else {
      qzstatus::SendLmCommand(qzstatus::ready::kSlotCannotRun, s.portOnlyPort, qzstatus::kSmToLmTail);
    }
    return false;
  }
  s.statcore = LoadLibraryA(kStatcoreFile);
  return s.statcore != nullptr;
}

void FreeStatcore() {
  if (TheInkwatch().statcore != nullptr) FreeLibrary(TheInkwatch().statcore);
  // Clearing the handle makes a repeated call harmless and makes every later Export return null.
  TheInkwatch().statcore = nullptr;
}

void CallSetPernickHandle(HWND window) {
  if (auto f = Export<QzsSetPernickHandle>("SetPernickHandle")) f(window);
}

void CallSetMenuItem() {
  State& s = TheInkwatch();
  // The current stringOffset and newerOs are copied into the options just before the pointer is
  // handed over, so the library sees the present values.
  s.options.stringOffset = s.stringOffset;
  s.options.newerOs = s.newerOs;
  if (auto f = Export<QzsSetMenuItem>("SetMenuItem")) f(&s.options);
}

void CallStatusAnalysis(common::Bytes record, const QzsNamesPair* pair) {
  if (auto f = Export<QzsStatusAnalysis>("StatusAnalysis")) f(record.data(), pair);
}

void CallCurDispPort(const char* port, const char* driver) {
  // The pair only points at the caller's strings and lives for this call alone.
  QzsNamesPair pair{port, driver};
  if (auto f = Export<QzsCurDispPort>("CurDispPort")) f(&pair);
}

void CallStatusAnalysisSave(const char* port) {
  if (auto f = Export<QzsStatusAnalysisSave>("StatusAnalysis_SAVE")) f(port);
}

void CallSetStatMode(const Request& request, int32_t mode) {
  if (auto f = Export<QzsSetStatMode>("SetStatMode")) f(&request, mode);
}

void CallJobEnd(const char* port) {
  if (auto f = Export<QzsJobEnd>("JobEnd")) f(port);
}

uint32_t CallGetJobID(const char* port) {
  auto f = Export<QzsGetJobID>("GetJobID");
  // 0 stands for both a missing export and a job id of 0.
  return f != nullptr ? f(port) : 0;
}

void CallComCloseCheck(const char* port) {
  if (auto f = Export<QzsComCloseCheck>("ComCloseCheck")) f(port);
}

void CallStatPortClose(const char* port) {
  if (auto f = Export<QzsStatPortClose>("StatPortClose")) f(port);
}

void CallSetPrinterName(const char* port, const char* printer) {
  if (auto f = Export<QzsSetPrinterName>("SetPrinterName")) f(port, printer);
}

std::array<uint8_t, qzstatus::kAnalysisRequestSize> BuildAnalysisRequest(uint16_t kind, uint16_t code,
                                                                         const char* driver, const char* port) {
  std::array<uint8_t, qzstatus::kAnalysisRequestSize> r{};
  // Each name keeps room for the other and both NULs in the 524 bytes.
  std::string_view d = driver != nullptr ? std::string_view(driver) : std::string_view();
  std::string_view p = port != nullptr ? std::string_view(port) : std::string_view();
  d = d.substr(0, std::min<size_t>(d.size(), 255));
  p = p.substr(0, std::min<size_t>(p.size(), 255));
  common::StoreLe16(common::FirstMut<2>(r, 0), qzstatus::kAnalysisRequestSize);
  // kind and code are summed into the word at offset 2, wrapping at 16 bits; for example kind
  // 0x100 and code 5 give 0x105.
  common::StoreLe16(common::FirstMut<2>(r, 2), static_cast<uint16_t>(kind + code));
  common::StoreLe16(common::FirstMut<2>(r, 6), static_cast<uint16_t>(d.size()));
  common::StoreLe16(common::FirstMut<2>(r, 8), static_cast<uint16_t>(p.size()));
  // The driver name starts at 12 and is followed by a zero byte left from the
  // value-initialisation, and the port name follows it. For example, driver "AB" and port "LPT1"
  // occupy 12–13, a NUL at 14, then 15–18.
  if (!d.empty()) std::memcpy(r.data() + 12, d.data(), d.size());
  if (!p.empty()) std::memcpy(r.data() + 13 + d.size(), p.data(), p.size());
  return r;
}

}  // namespace inkwatch
