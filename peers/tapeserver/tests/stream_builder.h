// Backup streams written for tests as a pump writes them: the pump's header and trailers,
// directory and file headers in 512-byte units, file data filled up to whole units, file
// trailers with their TRLR record and checksum, the end unit. Built with the shared record
// codecs (stream_hdr.h); compiled in the stand-in's program namespace.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/checksum.h"
#include "common/util/stream_hdr.h"
#include "common/util/stream_wire.h"

namespace tapeserver::testing {

namespace sth = KV_PROGRAM_NS;

// An encoded path: station, 01 08, volume, 01 02, components separated by 01 03.
inline std::string EncodedPath(const std::string& station, const std::string& volume,
                               const std::vector<std::string>& parts, bool directory = false) {
  std::string s = station + "\x01\x08" + volume + "\x01\x02";
  for (size_t i = 0; i < parts.size(); ++i) {
    s += parts[i];
    if (i + 1 < parts.size() || directory) s += "\x01\x03";
  }
  return s;
}

class StreamBuilder {
 public:
  explicit StreamBuilder(std::string pump = "WS1") : pump_(std::move(pump)) {
    PumpUnit(0);
    PumpUnit(1);
  }

  void Directory(const std::string& name, uint16_t attributes = 0x10, uint32_t mtime = 1000) {
    uint8_t u[512] = {};
    Head(u, name, "ZQDH", 0);
    Dos1(u, attributes, mtime);
    Push(u);
    uint8_t t[512] = {};
    Head(t, name, "ZQDH", 1);
    Push(t);
  }

  // A file; `failures` non-zero writes no data (an open that failed). `units` overrides the
  // data units written (a file that shrank).
  void File(const std::string& name, const std::vector<uint8_t>& data, uint16_t attributes = 0x20,
            uint32_t mtime = 2000, uint32_t failures = 0, int32_t status = 0, int units = -1) {
    uint8_t u[512] = {};
    Head(u, name, "ZQFH", 0);
    Dos1(u, attributes, mtime);
    uint8_t d[64] = {};
    sth::STH_BuildRecord(d, sizeof d, nullptr, sth::STH_kTypeData);
    sth::STH_Put16(d, sth::STH_kOffLength, sth::STH_kDataSize);
    sth::STH_Put32(d, sth::STH_kOffDataKind, sth::STH_kDataKindFile);
    sth::STH_Put64(d, sth::STH_kOffDataBytes, data.size());
    sth::STH_AddRecord(u, 512, d);
    Push(u);
    uint32_t sum = 0;
    uint64_t written = 512;
    const size_t n_units = failures ? 0 : units >= 0 ? static_cast<size_t>(units) : (data.size() + 511) / 512;
    for (size_t i = 0; i < n_units; ++i) {
      uint8_t b[512] = {};
      const size_t off = i * 512;
      if (off < data.size()) std::memcpy(b, data.data() + off, std::min<size_t>(512, data.size() - off));
      sth::CHK_Sum32(b, 512, 0, &sum);
      written += 512;
      Push(b);
    }
    uint8_t t[512] = {};
    Head(t, name, "ZQFH", 1);
    uint8_t r[64] = {};
    sth::STH_BuildRecord(r, sizeof r, nullptr, sth::STH_kTypeTrlr);
    sth::STH_Put16(r, sth::STH_kOffLength, sth::STH_kTrlrSize);
    sth::STH_Put32(r, sth::STH_kOffTrlrChecksum, sum + corrupt_checksum_);
    sth::STH_Put32(r, sth::STH_kOffTrlrStatus, static_cast<uint32_t>(status));
    sth::STH_Put32(r, sth::STH_kOffTrlrFailures, failures);
    sth::STH_Put64(r, sth::STH_kOffTrlrWritten, written);
    sth::STH_Put64(r, sth::STH_kOffTrlrDataSize, data.size());
    sth::STH_AddRecord(t, 512, r);
    Push(t);
    corrupt_checksum_ = 0;
  }

  // The closing units; `pad_to` fills the last chunk with the end unit's rest.
  std::vector<uint8_t> Finish(bool aborted = false, size_t pad_to = 16384) {
    PumpUnit(1);
    uint8_t u[512] = {};
    Head(u, pump_ + "\x01\x08", "PPDN", aborted ? sth::STH_kItemAborted : 0);
    Push(u);
    while (pad_to && bytes_.size() % pad_to) bytes_.push_back(0);
    return bytes_;
  }

  void RawUnit(const uint8_t* u) { Push(u); }
  void CorruptNextChecksum() { corrupt_checksum_ = 1; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void Head(uint8_t* u, const std::string& name, const char* tag, uint32_t flags) {
    sth::STH_BuildRecord(u, 512, name.c_str(), tag);
    sth::STH_Put32(u, sth::STH_kOffTime, 777);
    sth::STH_Put32(u, sth::STH_kOffItemFlags, flags);
  }
  void Dos1(uint8_t* u, uint16_t attributes, uint32_t mtime) {
    uint8_t r[64] = {};
    sth::STH_BuildRecord(r, sizeof r, nullptr, sth::STH_kTypeDos1);
    sth::STH_Put16(r, sth::STH_kOffLength, sth::STH_kDos1Size);
    sth::STH_Put32(r, sth::STH_kOffDos1Time, mtime);
    sth::STH_Put16(r, sth::STH_kOffDos1Attributes, attributes);
    sth::STH_AddRecord(u, 512, r);
  }
  void PumpUnit(uint32_t flags) {
    uint8_t u[512] = {};
    Head(u, pump_ + "\x01\x08", "ZQPH", flags);
    uint8_t r[64] = {};
    sth::STH_BuildRecord(r, sizeof r, nullptr, sth::STH_kTypePump);
    sth::STH_Put16(r, sth::STH_kOffLength, sth::STH_kPumpSize);
    sth::STH_Put16(r, sth::STH_kOffPumpSeven, 7);
    sth::STH_AddRecord(u, 512, r);
    Push(u);
  }
  void Push(const uint8_t* u) {
    bytes_.insert(bytes_.end(), u, u + 512);
  }

  std::string pump_;
  std::vector<uint8_t> bytes_;
  uint32_t corrupt_checksum_ = 0;
};

}  // namespace tapeserver::testing
