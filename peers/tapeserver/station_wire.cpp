// Station datagrams and the station record.
#include "peers/tapeserver/station_wire.h"

#include <algorithm>

namespace tapeserver {

namespace {

// Builds fixed-size station datagrams and converts the station record they carry to and from
// bytes. The reply, request and event encoders start from a zeroed buffer stamped with version and
// kind, then fill in their own fields; replies and requests also embed an encoded record. Decoding
// covers the record alone, and names are compared without regard to ASCII case.
void PutLe16(std::span<uint8_t> b, size_t off, uint16_t v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Keeps at least one trailing zero by cutting the name to one byte less than the field. The field
// must not be empty, or the size subtraction would wrap.
void PutName(std::span<uint8_t> field, const std::string& name) {
  std::fill(field.begin(), field.end(), 0);
  const size_t n = std::min(name.size(), field.size() - 1);
  std::copy_n(name.begin(), n, field.begin());
}

StationBytes Blank(uint8_t kind) {
  StationBytes b{};
  PutLe16(b, kOffVersion, kStationVersion);
  b[kOffKind] = kind;
  return b;
}

// Folds ASCII letters only, independent of locale; other bytes pass through unchanged.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void EncodeStationRecord(const StationRecord& r, std::span<uint8_t, kStationRecordSize> out) {
  // Clears the caller's buffer first so bytes that no field covers go out as zero.
  std::fill(out.begin(), out.end(), 0);
  out[0] = r.kind;
  out[1] = r.sub_kind;
  PutLe16(out, 2, r.os_version);
  PutName(out.subspan(kRecordOffName, kRecordNameSize), r.name);
  PutName(out.subspan(kRecordOffPreferred, kRecordNameSize), r.preferred_server);
  std::copy(r.password.begin(), r.password.end(), out.begin() + kRecordOffPassword);
  out[kRecordOffMark] = r.mark;
}

StationRecord DecodeStationRecord(std::span<const uint8_t, kStationRecordSize> in) {
  StationRecord r;
  r.kind = in[0];
  r.sub_kind = in[1];
  // Low byte first, matching PutLe16: bytes 34 12 give 0x1234.
  r.os_version = static_cast<uint16_t>(in[2] | (in[3] << 8));
  r.name = RecordName(in.subspan(kRecordOffName, kRecordNameSize));
  r.preferred_server = RecordName(in.subspan(kRecordOffPreferred, kRecordNameSize));
  std::copy_n(in.begin() + kRecordOffPassword, kRecordPasswordSize, r.password.begin());
  r.mark = in[kRecordOffMark];
  return r;
}

StationBytes EncodeStationReply(uint16_t rpc_socket_wire, uint16_t query_id,
                                const StationRecord& record) {
  StationBytes b = Blank(kMsgReply);
  // High byte first, unlike the other 16-bit fields: 0x1234 is stored as 12 34.
  b[kOffRpcSocket] = static_cast<uint8_t>(rpc_socket_wire >> 8);
  b[kOffRpcSocket + 1] = static_cast<uint8_t>(rpc_socket_wire);
  PutLe16(b, kOffQueryId, query_id);
  EncodeStationRecord(record,
                      std::span<uint8_t, kStationRecordSize>(b.data() + kOffRecord,
                                                              kStationRecordSize));
  return b;
}

StationBytes EncodeStationRequest(uint8_t kind, uint8_t asked_kind, uint16_t query_id,
                                  const StationRecord& record) {
  StationBytes b = Blank(kind);
  b[kOffAskedKind] = asked_kind;
  PutLe16(b, kOffQueryId, query_id);
  EncodeStationRecord(record,
                      std::span<uint8_t, kStationRecordSize>(b.data() + kOffRecord,
                                                              kStationRecordSize));
  return b;
}

StationBytes EncodeStationEvent(uint32_t mask, uint16_t value) {
  StationBytes b = Blank(kMsgEvent);
  // Low byte first: mask 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[kOffEventMask + i] = static_cast<uint8_t>(mask >> (8 * i));
  PutLe16(b, kOffEventValue, value);
  return b;
}

std::string RecordName(std::span<const uint8_t> field) {
  std::string s;
  // Stops at the first zero or the size limit, so an unterminated field still decodes. Such a
  // full-length name loses its last character if encoded again.
  for (uint8_t c : field.first(std::min(field.size(), kRecordNameSize))) {
    if (c == 0) break;
    s += static_cast<char>(c);
  }
  return s;
}

bool SameStationName(std::string_view a, std::string_view b) {
  // Equal lengths also keep the index into b within bounds below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace tapeserver
