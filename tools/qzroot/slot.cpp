// qzroot slot: records sent to a mailslot, and the records of slots listened
// to.
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/cli.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/mailslot.h"
#include "status/shared/describe.h"
#include "status/shared/slotnames.h"
#include "tools/qzroot/commands.h"
#include "tools/qzroot/words.h"

namespace qzroot {

using namespace platform;

namespace {

// A name that IsMailslotName accepts is used as given; any other name gets
// qzstatus::kSlotDirectory put in front of it. So "COMtosm" and the full form reach the same slot,
// and send and listen name slots the same way.
std::string SlotName(const std::string& given) {
  if (IsMailslotName(given.c_str())) return given;
  return std::string(qzstatus::kSlotDirectory) + given;
}

}  // namespace

int Slot(const Args& args, const Usage& usage) {
  if (args.empty()) return usage.Bad("slot needs listen or send", "slot");
  if (args[0] == "send") {
    if (args.size() != 3) return usage.Bad("slot send takes NAME HEX", "slot send");
    std::vector<uint8_t> bytes;
    if (!ParseHex(args[2], &bytes)) return usage.Bad("not hex bytes: " + args[2], "slot send");
    // OPEN_EXISTING makes the open fail when no process has created the slot, and that failure is
    // reported as having no reader.
    HANDLE h = CreateFileA(SlotName(args[1]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "qzroot: no reader on %s\n", args[1].c_str());
      return 1;
    }
    uint32_t written = 0;
    // The whole byte string goes out in one WriteFile as one record. The handle is closed before
    // the result is checked, so both paths release it.
    bool ok = WriteFile(h, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok) {
      std::fprintf(stderr, "qzroot: the write to %s failed: %s\n", args[1].c_str(), ErrorWords(GetLastError()).c_str());
      return 1;
    }
    return 0;
  }
  if (args[0] == "listen") {
    std::vector<std::string> names;
    long count = -1;
    long forMs = -1;
    // Flags and names can come in any order. Each flag takes the next argument, a repeated flag
    // overrides the earlier one, and -1 means no limit.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--count" || args[i] == "--for") {
        uint64_t n = 0;
        // A cap of 0x7FFFFFFF keeps the number inside the range of a long, even where long is 32
        // bits.
        if (i + 1 >= args.size() || !common::cli::ParseNumber(args[i + 1], 0x7FFFFFFF, &n)) {
          return usage.Bad(args[i] + " takes a number" + (i + 1 < args.size() ? ", not " + args[i + 1] : std::string()),
                           "slot listen");
        }
        (args[i] == "--count" ? count : forMs) = static_cast<long>(n);
        ++i;
      } else {
        names.push_back(args[i]);
      }
    }
    if (names.empty()) return usage.Bad("slot listen needs at least one slot NAME", "slot listen");
    std::vector<HANDLE> slots;
    for (const auto& n : names) {
      HANDLE h = CreateMailslotA(SlotName(n).c_str(), 0, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qzroot: cannot create the slot %s: %s\n", n.c_str(), ErrorWords(GetLastError()).c_str());
        return 1;
      }
      slots.push_back(h);
    }
    // "listening" is printed and flushed only after every slot exists. A caller that waits for
    // this line can send without racing the slot creation.
    std::printf("listening\n");
    std::fflush(stdout);
    const uint32_t start = GetTickCount();
    long seen = 0;
    std::vector<uint8_t> buffer(65536);
    while (count < 0 || seen < count) {
      // The unsigned 32-bit subtraction still gives the elapsed ticks after GetTickCount wraps
      // around.
      if (forMs >= 0 && GetTickCount() - start >= static_cast<uint32_t>(forMs)) break;
      bool any = false;
      for (size_t i = 0; i < slots.size(); ++i) {
        uint32_t next = MAILSLOT_NO_MESSAGE;
        // Each slot is checked for a waiting record before ReadFile, so an empty slot is skipped
        // and does not hold up the others.
        if (!GetMailslotInfo(slots[i], nullptr, &next, nullptr, nullptr) || next == MAILSLOT_NO_MESSAGE) continue;
        uint32_t read = 0;
        if (!ReadFile(slots[i], buffer.data(), static_cast<uint32_t>(buffer.size()), &read, nullptr)) continue;
        any = true;
        // The record is described under its full slot name, while the printed line keeps the name
        // as it was typed.
        std::string summary = qzstatus::DescribeRecord(SlotName(names[i]), common::Bytes(buffer.data(), read));
        std::printf("%u %s %s %s\n", GetTickCount(), names[i].c_str(), Hex(buffer.data(), read).c_str(),
                    summary.c_str());
        std::fflush(stdout);
        // This break leaves only the inner loop; the while condition then ends the listen.
        if (count >= 0 && ++seen >= count) break;
      }
      // The 10 ms sleep comes only after a pass that found no record, so a burst of records is
      // drained without pauses.
      if (!any) Sleep(10);
    }
    for (HANDLE h : slots) CloseHandle(h);
    return 0;
  }
  return usage.Bad("unknown slot command " + args[0], "slot");
}

}  // namespace qzroot
