// A test helper standing in for the programs inkwatch starts (the shared
// fake courier of status/shared/tests/fakecourier.h).
//
// As PORTCOURIER.EXE it serves the status window: "smtoCOM" is its inbox,
// 769 (or FAKE_FIRST_CODE) goes to "COMtosm", every record arriving is
// appended to FAKE_LOG as "smtoCOM <hex>". It ends on WM_CLOSE or after
// FAKE_LIFETIME ms (default 60000). Like portcourier, a second one only
// answers 769 and ends ("another serves").
#include "status/shared/tests/fakecourier.h"

#include <string>

#include "common/text.h"
#include "status/shared/slotnames.h"

int main(int argc, char** argv) {
  qzfake::CourierSetup setup;
  setup.inbox = qzstatus::kSmToCom;
  setup.rosterFlag = 0;
  setup.defaultLifetime = 60000;
  setup.secondHandsOver = true;
  setup.onRecord = [](std::span<const uint8_t> record) {
    qzfake::AppendLog("smtoCOM " + common::HexLower(record));
    return true;
  };
  return qzfake::RunFakeProgram(argc, argv, setup);
}
