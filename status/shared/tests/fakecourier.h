// The fake portcourier of the status programs' tests, one library both the
// list's and the status window's stand-ins link.
//
// RunFakeProgram looks at the file name the stand-in was started under:
// as PORTCOURIER.EXE it runs the courier the caller describes, under any
// other name it appends "start <NAME> <tail>" to FAKE_LOG and ends with 0.
//
// The courier plays portcourier as a requester meets it: its window's
// class and title, the requester's inbox slot created, 769 (or the code in
// FAKE_FIRST_CODE, or nothing when FAKE_SILENT is set) sent to the
// requester, its start appended to FAKE_LOG as "start <tail>", and every
// record read handed to the caller's reader. It ends on WM_CLOSE, when the
// reader says so, after FAKE_LIFETIME ms of the platform clock, or, with
// FAKE_END_AFTER_RECORD set, as soon as it has read its first record. With
// FAKE_NO_WINDOW set it only logs its start and ends with 1.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qzfake {

// Appends one line to the file FAKE_LOG names (nothing when unset).
void AppendLog(const std::string& line);

struct CourierSetup {
  const char* inbox = nullptr;  // the slot the requester writes to
  int rosterFlag = 0;           // SendSlotCode's: 0 answers on COMtosm, 1 on COMtoLST
  uint32_t defaultLifetime = 60000;
  // When a courier window already exists: log "another serves", answer the
  // first code for it and end, as a second portcourier does.
  bool secondHandsOver = false;
  // Each record read from the inbox; false ends the courier.
  std::function<bool(std::span<const uint8_t>)> onRecord;
};

int RunFakeProgram(int argc, char** argv, const CourierSetup& setup);

}  // namespace qzfake
