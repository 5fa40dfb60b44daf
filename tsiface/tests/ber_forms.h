// Test helpers: byte vectors written as hex text, encoding into a run-time buffer, received
// messages with a call context, and the rewriting of every SEQUENCE of an encoding into the
// definite or the indefinite form (so that decoders are fed both forms of the same record).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/rpc/rpc_buffer.h"
#include "common/rpc/rpc_codes.h"

namespace tsiface_test {

using namespace tsiface_testprog;
using Bytes = std::vector<uint8_t>;

// "30 03 16 01 41" to bytes.
inline Bytes FromHex(const std::string& text) {
  Bytes out;
  unsigned v = 0;
  int digits = 0;
  for (char ch : text) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (d < 0) continue;
    v = v << 4 | static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<uint8_t>(v));
      v = 0;
      digits = 0;
    }
  }
  return out;
}

inline std::string ToHex(const Bytes& b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); ++i) {
    snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  return s;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Repeat(const Bytes& part, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Runs an encoder on an empty run-time buffer (the call routine's mode 3) and returns what
// it wrote; the buffer's data is freed again. *code receives the encoder's result.
inline Bytes Encode(const std::function<int16_t(RPC_tBuffer*, uint8_t**)>& encoder,
                    int16_t* code = nullptr) {
  RPC_tBuffer b{};
  RPC_InitBuffer(&b, nullptr, 0, 0, RPC_kModeClientCall);
  b.context = nullptr;
  uint8_t* c = nullptr;
  const int16_t r = encoder(&b, &c);
  if (code != nullptr) *code = r;
  Bytes out;
  if (r == RPC_kOk && b.data != nullptr) out.assign(b.data, c);
  RPC_Free(b.data, RPC_kTagBuffer);
  return out;
}

// A received message: an exact-size copy of the bytes (so that a read past the end is seen by
// the sanitizer) in a caller's buffer with a call context, released on destruction as a
// failed decoding (-3) unless Succeeded() was called.
class Received {
 public:
  explicit Received(const Bytes& bytes) : bytes_(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    if (!bytes.empty()) std::memcpy(bytes_, bytes.data(), bytes.size());
    RPC_InitBuffer(&buf_, bytes_, static_cast<uint16_t>(bytes.size()), 0, 0);
    buf_.context = nullptr;
    EXPECT_EQ(RPC_InitCall(&buf_, 0, 0), RPC_kOk);
    size_ = bytes.size();
  }
  ~Received() {
    RPC_ReleaseCall(&buf_, succeeded_ ? RPC_kReleaseSucceeded : RPC_kReleaseDecodeFailed);
    RPC_ReleaseCall(&buf_, RPC_kReleaseEnd);
    delete[] bytes_;
  }
  Received(const Received&) = delete;
  Received& operator=(const Received&) = delete;

  RPC_tBuffer* buf() { return &buf_; }
  uint8_t* start() { return bytes_; }
  uint8_t* end() { return bytes_ + size_; }
  // The decoded blocks stay with the caller when the message is released.
  void Succeeded() { succeeded_ = true; }
  int16_t registered() const { return buf_.context ? buf_.context->alloc_count : 0; }

 private:
  uint8_t* bytes_;
  size_t size_ = 0;
  RPC_tBuffer buf_{};
  bool succeeded_ = false;
};

// --- Rewriting SEQUENCE lengths ----------------------------------------------------------------

namespace detail {

inline void PutLength(Bytes* out, size_t n) {
  if (n <= 0x7F) {
    out->push_back(static_cast<uint8_t>(n));
  } else if (n <= 0xFF) {
    out->push_back(0x81);
    out->push_back(static_cast<uint8_t>(n));
  } else {
    out->push_back(0x82);
    out->push_back(static_cast<uint8_t>(n >> 8));
    out->push_back(static_cast<uint8_t>(n));
  }
}

// Reads one element at *pos and appends it to out with every SEQUENCE in the chosen form.
// Other elements are copied as they are. Returns false on bytes that are not well formed.
inline bool Rewrite(const Bytes& in, size_t* pos, Bytes* out, bool definite) {
  if (*pos >= in.size()) return false;
  const size_t start = *pos;
  const uint8_t tag = in[(*pos)++];
  if (*pos >= in.size()) return false;
  const uint8_t first = in[(*pos)++];
  bool indefinite = first == 0x80;
  size_t len = first;
  if (!indefinite && (first & 0x80) != 0) {
    const size_t count = first & 0x7F;
    len = 0;
    for (size_t i = 0; i < count; ++i) {
      if (*pos >= in.size()) return false;
      len = len << 8 | in[(*pos)++];
    }
  }
  if (tag != 0x30) {
    if (indefinite) {  // a constructed string: copied up to and with its 00 00
      while (*pos + 1 < in.size() && !(in[*pos] == 0 && in[*pos + 1] == 0)) {
        Bytes skip;
        if (!Rewrite(in, pos, &skip, definite)) return false;
      }
      *pos += 2;
    } else {
      *pos += len;
    }
    if (*pos > in.size()) return false;
    out->insert(out->end(), in.begin() + static_cast<long>(start),
                in.begin() + static_cast<long>(*pos));
    return true;
  }
  Bytes contents;
  if (indefinite) {
    while (true) {
      if (*pos + 1 >= in.size()) return false;
      if (in[*pos] == 0 && in[*pos + 1] == 0) break;
      if (!Rewrite(in, pos, &contents, definite)) return false;
    }
    *pos += 2;
  } else {
    const size_t end = *pos + len;
    if (end > in.size()) return false;
    while (*pos < end) {
      if (!Rewrite(in, pos, &contents, definite)) return false;
    }
  }
  out->push_back(0x30);
  if (definite) {
    PutLength(out, contents.size());
    out->insert(out->end(), contents.begin(), contents.end());
  } else {
    out->push_back(0x80);
    out->insert(out->end(), contents.begin(), contents.end());
    out->push_back(0x00);
    out->push_back(0x00);
  }
  return true;
}

inline Bytes RewriteAll(const Bytes& in, bool definite) {
  Bytes out;
  size_t pos = 0;
  while (pos < in.size()) {
    if (!Rewrite(in, &pos, &out, definite)) {
      ADD_FAILURE() << "not a well-formed encoding: " << ToHex(in);
      return in;
    }
  }
  return out;
}

}  // namespace detail

// Every SEQUENCE with a definite length (the shortest length form).
inline Bytes ToDefinite(const Bytes& in) { return detail::RewriteAll(in, true); }
// Every SEQUENCE in the indefinite form 30 80 ... 00 00.
inline Bytes ToIndefinite(const Bytes& in) { return detail::RewriteAll(in, false); }

}  // namespace tsiface_test
