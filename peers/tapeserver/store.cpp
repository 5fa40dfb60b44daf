// The stand-in's SQLite store.
#include "peers/tapeserver/store.h"

#include <sqlite3.h>

#include <cassert>

namespace tapeserver {

namespace {

constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS meta (
  key   TEXT PRIMARY KEY,
  value BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS jobs (
  id           INTEGER PRIMARY KEY,
  state        INTEGER NOT NULL,
  status_code  INTEGER NOT NULL DEFAULT 0,
  errors       INTEGER NOT NULL DEFAULT 0,
  elapsed_s    INTEGER NOT NULL DEFAULT 0,
  monitor_wait INTEGER NOT NULL DEFAULT 0,
  monitored    INTEGER NOT NULL DEFAULT 0,
  linked       INTEGER NOT NULL DEFAULT 0,
  kept         INTEGER NOT NULL DEFAULT 0,
  mailbox      BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS job_records (
  job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  idx    INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (job_id, idx)
);
CREATE TABLE IF NOT EXISTS logs (
  id   INTEGER PRIMARY KEY,
  line BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS alerts (
  seq      INTEGER PRIMARY KEY,
  job_id   INTEGER NOT NULL,
  alert_id INTEGER NOT NULL,
  mail     BLOB NOT NULL,
  cleared  INTEGER NOT NULL DEFAULT 0,
  answer   INTEGER,
  UNIQUE (job_id, alert_id)
);
CREATE TABLE IF NOT EXISTS devices (
  id   INTEGER PRIMARY KEY,
  info BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS device_defaults (
  id     INTEGER PRIMARY KEY CHECK (id = 1),
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS sets (
  id   INTEGER PRIMARY KEY,
  type INTEGER NOT NULL,
  data BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS sets_by_type ON sets (type, id);
CREATE TABLE IF NOT EXISTS pumps (
  seq    INTEGER PRIMARY KEY,
  name   TEXT NOT NULL UNIQUE COLLATE NOCASE,
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS transfers (
  handle     INTEGER PRIMARY KEY,
  kind       INTEGER NOT NULL,
  job_id     INTEGER NOT NULL,
  count      INTEGER NOT NULL,
  flag       INTEGER NOT NULL,
  kept       INTEGER NOT NULL,
  connection INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS transfer_parts (
  handle INTEGER NOT NULL REFERENCES transfers(handle) ON DELETE CASCADE,
  idx    INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (handle, idx)
);
CREATE TABLE IF NOT EXISTS names_in_use (
  name TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS completions (
  job_id   INTEGER PRIMARY KEY,
  state    INTEGER NOT NULL,
  value    INTEGER NOT NULL,
  text     BLOB,
  data_set INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS runs (
  job_id     INTEGER PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,
  kind       INTEGER NOT NULL,
  pump       TEXT NOT NULL,
  state      INTEGER NOT NULL,
  outcome    TEXT NOT NULL DEFAULT '',
  session_id INTEGER NOT NULL DEFAULT 0,
  spec       BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS run_log (
  id     INTEGER PRIMARY KEY,
  job_id INTEGER NOT NULL,
  line   TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id           INTEGER PRIMARY KEY,
  job_id       INTEGER NOT NULL,
  pump         TEXT NOT NULL,
  media        TEXT NOT NULL,
  state        INTEGER NOT NULL,
  files        INTEGER NOT NULL DEFAULT 0,
  failed_files INTEGER NOT NULL DEFAULT 0,
  bytes        INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS session_files (
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  idx        INTEGER NOT NULL,
  kind       INTEGER NOT NULL,
  name       BLOB NOT NULL,
  size       INTEGER NOT NULL,
  attributes INTEGER NOT NULL,
  mtime_s    INTEGER NOT NULL,
  status     INTEGER NOT NULL,
  failures   INTEGER NOT NULL,
  good       INTEGER NOT NULL,
  unit       INTEGER NOT NULL,
  PRIMARY KEY (session_id, idx)
);
CREATE TABLE IF NOT EXISTS media_dbs (
  id   INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS media_sets (
  id       INTEGER PRIMARY KEY,
  db       INTEGER NOT NULL,
  name     TEXT NOT NULL COLLATE NOCASE,
  password BLOB NOT NULL,
  property BLOB NOT NULL,
  UNIQUE (db, name)
);
CREATE TABLE IF NOT EXISTS media_subsets (
  set_id INTEGER NOT NULL REFERENCES media_sets(id) ON DELETE CASCADE,
  name   TEXT NOT NULL COLLATE NOCASE,
  PRIMARY KEY (set_id, name)
);
CREATE TABLE IF NOT EXISTS media (
  id       INTEGER PRIMARY KEY,
  set_id   INTEGER NOT NULL REFERENCES media_sets(id) ON DELETE CASCADE,
  subset   TEXT NOT NULL COLLATE NOCASE,
  name     TEXT NOT NULL COLLATE NOCASE,
  info     BLOB NOT NULL,
  location TEXT
);
CREATE TABLE IF NOT EXISTS media_sessions (
  medium_id INTEGER NOT NULL REFERENCES media(id) ON DELETE CASCADE,
  idx       INTEGER NOT NULL,
  record    BLOB NOT NULL,
  clients   BLOB NOT NULL,
  files     BLOB NOT NULL,
  PRIMARY KEY (medium_id, idx)
);
CREATE INDEX IF NOT EXISTS run_log_by_job ON run_log (job_id, id);
)sql";

}  // namespace

// One prepared statement with its parameters bound in order (1, 2, ...).
class Store::Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    const int r = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
    assert(r == SQLITE_OK && "a statement of the stand-in's own does not prepare");
    (void)r;
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Int(int64_t v) {
    sqlite3_bind_int64(s_, ++n_, v);
    return *this;
  }
  Stmt& Text(const std::string& v) {
    sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Null() {
    sqlite3_bind_null(s_, ++n_);
    return *this;
  }
  Stmt& Bytes(const Blob& v) {
    // An empty blob is a blob of no bytes, not NULL (which NOT NULL columns refuse).
    if (v.empty()) {
      sqlite3_bind_zeroblob(s_, ++n_, 0);
      return *this;
    }
    sqlite3_bind_blob(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Steps once: true while a row is there.
  bool Row() { return sqlite3_step(s_) == SQLITE_ROW; }
  void Run() { sqlite3_step(s_); }
  int64_t ColInt(int i) { return sqlite3_column_int64(s_, i); }
  bool ColNull(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  Blob ColBlob(int i) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, i));
    const int n = sqlite3_column_bytes(s_, i);
    return p != nullptr ? Blob(p, p + n) : Blob{};
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int n_ = 0;
};

bool JobActive(JobState s) {
  return s == JobState::kRunning || s == JobState::kSuspended || s == JobState::kCancelling;
}
bool JobWaiting(JobState s) {
  return s == JobState::kQueued || s == JobState::kScheduled || s == JobState::kOnHold;
}

Store::Store(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    status_ = std::string("the store does not open: ") + (db_ ? sqlite3_errmsg(db_) : "no memory");
    return;
  }
  // Another process (the host runtime's job command) may write the same file: wait for its
  // lock rather than fail.
  sqlite3_busy_timeout(db_, 5000);
  ok_ = Exec(kSchema);
  if (ok_ && !Meta("created")) {
    created_ = true;
    SetMeta("created", Blob{1});
  }
  // The catalogue's first database, id 1 (also in a store made before the catalogue was).
  if (ok_ && MediaDbs().empty()) AddMediaDb(kDefaultMediaDb);
}

Store::~Store() { sqlite3_close(db_); }

bool Store::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    status_ = std::string("the store's schema: ") + (error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  status_ = "ok";
  return true;
}

// --- Meta ----------------------------------------------------------------------------------------

std::optional<Blob> Store::Meta(const std::string& key) {
  Stmt s(db_, "SELECT value FROM meta WHERE key = ?");
  s.Text(key);
  if (!s.Row()) return std::nullopt;
  return s.ColBlob(0);
}

void Store::SetMeta(const std::string& key, const Blob& value) {
  Stmt s(db_, "INSERT INTO meta (key, value) VALUES (?, ?) "
              "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  s.Text(key).Bytes(value).Run();
}

uint32_t Store::Next(const std::string& counter) {
  uint32_t v = 0;
  if (auto b = Meta(counter); b && b->size() == 4) {
    v = uint32_t{(*b)[0]} | uint32_t{(*b)[1]} << 8 | uint32_t{(*b)[2]} << 16 | uint32_t{(*b)[3]} << 24;
  }
  ++v;
  SetMeta(counter, Blob{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
  return v;
}

// --- Jobs ----------------------------------------------------------------------------------------

uint32_t Store::AddJob(JobState state, const std::vector<Blob>& records, bool linked) {
  const uint32_t id = Next("job_id");
  Stmt s(db_, "INSERT INTO jobs (id, state, linked, mailbox) VALUES (?, ?, ?, ?)");
  s.Int(id).Int(static_cast<int>(state)).Int(linked ? 1 : 0).Bytes(Blob(512, 0)).Run();
  SetJobRecords(id, records);
  return id;
}

#define TAPESERVER_JOB_COLUMNS \
  "id, state, status_code, errors, elapsed_s, monitor_wait, monitored, linked, kept, mailbox"

namespace {

template <typename S>
JobRow JobFrom(S& s) {
  JobRow r;
  r.id = static_cast<uint32_t>(s.ColInt(0));
  r.state = static_cast<JobState>(s.ColInt(1));
  r.status_code = static_cast<uint32_t>(s.ColInt(2));
  r.errors = static_cast<int16_t>(s.ColInt(3));
  r.elapsed_s = static_cast<uint32_t>(s.ColInt(4));
  r.monitor_wait = static_cast<uint32_t>(s.ColInt(5));
  r.monitored = s.ColInt(6) != 0;
  r.linked = s.ColInt(7) != 0;
  r.kept = static_cast<uint32_t>(s.ColInt(8));
  r.mailbox = s.ColBlob(9);
  return r;
}

}  // namespace

std::optional<JobRow> Store::Job(uint32_t id) {
  Stmt s(db_, "SELECT " TAPESERVER_JOB_COLUMNS " FROM jobs WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return JobFrom(s);
}

void Store::UpdateJob(const JobRow& r) {
  Stmt s(db_, "UPDATE jobs SET state = ?, status_code = ?, errors = ?, elapsed_s = ?, "
              "monitor_wait = ?, monitored = ?, linked = ?, kept = ?, mailbox = ? WHERE id = ?");
  s.Int(static_cast<int>(r.state)).Int(r.status_code).Int(r.errors).Int(r.elapsed_s)
      .Int(r.monitor_wait).Int(r.monitored ? 1 : 0).Int(r.linked ? 1 : 0).Int(r.kept)
      .Bytes(r.mailbox).Int(r.id).Run();
}

void Store::DeleteJob(uint32_t id) {
  Stmt s(db_, "DELETE FROM jobs WHERE id = ?");
  s.Int(id).Run();
}

std::vector<JobRow> Store::Jobs(const std::vector<JobState>& states, uint32_t start,
                                uint32_t limit) {
  // The states as a bit mask, so that the statement stays one prepared text.
  int64_t mask = 0;
  for (JobState st : states) mask |= int64_t{1} << static_cast<int>(st);
  Stmt s(db_, "SELECT " TAPESERVER_JOB_COLUMNS " FROM jobs WHERE ((? >> state) & 1) = 1 "
              "ORDER BY id LIMIT ? OFFSET ?");
  s.Int(mask).Int(limit).Int(start);
  std::vector<JobRow> out;
  while (s.Row()) out.push_back(JobFrom(s));
  return out;
}

std::vector<Blob> Store::JobRecords(uint32_t id) {
  Stmt s(db_, "SELECT record FROM job_records WHERE job_id = ? ORDER BY idx");
  s.Int(id);
  std::vector<Blob> out;
  while (s.Row()) out.push_back(s.ColBlob(0));
  return out;
}

void Store::SetJobRecords(uint32_t id, const std::vector<Blob>& records) {
  {
    Stmt d(db_, "DELETE FROM job_records WHERE job_id = ?");
    d.Int(id).Run();
  }
  for (size_t i = 0; i < records.size(); ++i) {
    Stmt s(db_, "INSERT INTO job_records (job_id, idx, record) VALUES (?, ?, ?)");
    s.Int(id).Int(static_cast<int64_t>(i)).Bytes(records[i]).Run();
  }
}

// --- Logs ----------------------------------------------------------------------------------------

uint32_t Store::AddLog(const Blob& line) {
  Stmt s(db_, "INSERT INTO logs (line) VALUES (?)");
  s.Bytes(line).Run();
  return static_cast<uint32_t>(sqlite3_last_insert_rowid(db_));
}

namespace {
uint32_t JobIdOfLine(const Blob& line) {
  return line.size() >= 4 ? (uint32_t{line[0]} | uint32_t{line[1]} << 8 | uint32_t{line[2]} << 16 |
                             uint32_t{line[3]} << 24)
                          : 0;
}
}  // namespace

std::optional<Blob> Store::LogOf(uint32_t job_id) {
  Stmt s(db_, "SELECT line FROM logs ORDER BY id");
  while (s.Row()) {
    Blob line = s.ColBlob(0);
    if (JobIdOfLine(line) == job_id) return line;
  }
  return std::nullopt;
}

void Store::PutLogOf(uint32_t job_id, const Blob& line) {
  int64_t found = -1;
  {
    Stmt s(db_, "SELECT id, line FROM logs ORDER BY id");
    while (found < 0 && s.Row())
      if (JobIdOfLine(s.ColBlob(1)) == job_id) found = s.ColInt(0);
  }
  if (found < 0) {
    AddLog(line);
    return;
  }
  Stmt u(db_, "UPDATE logs SET line = ? WHERE id = ?");
  u.Bytes(line).Int(found).Run();
}

std::vector<Blob> Store::Logs(uint32_t start, uint32_t limit) {
  Stmt s(db_, "SELECT line FROM logs ORDER BY id LIMIT ? OFFSET ?");
  s.Int(limit).Int(start);
  std::vector<Blob> out;
  while (s.Row()) out.push_back(s.ColBlob(0));
  return out;
}

// --- Alerts --------------------------------------------------------------------------------------

uint32_t Store::AddAlert(uint32_t job_id, uint32_t alert_id, const Blob& mail) {
  Stmt s(db_, "INSERT OR REPLACE INTO alerts (job_id, alert_id, mail) VALUES (?, ?, ?)");
  s.Int(job_id).Int(alert_id).Bytes(mail).Run();
  return static_cast<uint32_t>(sqlite3_last_insert_rowid(db_));
}

namespace {

template <typename S>
AlertRow AlertFrom(S& s) {
  AlertRow a;
  a.seq = static_cast<uint32_t>(s.ColInt(0));
  a.job_id = static_cast<uint32_t>(s.ColInt(1));
  a.alert_id = static_cast<uint32_t>(s.ColInt(2));
  a.mail = s.ColBlob(3);
  a.cleared = s.ColInt(4) != 0;
  a.answer = s.ColNull(5) ? -1 : s.ColInt(5);
  return a;
}

}  // namespace

std::vector<AlertRow> Store::PendingAlerts() {
  Stmt s(db_, "SELECT seq, job_id, alert_id, mail, cleared, answer FROM alerts "
              "WHERE cleared = 0 ORDER BY seq");
  std::vector<AlertRow> out;
  while (s.Row()) out.push_back(AlertFrom(s));
  return out;
}

std::optional<AlertRow> Store::Alert(uint32_t job_id, uint32_t alert_id) {
  Stmt s(db_, "SELECT seq, job_id, alert_id, mail, cleared, answer FROM alerts "
              "WHERE job_id = ? AND alert_id = ?");
  s.Int(job_id).Int(alert_id);
  if (!s.Row()) return std::nullopt;
  return AlertFrom(s);
}

void Store::AnswerAlert(uint32_t job_id, uint32_t alert_id, uint32_t answer) {
  Stmt s(db_, "UPDATE alerts SET cleared = 1, answer = ? WHERE job_id = ? AND alert_id = ?");
  s.Int(answer).Int(job_id).Int(alert_id).Run();
}

// --- Devices -------------------------------------------------------------------------------------

void Store::PutDevice(uint32_t id, const Blob& info) {
  Stmt s(db_, "INSERT OR REPLACE INTO devices (id, info) VALUES (?, ?)");
  s.Int(id).Bytes(info).Run();
}

std::vector<uint32_t> Store::DeviceIds() {
  Stmt s(db_, "SELECT id FROM devices ORDER BY id");
  std::vector<uint32_t> out;
  while (s.Row()) out.push_back(static_cast<uint32_t>(s.ColInt(0)));
  return out;
}

std::optional<Blob> Store::Device(uint32_t id) {
  Stmt s(db_, "SELECT info FROM devices WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return s.ColBlob(0);
}

void Store::SetDeviceDefaults(const Blob& record) {
  Stmt s(db_, "INSERT OR REPLACE INTO device_defaults (id, record) VALUES (1, ?)");
  s.Bytes(record).Run();
}

std::optional<Blob> Store::DeviceDefaults() {
  Stmt s(db_, "SELECT record FROM device_defaults WHERE id = 1");
  if (!s.Row()) return std::nullopt;
  return s.ColBlob(0);
}

// --- Sets ----------------------------------------------------------------------------------------

uint32_t Store::AddSet(uint16_t type, const Blob& data) {
  const uint32_t id = Next("set_id");
  Stmt s(db_, "INSERT INTO sets (id, type, data) VALUES (?, ?, ?)");
  s.Int(id).Int(type).Bytes(data).Run();
  return id;
}

std::vector<std::pair<uint32_t, Blob>> Store::Sets(uint16_t type) {
  Stmt s(db_, "SELECT id, data FROM sets WHERE type = ? ORDER BY id");
  s.Int(type);
  std::vector<std::pair<uint32_t, Blob>> out;
  while (s.Row()) out.emplace_back(static_cast<uint32_t>(s.ColInt(0)), s.ColBlob(1));
  return out;
}

bool Store::ReplaceSet(uint32_t id, uint16_t type, const Blob& data) {
  if (!Set(id)) return false;
  Stmt s(db_, "UPDATE sets SET type = ?, data = ? WHERE id = ?");
  s.Int(type).Bytes(data).Int(id).Run();
  return true;
}

std::optional<std::pair<uint16_t, Blob>> Store::Set(uint32_t id) {
  Stmt s(db_, "SELECT type, data FROM sets WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return std::make_pair(static_cast<uint16_t>(s.ColInt(0)), s.ColBlob(1));
}

bool Store::DeleteSet(uint32_t id) {
  if (!Set(id)) return false;
  Stmt s(db_, "DELETE FROM sets WHERE id = ?");
  s.Int(id).Run();
  return true;
}

std::vector<uint32_t> Store::SetIds(uint16_t type) {
  Stmt s(db_, "SELECT id FROM sets WHERE type = ? ORDER BY id");
  s.Int(type);
  std::vector<uint32_t> out;
  while (s.Row()) out.push_back(static_cast<uint32_t>(s.ColInt(0)));
  return out;
}

// --- Completions ---------------------------------------------------------------------------------

void Store::PutCompletion(const Completion& c) {
  Stmt s(db_, "INSERT OR REPLACE INTO completions (job_id, state, value, text, data_set) VALUES (?, ?, ?, ?, ?)");
  s.Int(c.job_id).Int(c.state).Int(c.value);
  if (c.text) {
    s.Bytes(*c.text);
  } else {
    s.Null();
  }
  s.Int(c.data_set).Run();
}

std::optional<Store::Completion> Store::CompletionOf(uint32_t job_id) {
  Stmt s(db_, "SELECT state, value, text, data_set FROM completions WHERE job_id = ?");
  s.Int(job_id);
  if (!s.Row()) return std::nullopt;
  Completion c;
  c.job_id = job_id;
  c.state = static_cast<int16_t>(s.ColInt(0));
  c.value = static_cast<uint32_t>(s.ColInt(1));
  if (!s.ColNull(2)) c.text = s.ColBlob(2);
  c.data_set = static_cast<uint32_t>(s.ColInt(3));
  return c;
}

// --- Pumps ---------------------------------------------------------------------------------------

void Store::PutPump(const std::string& name, const Blob& record) {
  Stmt s(db_, "INSERT INTO pumps (name, record) VALUES (?, ?) "
              "ON CONFLICT (name) DO UPDATE SET name = excluded.name, record = excluded.record");
  s.Text(name).Bytes(record).Run();
}

std::optional<Blob> Store::Pump(const std::string& name) {
  Stmt s(db_, "SELECT record FROM pumps WHERE name = ?");
  s.Text(name);
  if (!s.Row()) return std::nullopt;
  return s.ColBlob(0);
}

bool Store::DeletePump(const std::string& name) {
  Stmt s(db_, "DELETE FROM pumps WHERE name = ?");
  s.Text(name).Run();
  return sqlite3_changes(db_) > 0;
}

std::optional<std::pair<uint32_t, Blob>> Store::PumpAfter(uint32_t after) {
  Stmt s(db_, "SELECT seq, record FROM pumps WHERE seq > ? ORDER BY seq LIMIT 1");
  s.Int(after);
  if (!s.Row()) return std::nullopt;
  return std::make_pair(static_cast<uint32_t>(s.ColInt(0)), s.ColBlob(1));
}

// --- Transfers -----------------------------------------------------------------------------------

uint32_t Store::OpenTransfer(const TransferRow& r) {
  const uint32_t handle = Next("transfer_handle");
  Stmt s(db_, "INSERT INTO transfers (handle, kind, job_id, count, flag, kept, connection) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.Int(handle).Int(r.kind).Int(r.job_id).Int(r.count).Int(r.flag).Int(r.kept).Int(r.connection).Run();
  return handle;
}

std::optional<TransferRow> Store::Transfer(uint32_t handle) {
  Stmt s(db_, "SELECT handle, kind, job_id, count, flag, kept, connection FROM transfers "
              "WHERE handle = ?");
  s.Int(handle);
  if (!s.Row()) return std::nullopt;
  TransferRow r;
  r.handle = static_cast<uint32_t>(s.ColInt(0));
  r.kind = static_cast<int>(s.ColInt(1));
  r.job_id = static_cast<uint32_t>(s.ColInt(2));
  r.count = static_cast<uint32_t>(s.ColInt(3));
  r.flag = static_cast<uint32_t>(s.ColInt(4));
  r.kept = static_cast<uint32_t>(s.ColInt(5));
  r.connection = static_cast<uint32_t>(s.ColInt(6));
  return r;
}

void Store::AddPart(uint32_t handle, const Blob& record) {
  Stmt s(db_, "INSERT INTO transfer_parts (handle, idx, record) VALUES "
              "(?, (SELECT COUNT(*) FROM transfer_parts WHERE handle = ?), ?)");
  s.Int(handle).Int(handle).Bytes(record).Run();
}

std::vector<Blob> Store::Parts(uint32_t handle) {
  Stmt s(db_, "SELECT record FROM transfer_parts WHERE handle = ? ORDER BY idx");
  s.Int(handle);
  std::vector<Blob> out;
  while (s.Row()) out.push_back(s.ColBlob(0));
  return out;
}

void Store::CloseTransfer(uint32_t handle) {
  Stmt s(db_, "DELETE FROM transfers WHERE handle = ?");
  s.Int(handle).Run();
}

// --- Media catalogue: databases ------------------------------------------------------------------

uint32_t Store::AddMediaDb(const std::string& name) {
  Stmt s(db_, "INSERT OR IGNORE INTO media_dbs (name) VALUES (?)");
  s.Text(name).Run();
  return MediaDb(name).value_or(0);
}

std::optional<uint32_t> Store::MediaDb(const std::string& name) {
  Stmt s(db_, "SELECT id FROM media_dbs WHERE name = ?");
  s.Text(name);
  if (!s.Row()) return std::nullopt;
  return static_cast<uint32_t>(s.ColInt(0));
}

bool Store::MediaDbExists(uint32_t id) {
  Stmt s(db_, "SELECT 1 FROM media_dbs WHERE id = ?");
  s.Int(id);
  return s.Row();
}

std::vector<std::pair<uint32_t, std::string>> Store::MediaDbs() {
  Stmt s(db_, "SELECT id, name FROM media_dbs ORDER BY id");
  std::vector<std::pair<uint32_t, std::string>> out;
  while (s.Row()) {
    const Blob b = s.ColBlob(1);
    out.emplace_back(static_cast<uint32_t>(s.ColInt(0)), std::string(b.begin(), b.end()));
  }
  return out;
}

// --- Media catalogue: media sets, subsets, media, sessions --------------------------------------

namespace {

std::string TextOf(const Blob& b) { return std::string(b.begin(), b.end()); }

template <typename S>
MediaSetRow MediaSetFrom(S& s) {
  MediaSetRow r;
  r.id = static_cast<uint32_t>(s.ColInt(0));
  r.db = static_cast<uint32_t>(s.ColInt(1));
  r.name = TextOf(s.ColBlob(2));
  r.password = s.ColBlob(3);
  r.property = s.ColBlob(4);
  return r;
}

template <typename S>
MediumRow MediumFrom(S& s) {
  MediumRow r;
  r.id = static_cast<uint32_t>(s.ColInt(0));
  r.set_id = static_cast<uint32_t>(s.ColInt(1));
  r.subset = TextOf(s.ColBlob(2));
  r.name = TextOf(s.ColBlob(3));
  r.info = s.ColBlob(4);
  if (!s.ColNull(5)) r.location = TextOf(s.ColBlob(5));
  return r;
}

}  // namespace

uint32_t Store::AddMediaSet(const MediaSetRow& row) {
  Stmt s(db_, "INSERT OR IGNORE INTO media_sets (db, name, password, property) VALUES (?, ?, ?, ?)");
  s.Int(row.db).Text(row.name).Bytes(row.password).Bytes(row.property).Run();
  const auto found = MediaSet(row.db, row.name);
  return found ? found->id : 0;
}

std::optional<MediaSetRow> Store::MediaSet(uint32_t db, const std::string& name) {
  Stmt s(db_, "SELECT id, db, name, password, property FROM media_sets WHERE db = ? AND name = ?");
  s.Int(db).Text(name);
  if (!s.Row()) return std::nullopt;
  return MediaSetFrom(s);
}

std::optional<MediaSetRow> Store::MediaSetById(uint32_t id) {
  Stmt s(db_, "SELECT id, db, name, password, property FROM media_sets WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return MediaSetFrom(s);
}

std::vector<MediaSetRow> Store::MediaSets(uint32_t db) {
  Stmt s(db_, "SELECT id, db, name, password, property FROM media_sets WHERE db = ? ORDER BY name, id");
  s.Int(db);
  std::vector<MediaSetRow> out;
  while (s.Row()) out.push_back(MediaSetFrom(s));
  return out;
}

void Store::SetMediaSetProperty(uint32_t id, const Blob& property) {
  Stmt s(db_, "UPDATE media_sets SET property = ? WHERE id = ?");
  s.Bytes(property).Int(id).Run();
}

void Store::DeleteMediaSet(uint32_t id) {
  for (const MediumRow& m : Media(id, std::nullopt)) DeleteMedium(m.id);
  {
    Stmt s(db_, "DELETE FROM media_subsets WHERE set_id = ?");
    s.Int(id).Run();
  }
  Stmt s(db_, "DELETE FROM media_sets WHERE id = ?");
  s.Int(id).Run();
}

bool Store::AddSubset(uint32_t set_id, const std::string& name) {
  Stmt s(db_, "INSERT OR IGNORE INTO media_subsets (set_id, name) VALUES (?, ?)");
  s.Int(set_id).Text(name).Run();
  return sqlite3_changes(db_) == 1;
}

std::vector<std::string> Store::Subsets(uint32_t set_id) {
  Stmt s(db_, "SELECT name FROM media_subsets WHERE set_id = ? ORDER BY name");
  s.Int(set_id);
  std::vector<std::string> out;
  while (s.Row()) out.push_back(TextOf(s.ColBlob(0)));
  return out;
}

bool Store::DeleteSubset(uint32_t set_id, const std::string& name) {
  for (const MediumRow& m : Media(set_id, name)) DeleteMedium(m.id);
  Stmt s(db_, "DELETE FROM media_subsets WHERE set_id = ? AND name = ?");
  s.Int(set_id).Text(name).Run();
  return sqlite3_changes(db_) == 1;
}

uint32_t Store::AddMedium(const MediumRow& row) {
  Stmt s(db_, "INSERT INTO media (set_id, subset, name, info, location) VALUES (?, ?, ?, ?, ?)");
  s.Int(row.set_id).Text(row.subset).Text(row.name).Bytes(row.info);
  if (row.location) {
    s.Text(*row.location);
  } else {
    s.Null();
  }
  s.Run();
  return static_cast<uint32_t>(sqlite3_last_insert_rowid(db_));
}

std::optional<MediumRow> Store::Medium(uint32_t id) {
  Stmt s(db_, "SELECT id, set_id, subset, name, info, location FROM media WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return MediumFrom(s);
}

std::optional<MediumRow> Store::FindMedium(uint32_t set_id, const std::string& subset,
                                           const std::string& name) {
  Stmt s(db_, "SELECT id, set_id, subset, name, info, location FROM media "
              "WHERE set_id = ? AND subset = ? AND name = ? ORDER BY id");
  s.Int(set_id).Text(subset).Text(name);
  if (!s.Row()) return std::nullopt;
  return MediumFrom(s);
}

std::vector<MediumRow> Store::Media(uint32_t set_id, const std::optional<std::string>& subset) {
  Stmt s(db_, "SELECT id, set_id, subset, name, info, location FROM media "
              "WHERE set_id = ? AND (? = 0 OR subset = ?) ORDER BY subset, name, id");
  s.Int(set_id).Int(subset ? 1 : 0).Text(subset.value_or(""));
  std::vector<MediumRow> out;
  while (s.Row()) out.push_back(MediumFrom(s));
  return out;
}

void Store::SetMediumInfo(uint32_t id, const Blob& info) {
  Stmt s(db_, "UPDATE media SET info = ? WHERE id = ?");
  s.Bytes(info).Int(id).Run();
}

void Store::DeleteMedium(uint32_t id) {
  {
    Stmt s(db_, "DELETE FROM media_sessions WHERE medium_id = ?");
    s.Int(id).Run();
  }
  Stmt s(db_, "DELETE FROM media WHERE id = ?");
  s.Int(id).Run();
}

void Store::AddMediumSession(const MediumSessionRow& row) {
  Blob files;
  for (uint32_t f : row.files) {
    for (int k = 0; k < 4; ++k) files.push_back(static_cast<uint8_t>(f >> (8 * k)));
  }
  Stmt c(db_, "SELECT COUNT(*) FROM media_sessions WHERE medium_id = ?");
  c.Int(row.medium_id);
  const int64_t idx = c.Row() ? c.ColInt(0) : 0;
  Stmt s(db_, "INSERT INTO media_sessions (medium_id, idx, record, clients, files) VALUES (?, ?, ?, ?, ?)");
  s.Int(row.medium_id).Int(idx).Bytes(row.record).Bytes(row.clients).Bytes(files).Run();
}

std::vector<MediumSessionRow> Store::MediumSessions(uint32_t medium_id) {
  Stmt s(db_, "SELECT idx, record, clients, files FROM media_sessions WHERE medium_id = ? ORDER BY idx");
  s.Int(medium_id);
  std::vector<MediumSessionRow> out;
  while (s.Row()) {
    MediumSessionRow r;
    r.medium_id = medium_id;
    r.idx = static_cast<uint32_t>(s.ColInt(0));
    r.record = s.ColBlob(1);
    r.clients = s.ColBlob(2);
    const Blob files = s.ColBlob(3);
    for (size_t k = 0; k + 4 <= files.size(); k += 4) {
      r.files.push_back(uint32_t{files[k]} | uint32_t{files[k + 1]} << 8 | uint32_t{files[k + 2]} << 16 |
                        uint32_t{files[k + 3]} << 24);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// --- Names in use ----------------------------------------------------------------------------------

void Store::SetInUse(const std::string& name, bool in_use) {
  Stmt s(db_, in_use ? "INSERT OR IGNORE INTO names_in_use (name) VALUES (?)"
                     : "DELETE FROM names_in_use WHERE name = ?");
  s.Text(name).Run();
}

bool Store::InUse(const std::string& name) {
  Stmt s(db_, "SELECT 1 FROM names_in_use WHERE name = ?");
  s.Text(name);
  return s.Row();
}

}  // namespace tapeserver

// --- Job runs, sessions and their catalogue ------------------------------------------------------

namespace tapeserver {

namespace {
std::string AsText(const Blob& b) { return std::string(b.begin(), b.end()); }
}  // namespace

uint32_t Store::AddRun(const RunRow& row) {
  const uint32_t id = AddJob(JobState::kQueued, {});
  AddRunFor(id, row);
  return id;
}

void Store::AddRunFor(uint32_t job_id, const RunRow& row) {
  Stmt s(db_, "INSERT INTO runs (job_id, kind, pump, state, outcome, session_id, spec) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.Int(job_id).Int(row.kind).Text(row.pump).Int(row.state).Text(row.outcome).Int(row.session_id)
      .Bytes(row.spec).Run();
}

#define TAPESERVER_RUN_COLUMNS "job_id, kind, pump, state, outcome, session_id, spec"

namespace {
template <typename S>
Store::RunRow RunFrom(S& s) {
  Store::RunRow r;
  r.job_id = static_cast<uint32_t>(s.ColInt(0));
  r.kind = static_cast<int>(s.ColInt(1));
  r.pump = AsText(s.ColBlob(2));
  r.state = static_cast<int>(s.ColInt(3));
  r.outcome = AsText(s.ColBlob(4));
  r.session_id = static_cast<uint32_t>(s.ColInt(5));
  r.spec = s.ColBlob(6);
  return r;
}
}  // namespace

std::optional<Store::RunRow> Store::Run(uint32_t job_id) {
  Stmt s(db_, "SELECT " TAPESERVER_RUN_COLUMNS " FROM runs WHERE job_id = ?");
  s.Int(job_id);
  if (!s.Row()) return std::nullopt;
  return RunFrom(s);
}

std::vector<Store::RunRow> Store::Runs() {
  Stmt s(db_, "SELECT " TAPESERVER_RUN_COLUMNS " FROM runs ORDER BY job_id");
  std::vector<RunRow> out;
  while (s.Row()) out.push_back(RunFrom(s));
  return out;
}

void Store::UpdateRun(const RunRow& row) {
  Stmt s(db_, "UPDATE runs SET state = ?, outcome = ?, session_id = ? WHERE job_id = ?");
  s.Int(row.state).Text(row.outcome).Int(row.session_id).Int(row.job_id).Run();
}

void Store::AddRunLog(uint32_t job_id, const std::string& line) {
  Stmt s(db_, "INSERT INTO run_log (job_id, line) VALUES (?, ?)");
  s.Int(job_id).Text(line).Run();
}

void Store::AddRunLogLines(uint32_t job_id, const std::vector<std::string>& lines) {
  Exec("BEGIN");
  for (const std::string& line : lines) AddRunLog(job_id, line);
  Exec("COMMIT");
}

uint32_t Store::RunLogCount(uint32_t job_id) {
  Stmt s(db_, "SELECT COUNT(*) FROM run_log WHERE job_id = ?");
  s.Int(job_id);
  return s.Row() ? static_cast<uint32_t>(s.ColInt(0)) : 0;
}

std::vector<std::string> Store::RunLogRange(uint32_t job_id, uint32_t first, uint32_t count) {
  Stmt s(db_, "SELECT line FROM run_log WHERE job_id = ? ORDER BY id LIMIT ? OFFSET ?");
  s.Int(job_id).Int(count).Int(first);
  std::vector<std::string> out;
  while (s.Row()) out.push_back(AsText(s.ColBlob(0)));
  return out;
}

void Store::DeleteLogOf(uint32_t job_id) {
  {
    Stmt s(db_, "DELETE FROM run_log WHERE job_id = ?");
    s.Int(job_id).Run();
  }
  // A summary line's first field is its job id (little-endian).
  std::vector<int64_t> ids;
  {
    Stmt s(db_, "SELECT id, line FROM logs ORDER BY id");
    while (s.Row()) {
      const Blob line = s.ColBlob(1);
      if (line.size() >= 4 && (uint32_t{line[0]} | uint32_t{line[1]} << 8 | uint32_t{line[2]} << 16 |
                               uint32_t{line[3]} << 24) == job_id) {
        ids.push_back(s.ColInt(0));
      }
    }
  }
  for (int64_t id : ids) {
    Stmt d(db_, "DELETE FROM logs WHERE id = ?");
    d.Int(id).Run();
  }
}

std::vector<std::string> Store::RunLog(uint32_t job_id) {
  Stmt s(db_, "SELECT line FROM run_log WHERE job_id = ? ORDER BY id");
  s.Int(job_id);
  std::vector<std::string> out;
  while (s.Row()) out.push_back(AsText(s.ColBlob(0)));
  return out;
}

uint32_t Store::AddSession(const SessionRow& row) {
  const uint32_t id = Next("session_id");
  Stmt s(db_, "INSERT INTO sessions (id, job_id, pump, media, state) VALUES (?, ?, ?, ?, ?)");
  s.Int(id).Int(row.job_id).Text(row.pump).Text(row.media).Int(row.state).Run();
  return id;
}

void Store::UpdateSession(const SessionRow& row) {
  Stmt s(db_, "UPDATE sessions SET media = ?, state = ?, files = ?, failed_files = ?, bytes = ? WHERE id = ?");
  s.Text(row.media).Int(row.state).Int(static_cast<int64_t>(row.files))
      .Int(static_cast<int64_t>(row.failed_files)).Int(static_cast<int64_t>(row.bytes)).Int(row.id).Run();
}

#define TAPESERVER_SESSION_COLUMNS "id, job_id, pump, media, state, files, failed_files, bytes"

namespace {
template <typename S>
Store::SessionRow SessionFrom(S& s) {
  Store::SessionRow r;
  r.id = static_cast<uint32_t>(s.ColInt(0));
  r.job_id = static_cast<uint32_t>(s.ColInt(1));
  r.pump = AsText(s.ColBlob(2));
  r.media = AsText(s.ColBlob(3));
  r.state = static_cast<int>(s.ColInt(4));
  r.files = static_cast<uint64_t>(s.ColInt(5));
  r.failed_files = static_cast<uint64_t>(s.ColInt(6));
  r.bytes = static_cast<uint64_t>(s.ColInt(7));
  return r;
}
}  // namespace

std::optional<Store::SessionRow> Store::Session(uint32_t id) {
  Stmt s(db_, "SELECT " TAPESERVER_SESSION_COLUMNS " FROM sessions WHERE id = ?");
  s.Int(id);
  if (!s.Row()) return std::nullopt;
  return SessionFrom(s);
}

std::vector<Store::SessionRow> Store::Sessions() {
  Stmt s(db_, "SELECT " TAPESERVER_SESSION_COLUMNS " FROM sessions ORDER BY id");
  std::vector<SessionRow> out;
  while (s.Row()) out.push_back(SessionFrom(s));
  return out;
}

void Store::AddSessionFile(const SessionFileRow& r) {
  Stmt s(db_, "INSERT INTO session_files (session_id, idx, kind, name, size, attributes, mtime_s, "
              "status, failures, good, unit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.Int(r.session_id).Int(r.idx).Int(r.kind).Bytes(r.name).Int(static_cast<int64_t>(r.size))
      .Int(r.attributes).Int(r.mtime_s).Int(r.status).Int(r.failures).Int(r.good ? 1 : 0)
      .Int(static_cast<int64_t>(r.unit)).Run();
}

std::vector<Store::SessionFileRow> Store::SessionFiles(uint32_t session_id) {
  Stmt s(db_, "SELECT session_id, idx, kind, name, size, attributes, mtime_s, status, failures, "
              "good, unit FROM session_files WHERE session_id = ? ORDER BY idx");
  s.Int(session_id);
  std::vector<SessionFileRow> out;
  while (s.Row()) {
    SessionFileRow r;
    r.session_id = static_cast<uint32_t>(s.ColInt(0));
    r.idx = static_cast<uint32_t>(s.ColInt(1));
    r.kind = static_cast<int>(s.ColInt(2));
    r.name = s.ColBlob(3);
    r.size = static_cast<uint64_t>(s.ColInt(4));
    r.attributes = static_cast<uint32_t>(s.ColInt(5));
    r.mtime_s = static_cast<uint32_t>(s.ColInt(6));
    r.status = static_cast<int32_t>(s.ColInt(7));
    r.failures = static_cast<uint32_t>(s.ColInt(8));
    r.good = s.ColInt(9) != 0;
    r.unit = static_cast<uint64_t>(s.ColInt(10));
    out.push_back(r);
  }
  return out;
}

void Store::FailInterrupted(const std::string& why) {
  {
    // The job-manager's row of each interrupted run: ended, with an error.
    Stmt s(db_, "UPDATE jobs SET state = 6, status_code = 1 WHERE id IN (SELECT job_id FROM runs WHERE state = 1)");
    s.Run();
  }
  {
    Stmt s(db_, "UPDATE runs SET state = 3, outcome = ? WHERE state = 1");
    s.Text(why).Run();
  }
  Stmt s(db_, "UPDATE sessions SET state = 2 WHERE state = 0");
  s.Run();
}

}  // namespace tapeserver
