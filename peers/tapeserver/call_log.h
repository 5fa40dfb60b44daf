// The stand-in's call log: one entry per request received (time, connection, transaction id,
// procedure, decoded arguments, result, and what went out), readable by tests as records and
// by people as text. Secret arguments (passwords) are masked when they are recorded: the log
// never holds them in clear.
//
// Text form, one line per call:
//   "     1.236s conn 1 tid 2 proc 528 ADM_GetSrvrTime() -> 0 time=770000001"
//   "     2.004s conn 2 tid 7 proc 9 (unknown)() -> status 110; connection closed"
//   "     3.100s conn 1 tid 3 proc 20 X(user=\"ADMIN\" password=********) -> 0; fault: ..."
// A procedure that ran shows its result and outputs; a call answered before or instead of
// its procedure shows the reply status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/time.h"

namespace tapeserver {

constexpr char kMasked[] = "********";

struct LoggedValue {
  std::string name;
  std::string value;   // as shown; kMasked for a secret
};

struct CallLogEntry {
  sim::Nanos time_ns = 0;            // world time when the request was taken
  uint32_t connection = 0;           // the endpoint's connection number
  int32_t transaction_id = 0;        // 0 when the header could not be read
  int16_t procedure = -1;            // -1 when the header could not be read
  std::string name;                  // the procedure's name, "(unknown)" or "(bad header)"
  std::vector<LoggedValue> args;
  bool ran = false;                  // the procedure ran and its reply elements were made
  int32_t result = 0;                // its result element, when it ran
  std::vector<LoggedValue> outputs;  // the reply elements after the result
  int16_t status = 0;                // the reply header's status as sent (or as meant)
  std::string outcome;               // what else happened: a fault, a closed connection

  // Record an argument or an output.
  void Arg(std::string name, std::string value);
  void Text(std::string name, std::string_view text);   // quoted
  void Secret(std::string name);                         // shown masked
  void Output(std::string name, std::string value);
};

class CallLog {
 public:
  CallLogEntry& Add(CallLogEntry entry);
  const std::vector<CallLogEntry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  void Clear() { entries_.clear(); }
  // Every entry as a line of text.
  std::string Text() const;
  static std::string Line(const CallLogEntry& e);

 private:
  std::vector<CallLogEntry> entries_;
};

}  // namespace tapeserver
