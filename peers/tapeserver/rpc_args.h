// The elements of one call as the stand-in's procedures read and write them: a reader over
// the request's argument elements (after the call header) and a writer of the reply's
// elements (after the reply header), on the run time's BER primitives.
//
// Readers return the codec codes of the run time (0, 303, 309, 310, 307 for elements left
// over); a procedure whose arguments do not decode answers with reply status 109.
// Ownership: the reader reads the request in place (it must outlive the reader); the writer
// appends to a vector the caller owns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tapeserver {

class ArgReader {
 public:
  ArgReader() = default;
  // `message` is the whole request; `offset` is where the arguments start.
  ArgReader(std::span<const uint8_t> message, size_t offset)
      : message_(message), offset_(offset) {}

  // An INTEGER read at width 16 or 32, signed or unsigned; the value is what a field of that
  // width holds, widened to 32 bits (a 16-bit unsigned field reads 0x8000, not FFFF8000).
  int16_t Int(int16_t width, int32_t* value);
  int16_t UInt(int16_t width, uint32_t* value);
  // A string element, primitive or constructed, OCTET STRING or IA5String: its bytes.
  int16_t Bytes(std::vector<uint8_t>* out);
  // 307 unless every element has been read.
  int16_t Finish() const;
  size_t offset() const { return offset_; }
  std::span<const uint8_t> message() const { return message_; }
  // Moves past elements read by another decoder (offset within the message).
  void Seek(size_t offset) { offset_ = offset; }

 private:
  std::span<const uint8_t> message_;
  size_t offset_ = 0;
};

class ReplyWriter {
 public:
  explicit ReplyWriter(std::vector<uint8_t>* out) : out_(out) {}
  void Int(int32_t value);      // the signed coder (16-bit values sign-extended first)
  void UInt(uint32_t value);    // the unsigned coder (16-bit values zero-extended first)
  void Raw(std::span<const uint8_t> elements);   // elements encoded elsewhere

 private:
  std::vector<uint8_t>* out_;
};

}  // namespace tapeserver
