// SZDD: the LZSS expansion of the distribution files and our own compressor for them.
#include "platform/winlibs/szdd.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace win::szdd {

const char* StatusText(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kNotSzdd: return "not an SZDD file";
    case Status::kUnknownMode: return "unknown compression mode";
    case Status::kTruncated: return "compressed data ends early";
    case Status::kTooLong: return "expanded length too large";
  }
  return "?";
}

// The size test comes first so that memcmp stays inside the span. A true result also promises all
// 14 header bytes, which MissingChar and Expand rely on when they index the header.
bool IsSzdd(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) == 0;
}

namespace {
// Each byte is widened before its shift, so a top byte of 80h or more does not land in the sign
// bit of an int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

uint8_t MissingChar(std::span<const uint8_t> file) { return IsSzdd(file) ? file[9] : 0; }

// On kTruncated *out keeps the bytes expanded so far. `file` must not view *out's own storage,
// which is cleared before the header is read.
Status Expand(std::span<const uint8_t> file, std::vector<uint8_t>* out, uint32_t max_length) {
  out->clear();
  if (!IsSzdd(file)) return Status::kNotSzdd;
  if (file[8] != kModeLzss) return Status::kUnknownMode;
  const uint32_t length = Le32(file.data() + 10);
  if (length > max_length) return Status::kTooLong;
  out->reserve(length);

  std::array<uint8_t, kWindowSize> window;
  window.fill(kWindowFill);
  size_t pos = kWindowStart;
  size_t in = kHeaderSize;
  // Every output byte also enters the window, since later references read from there; the mask
  // takes position 4095 on to 0.
  auto put = [&](uint8_t c) {
    out->push_back(c);
    window[pos] = c;
    pos = (pos + 1) & (kWindowSize - 1);
  };
  while (out->size() < length) {
    if (in >= file.size()) return Status::kTruncated;
    const uint8_t control = file[in++];
    // The length is tested before each item, so unused bits of the last control byte are not taken
    // for references.
    for (int bit = 0; bit < 8 && out->size() < length; ++bit) {
      if (control & (1u << bit)) {
        if (in >= file.size()) return Status::kTruncated;
        put(file[in++]);
      } else {
        if (in + 1 >= file.size()) return Status::kTruncated;
        const uint8_t b0 = file[in++];
        const uint8_t b1 = file[in++];
        // For example b0 = F0h, b1 = F2h: F0h | F00h = FF0h, position 4080, and length 2 + 3 = 5.
        size_t from = b0 | size_t{static_cast<uint8_t>(b1 & 0xF0)} << 4;
        const size_t n = (b1 & 0x0F) + kMinMatch;
        for (size_t k = 0; k < n && out->size() < length; ++k) {
          const uint8_t c = window[from];   // read before the write: the copy may overlap
          from = (from + 1) & (kWindowSize - 1);
          put(c);
        }
      }
    }
  }
  return Status::kOk;
}

void Compress(std::span<const uint8_t> data, uint8_t missing_char, std::vector<uint8_t>* out) {
  out->assign(kMagic, kMagic + sizeof(kMagic));
  out->push_back(kModeLzss);
  out->push_back(missing_char);
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(n >> (8 * i)));

  // Hash chains over three-byte prefixes; positions further back than the window allows
  // are never followed. A distance of a whole window would read the byte being written, so
  // the furthest reference is one byte less.
  constexpr size_t kMaxDistance = kWindowSize - 1;
  constexpr size_t kHashSize = 1 << 14;
  constexpr int kMaxChain = 256;
  constexpr int64_t kNone = -1;
  // head holds the newest position for each hash and prev the one before it, so a chain runs from
  // near to far and the search can stop at the first position out of range.
  std::vector<int64_t> head(kHashSize, kNone);
  std::vector<int64_t> prev(data.size(), kNone);
  // Different prefixes can share a slot (first bytes 01h and 41h before equal bytes do), so the
  // search compares the bytes themselves.
  auto hash = [&](size_t p) {
    return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2]) & (kHashSize - 1);
  };
  auto insert = [&](size_t p) {
    if (p + kMinMatch > data.size()) return;
    const size_t h = hash(p);
    prev[p] = head[h];
    head[h] = static_cast<int64_t>(p);
  };

  size_t i = 0;
  size_t control_at = 0;
  int bit = 8;
  while (i < data.size()) {
    if (bit == 8) {
      // An index, not a pointer: later push_backs may move the buffer before the flag bits are
      // set.
      control_at = out->size();
      out->push_back(0);
      bit = 0;
    }
    size_t best_len = 0, best_from = 0;
    if (i + kMinMatch <= data.size()) {
      const size_t limit = std::min(kMaxMatch, data.size() - i);
      int steps = 0;
      for (int64_t j = head[hash(i)]; j != kNone && steps < kMaxChain; j = prev[j], ++steps) {
        if (i - static_cast<size_t>(j) > kMaxDistance) break;
        size_t len = 0;
        while (len < limit && data[j + len] == data[i + len]) ++len;
        // Strictly greater, so the nearest of equally long matches wins.
        if (len > best_len) {
          best_len = len;
          best_from = static_cast<size_t>(j);
          if (len == limit) break;
        }
      }
    }
    if (best_len >= kMinMatch) {
      // Input position 0 maps to 4080 and 16 to 0, matching where Expand's put stores them.
      const size_t at = (best_from + kWindowStart) & (kWindowSize - 1);
      out->push_back(static_cast<uint8_t>(at));
      out->push_back(static_cast<uint8_t>(((at >> 4) & 0xF0) | (best_len - kMinMatch)));
      // Positions inside the match are entered too, so later matches can start there.
      for (size_t k = 0; k < best_len; ++k) insert(i + k);
      i += best_len;
    } else {
      (*out)[control_at] |= static_cast<uint8_t>(1u << bit);
      out->push_back(data[i]);
      insert(i);
      ++i;
    }
    ++bit;
  }
}

}  // namespace win::szdd
