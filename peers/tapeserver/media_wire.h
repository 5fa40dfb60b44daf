// A media file of the stand-in: one session, a 512-byte label unit, then the session's stream
// exactly as the pump sent it. Little-endian.
//
//   offset size field
//   0      8    "KVMEDIA1"
//   8      4    session id          12  4  job id
//   16     8    stream bytes that follow the label
//   24     4    started, calendar seconds   28  4  ended (0 while writing)
//   32     2    state: 0 being written, 1 complete and sound, 2 failed
//   34     2    0
//   36     48   pump name, zero-terminated
//   84     428  zero
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tapeserver {

constexpr size_t kMediaLabelSize = 512;
inline constexpr char kMediaMagic[9] = "KVMEDIA1";
constexpr size_t kMediaOffSession = 8;
constexpr size_t kMediaOffJob = 12;
constexpr size_t kMediaOffBytes = 16;
constexpr size_t kMediaOffStarted = 24;
constexpr size_t kMediaOffEnded = 28;
constexpr size_t kMediaOffState = 32;
constexpr size_t kMediaOffPump = 36;
constexpr size_t kMediaPumpSize = 48;
static_assert(kMediaOffPump + kMediaPumpSize <= kMediaLabelSize);

enum MediaState : uint16_t { kMediaWriting = 0, kMediaComplete = 1, kMediaFailed = 2 };

struct MediaLabel {
  uint32_t session = 0;
  uint32_t job = 0;
  uint64_t bytes = 0;
  uint32_t started_s = 0;
  uint32_t ended_s = 0;
  uint16_t state = kMediaWriting;
  std::string pump;
};

inline void MediaEncodeLabel(const MediaLabel& l, uint8_t out[kMediaLabelSize]) {
  std::memset(out, 0, kMediaLabelSize);
  std::memcpy(out, kMediaMagic, 8);
  auto put = [&](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(kMediaOffSession, l.session, 4);
  put(kMediaOffJob, l.job, 4);
  put(kMediaOffBytes, l.bytes, 8);
  put(kMediaOffStarted, l.started_s, 4);
  put(kMediaOffEnded, l.ended_s, 4);
  put(kMediaOffState, l.state, 2);
  std::memcpy(out + kMediaOffPump, l.pump.data(), std::min(l.pump.size(), kMediaPumpSize - 1));
}

// False when the bytes are not a label.
inline bool MediaDecodeLabel(const uint8_t* in, size_t n, MediaLabel* l) {
  if (n < kMediaLabelSize || std::memcmp(in, kMediaMagic, 8) != 0) return false;
  auto get = [&](size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in[at + i];
    return v;
  };
  l->session = static_cast<uint32_t>(get(kMediaOffSession, 4));
  l->job = static_cast<uint32_t>(get(kMediaOffJob, 4));
  l->bytes = get(kMediaOffBytes, 8);
  l->started_s = static_cast<uint32_t>(get(kMediaOffStarted, 4));
  l->ended_s = static_cast<uint32_t>(get(kMediaOffEnded, 4));
  l->state = static_cast<uint16_t>(get(kMediaOffState, 2));
  const char* p = reinterpret_cast<const char*>(in + kMediaOffPump);
  l->pump.assign(p, strnlen(p, kMediaPumpSize));
  return true;
}

inline const char* MediaStateText(uint16_t s) {
  return s == kMediaWriting ? "being written" : s == kMediaComplete ? "complete" : s == kMediaFailed ? "failed" : "unknown";
}

}  // namespace tapeserver
