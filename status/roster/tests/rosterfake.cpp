// A test helper standing in for the programs prnroster starts (the shared
// fake courier of status/shared/tests/fakecourier.h).
//
// As PORTCOURIER.EXE it serves the list: "LSTtoCOM" is its inbox, 769 goes
// to "COMtoLST", every record arriving is appended to FAKE_LOG as
// "LSTtoCOM <hex> @<tick>". A status query is answered from the file
// FAKE_ANSWERS, one line per port: "PORT CODE [TEXT]" (the first line
// whose port equals the query's); CODE "none" answers nothing, a CODE with
// "x" before it first sends an answer for another driver, with "p" before
// it first an answer 259 for the port "LPT9:" (a late answer of another
// query). A device-ID query is answered from the lines whose CODE is "id"
// (with the same prefixes): code 2 with TEXT as the device ID, or nothing
// when TEXT is "none". It ends at ROSTER_DOWN, on WM_CLOSE or after
// FAKE_LIFETIME ms (default 120000).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "status/shared/codes.h"
#include "status/shared/records.h"
#include "status/shared/slotnames.h"
#include "status/shared/slots.h"
#include "status/shared/tests/fakecourier.h"

namespace {

void Answer(const qzstatus::SlotMessageView& query) {
  const char* file = std::getenv("FAKE_ANSWERS");
  if (file == nullptr) return;
  const bool deviceId = query.code == qzstatus::roster::kQueryDeviceId;
  std::ifstream in(file);
  std::string line;
  const std::string driver(query.driver), port(query.port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string p, code, text;
    fields >> p >> code;
    std::getline(fields, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    if (p != port) continue;
    const size_t prefixes = code.find_first_not_of("xp");
    const std::string prefix = code.substr(0, prefixes == std::string::npos ? code.size() : prefixes);
    code.erase(0, prefix.size());
    if ((code == "id") != deviceId) continue;
    if (code == "none" || (deviceId && text == "none")) return;
    if (prefix.find('x') != std::string::npos) {
      qzstatus::SendSlotCode(qzstatus::courier::kNoAnswer, "Other driver", port.c_str(), 1);
    }
    if (prefix.find('p') != std::string::npos)
      qzstatus::SendSlotCode(qzstatus::courier::kNoAnswer, driver.c_str(), "LPT9:", 1);
    if (deviceId) {
      qzstatus::SendSlotData(qzstatus::courier::kDeviceId, text, "", port.c_str(), 1);
      return;
    }
    const uint16_t value = static_cast<uint16_t>(std::atoi(code.c_str()));
    if (value == qzstatus::courier::kData) {
      qzstatus::SendSlotData(value, text, driver.c_str(), port.c_str(), 1);
    } else {
      qzstatus::SendSlotCode(value, driver.c_str(), port.c_str(), 1);
    }
    return;
  }
}

bool OnRecord(std::span<const uint8_t> record) {
  qzfake::AppendLog("LSTtoCOM " + common::HexLower(record) + " @" + std::to_string(platform::GetTickCount()));
  auto m = qzstatus::ParseSlotMessage(common::Bytes(record.data(), record.size()));
  if (m && (m->code == qzstatus::roster::kQueryStatus || m->code == qzstatus::roster::kQueryDeviceId)) Answer(*m);
  return !(m && m->code == qzstatus::roster::kDown);  // the list is gone: nothing left to serve
}

}  // namespace

int main(int argc, char** argv) {
  qzfake::CourierSetup setup;
  setup.inbox = qzstatus::kLstToCom;
  setup.rosterFlag = 1;
  setup.defaultLifetime = 120000;
  setup.onRecord = OnRecord;
  return qzfake::RunFakeProgram(argc, argv, setup);
}
