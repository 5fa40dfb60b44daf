// The stand-in's call log.
#include "peers/tapeserver/call_log.h"

#include <cstdio>

namespace tapeserver {

// Collects the named values of a call and renders finished entries as text. Arg, Text, Secret and
// Output fill an entry, CallLog::Add stores it, and Line formats it, with Text on the log joining
// the lines. Arg and Output keep values exactly as given, so only Text quotes and escapes.
void CallLogEntry::Arg(std::string n, std::string value) {
  args.push_back({std::move(n), std::move(value)});
}

void CallLogEntry::Text(std::string n, std::string_view text) {
  std::string q = "\"";
  for (char ch : text) {
    // Unsigned, so that a byte such as 0xE9 prints as two digits, \xE9, and not as a sign-extended
    // number.
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      q += '\\';
      q += ch;
    } else if (u < 0x20 || u >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", u);
      q += b;
    } else {
      q += ch;
    }
  }
  q += '"';
  args.push_back({std::move(n), std::move(q)});
}

void CallLogEntry::Secret(std::string n) { args.push_back({std::move(n), kMasked}); }

void CallLogEntry::Output(std::string n, std::string value) {
  outputs.push_back({std::move(n), std::move(value)});
}

// The reference holds only until the next Add or Clear, since the vector may move its entries.
CallLogEntry& CallLog::Add(CallLogEntry entry) {
  entries_.push_back(std::move(entry));
  return entries_.back();
}

std::string CallLog::Line(const CallLogEntry& e) {
  char head[96];
  const long long ms = static_cast<long long>(e.time_ns / sim::kNsPerMs);
  std::snprintf(head, sizeof head, "%6lld.%03llds conn %u tid %d proc %d ", ms / 1000,
                ms % 1000, e.connection, e.transaction_id, e.procedure);
  std::string s = head;
  s += e.name;
  s += '(';
  for (size_t i = 0; i < e.args.size(); ++i) {
    if (i) s += ' ';
    s += e.args[i].name + "=" + e.args[i].value;
  }
  s += ") -> ";
  // Outputs appear only when the procedure ran and the status is 0; a nonzero status replaces the
  // result even if it ran.
  if (e.ran && e.status == 0) {
    s += std::to_string(e.result);
    for (const LoggedValue& v : e.outputs) s += " " + v.name + "=" + v.value;
  } else {
    s += "status " + std::to_string(e.status);
  }
  if (!e.outcome.empty()) s += "; " + e.outcome;
  return s;
}

std::string CallLog::Text() const {
  std::string s;
  for (const CallLogEntry& e : entries_) s += Line(e) + "\n";
  return s;
}

}  // namespace tapeserver
