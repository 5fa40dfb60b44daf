// IPX addresses and header: encoding and decoding over byte spans.
#include "platform/netware/ipx/wire.h"

#include <cstdio>

namespace nw {

// The text is always 26 characters (8 + 1 + 12 + 1 + 4), so with its terminator it fits the buffer
// with room to spare.
std::string FormatIpxAddress(const IpxAddress& a) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%04x", a.network[0],
                a.network[1], a.network[2], a.network[3], a.node[0], a.node[1], a.node[2],
                a.node[3], a.node[4], a.node[5], a.socket);
  return buf;
}

// `out` must hold 12 bytes, since nothing here checks its size.
void EncodeIpxAddress(const IpxAddress& a, std::span<uint8_t> out) {
  for (size_t i = 0; i < 4; ++i) out[i] = a.network[i];
  for (size_t i = 0; i < 6; ++i) out[4 + i] = a.node[i];
  PutBe16(out, 10, a.socket);
}

IpxAddress DecodeIpxAddress(std::span<const uint8_t> in) {
  IpxAddress a;
  for (size_t i = 0; i < 4; ++i) a.network[i] = in[i];
  for (size_t i = 0; i < 6; ++i) a.node[i] = in[4 + i];
  a.socket = GetBe16(in, 10);
  return a;
}

// Checksum and length go out as the struct holds them; nothing is computed here. Each address gets
// its own 12-byte subspan, so EncodeIpxAddress can count its offsets from zero.
void EncodeIpxHeader(const IpxHeader& h, std::span<uint8_t> out) {
  PutBe16(out, kIpxOffChecksum, h.checksum);
  PutBe16(out, kIpxOffLength, h.length);
  out[kIpxOffTransportControl] = h.transport_control;
  out[kIpxOffPacketType] = h.packet_type;
  EncodeIpxAddress(h.dest, out.subspan(kIpxOffDest, kIpxAddressSize));
  EncodeIpxAddress(h.source, out.subspan(kIpxOffSource, kIpxAddressSize));
}

// On short input *out is left untouched. Bytes past the header are ignored, and the length field
// is passed on as read, not compared with in.size().
bool DecodeIpxHeader(std::span<const uint8_t> in, IpxHeader* out) {
  if (in.size() < kIpxHeaderSize) return false;
  out->checksum = GetBe16(in, kIpxOffChecksum);
  out->length = GetBe16(in, kIpxOffLength);
  out->transport_control = in[kIpxOffTransportControl];
  out->packet_type = in[kIpxOffPacketType];
  out->dest = DecodeIpxAddress(in.subspan(kIpxOffDest, kIpxAddressSize));
  out->source = DecodeIpxAddress(in.subspan(kIpxOffSource, kIpxAddressSize));
  return true;
}

}  // namespace nw
