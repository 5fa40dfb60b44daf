// Fixed-size records (the packed structures of tsiface's headers) to and from the bytes the
// store keeps. Fields of a record read this way are copied by value, never bound by
// reference or pointer (they may lie off their natural alignment).
#pragma once

#include <algorithm>
#include <cstring>

#include "peers/tapeserver/store.h"

namespace tapeserver {

template <typename T>
Blob ToBlob(const T& record) {
  Blob b(sizeof(T));
  std::memcpy(b.data(), &record, sizeof(T));
  return b;
}

// Bytes beyond the blob's end read as zero; bytes beyond the record's size are not read.
template <typename T>
T FromBlob(const Blob& b) {
  T record{};
  std::memcpy(&record, b.data(), std::min(sizeof(T), b.size()));
  return record;
}

}  // namespace tapeserver
