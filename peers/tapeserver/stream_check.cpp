// Reading a backup stream: units, chains, data, trailers, checksums; the catalogue.
#include "peers/tapeserver/stream_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/util/checksum.h"
#include "common/util/stream_hdr.h"
#include "common/util/stream_wire.h"

namespace tapeserver {

namespace sth = KV_PROGRAM_NS;

namespace {

constexpr size_t kMaxHead = 1024;

bool TagIs(const uint8_t* head, const char* tag) { return sth::STH_IsType(head, tag); }

// Gives the still encoded name, cut at the first NUL within the stored length. An empty result
// means a zero length or a name that would run past `size`. Unit calls this on raw data before any
// chain check, so the bound must be tested here.
std::string HeadName(const uint8_t* head, size_t size) {
  const uint16_t n = sth::STH_Get16(head, sth::STH_kOffNameLength);
  if (n == 0 || sth::STH_kOffName + n > size) return {};
  const char* p = reinterpret_cast<const char*>(head + sth::STH_kOffName);
  return std::string(p, strnlen(p, n));
}

// "ZQFH header 'WS1/C:\\A.TXT' time 123 DOS1(attr 20h, mtime 456) DATA(kind 1, 600)".
std::string DescribeChain(uint8_t* head, size_t size, const std::string& name_text);

}  // namespace

// Turns an encoded name into printable text: byte 01 introduces a code byte, and the pair becomes
// a separator or wildcard. For example `WS1`, 01 08, `C`, 01 02, `A.TXT` gives `WS1/C:\A.TXT`.
// Other unprintable bytes all become '?', so the text is for messages only; names are compared in
// their encoded form.
std::string StreamNameText(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(encoded[i]);
    // A 01 in the last place has no code after it and is printed as '?' like other control bytes.
    if (c != 0x01 || i + 1 >= encoded.size()) {
      out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
      continue;
    }
    const unsigned char code = static_cast<unsigned char>(encoded[++i]);
    switch (code) {
      case 0x08: out += "/"; break;
      case 0x02: out += ":\\"; break;
      case 0x03: out += "\\"; break;
      case 0x06: out += "*"; break;
      case 0x07: out += "?"; break;
      default: {
        char t[8];
        std::snprintf(t, sizeof t, "<01 %02X>", code);
        out += t;
      }
    }
  }
  return out;
}

namespace {

// Each record's length is tested before its fields are read; a record too short for its tag falls
// through to the plain tag and length form.
std::string DescribeChain(uint8_t* head, size_t size, const std::string& name_text) {
  // The longest piece, the TRLR one, needs at most 121 characters. The name has no such limit and
  // is therefore appended to the string directly.
  char t[160];
  const uint32_t flags = sth::STH_Get32(head, sth::STH_kOffItemFlags);
  std::string out(reinterpret_cast<const char*>(head + sth::STH_kOffType), sth::STH_kTypeSize);
  out += (flags & sth::STH_kItemTrailerUnit) ? " trailer" : " header";
  out += " '" + name_text + "'";
  std::snprintf(t, sizeof t, " time %u flags %Xh length %u", sth::STH_Get32(head, sth::STH_kOffTime),
                flags, sth::STH_Length(head));
  out += t;
  uint8_t* pos = nullptr;
  while (uint8_t* r = sth::STH_NextRecord(head, static_cast<uint32_t>(size), &pos)) {
    const uint16_t len = sth::STH_Length(r);
    if (sth::STH_IsType(r, sth::STH_kTypeDos1) && len >= sth::STH_kDos1Size) {
      std::snprintf(t, sizeof t, " DOS1(attr %02Xh, mtime %u)",
                    sth::STH_Get16(r, sth::STH_kOffDos1Attributes), sth::STH_Get32(r, sth::STH_kOffDos1Time));
    } else if (sth::STH_IsType(r, sth::STH_kTypeData) && len >= sth::STH_kDataSize) {
      std::snprintf(t, sizeof t, " DATA(kind %u, %llu bytes)", sth::STH_Get32(r, sth::STH_kOffDataKind),
                    static_cast<unsigned long long>(sth::STH_Get64(r, sth::STH_kOffDataBytes)));
    } else if (sth::STH_IsType(r, sth::STH_kTypeTrlr) && len >= sth::STH_kTrlrSize) {
      std::snprintf(t, sizeof t, " TRLR(checksum %08X, status %d, failures %Xh, written %llu, size %llu)",
                    sth::STH_Get32(r, sth::STH_kOffTrlrChecksum),
                    static_cast<int32_t>(sth::STH_Get32(r, sth::STH_kOffTrlrStatus)),
                    sth::STH_Get32(r, sth::STH_kOffTrlrFailures),
                    static_cast<unsigned long long>(sth::STH_Get64(r, sth::STH_kOffTrlrWritten)),
                    static_cast<unsigned long long>(sth::STH_Get64(r, sth::STH_kOffTrlrDataSize)));
    } else {
      std::snprintf(t, sizeof t, " %.4s(%u bytes)", reinterpret_cast<const char*>(r + sth::STH_kOffType), len);
    }
    out += t;
  }
  return out;
}

}  // namespace

// Records the fault against the current `unit_` and goes on; the caller decides whether to leave
// the chain. The text also joins `note_`, so the unit's description shows it.
void StreamChecker::Fault(const std::string& what) {
  faults_.push_back({unit_, what});
  note_ += note_.empty() ? "FAULT: " + what : "; FAULT: " + what;
}

// Cuts input of arbitrary piece sizes into whole units. With a unit of U bytes, feeding U+100
// passes one unit on and keeps 100 bytes; feeding U more completes a second unit with U-100 of
// them and again keeps 100.
void StreamChecker::Feed(const uint8_t* data, size_t n) {
  while (n > 0) {
    // The direct path is open only while nothing is pending; otherwise these bytes would overtake
    // the ones kept earlier.
    if (pending_.empty() && n >= kStreamUnit) {
      Unit(data);
      data += kStreamUnit;
      n -= kStreamUnit;
      continue;
    }
    const size_t take = std::min(n, kStreamUnit - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    n -= take;
    if (pending_.size() == kStreamUnit) {
      Unit(pending_.data());
      pending_.clear();
    }
  }
}

// Belongs after the last Feed; a second call adds nothing. Once the end unit was seen, even a
// partial unit left over counts as padding. Otherwise one broken stream can give up to three
// faults here.
void StreamChecker::Finish() {
  if (finished_) return;
  finished_ = true;
  if (state_ == State::kEnded) return;
  if (!pending_.empty()) Fault("the stream ends inside a unit");
  // `open_` is the index in `items_` of the header still waiting for its trailer, SIZE_MAX when
  // there is none.
  if (open_ != SIZE_MAX) Fault("the stream ends before the trailer of " + StreamNameText(items_[open_].name));
  Fault("the stream ends without its end unit");
}

// Advances the state machine by one unit. Every case leaves by `break`, so that `unit_` also
// counts padding and faulty units and stays the position in the stream.
void StreamChecker::Unit(const uint8_t* u) {
  note_.clear();
  switch (state_) {
    case State::kEnded:
      note_ = "after the end unit (padding)";
      break;   // padding of the last chunk
    case State::kHeadRest: {
      head_.insert(head_.end(), u, u + kStreamUnit);
      // Must be set before Chain, which may move on to kData or kEnded; set afterwards it would
      // undo that.
      state_ = State::kItems;
      note_ = "second unit of the chain at unit " + std::to_string(head_unit_) + ": ";
      const uint64_t at = unit_;
      // Items and faults are to carry the unit where the chain began, so `unit_` is set back
      // during Chain and restored before the count goes on.
      unit_ = head_unit_;
      Chain(head_.data(), head_.size());
      unit_ = at;
      head_.clear();
      break;
    }
    case State::kData: {
      StreamItem& f = items_[open_];
      // The name is compared too, so that file data which happen to look like another file's
      // trailer remain data.
      const bool trailer = sth::STH_HasMagic(u) && TagIs(u, "ZQFH") &&
                           (sth::STH_Get32(u, sth::STH_kOffItemFlags) & sth::STH_kItemTrailerUnit) &&
                           HeadName(u, kStreamUnit) == f.name;
      // A matching trailer ends the data early, before all announced units came. Once none are
      // left, whatever follows goes to Chain, trailer or not.
      if (data_left_ > 0 && !trailer) {
        // The sum covers the full unit, including the fill after the file's last byte.
        sth::CHK_Sum32(u, kStreamUnit, 0, &f.checksum);
        ++f.data_units;
        --data_left_;
        note_ = "data " + std::to_string(f.data_units) + " of " +
                std::to_string((f.size + kStreamUnit - 1) / kStreamUnit) + " of '" +
                StreamNameText(f.name) + "'";
        break;
      }
      state_ = State::kItems;
      Chain(u, kStreamUnit);
      break;
    }
    case State::kItems:
      if (!sth::STH_HasMagic(u)) {
        Fault("a unit without a record chain");
        break;
      }
      {
        const uint16_t length = sth::STH_Length(u);
        // A chain longer than one unit waits for the next one. A length above kMaxHead is not
        // gathered but goes to Chain with a single unit's size, for the soundness check to judge.
        if (length > kStreamUnit && length <= kMaxHead) {
          head_.assign(u, u + kStreamUnit);
          head_unit_ = unit_;
          state_ = State::kHeadRest;
          note_ = "first unit of a chain of " + std::to_string(length) + " bytes";
          break;
        }
        Chain(u, kStreamUnit);
      }
      break;
  }
  ++unit_;
}

// Handles one complete chain: soundness first, then its tag, then header or trailer. Unit has
// already set kItems, so a return without a state change means another chain is expected next.
void StreamChecker::Chain(const uint8_t* chain, size_t size) {
  uint8_t* head = const_cast<uint8_t*>(chain);   // the searches do not write
  if (sth::STH_CheckChain(head, static_cast<uint32_t>(size)) != sth::STH_kOk) {
    Fault("a record chain that is not sound");
    return;
  }
  const uint32_t flags = sth::STH_Get32(head, sth::STH_kOffItemFlags);
  const bool trailer = (flags & sth::STH_kItemTrailerUnit) != 0;
  const std::string name = HeadName(head, size);
  note_ += DescribeChain(head, size, StreamNameText(name));

  // The end unit becomes an item too, so `items_` holds more than the volumes, directories and
  // files. An item still open stays in the list unclosed.
  if (TagIs(head, "PPDN")) {
    if (open_ != SIZE_MAX) Fault("the end unit comes before the trailer of " + StreamNameText(items_[open_].name));
    StreamItem end;
    end.kind = ItemKind::kEnd;
    end.name = name;
    end.unit = unit_;
    end.head_flags = flags;
    end.closed = true;
    items_.push_back(end);
    aborted_ = (flags & sth::STH_kItemAborted) != 0;
    state_ = State::kEnded;
    open_ = SIZE_MAX;
    return;
  }
  if (TagIs(head, "ZQPH")) {
    if (open_ != SIZE_MAX) Fault("a pump unit inside " + StreamNameText(items_[open_].name));
    // Only the pump's header makes an item; its trailer just passes.
    if (!trailer) {
      StreamItem p;
      p.kind = ItemKind::kPump;
      p.name = name;
      p.unit = unit_;
      p.time_s = sth::STH_Get32(head, sth::STH_kOffTime);
      p.closed = true;
      items_.push_back(p);
      pump_name_ = name;
    }
    open_ = SIZE_MAX;
    return;
  }
  ItemKind kind;
  if (TagIs(head, "ZQVH")) kind = ItemKind::kVolume;
  else if (TagIs(head, "ZQDH")) kind = ItemKind::kDirectory;
  else if (TagIs(head, "ZQFH")) kind = ItemKind::kFile;
  else {
    Fault("a record chain of an unknown tag");
    return;
  }

  if (trailer) {
    // On a mismatch the open item stays open, so its own trailer can still close it later.
    if (open_ == SIZE_MAX || items_[open_].kind != kind || items_[open_].name != name) {
      Fault("a trailer without its header: " + StreamNameText(name));
      return;
    }
    StreamItem& it = items_[open_];
    it.closed = true;
    open_ = SIZE_MAX;
    if (kind != ItemKind::kFile) return;
    const uint8_t* t = sth::STH_FindRecord(head, static_cast<uint32_t>(size), sth::STH_kTypeTrlr);
    if (!t || sth::STH_Length(t) < sth::STH_kTrlrSize) {
      Fault("a file trailer without its TRLR record: " + StreamNameText(name));
      // Without the TRLR record there is nothing to compare, so the file counts as not closed
      // after all.
      it.closed = false;
      return;
    }
    it.trailer_checksum = sth::STH_Get32(t, sth::STH_kOffTrlrChecksum);
    it.status = static_cast<int32_t>(sth::STH_Get32(t, sth::STH_kOffTrlrStatus));
    it.failures = sth::STH_Get32(t, sth::STH_kOffTrlrFailures);
    it.bytes_written = sth::STH_Get64(t, sth::STH_kOffTrlrWritten);
    it.trailer_size = sth::STH_Get64(t, sth::STH_kOffTrlrDataSize);
    it.checksum_ok = it.trailer_checksum == it.checksum;
    if (!it.checksum_ok) {
      char t[96];
      std::snprintf(t, sizeof t, "the data of %s do not match their checksum (%08X, trailer %08X)",
                    StreamNameText(name).c_str(), it.checksum, it.trailer_checksum);
      Fault(t);
    }
    // The written figure covers the header unit and the data units, not the trailer: a file of two
    // units and one byte has three data units, so four units are expected. Reported failures
    // excuse missing data units but not the other two figures. A mismatch only clears the flag and
    // raises no fault.
    it.bytes_ok = it.bytes_written == kStreamUnit * (1 + it.data_units) &&
                  it.trailer_size == it.size &&
                  (it.failures != 0 || it.data_units == (it.size + kStreamUnit - 1) / kStreamUnit);
    return;
  }

  // The earlier item is given up unclosed, but the new header is still taken, so one lost trailer
  // does not hide the items after it.
  if (open_ != SIZE_MAX) {
    Fault("a header before the trailer of " + StreamNameText(items_[open_].name));
    open_ = SIZE_MAX;
  }
  StreamItem it;
  it.kind = kind;
  it.name = name;
  it.unit = unit_;
  it.time_s = sth::STH_Get32(head, sth::STH_kOffTime);
  it.head_flags = flags;
  // A DOS1 record that is missing or too short is no fault; `has_dos1` tells whether the time and
  // attributes were read.
  if (const uint8_t* d = sth::STH_FindRecord(head, static_cast<uint32_t>(size), sth::STH_kTypeDos1);
      d && sth::STH_Length(d) >= sth::STH_kDos1Size) {
    it.has_dos1 = true;
    it.mtime_s = sth::STH_Get32(d, sth::STH_kOffDos1Time);
    it.attributes = sth::STH_Get16(d, sth::STH_kOffDos1Attributes);
  }
  // The size is the sum of the DATA records, read whole (64 bits).
  uint8_t* pos = nullptr;
  while (uint8_t* d = sth::STH_FindNext(head, static_cast<uint32_t>(size), &pos, sth::STH_kTypeData)) {
    if (sth::STH_Length(d) >= sth::STH_kDataSize) it.size += sth::STH_Get64(d, sth::STH_kOffDataBytes);
  }
  // The item is copied in here, so its size must be complete by now, and `open_` can only be set
  // after it.
  items_.push_back(it);
  open_ = items_.size() - 1;
  if (kind == ItemKind::kFile) {
    // Rounds up to whole units: size 0 gives none, so the trailer must follow at once, and one
    // byte more than a unit gives two.
    data_left_ = (it.size + kStreamUnit - 1) / kStreamUnit;
    state_ = State::kData;
  }
}

uint64_t StreamChecker::files() const {
  return static_cast<uint64_t>(std::count_if(items_.begin(), items_.end(), [](const StreamItem& i) {
    return i.kind == ItemKind::kFile;
  }));
}

uint64_t StreamChecker::failed_files() const {
  return static_cast<uint64_t>(std::count_if(items_.begin(), items_.end(), [](const StreamItem& i) {
    return i.kind == ItemKind::kFile && !i.good();
  }));
}

// Adds the sizes the headers announced, without the fill of the last units, for just those files
// that failed_files() does not count.
uint64_t StreamChecker::data_bytes() const {
  uint64_t n = 0;
  for (const StreamItem& i : items_)
    if (i.kind == ItemKind::kFile && i.good()) n += i.size;
  return n;
}

}  // namespace tapeserver
