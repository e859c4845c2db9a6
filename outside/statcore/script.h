// The script of the statcore stand-in (QZ_STATCORE_SCRIPT): for a call of
// one of its exports, the messages it sends or posts to the status window
// from inside that call, and what the call returns.
//
//   # a comment
//   on CALL [code=N] [port=NAME] [mode=N] [once]
//     send MESSAGE WPARAM LPARAM
//     post MESSAGE WPARAM LPARAM
//     return N
//
// CALL is an export's name. code= matches StatusAnalysis's record command
// word, port= the call's port, mode= SetStatMode's mode. Every rule whose
// conditions hold runs its lines in order; "once" rules run at most once.
// MESSAGE is a number or a name of the message table (SWM_PORT_SEEN, ...).
// An argument is one of:
//   N                  an integer (decimal, or 0x hexadecimal; may be
//                      negative)
//   port | driver      the call's port or driver, as a text pointer
//   pair               {port, driver} of the call
//   pair:"P","D"       {P, D}
//   text:"..."         a text pointer
//   names:"..."        a 256-byte buffer holding the text
//   record:W1,W2,...   a 52-byte record of up to thirteen 32-bit words
//   slotkind:S,K       {slot, kind}
//   data:HEX           {data pointer, length}
//   null               a null pointer
// Texts take \" and \\. A post carries integers only: a pointer argument
// makes the line a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace statcore {

struct Argument {
  enum class Kind { kInt, kPort, kDriver, kPair, kPairOf, kText, kNames, kRecord, kSlotKind, kData, kNull };
  Kind kind = Kind::kInt;
  int64_t value = 0;
  std::string first, second;
  std::vector<int32_t> words;
  std::vector<uint8_t> bytes;
};

struct Action {
  enum class Verb { kSend, kPost, kReturn };
  Verb verb = Verb::kSend;
  uint32_t message = 0;
  Argument wParam, lParam;
  int64_t result = 0;
};

struct Rule {
  std::string call;
  std::optional<uint16_t> code;
  std::optional<std::string> port;
  std::optional<int32_t> mode;
  bool once = false;
  bool fired = false;
  std::vector<Action> actions;
};

// False with "line N: what" on the first fault.
bool ParseScript(const std::string& text, std::vector<Rule>* rules, std::string* error);
// The number of a message name of the table, or of a decimal number.
std::optional<uint32_t> MessageNumber(const std::string& name);

}  // namespace statcore
