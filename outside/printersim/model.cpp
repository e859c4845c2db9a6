/*
 * Implements a simulated printer's behaviour. One mutex per model guards every state change, and
 * each event is logged. Write appends the accepted bytes to stream_, and TakeCommands then scans
 * it for framed status commands that turn reporting on or off. Read answers according to
 * reporting_, the reply delay and the profile's answer mode, and DeviceId formats the ID for the
 * port kind. The injected faults refuseOpen, failRead and failDeviceId are counters, each spent
 * once per refused call. The file also holds the port-name check and the tick-stamped traffic log.
 */
#include "outside/printersim/model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "platform/clock.h"

namespace printersim {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kCommandHeader = 5;  // ESC "[K" and the count
constexpr uint32_t kMaxCommandCount = 1024;
// Job data waiting for no command is dropped beyond this.
constexpr size_t kMaxStream = 4096;

// True when the text from `from` to the end has between minCount and maxCount characters, all of
// them digits. For example, "COM12" from 3 checks "12" and passes, while "COM" has 0 characters
// and fails. Callers call this only after matching a prefix of that length, so from never exceeds
// the size.
bool IsDigits(const std::string& s, size_t from, size_t minCount, size_t maxCount) {
  size_t n = s.size() - from;
  if (n < minCount || n > maxCount) return false;
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

bool PortKindOfName(const std::string& name, PortKind* kind) {
  std::string u = common::FoldAscii(name);
  // The name is folded first, so "usbprn05" matches, while "USBPRN5" fails because it has fewer
  // than two digits.
  if (u.rfind("LPT", 0) == 0 && IsDigits(u, 3, 1, 3)) {
    *kind = PortKind::kParallel;
  } else if (u.rfind("COM", 0) == 0 && IsDigits(u, 3, 1, 3)) {
    *kind = PortKind::kSerial;
  } else if (u.rfind("USBPRN", 0) == 0 && IsDigits(u, 6, 2, 3)) {
    *kind = PortKind::kUsb;
  } else {
    return false;
  }
  return true;
}

void TrafficLog::Write(const std::string& port, const std::string& event) {
  // The line is built before the lock is taken; only the sink calls are serialised, so a sink sees
  // one whole line at a time. Without a sink the line is dropped.
  std::string line = std::to_string(platform::GetTickCount()) + " " + port + " " + event;
  std::lock_guard<std::mutex> g(lock_);
  if (sink_) sink_(line);
}

TrafficLog::Sink TrafficLog::FileSink(const std::string& path) {
  return [path](const std::string& line) {
    // The file is opened and closed for every line. A failed open drops the line silently, and a
    // short write is not retried.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
  };
}

PrinterModel::PrinterModel(std::string port, PortKind kind, PrinterProfile profile, TrafficLog* log)
    : port_(std::move(port)), kind_(kind), profile_(std::move(profile)), log_(log) {
  waitingReply_ = profile_.replyWaiting;
}

void PrinterModel::Note(const std::string& event) {
  if (log_ != nullptr) log_->Write(port_, event);
}

PrinterModel::OpenResult PrinterModel::Open() {
  std::lock_guard<std::mutex> g(lock_);
  // The checks run in this order: unplugged, then held, then injected refusal. The refusal counter
  // is spent only when the printer could otherwise open, so refuseOpen = 2 refuses two such opens
  // and the third succeeds.
  if (profile_.unplugged) {
    Note("refuse unplugged");
    return OpenResult::kUnplugged;
  }
  if (open_) {
    Note("refuse held");
    return OpenResult::kHeld;
  }
  if (profile_.refuseOpen != 0) {
    --profile_.refuseOpen;
    Note("refuse fault");
    return OpenResult::kRefused;
  }
  open_ = true;
  // Each successful open re-arms the first-ID answer and drops leftover stream bytes, but
  // reporting_ carries over from earlier opens.
  firstIdRead_ = true;
  stream_.clear();
  Note("open");
  return OpenResult::kOpened;
}

void PrinterModel::Close() {
  std::lock_guard<std::mutex> g(lock_);
  open_ = false;
  Note("close");
}

PrinterModel::Result PrinterModel::Write(common::Bytes bytes, uint32_t* accepted) {
  std::lock_guard<std::mutex> g(lock_);
  *accepted = 0;
  if (profile_.unplugged) {
    Note("write " + std::to_string(bytes.size()) + " unplugged");
    return Result::kUnplugged;
  }
  size_t take = bytes.size();
  // A write chunk of 0 means no limit. Only the taken bytes are logged and appended; the caller
  // must send the rest again.
  if (profile_.writeChunk != 0) take = std::min<size_t>(take, profile_.writeChunk);
  *accepted = static_cast<uint32_t>(take);
  Note("write " + std::to_string(take) + "/" + std::to_string(bytes.size()) + " " +
       common::HexLower(bytes.first(take)));
  stream_.insert(stream_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
  TakeCommands();
  return Result::kOk;
}

// Finds the status commands in the written stream (lock held).
void PrinterModel::TakeCommands() {
  for (;;) {
    auto esc = std::find(stream_.begin(), stream_.end(), kEsc);
    // Everything before the first ESC is job data and is dropped. With no ESC at all, the stream
    // empties.
    stream_.erase(stream_.begin(), esc);  // job data before it
    // At least ESC and two more bytes are needed to test for "[K"; a shorter tail waits for the
    // next write.
    if (stream_.size() < 3) break;
    if (stream_[1] != '[' || stream_[2] != 'K') {
      // Only the ESC is dropped, so an ESC that appears later in the following bytes is still
      // found on the next pass.
      stream_.erase(stream_.begin());
      continue;
    }
    if (stream_.size() < kCommandHeader) break;
    uint32_t n = common::LoadLe16(common::First<2>(stream_, 3));
    if (n > kMaxCommandCount) {
      Note("malformed-command " + common::HexLower(common::Bytes(stream_.data(), kCommandHeader)));
      // An oversized count drops only the 5-byte header, and the bytes after it are scanned again
      // as ordinary data.
      stream_.erase(stream_.begin(), stream_.begin() + kCommandHeader);
      continue;
    }
    size_t total = kCommandHeader + n;
    // A command split across writes stays in the stream until all its bytes arrive.
    if (stream_.size() < total) break;
    common::Bytes command(stream_.data(), total);
    // n >= 4 ensures bytes 5 to 8 exist. For example, the text "ABC;" gives n = 8 and total = 13,
    // with bytes 00 1E, then the word 6, then the text starting at byte 9.
    bool wellFormed = n >= 4 && command[5] == 0x00 && command[6] == 0x1E &&
                      common::LoadBe16(common::First<2>(command, 7)) == n - 2;
    if (!wellFormed) {
      Note("malformed-command " + common::HexLower(command));
    } else {
      std::string text(command.begin() + 9, command.end());
      if (text == "SSR=NL;" || text == "SSR=DF;") {
        Note("stop-command " + common::HexLower(command));
        reporting_ = false;
      } else {
        Note("status-command " + common::HexLower(command));
        // Every other well-formed command restarts reporting: it resets the once and sequence
        // progress and stamps the time that replyDelayMs is measured from.
        reporting_ = true;
        onceAnswered_ = false;
        sequenceNext_ = 0;
        commandTick_ = platform::GetTickCount();
      }
    }
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(total));
  }
  if (stream_.size() > kMaxStream) stream_.clear();
}

std::vector<uint8_t> PrinterModel::CurrentReply(const std::string& text) const {
  // Raw status bytes, when set, take the place of the blocks built from the text.
  if (profile_.hasStatusRaw) return profile_.statusRaw;
  return ReplyBlocks(text, profile_.statusBlocks);
}

PrinterModel::Result PrinterModel::Read(uint32_t wanted, std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> g(lock_);
  out->clear();
  if (profile_.unplugged) {
    Note("read " + std::to_string(wanted) + " unplugged");
    return Result::kUnplugged;
  }
  if (profile_.failRead != 0) {
    --profile_.failRead;
    Note("read " + std::to_string(wanted) + " fail");
    return Result::kFailed;
  }
  // A read is ready only while reporting, when the printer is not silent, and once at least
  // replyDelayMs have passed since the last status command.
  bool ready = reporting_ && !profile_.silent && platform::GetTickCount() - commandTick_ >= profile_.replyDelayMs;
  if (ready) {
    switch (profile_.answer) {
      case AnswerMode::kRepeat: *out = CurrentReply(profile_.status); break;
      case AnswerMode::kOnce:
        if (!onceAnswered_) *out = CurrentReply(profile_.status);
        onceAnswered_ = true;
        break;
      case AnswerMode::kSequence:
        // Each read takes the next sequence entry. Once the entries run out, reads answer nothing
        // until a new status command resets the position.
        if (sequenceNext_ < profile_.sequence.size()) *out = ReplyBlocks(profile_.sequence[sequenceNext_++], {});
        break;
    }
  } else if (waitingReply_ && !profile_.silent) {
    waitingReply_ = false;
    *out = CurrentReply(profile_.status);
  }
  // Bytes beyond wanted are lost, not kept for the next read.
  if (out->size() > wanted) out->resize(wanted);
  std::string event = "read " + std::to_string(wanted) + " " + std::to_string(out->size());
  if (!out->empty()) {
    event += ' ';
    event += common::HexLower(*out);
  }
  Note(event);
  return Result::kOk;
}

PrinterModel::Result PrinterModel::DeviceId(uint32_t capacity, std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> g(lock_);
  out->clear();
  if (profile_.unplugged) {
    Note("device-id unplugged");
    return Result::kUnplugged;
  }
  // COM ports answer kNone before the failure counter is checked, so failDeviceId is never spent
  // on them.
  if (kind_ == PortKind::kSerial) {
    Note("device-id none");
    return Result::kNone;
  }
  if (profile_.failDeviceId != 0) {
    --profile_.failDeviceId;
    Note("device-id fail");
    return Result::kFailed;
  }
  const std::string& text = firstIdRead_ && profile_.hasDeviceIdFirst ? profile_.deviceIdFirst : profile_.deviceId;
  // The first read after an open is used up even when raw ID bytes are answered.
  firstIdRead_ = false;
  if (profile_.hasDeviceIdRaw) {
    *out = profile_.deviceIdRaw;
  } else if (kind_ == PortKind::kUsb) {
    // The USB length word counts its own two bytes. A 20-character ID gives 22 (00 16) followed by
    // the text.
    size_t n = text.size() + 2;
    out->push_back(static_cast<uint8_t>(n >> 8));
    out->push_back(static_cast<uint8_t>(n));
    out->insert(out->end(), text.begin(), text.end());
  } else {
    out->assign(text.begin(), text.end());
  }
  // Cutting to the capacity can leave a USB length word that counts more bytes than were returned.
  if (out->size() > capacity) out->resize(capacity);
  Note("device-id " + std::to_string(out->size()) + " " + common::HexLower(*out));
  return Result::kOk;
}

PrinterProfile PrinterModel::profile() const {
  std::lock_guard<std::mutex> g(lock_);
  return profile_;
}

void PrinterModel::SetProfile(const PrinterProfile& profile) {
  std::lock_guard<std::mutex> g(lock_);
  // Only waitingReply_ is re-armed; reporting, once and sequence progress, and the stream keep
  // their state.
  profile_ = profile;
  waitingReply_ = profile_.replyWaiting;
  Note("profile");
}

bool PrinterModel::holdEmptyReads() const {
  std::lock_guard<std::mutex> g(lock_);
  return profile_.emptyRead == EmptyRead::kHold;
}

bool PrinterModel::holdWrites() const {
  std::lock_guard<std::mutex> g(lock_);
  return profile_.writeHold;
}

bool PrinterModel::reporting() const {
  std::lock_guard<std::mutex> g(lock_);
  return reporting_;
}

}  // namespace printersim
