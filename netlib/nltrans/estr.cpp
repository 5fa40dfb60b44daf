// The texts of the result codes (NL_ESTR).
#include <cstdio>
#include <cstring>
#include <string>

#include "netlib/nltrans/internal.h"

// Turns a numeric result code into a message in the caller's buffer. A constant table is searched
// by code, and the row found, or its absence, decides how the message is built and how much spare
// room the buffer must have. Messages for failed system calls also carry the error detail fetched
// through NL_GETERROR. The buffer is written only after the finished string is known to fit.
KV_PROGRAM_BEGIN
namespace {

// A non-null `suffix` marks a message with the detail number set between `text` and `suffix`; this
// is honoured only for codes above 573, because NL_ESTR tests the range first.
struct Text {
  uint16_t code;
  const char* text;
  const char* suffix;
};
// Row order is free since the search is linear, but a code entered twice would only ever yield its
// first row.
constexpr Text kTexts[] = {
    {501, "(501) Network Library not initialized", nullptr},
    {502, "(502) More data indication", nullptr},
    {503, "(503) Invalid connection identifier", nullptr},
    {504, "(504) Network Library already initialized", nullptr},
    {505, "(505) Server name or Address too long", nullptr},
    {506, "(506) The requested operation was locally successful", nullptr},
    {507, "(507) Bad format Server name or Address", nullptr},
    {509, "(509) Address buffer too short", nullptr},
    {511, "(511) No more connection id's available", nullptr},
    {513, "(513) Address doesn't match", nullptr},
    {515, "(515) Server name already in use, system code", nullptr},
    {517, "(517) Bad argument", nullptr},
    {519, "(519) Operation failed, retry", nullptr},
    {521, "(521) Connection closed indication", nullptr},
    {523, "(523) Detected internal consistency failure, code", nullptr},
    {525, "(525) Network Library call was interrupted", nullptr},
    {527, "(527) Server is not currently available", nullptr},
    {529, "(529) No more registrations possible", nullptr},
    {531, "(531) Server name not found", nullptr},
    {533, "(533) Endpoint in incorrect state", nullptr},
    {535, "(535) Requested PDU length is too large", nullptr},
    {537, "(537) Unknown error", nullptr},
    {541, "(541) Network Library unable to support requested version", nullptr},
    {543, "(543) The shared object module could not be loaded", nullptr},
    {545, "(545) Illegal config parameter name", nullptr},
    {547, "(547) Illegal config parameter value", nullptr},
    {549, "(549) Unknown error", nullptr},
    {551, "(551) Network Library has already been configured", nullptr},
    {553, "(553) Cannot configure after initialization", nullptr},
    {555, "(555) Unknown error", nullptr},
    {557, "(557) The requested transport is unavailable", nullptr},
    {559, "(559) No memory available for internal data structure", nullptr},
    {561, "(561) Unknown error", nullptr},
    {563, "(563) Some connection id's are still open", nullptr},
    {565, "(565) Unknown error", nullptr},
    {567, "(567) Connection has data pending", nullptr},
    {569, "(569) Unknown error", nullptr},
    {571, "(571) Requested functionality is not supported", nullptr},
    {573, "(573) The time limit was exceeded for an operation", nullptr},
    {601, "(601) System error(", ") in call to SPXListenForConnection()"},
    {603, "(603) System error(", ") in call to SPXListenForSequencedPacket()"},
    {605, "(605) System error(", ") in call to SPXSendSequeuncedPacket()"},
    {607, "(607) System error(", ") in call to SPXTerminateConnection()"},
    {609, "(609) System error(", ") in call to IPXOpenSocket()"},
    {611, "(611) System error(", ") in call to SPXEstablishConnection()"},
    {613, "(613) System error(", ") in call to ReadPropertyValue()"},
    {615, "(615) System error(", ") in call to SPXInitialize()"},
    {617, "(617) The time limit was exceeded for nl_accept", nullptr},
    {619, "(619) Process is not owner of connection id", nullptr},
    {621, "(621) Windows NetWare driver not loaded", nullptr},
    {623, "(623) NetWare DLL version too old", nullptr},
    {625, "(625) Windows Real Mode not supported", nullptr},
    {627, "(627) Some connection id's are still open", nullptr},
    {629, "(629) Network Library has already been configured", nullptr},
};

// The result points into the constant table, so it stays valid and nobody frees it; nullptr means
// the code has no row.
const Text* Find(uint16_t code) {
  for (const Text& t : kTexts) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

}  // namespace

NL_tResult NL_ESTR(uint16_t code, char* buffer, uint16_t size) {
  if (!buffer || size == 0) return NL_kBadArgument;
  // Starts at 0 so the number printed is defined even if the call below stores nothing.
  int32_t detail = 0;
  NL_GETERROR(&detail);
  const Text* t = Find(code);
  std::string out;
  size_t slack = 0;   // room the code's kind keeps free beyond the terminating zero
  // Must come before the range test, which would also catch these three codes and demand the extra
  // room.
  if (t && (code == 502 || code == 504 || code == 506)) {
    out = t->text;
  } else if (t && code <= 573) {
    out = t->text;
    slack = 3;
  } else if (t && t->suffix) {
    // With detail 254, code 609 gives "(609) System error(254) in call to IPXOpenSocket()".
    out = std::string(t->text) + std::to_string(detail) + t->suffix;
  } else if (t) {
    out = t->text;
  } else {
    // Code 0 ends here too, as it has no row.
    out = "Unknown error code " + std::to_string(code) + " (_nl_error_ = " +
          std::to_string(detail) + ")";
  }
  // `>=` keeps a byte for the terminating zero. The 37 characters of code 501 plus slack 3 need a
  // size of at least 41, while the 26 of code 502 fit in 27. On failure the buffer is left
  // untouched, not truncated.
  if (out.size() + slack >= size) return NL_kBufferTooShort;
  // The extra byte copied is the terminating zero that c_str() guarantees.
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return NL_kOk;
}

KV_PROGRAM_END
