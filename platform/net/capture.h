// Capture of every frame put on a network to a pcap file. Frames are handed in as they are
// sent, stamped with the calendar time at which they go on the wire (which may lie a little
// ahead, while a transmitter is busy); the writer holds them until the world's clock has
// reached their time, so the file is in time order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/address.h"

namespace net {

class CaptureWriter {
 public:
  CaptureWriter() = default;
  ~CaptureWriter() { Close(); }
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  bool Open(const std::string& path);   // false when the file cannot be created
  bool IsOpen() const { return file_ != nullptr; }
  // A frame going on the wire at `calendar_ns` (never earlier than the last Flush time).
  void Add(int64_t calendar_ns, const Node& destination, const Node& source,
           std::span<const uint8_t> packet);
  // Writes every held frame stamped at or before `calendar_ns`.
  void Flush(int64_t calendar_ns);
  void Close();                          // writes what is held, closes the file
  uint64_t frames() const { return frames_; }
  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t seq_ = 0;
  uint64_t frames_ = 0;
  std::map<std::pair<int64_t, uint64_t>, std::vector<uint8_t>> held_;   // (time, order) → record
};

}  // namespace net
