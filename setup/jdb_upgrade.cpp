// The job database upgrade: the job state file and the template sets of the database file
// grow from the previous record layout to the current one. The conversion works on the files'
// bytes in memory; the new files are written beside the old ones and take their names only
// when complete, the .DBS first and the .JBM last, so a failure leaves the old files as they
// were and the .JBM's header (written last) is what marks a database as upgraded. A template
// set already in the current size is left as it is, so a run that stopped between the two
// replacements completes the .JBM on the next run.
#include <cstring>
#include <string>

#include "platform/dos/crt/crt.h"
#include "setup/jdb_layout.h"
#include "setup/kvsetup.h"

KV_PROGRAM_BEGIN
namespace {

namespace crt = dos::crt;
using jdb::Get16;
using jdb::Get32;
using jdb::Put32;

const uint8_t* At(const std::string& s, size_t off) { return reinterpret_cast<const uint8_t*>(s.data()) + off; }
uint8_t* At(std::string& s, size_t off) { return reinterpret_cast<uint8_t*>(s.data()) + off; }

void Copy(std::string& to, size_t to_off, const std::string& from, size_t from_off, size_t n) {
  std::memcpy(At(to, to_off), At(from, from_off), n);
}

// 0, 4 (header short), 7 (signature).
int CheckDbsHeader(const std::string& dbs) {
  if (dbs.size() < sizeof(jdb::DBS_tFileHeader)) return 4;
  return std::memcmp(dbs.data(), jdb::kDbsFileSignature, 4) == 0 ? 0 : 7;
}

// The record walk from 100: each record's offset, until a header cannot be read whole. 0 or 7.
struct Record {
  size_t offset;
  uint32_t id;
  uint16_t type;
  size_t length;   // the body length as stored (the body may run past the file's end)
};
int WalkRecords(const std::string& dbs, std::vector<Record>* out) {
  size_t off = sizeof(jdb::DBS_tFileHeader);
  while (off + sizeof(jdb::DBS_tRecordHeader) <= dbs.size()) {
    if (std::memcmp(At(dbs, off), jdb::kDbsRecordSignature, 4) != 0) return 7;
    Record r{off, Get32(At(dbs, off + 4)), Get16(At(dbs, off + 8)), Get32(At(dbs, off + 10))};
    out->push_back(r);
    off += sizeof(jdb::DBS_tRecordHeader) + r.length;
  }
  return 0;
}

// The first 366 bytes of the body of the record with this id: 0, 4 or 7.
int LookUpDetail(const std::string& dbs, uint32_t id, std::string* body) {
  if (const int r = CheckDbsHeader(dbs); r != 0) return r;
  std::vector<Record> records;
  const int walked = WalkRecords(dbs, &records);
  for (const Record& r : records) {
    if (r.id != id) continue;
    const size_t start = r.offset + sizeof(jdb::DBS_tRecordHeader);
    if (r.length < jdb::kDetailRead || start + jdb::kDetailRead > dbs.size()) return 4;
    *body = dbs.substr(start, jdb::kDetailRead);
    return 0;
  }
  return walked == 7 ? 7 : 4;
}

}  // namespace

int JDB_ConvertJobPart(const std::string& old_part, const std::string& dbs, std::string* out) {
  std::string n(jdb::kJobPart, '\0');
  Copy(n, 0, old_part, 0, 12);                   // the two values, the job type and the word at 10
  Copy(n, 140, old_part, 76, 2);
  Copy(n, 142, old_part, 78, 24);
  Copy(n, 166, old_part, 102, 48);
  const uint16_t type = Get16(At(old_part, jdb::kJobTypeOffset));
  const size_t tp = 12;   // the type part, in both layouts
  if (type == 0 || type == 4 || type == 20 || type == 24) {
    std::string detail;
    if (const int r = LookUpDetail(dbs, Get32(At(old_part, jdb::kOldDetailIdOffset)), &detail); r != 0) return r;
    const uint16_t dflags = Get16(At(detail, jdb::kDetailFlagsOffset));
    uint32_t flags = Get32(At(old_part, tp));
    if (type == 24) {
      Copy(n, tp + 4, old_part, tp + 4, 8);
      if (dflags & 0x2) flags |= 1u << 1;
    } else {
      Copy(n, tp + 4, old_part, tp + 4, 14);     // the values at 4, 8, 12 and the word at 16
      Copy(n, tp + 18, detail, jdb::kDetailPathOffset, jdb::kDetailPathSize);
      if (dflags & 0x1) flags |= 1u << 17;
      if (dflags & 0x2) flags |= 1u << 18;
      if (dflags & 0x4) flags |= 1u << 13;
    }
    Put32(At(n, tp), flags);
  } else {
    Copy(n, tp, old_part, tp, jdb::kOldTypePart);
  }
  *out = std::move(n);
  return 0;
}

int JDB_ConvertStateRecord(const std::string& old_rec, const std::string& dbs, std::string* out) {
  std::string part;
  if (const int r = JDB_ConvertJobPart(old_rec.substr(8, jdb::kOldJobPart), dbs, &part); r != 0) return r;
  std::string n(jdb::kStateRecord, '\0');
  Copy(n, 8, part, 0, jdb::kJobPart);
  struct Move {
    size_t from, size, to;
  };
  for (const Move m : {Move{166, 32, 230}, Move{210, 2, 274}, Move{212, 12, 276}, Move{228, 12, 292},
                       Move{244, 512, 308}, Move{756, 512, 820}, Move{1268, 4, 1332}, Move{1272, 4, 1336},
                       Move{1280, 192, 1344}}) {
    Copy(n, m.to, old_rec, m.from, m.size);
  }
  // The switch is stored the other way round now; anything but 0 and 1 reads as off.
  const uint32_t sw = Get32(At(old_rec, 1276));
  Put32(At(n, 1340), sw == 0 ? 1u : 0u);
  *out = std::move(n);
  return 0;
}

int JDB_ConvertJobRecord(const std::string& old_rec, const std::string& dbs, std::string* out) {
  std::string part;
  if (const int r = JDB_ConvertJobPart(old_rec.substr(0, jdb::kOldJobPart), dbs, &part); r != 0) return r;
  std::string n(jdb::kJobRecord, '\0');
  Copy(n, 0, part, 0, jdb::kJobPart);
  Copy(n, 222, old_rec, 158, 32);
  Copy(n, 254, old_rec, 190, 192);
  *out = std::move(n);
  return 0;
}

int JDB_ConvertJobState(const std::string& old_jbm, const std::string& dbs, int64_t now, std::string* out) {
  std::string n(sizeof(jdb::JDB_tFileHeader), '\0');
  std::memcpy(n.data(), jdb::kJbmSignature, sizeof jdb::kJbmSignature);
  jdb::Put16(At(n, jdb::kJbmVersionOffset), jdb::kJbmVersion);
  Put32(At(n, jdb::kJbmTimeOffset), static_cast<uint32_t>(static_cast<int32_t>(now)));
  if (old_jbm.size() < 8) return 4;
  n += old_jbm.substr(0, 8);
  const uint32_t groups = Get32(At(old_jbm, 4));
  size_t off = 8;
  for (uint32_t g = 0; g < groups; ++g) {
    if (off + 4 > old_jbm.size()) return 4;
    const uint32_t count = Get32(At(old_jbm, off));
    off += 4;
    if (count > (old_jbm.size() - off) / jdb::kOldStateRecord) return 4;
    n += old_jbm.substr(off - 4, 4);
    for (uint32_t i = 0; i < count; ++i, off += jdb::kOldStateRecord) {
      std::string rec;
      if (const int r = JDB_ConvertStateRecord(old_jbm.substr(off, jdb::kOldStateRecord), dbs, &rec); r != 0) return r;
      n += rec;
    }
  }
  *out = std::move(n);
  return 0;
}

int JDB_ConvertTemplateSets(const std::string& dbs, std::string* out) {
  if (const int r = CheckDbsHeader(dbs); r != 0) return r;
  std::vector<Record> records;
  if (WalkRecords(dbs, &records) != 0) return 7;
  int32_t sets = 0;
  for (const Record& r : records) sets += r.type == jdb::kTemplateSetType ? 1 : 0;
  if (sets != static_cast<int32_t>(Get32(At(dbs, jdb::kDbsSetCountOffset)))) return 8;
  // The records in their order, the converted sets behind them in theirs.
  std::string kept = dbs.substr(0, sizeof(jdb::DBS_tFileHeader)), moved;
  for (const Record& r : records) {
    const size_t body = r.offset + sizeof(jdb::DBS_tRecordHeader);
    if (body + r.length > dbs.size()) return 4;
    bool convert = false;
    uint32_t count = 0;
    if (r.type == jdb::kTemplateSetType) {
      if (r.length < sizeof(jdb::TPL_tSetHeader)) return 4;
      count = Get32(At(dbs, body + jdb::kTplCountOffset));
      const uint64_t current = sizeof(jdb::TPL_tSetHeader) + uint64_t{count} * jdb::kJobRecord;
      const uint64_t previous = sizeof(jdb::TPL_tSetHeader) + uint64_t{count} * jdb::kOldJobRecord;
      convert = count > 0 && r.length != current;
      if (convert && r.length < previous) return 4;
    }
    if (!convert) {
      kept += dbs.substr(r.offset, sizeof(jdb::DBS_tRecordHeader) + r.length);
      continue;
    }
    std::string rec(sizeof(jdb::DBS_tRecordHeader), '\0');
    std::memcpy(rec.data(), jdb::kDbsRecordSignature, 4);
    Put32(At(rec, 4), r.id);
    jdb::Put16(At(rec, 8), jdb::kTemplateSetType);
    Put32(At(rec, 10), static_cast<uint32_t>(sizeof(jdb::TPL_tSetHeader) + count * jdb::kJobRecord));
    rec += dbs.substr(body, sizeof(jdb::TPL_tSetHeader));
    for (uint32_t i = 0; i < count; ++i) {
      std::string job;
      const size_t at = body + sizeof(jdb::TPL_tSetHeader) + i * jdb::kOldJobRecord;
      if (const int e = JDB_ConvertJobRecord(dbs.substr(at, jdb::kOldJobRecord), dbs, &job); e != 0) return e;
      rec += job;
    }
    moved += rec;
  }
  *out = kept + moved;
  return 0;
}

int JDB_Upgrade(const JDB_tFiles& files, const char* dir, const char* name, int64_t now) {
  const std::string base = std::string(dir) + "\\" + name;
  const std::string jbm_path = base + ".JBM", dbs_path = base + ".DBS", jbt_path = base + ".JBT",
                    dbt_path = base + ".DBT";
  std::string dbs, jbm;
  if (files.read(dbs_path, &dbs) != 0) return 1;
  if (const int r = files.read(jbm_path, &jbm); r != 0) return r == -1 ? 1 : 3;
  if (jbm.size() >= 9 && std::memcmp(jbm.data(), jdb::kJbmSignature, 9) == 0) {
    const bool current = jbm.size() >= 14 && Get16(At(jbm, jdb::kJbmVersionOffset)) == jdb::kJbmVersion &&
                         Get16(At(jbm, jdb::kJbmReservedOffset)) == 0;
    return current ? 0 : 1;
  }
  std::string new_jbm, new_dbs;
  if (const int r = JDB_ConvertJobState(jbm, dbs, now, &new_jbm); r != 0) return r;
  if (const int r = JDB_ConvertTemplateSets(dbs, &new_dbs); r != 0) return r;
  if (new_dbs != dbs) {
    if (const int w = files.write(dbt_path, new_dbs); w != 0) {
      files.remove(dbt_path);
      return w == -1 ? 3 : 5;
    }
    if (files.remove(dbs_path) != 0 || files.rename(dbt_path, dbs_path) != 0) {
      files.remove(dbt_path);
      return 5;
    }
  }
  if (const int w = files.write(jbt_path, new_jbm); w != 0) {
    files.remove(jbt_path);
    return w == -1 ? 2 : 5;
  }
  if (files.remove(jbm_path) != 0 || files.rename(jbt_path, jbm_path) != 0) {
    files.remove(jbt_path);
    return 5;
  }
  return 0;
}

JDB_tFiles JDB_RuntimeFiles() {
  JDB_tFiles f;
  f.read = [](const std::string& path, std::string* bytes) {
    if (crt::access(path.c_str(), 4) != 0) return crt::access(path.c_str(), 0) != 0 ? -1 : -2;
    const int fd = crt::open(path.c_str(), crt::O_RDONLY | crt::O_BINARY);
    if (fd < 0) return -2;
    bytes->clear();
    char buf[4096];
    int n;
    while ((n = crt::read(fd, buf, sizeof buf)) > 0) bytes->append(buf, static_cast<size_t>(n));
    crt::close(fd);
    return n < 0 ? -2 : 0;
  };
  f.write = [](const std::string& path, const std::string& bytes) {
    const int fd = crt::open(path.c_str(), crt::O_WRONLY | crt::O_CREAT | crt::O_TRUNC | crt::O_BINARY);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
      const unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 32768));
      if (crt::write(fd, bytes.data() + done, piece) != static_cast<int>(piece)) {
        crt::close(fd);
        return -2;
      }
      done += piece;
    }
    return crt::close(fd) == 0 ? 0 : -2;
  };
  f.remove = [](const std::string& path) { return crt::remove(path.c_str()); };
  f.rename = [](const std::string& from, const std::string& to) { return crt::rename(from.c_str(), to.c_str()); };
  return f;
}

int UpgradeJobDatabase(const char* dir, const char* name) {
  crt::flushall();
  return JDB_Upgrade(JDB_RuntimeFiles(), dir, name, crt::time());
}

KV_PROGRAM_END
