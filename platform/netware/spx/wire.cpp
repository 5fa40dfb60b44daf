// The SPX header: encoding and decoding over byte spans.
#include "platform/netware/spx/wire.h"

namespace nw {

// The IPX part goes through its own encoder into the same span, and the SPX fields follow from
// offset 30, where that header ends.
void EncodeSpxHeader(const SpxHeader& h, std::span<uint8_t> out) {
  EncodeIpxHeader(h.ipx, out);
  out[kSpxOffConnectionControl] = h.connection_control;
  out[kSpxOffDatastreamType] = h.datastream_type;
  // High byte first: an id of 0x1234 puts 12h at offset 32 and 34h at 33.
  PutBe16(out, kSpxOffSourceConnection, h.source_connection);
  PutBe16(out, kSpxOffDestConnection, h.dest_connection);
  PutBe16(out, kSpxOffSequence, h.sequence);
  PutBe16(out, kSpxOffAcknowledge, h.acknowledge);
  PutBe16(out, kSpxOffAllocation, h.allocation);
}

bool DecodeSpxHeader(std::span<const uint8_t> in, SpxHeader* out) {
  // The size test comes first, so 30 to 41 bytes, enough for IPX alone, fail with `out` untouched.
  if (in.size() < kSpxHeaderSize || !DecodeIpxHeader(in, &out->ipx)) return false;
  // Values are taken as they come, with unknown bits or types kept, so encoding them again
  // restores the same bytes.
  out->connection_control = in[kSpxOffConnectionControl];
  out->datastream_type = in[kSpxOffDatastreamType];
  out->source_connection = GetBe16(in, kSpxOffSourceConnection);
  out->dest_connection = GetBe16(in, kSpxOffDestConnection);
  out->sequence = GetBe16(in, kSpxOffSequence);
  out->acknowledge = GetBe16(in, kSpxOffAcknowledge);
  out->allocation = GetBe16(in, kSpxOffAllocation);
  return true;
}

}  // namespace nw
