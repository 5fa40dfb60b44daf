/*
 * Turns IPX headers into their 30 wire bytes and back, and joins or splits a packet's header and
 * data. The address helpers use one 12-byte layout for destination and source, so encoding and
 * decoding stay mirror images. Decoding fails only on too few bytes; whether the length field fits
 * the packet is left to IpxData or to the caller.
 */
#include "platform/net/ipx_wire.h"

#include <algorithm>
#include <cassert>

#include "platform/net/bytes.h"

namespace net {

namespace {

void PutAddress(std::span<uint8_t> out, size_t at, const IpxAddress& a) {
  std::copy(a.network.b.begin(), a.network.b.end(), out.begin() + at);
  std::copy(a.node.b.begin(), a.node.b.end(), out.begin() + at + 4);
  bytes::PutBe16(out, at + 10, a.socket);
}

IpxAddress GetAddress(std::span<const uint8_t> in, size_t at) {
  IpxAddress a;
  std::copy_n(in.begin() + at, 4, a.network.b.begin());
  std::copy_n(in.begin() + at + 4, 6, a.node.b.begin());
  a.socket = bytes::GetBe16(in, at + 10);
  return a;
}

}  // namespace

void EncodeIpxHeader(const IpxHeader& h, std::span<uint8_t> out) {
  assert(out.size() >= kIpxHeaderSize);
  bytes::PutBe16(out, kIpxOffChecksum, h.checksum);
  bytes::PutBe16(out, kIpxOffLength, h.length);
  out[kIpxOffTransportControl] = h.transport_control;
  out[kIpxOffPacketType] = h.packet_type;
  PutAddress(out, kIpxOffDestination, h.destination);
  PutAddress(out, kIpxOffSource, h.source);
}

bool DecodeIpxHeader(std::span<const uint8_t> in, IpxHeader* h) {
  if (in.size() < kIpxHeaderSize) return false;
  h->checksum = bytes::GetBe16(in, kIpxOffChecksum);
  h->length = bytes::GetBe16(in, kIpxOffLength);
  h->transport_control = in[kIpxOffTransportControl];
  h->packet_type = in[kIpxOffPacketType];
  h->destination = GetAddress(in, kIpxOffDestination);
  h->source = GetAddress(in, kIpxOffSource);
  return true;
}

std::vector<uint8_t> BuildIpxPacket(IpxHeader h, std::span<const uint8_t> data) {
  std::vector<uint8_t> p(kIpxHeaderSize + data.size());
  // Replaces the caller's length. The clamp keeps a size above 65535 from wrapping in the 16-bit
  // field: 65546 bytes would otherwise be written as 10.
  h.length = static_cast<uint16_t>(std::min<size_t>(p.size(), 0xFFFF));
  EncodeIpxHeader(h, p);
  std::copy(data.begin(), data.end(), p.begin() + kIpxHeaderSize);
  return p;
}

std::span<const uint8_t> IpxData(std::span<const uint8_t> packet) {
  IpxHeader h;
  // The lower bound keeps the subtraction below from wrapping. Bytes past the length field are not
  // data: a 46-byte packet with length 40 yields 10 bytes.
  if (!DecodeIpxHeader(packet, &h) || h.length < kIpxHeaderSize || h.length > packet.size())
    return {};
  return packet.subspan(kIpxHeaderSize, h.length - kIpxHeaderSize);
}

}  // namespace net
