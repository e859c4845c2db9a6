// The watch list and the requests of inkwatch, the language monitor and the
// printer list, as far as the start, the answers and the end need them:
// each request keeps or ends the program's life; polling, the status store
// and the port sharing come with their handlers.
#include "platform/log.h"
#include "status/courier/courier.h"
#include "status/shared/codes.h"
#include "status/shared/watchrequest.h"

namespace courier {

using namespace platform;

PortWatchEntry* FindWatchEntry(const std::string& port) {
  for (auto& e : State().watches) {
    if (e.port == port) return &e;
  }
  return nullptr;
}

PortWatchEntry* FindOrCreateWatchEntry(const std::string& port) {
  if (PortWatchEntry* e = FindWatchEntry(port)) return e;
  State().watches.push_back(PortWatchEntry{});
  State().watches.back().port = port;
  return &State().watches.back();
}

void RemoveWatchEntry(const std::string& port) {
  State().watches.remove_if([&](const PortWatchEntry& e) { return e.port == port; });
}

void StopAllWatches() {
  // No polling thread runs yet, so no stop command is due; the list empties.
  State().watches.clear();
}

void HandleStatusMonitorMessage(HWND window, common::Bytes bytes) {
  auto m = qzstatus::ParseSlotMessage(bytes);
  if (!m) return;
  const std::string port(m->port);
  switch (m->code) {
    case qzstatus::watch::kStart:
    case qzstatus::watch::kRestart: {
      KillTimer(window, kTimerEndCheck);
      PortWatchEntry* e = FindOrCreateWatchEntry(port);
      if (e == nullptr) return;
      e->useFlags |= kUseInkwatch;
      e->driver = std::string(m->driver);
      if (auto request = qzstatus::ParseWatchRequest(m->block)) e->printer = request->printer;
      QZ_LOG("courier", "watch of %s for \"%s\"", port.c_str(), e->printer.c_str());
      return;
    }
    case qzstatus::watch::kStop: {
      PortWatchEntry* e = FindOrCreateWatchEntry(port);
      if (e == nullptr) return;
      e->useFlags &= static_cast<uint16_t>(~kUseInkwatch);
      if (e->useFlags != 0) return;  // the language monitor still uses it
      RemoveWatchEntry(port);
      QZ_LOG("courier", "watch of %s stopped, %zu left", port.c_str(), State().watches.size());
      if (State().watches.empty() && !State().rosterUp) SendMessageA(window, kMsgEndCheck, 0, 0);
      return;
    }
    default:
      return;  // unknown commands are ignored
  }
}

void HandleLanguageMonitorMessage(HWND, common::Bytes) {
  // The window procedure has stopped timer 80; the requests themselves come
  // with the port sharing.
}

int HandleRosterMessage(HWND window, common::Bytes bytes) {
  auto m = qzstatus::ParseSlotMessage(bytes);
  if (!m) return 1;
  switch (m->code) {
    case qzstatus::roster::kUp:
      KillTimer(window, kTimerEndCheck);
      State().rosterUp = true;
      return 1;
    case qzstatus::roster::kDown:
      State().rosterUp = false;
      if (State().watches.empty()) SendMessageA(window, kMsgEndCheck, 0, 0);
      return 1;
    default:
      return 1;  // the queries are answered with the printer list's handlers
  }
}

}  // namespace courier
