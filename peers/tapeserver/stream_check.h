// The stand-in's reading of a backup stream as it arrives: 512-byte units, record chains and
// their order, file data, trailers and their checksums; what it finds becomes the session's
// catalogue. The same reader serves the dump tool and the restore side (which replays a
// stored session unit by unit).
//
// Unit by unit (Feed takes any number of bytes and works whenever a unit is whole)
//
//   items ──chain "ZQPH" (pump header or trailer)─────────────────────────────► items
//         ──chain "ZQVH"/"ZQDH" (header)──► item open ──its trailer─────────────► items
//         ──chain "ZQFH" (header)──► data: ceil(size / 512) units, or fewer when the
//             file's trailer (a "ZQFH" trailer of the same name) comes early ──TRLR──► items
//         ──chain "PPDN"──► ended (the rest of the stream is padding)
//   A head longer than one unit continues in the next (at most 1024 bytes). A unit without
//   a record chain where a chain must be, a chain that is not sound, a trailer that belongs
//   to no header, or a stream that stops before its "PPDN" unit is a fault of the stream;
//   faults are listed with the unit's number, and reading goes on at the next chain.
//
// Files are catalogued with their trailer's values, the checksum as computed over the units
// that arrived and whether it matches the trailer's, and whether the byte count matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tapeserver {

constexpr size_t kStreamUnit = 512;

enum class ItemKind { kPump, kVolume, kDirectory, kFile, kEnd };

// One catalogued item (a file, directory, volume; the pump's header; the end unit).
struct StreamItem {
  ItemKind kind = ItemKind::kFile;
  std::string name;              // the head's name as encoded (bytes up to its zero)
  uint64_t unit = 0;             // the header's first unit in the stream, from 0
  uint32_t time_s = 0;           // the head's time field
  uint32_t head_flags = 0;
  bool has_dos1 = false;
  uint32_t mtime_s = 0;          // DOS1: modification time (calendar seconds)
  uint16_t attributes = 0;       // DOS1: DOS attributes
  uint64_t size = 0;             // the DATA total
  // Filled from the trailer (files), or its arrival (directories, volumes).
  bool closed = false;
  uint64_t data_units = 0;       // data units that arrived
  uint32_t checksum = 0;         // as computed over them
  uint32_t trailer_checksum = 0;
  int32_t status = 0;
  uint32_t failures = 0;
  uint64_t bytes_written = 0;    // the trailer's
  uint64_t trailer_size = 0;
  bool checksum_ok = false;
  bool bytes_ok = false;
  // A file whose data came whole and unfailed: sound for restoring.
  bool good() const {
    return closed && checksum_ok && bytes_ok && status == 0 && failures == 0;
  }
};

struct StreamFault {
  uint64_t unit;
  std::string what;
};

class StreamChecker {
 public:
  // Takes the next bytes of the stream (any amount).
  void Feed(const uint8_t* data, size_t n);
  // The stream is over: an item still open or a missing end unit becomes a fault.
  void Finish();

  const std::vector<StreamItem>& items() const { return items_; }
  const std::vector<StreamFault>& faults() const { return faults_; }
  bool ended() const { return state_ == State::kEnded; }        // the "PPDN" unit came
  bool aborted() const { return aborted_; }                     // its aborted flag
  uint64_t units() const { return unit_; }
  std::string pump_name() const { return pump_name_; }
  // Counts of the catalogue.
  uint64_t files() const;
  uint64_t failed_files() const;      // files catalogued but not good()
  uint64_t data_bytes() const;        // the DATA totals of good files

  // Whole and sound: the end unit came, no fault, not aborted.
  bool sound() const { return ended() && !aborted_ && faults_.empty(); }

  // What the last whole unit was, in one line for people (the dump tool).
  const std::string& last_unit_text() const { return note_; }

 private:
  enum class State { kItems, kHeadRest, kData, kEnded };
  void Unit(const uint8_t* u);
  void Chain(const uint8_t* chain, size_t size);
  void Fault(const std::string& what);

  State state_ = State::kItems;
  std::vector<uint8_t> pending_;       // part of a unit
  std::vector<uint8_t> head_;          // a head that continues in the next unit
  uint64_t head_unit_ = 0;
  uint64_t unit_ = 0;
  size_t open_ = SIZE_MAX;             // index of the item whose trailer is awaited
  uint64_t data_left_ = 0;             // data units still announced for the open file
  bool aborted_ = false;
  bool finished_ = false;
  std::string pump_name_;
  std::string note_;
  std::vector<StreamItem> items_;
  std::vector<StreamFault> faults_;
};

// The encoded name as text for people: the codes 01 08 (station), 01 02 (volume), 01 03
// (separator), 01 06 and 01 07 (wildcards) as ":", ":\", "\", "*" and "?".
std::string StreamNameText(const std::string& encoded);

}  // namespace tapeserver
