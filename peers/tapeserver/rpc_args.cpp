// Argument and reply elements on the run time's BER primitives (the stand-in's own copy of
// the common RPC code, built in its program namespace).
#include "peers/tapeserver/rpc_args.h"

#include <type_traits>

#include "common/rpc/ber_wire.h"
#include "common/rpc/rpc_ber.h"
#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"

namespace tapeserver {

namespace rpc = KV_PROGRAM_NS;

namespace {

// A buffer over the caller's bytes; the primitives never write through it.
rpc::RPC_tBuffer Over(std::span<const uint8_t> message) {
  rpc::RPC_tBuffer b{};
  rpc::RPC_InitBuffer(&b, const_cast<uint8_t*>(message.data()),
                      static_cast<uint16_t>(message.size()), 0, 0);
  b.context = nullptr;
  return b;
}

// An INTEGER element at `*offset` read by one of the run time's decoders; the offset moves
// past it only when it decodes.
template <typename Value, typename Decoder>
int16_t ReadInteger(std::span<const uint8_t> message, size_t* offset, int16_t width,
                    Value* value, Decoder decode) {
  if (*offset >= message.size()) return rpc::RPC_kBadLength;
  if (message[*offset] != rpc::BER_kInteger) return rpc::RPC_kBadTag;
  rpc::RPC_tBuffer b = Over(message);
  uint8_t* c = b.data + *offset + 1;
  const int16_t r = decode(&b, &c, value, width, 0);
  if (r != rpc::RPC_kOk) return r;
  // What a field of that width holds: the decoders leave a 16-bit value's 32-bit form
  // sign-extended (02 03 00 80 00 read unsigned is FFFF8000 until it is stored in 16 bits).
  using Field = std::conditional_t<std::is_signed_v<Value>, int16_t, uint16_t>;
  if (width == 16) *value = static_cast<Value>(static_cast<Field>(*value));
  *offset = static_cast<size_t>(c - b.data);
  return rpc::RPC_kOk;
}

}  // namespace

int16_t ArgReader::Int(int16_t width, int32_t* value) {
  return ReadInteger(message_, &offset_, width, value, rpc::RPC_DecodeInt);
}

int16_t ArgReader::UInt(int16_t width, uint32_t* value) {
  return ReadInteger(message_, &offset_, width, value, rpc::RPC_DecodeUInt);
}

int16_t ArgReader::Bytes(std::vector<uint8_t>* out) {
  if (offset_ >= message_.size()) return rpc::RPC_kBadLength;
  const uint8_t tag = message_[offset_];
  uint8_t chunk_tag = 0;
  if (tag == rpc::BER_kOctetString || tag == rpc::BER_kIA5String) {
    chunk_tag = 0;
  } else if (tag == rpc::BER_kOctetStringCons) {
    chunk_tag = rpc::BER_kOctetString;
  } else if (tag == rpc::BER_kIA5StringCons) {
    chunk_tag = rpc::BER_kIA5String;
  } else {
    return rpc::RPC_kBadTag;
  }
  rpc::RPC_tBuffer b = Over(message_);
  uint8_t* c = b.data + offset_ + 1;
  uint16_t len = 0;
  const int16_t form = rpc::RPC_DecodeLength(&b, &len, &c);
  if (form < 0) return rpc::RPC_kBadLength;
  std::vector<uint8_t> bytes;
  if (chunk_tag == 0) {
    if (form == 0) return rpc::RPC_kBadLength;   // a primitive string has a definite length
    bytes.assign(c, c + len);
    c += len;
  } else {
    const uint8_t* end = form == 1 ? c + len : nullptr;
    const uint8_t* limit = b.data + b.size;
    for (;;) {
      if (end ? c == end : (limit - c >= 2 && c[0] == 0 && c[1] == 0)) break;
      if (c >= limit || (end && c > end)) return rpc::RPC_kBadLength;
      if (*c != chunk_tag) return rpc::RPC_kBadTag;
      ++c;
      uint16_t n = 0;
      if (rpc::RPC_DecodeLength(&b, &n, &c) != 1) return rpc::RPC_kBadLength;
      bytes.insert(bytes.end(), c, c + n);
      c += n;
    }
    if (!end) c += rpc::BER_kEndOfContentsSize;
  }
  *out = std::move(bytes);
  offset_ = static_cast<size_t>(c - b.data);
  return rpc::RPC_kOk;
}

int16_t ArgReader::Finish() const {
  return offset_ == message_.size() ? rpc::RPC_kOk : rpc::RPC_kTrailing;
}

void ReplyWriter::Int(int32_t value) {
  uint8_t tmp[rpc::BER_kMaxIntSize];
  uint8_t* c = tmp;
  *c++ = rpc::BER_kInteger;
  rpc::RPC_EncodeInt(value, &c);
  out_->insert(out_->end(), tmp, c);
}

void ReplyWriter::UInt(uint32_t value) {
  uint8_t tmp[rpc::BER_kMaxUIntSize];
  uint8_t* c = tmp;
  *c++ = rpc::BER_kInteger;
  rpc::RPC_EncodeUInt(value, &c);
  out_->insert(out_->end(), tmp, c);
}

void ReplyWriter::Raw(std::span<const uint8_t> elements) {
  out_->insert(out_->end(), elements.begin(), elements.end());
}

}  // namespace tapeserver
