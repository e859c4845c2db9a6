// The simulated printer: its behaviour, apart from any face that carries
// it (the device host here, a USB bus face elsewhere). A plain class: the
// faces turn their requests into these calls and its results into their
// answers.
//
// - Opens: one at a time; a held printer, an unplugged one and an injected
//   refusal are refused (the face decides the status).
// - Writes are a byte stream in which the printer finds status commands by
//   their framing: ESC "[K", a little-endian count n (4 + text length, at
//   most 1,024), 0x00 0x1E, a big-endian word n - 2, the text. A well-formed
//   command with the text "SSR=NL;" or "SSR=DF;" is a stop command; any
//   other well-formed one starts the reporting, which lasts, across opens,
//   until a stop command. Malformed commands and stop commands are logged
//   byte for byte and never answered; other bytes are job data.
// - Reads answer the current reply while reporting (as the profile's
//   answer mode says), or nothing.
// - Device IDs by port kind: a parallel port answers the ID text; a USB
//   port a big-endian length word counting itself, then the text; a COM
//   port has none. "device-id-hex" answers its bytes exactly.
// - Every event goes to the traffic log with its tick (docs/printersim.md
//   has the log's format).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "outside/printersim/profile.h"

namespace printersim {

enum class PortKind { kParallel, kSerial, kUsb };

// The port kind a served name has: "LPTn", "COMn" (n: 1 to 3 digits) or
// "USBPRN" and two or more digits, in any case; false for other names.
bool PortKindOfName(const std::string& name, PortKind* kind);

// One line per event: "<tick> <port> <event>[ <details>]".
class TrafficLog {
 public:
  using Sink = std::function<void(const std::string& line)>;
  // Lines go to `sink` (a file writer, a test's list).
  explicit TrafficLog(Sink sink) : sink_(std::move(sink)) {}
  void Write(const std::string& port, const std::string& event);

  // A sink that appends each line to `path` in one write (O_APPEND).
  static Sink FileSink(const std::string& path);

 private:
  std::mutex lock_;
  Sink sink_;
};

class PrinterModel {
 public:
  enum class OpenResult { kOpened, kHeld, kUnplugged, kRefused };
  enum class Result { kOk, kUnplugged, kFailed, kNothing, kNone };

  PrinterModel(std::string port, PortKind kind, PrinterProfile profile, TrafficLog* log);

  const std::string& port() const { return port_; }
  PortKind kind() const { return kind_; }

  OpenResult Open();
  void Close();

  // Takes up to the profile's write chunk of `bytes`; *accepted the bytes
  // taken. kUnplugged when unplugged.
  Result Write(common::Bytes bytes, uint32_t* accepted);
  // The answer of one read of up to `wanted` bytes: kOk with *out (possibly
  // empty: nothing to answer), kFailed (an injected failure), kUnplugged.
  Result Read(uint32_t wanted, std::vector<uint8_t>* out);
  // The device ID for an output of `capacity` bytes: kOk with *out (cut to
  // the capacity), kFailed, kUnplugged, kNone (a COM port has none).
  Result DeviceId(uint32_t capacity, std::vector<uint8_t>* out);

  // Logs an event of the face (line settings, cancels, device controls).
  void Note(const std::string& event);

  PrinterProfile profile() const;
  // Replaces the profile (the reporting state stays).
  void SetProfile(const PrinterProfile& profile);
  bool holdEmptyReads() const;
  bool holdWrites() const;
  bool reporting() const;

 private:
  void TakeCommands();
  std::vector<uint8_t> CurrentReply(const std::string& text) const;

  mutable std::mutex lock_;
  std::string port_;
  PortKind kind_;
  PrinterProfile profile_;
  TrafficLog* log_;
  bool open_ = false;
  bool firstIdRead_ = true;
  bool reporting_ = false;
  bool onceAnswered_ = false;
  size_t sequenceNext_ = 0;
  uint32_t commandTick_ = 0;
  bool waitingReply_ = false;
  std::vector<uint8_t> stream_;
};

}  // namespace printersim
