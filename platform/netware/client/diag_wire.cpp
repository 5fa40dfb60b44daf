// The IPX diagnostic exchange on the wire (see diag_wire.h).
#include "platform/netware/client/diag_wire.h"

#include <algorithm>

namespace nw {

// Appends without clearing, so the caller passes an empty vector to get a packet alone. An id of
// 1234h goes out as 12h, 34h.
void EncodeDiag(const DiagPacket& p, std::vector<uint8_t>* out) {
  out->push_back(p.operation);
  out->push_back(static_cast<uint8_t>(p.id >> 8));
  out->push_back(static_cast<uint8_t>(p.id));
  switch (p.operation) {
    case kDiagOpConfigAnswer: {
      // The lower bound matches the decoder, which refuses a count of 0: an empty list is sent as
      // count 1 with the single type 0.
      const size_t n = std::clamp<size_t>(p.components.size(), 1, kDiagMaxComponents);
      out->push_back(p.major);
      out->push_back(p.minor);
      out->push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) out->push_back(i < p.components.size() ? p.components[i] : 0);
      break;
    }
    case kDiagOpComponentRequest:
      out->push_back(p.offset);
      break;
    case kDiagOpComponentAnswer: {
      // The cut to 79 also keeps the length within its one byte.
      const size_t d = std::min(p.description.size(), kDiagMaxDescription);
      out->push_back(p.offset);
      out->push_back(p.result);
      out->push_back(p.major);
      out->push_back(p.minor);
      out->push_back(static_cast<uint8_t>(d));
      out->insert(out->end(), p.description.begin(), p.description.begin() + static_cast<std::ptrdiff_t>(d));
      break;
    }
    // A configuration request ends after the three header bytes.
    default:
      break;
  }
}

// Fills a local packet and moves it out only at the end, so on any failure *out is left as it was.
DiagDecodeStatus DecodeDiag(std::span<const uint8_t> in, DiagPacket* out) {
  if (in.size() < kDiagHeaderSize) return DiagDecodeStatus::kShort;
  DiagPacket p;
  p.operation = in[0];
  p.id = static_cast<uint16_t>(in[1] << 8 | in[2]);
  size_t want = 0;
  switch (p.operation) {
    case kDiagOpConfigRequest:
      want = kDiagConfigRequestSize;
      break;
    case kDiagOpConfigAnswer: {
      // The fixed part must be present before the count at offset 5 is read. With n = 3 the packet
      // needs 6 + 3 = 9 bytes: 8 give kShort and 10 give kBadLength.
      if (in.size() < kDiagConfigAnswerFixed) return DiagDecodeStatus::kShort;
      const size_t n = in[5];
      if (n < 1 || n > kDiagMaxComponents) return DiagDecodeStatus::kBadCount;
      want = kDiagConfigAnswerFixed + n;
      if (in.size() < want) return DiagDecodeStatus::kShort;
      p.major = in[3];
      p.minor = in[4];
      p.components.assign(in.begin() + kDiagConfigAnswerFixed, in.begin() + static_cast<std::ptrdiff_t>(want));
      break;
    }
    case kDiagOpComponentRequest:
      want = kDiagComponentRequestSize;
      if (in.size() < want) return DiagDecodeStatus::kShort;
      p.offset = in[3];
      break;
    case kDiagOpComponentAnswer: {
      if (in.size() < kDiagComponentAnswerFixed) return DiagDecodeStatus::kShort;
      const size_t d = in[7];
      // An excessive description length is reported as kBadCount, like a bad component count,
      // before it is used to size anything.
      if (d > kDiagMaxDescription) return DiagDecodeStatus::kBadCount;
      want = kDiagComponentAnswerFixed + d;
      if (in.size() < want) return DiagDecodeStatus::kShort;
      p.offset = in[3];
      p.result = in[4];
      p.major = in[5];
      p.minor = in[6];
      p.description.assign(in.begin() + kDiagComponentAnswerFixed, in.begin() + static_cast<std::ptrdiff_t>(want));
      break;
    }
    default:
      return DiagDecodeStatus::kBadOperation;
  }
  // Each case has made sure of at least `want` bytes, so a difference here means trailing bytes.
  if (in.size() != want) return DiagDecodeStatus::kBadLength;
  *out = std::move(p);
  return DiagDecodeStatus::kOk;
}

}  // namespace nw
