/*
 * Wraps IPX packets in Ethernet frames and writes them as pcap records in time order. Add encodes
 * a frame at once and parks the record in `held_`; Flush moves the records that are due to the
 * file, and Close writes the rest. Add and Flush do nothing until Open has succeeded.
 */
#include "platform/net/capture.h"

#include <algorithm>

#include "platform/net/bytes.h"
#include "platform/net/pcap_wire.h"

namespace net {

std::vector<uint8_t> EncodePcapFileHeader() {
  std::vector<uint8_t> h(kPcapFileHeaderSize, 0);
  bytes::PutLe32(h, 0, kPcapMagicNs);
  bytes::PutLe16(h, 4, 2);
  bytes::PutLe16(h, 6, 4);
  bytes::PutLe32(h, 16, kPcapSnapLength);
  bytes::PutLe32(h, 20, kPcapLinkEthernet);
  return h;
}

std::vector<uint8_t> EncodePcapRecord(int64_t calendar_ns, const Node& destination,
                                      const Node& source, std::span<const uint8_t> packet) {
  // Short packets are padded with zeros to the Ethernet minimum, and both length fields of the
  // record count that padding.
  const size_t frame_len = std::max(kEthernetHeaderSize + packet.size(), kEthernetMinFrame);
  std::vector<uint8_t> r(kPcapRecordHeaderSize + frame_len, 0);
  // The time fields are unsigned: without the clamp, -1 ns would be stored as 4294967295
  // nanoseconds.
  const int64_t ns = std::max<int64_t>(calendar_ns, 0);
  bytes::PutLe32(r, 0, static_cast<uint32_t>(ns / 1'000'000'000));
  bytes::PutLe32(r, 4, static_cast<uint32_t>(ns % 1'000'000'000));
  bytes::PutLe32(r, 8, static_cast<uint32_t>(frame_len));
  bytes::PutLe32(r, 12, static_cast<uint32_t>(frame_len));
  std::span<uint8_t> f = std::span<uint8_t>(r).subspan(kPcapRecordHeaderSize);
  std::copy(destination.b.begin(), destination.b.end(), f.begin());
  std::copy(source.b.begin(), source.b.end(), f.begin() + 6);
  bytes::PutBe16(f, 12, kEtherTypeIpx);
  std::copy(packet.begin(), packet.end(), f.begin() + kEthernetHeaderSize);
  return r;
}

bool CaptureWriter::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  path_ = path;
  frames_ = 0;
  const auto h = EncodePcapFileHeader();
  std::fwrite(h.data(), 1, h.size(), file_);
  return true;
}

void CaptureWriter::Add(int64_t calendar_ns, const Node& destination, const Node& source,
                        std::span<const uint8_t> packet) {
  if (file_ == nullptr) return;
  // The sequence number breaks ties: two frames stamped 500 get keys (500, 1) and (500, 2), so
  // both are kept, in call order.
  held_.emplace(std::make_pair(calendar_ns, ++seq_),
                EncodePcapRecord(calendar_ns, destination, source, packet));
}

void CaptureWriter::Flush(int64_t calendar_ns) {
  if (file_ == nullptr) return;
  while (!held_.empty() && held_.begin()->first.first <= calendar_ns) {
    const auto& rec = held_.begin()->second;
    std::fwrite(rec.data(), 1, rec.size(), file_);
    ++frames_;
    held_.erase(held_.begin());
  }
}

void CaptureWriter::Close() {
  if (file_ == nullptr) return;
  // No stamp exceeds INT64_MAX, so this empties `held_` and nothing carries over into the next
  // capture.
  Flush(INT64_MAX);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace net
