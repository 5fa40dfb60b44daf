// Hand-made RPC messages and raw connections to the pump, for tests on the client's machine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "netlib/nlimport/nlimport.h"
#include "pump/tests/pump_world.h"

// Builds RPC requests byte by byte and carries them over a bare connection. Header packs five
// integers into a tagged sequence, Conn::Call sends it and gathers the reply, and Split takes the
// two leading integers off that reply. Failed network calls are recorded with EXPECT, so the
// calling test runs on.
KV_PROGRAM_BEGIN
namespace rawwire {

using Bytes = std::vector<uint8_t>;

inline Bytes Int(int64_t v) {
  Bytes b;
  // Finds the fewest bytes that hold v in two's complement. 127 takes one byte, but 128 takes two
  // (00 80), since 80 alone would read back as -128; 1202 becomes 02 02 04 B2.
  int n = 1;
  while (n < 8 && !(v >= -(int64_t{1} << (8 * n - 1)) && v < (int64_t{1} << (8 * n - 1)))) ++n;
  b.push_back(0x02);
  b.push_back(static_cast<uint8_t>(n));
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length has a single byte, which in BER reaches 127; the five integers of Header take at most
// 22.
inline Bytes Seq(const Bytes& content) { return Cat({{0x30, static_cast<uint8_t>(content.size())}, content}); }

inline Bytes Header(int32_t xid, int16_t proc, int16_t version = 0, int16_t release = 0, int16_t program = 1202) {
  return Seq(Cat({Int(xid), Int(proc), Int(version), Int(release), Int(program)}));
}

inline Bytes Octets(uint8_t tag, const void* p, size_t n) {
  Bytes b = {tag, static_cast<uint8_t>(n)};
  const auto* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
  return b;
}

// A connection to the pump from this workstation.
struct Conn {
  NL_tConnId id = -1;
  Conn() {
    NL_tInitInfo info;
    NL_INIT(&info);
    uint8_t a[12];
    pumptest::PumpWorld::PumpAddress(a);
    EXPECT_EQ(NL_OPEN(&id), 0);
    EXPECT_EQ(NL_CONNECT(a, 12, id), 0);
  }
  ~Conn() {
    if (id >= 0) NL_ABORT(id);
  }
  Bytes Call(const Bytes& request) {
    EXPECT_EQ(NL_SEND(id, request.data(), static_cast<uint16_t>(request.size())), 0);
    Bytes reply;
    uint8_t buf[2048];
    for (;;) {
      uint16_t n = 0;
      const NL_tResult r = NL_RECEIVE(id, buf, sizeof buf, &n);
      reply.insert(reply.end(), buf, buf + n);
      if (r != NL_kMoreData) {
        EXPECT_EQ(r, 0);
        break;
      }
    }
    return reply;
  }
  // True when the pump has ended the connection by now.
  bool Closed() {
    // The wait gives an end sent by the pump time to arrive. When something is waiting, one
    // receive decides, and its failure counts as closed; data it does get is lost to a later Call.
    pumptest::Pass(1500);
    NL_tStatus st;
    if (NL_STATUS(id, &st) != 0 || st.word[0] == 0 || st.word[3] != 0) return true;
    if (st.word[2] == 0) return false;
    uint8_t b[16];
    uint16_t n = 0;
    return NL_RECEIVE(id, b, sizeof b, &n) != 0;
  }
};

// A reply split into its header and the bytes after it.
struct Reply {
  int32_t xid = -1;
  int32_t status = -1;
  Bytes rest;
};

inline int32_t ReadInt(const Bytes& b, size_t* at) {
  EXPECT_EQ(b[*at], 0x02);
  const size_t n = b[*at + 1];
  // Starting from all ones when the top bit is set extends the sign: 02 01 FF gives -1, 02 02 00
  // 80 gives 128.
  int32_t v = (b[*at + 2] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | b[*at + 2 + i]);
  *at += 2 + n;
  return v;
}

inline Reply Split(const Bytes& b) {
  Reply r;
  if (b.size() < 2 || b[0] != 0x30) return r;
  size_t at = 2;
  r.xid = ReadInt(b, &at);
  r.status = ReadInt(b, &at);
  r.rest.assign(b.begin() + static_cast<long>(at), b.end());
  return r;
}

}  // namespace rawwire
KV_PROGRAM_END
