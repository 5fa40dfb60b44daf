// Media set lists, media set caches, their queries and media jobs (mset_cache.h).
#include "admin/media/mset_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "admin/media/med_names.h"
#include "admin/media/media_calls.h"
#include "admin/shell/err_report.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/gui_text.h"
#include "admin/shell/prf_prefs.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"

// Copies the server's media set records into per-thread lists and hands them out by handle,
// position or name. Load does the fetching; opening and reloading differ only in where its result
// goes. A cache ties one such list and a device set cache to a window's controls, and the queries
// rely on a control's row number being the record's position in the list. Cached lists change only
// on a reload, so code that alters sets calls MSET_RefreshCaches afterwards. Deletions are stored
// on the server as sets first, then a job that refers to them is submitted.
KV_PROGRAM_BEGIN

namespace {

constexpr uint16_t kTitleMediaJob = 44;
constexpr int16_t kNoName = 2875;

// Everything here belongs to one thread, so a handle means nothing on another. Handles start at
// 1024 and count up; 0 stands for no list, which FreeCache relies on.
struct State {
  std::map<uint32_t, std::vector<MSET_tMediaSet>> lists;
  uint32_t next_handle = 1024;
  std::vector<MediaSetCache*> caches;
};
thread_local State t;

// Null for an unknown handle. The records behind the pointer go away when the list is reloaded or
// dropped, so callers copy what they keep.
std::vector<MSET_tMediaSet>* Find(uint32_t handle) {
  const auto it = t.lists.find(handle);
  return it != t.lists.end() ? &it->second : nullptr;
}

size_t NameLength(const MSET_tMediaSet& r) { return strnlen(r.name, sizeof r.name); }

// Case of a-z ignored, ties broken bytewise.
bool NameBefore(const MSET_tMediaSet& a, const MSET_tMediaSet& b) {
  const size_t la = NameLength(a), lb = NameLength(b);
  for (size_t i = 0; i < std::min(la, lb); ++i) {
    // Only ASCII letters fold, so alpha sorts before Beta although its first byte is larger.
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
    const unsigned char x = fold(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = fold(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  // A name that begins another comes first: Set before Set 2. Names equal but for case fall to the
  // byte compare, Tape before tape.
  if (la != lb) return la < lb;
  return std::memcmp(a.name, b.name, la) < 0;
}

// Which sets an operator attached as a registered client may see here.
bool Visible(const MSET_tMediaSet& r) {
  const SHL_tAttachedServer* a = SHL_State()->attached;
  // With no attached server, or an empty identity name, every set is visible. Otherwise the
  // current operation decides at load time, so a list keeps this filter until it is reloaded. A
  // read-only set (client_access 2) is hidden under 1021 but shown under 1022.
  const bool supervisor = a == nullptr || a->identity.name[0] == 0;
  if (supervisor) return true;
  const int op = SHL_CurrentOperation();
  if (op == 1021) return r.client_access == 1;
  if (op == 1022 || op == 1023) return r.client_access != 0;
  return false;
}

// Gives the visible sets in name order; a server without sets gives 0 and an empty list. The
// output is cleared first, so callers that must keep old records load into a vector of their own.
int16_t Load(std::vector<MSET_tMediaSet>* out) {
  out->clear();
  uint32_t count = 0;
  int16_t r = MCALL_MediaSetCount(&count);
  if (r != 0 || count == 0) return r;
  // One slot more than counted, so a set added between the two calls still fits: 5 sets ask for 6
  // names in 768 bytes.
  std::vector<char> names(static_cast<size_t>(count + 1) * MSET_kNameSize, 0);
  uint32_t n = count + 1;
  r = MCALL_MediaSetNames(names.data(), count + 1, &n);
  if (r != 0) return r;
  // Capped at the slots allocated, because the loop reads this many names from the buffer.
  n = std::min(n, count + 1);
  for (uint32_t i = 0; i < n; ++i) {
    char name[MSET_kNameSize];
    std::memcpy(name, names.data() + static_cast<size_t>(i) * MSET_kNameSize, sizeof name);
    name[sizeof name - 1] = 0;
    MSET_tMediaSet rec{};
    // A set whose record cannot be read is left out; the rest of the list still loads.
    if (MCALL_GetProperties(name, &rec) != 0) continue;
    rec.name[sizeof rec.name - 1] = 0;
    if (rec.name[0] == 0 || !Visible(rec)) continue;
    out->push_back(rec);
  }
  std::stable_sort(out->begin(), out->end(), NameBefore);
  return 0;
}

// Takes half-opened caches too, as a handle still 0 is passed over. Removing the pointer from
// t.caches is left to the caller.
void FreeCache(MediaSetCache* c) {
  if (c->device_sets != 0) DEV_CloseDeviceSetCache(c->device_sets);
  if (c->media_sets != 0) MSET_DropMediaSetList(c->media_sets);
  std::memset(c->password, 0, sizeof c->password);
  std::memset(c->reentered, 0, sizeof c->reentered);
  delete c;
}

}  // namespace

// --- Lists ----------------------------------------------------------------------------------------

int16_t MSET_LoadMediaSetList(uint32_t* handle) {
  *handle = 0;
  std::vector<MSET_tMediaSet> list;
  const int16_t r = Load(&list);
  if (r != 0) return r;
  *handle = t.next_handle++;
  t.lists[*handle] = std::move(list);
  return 0;
}

int16_t MSET_ReloadMediaSets(uint32_t handle) {
  std::vector<MSET_tMediaSet> list;
  const int16_t r = Load(&list);
  if (r != 0) return r;
  // Replaced only after a good load. A handle that had no list gets one here.
  t.lists[handle] = std::move(list);
  return 0;
}

void MSET_DropMediaSetList(uint32_t handle) { t.lists.erase(handle); }

int MSET_MediaSetCount(uint32_t handle) {
  const auto* l = Find(handle);
  return l != nullptr ? static_cast<int>(l->size()) : 0;
}

// The index counts only records of the type asked for. With media types 1, 3, 1, asking for type 1
// at index 1 gives the third record and leaves the index at 2, ready for the next call. A failed
// call leaves the index alone.
int16_t MSET_GetNthMediaSet(uint32_t list, int type, int* index, MSET_tMediaSet* record) {
  const auto* l = Find(list);
  if (l == nullptr || *index < 0) return MSET_kNotFound;
  int n = 0;
  for (const MSET_tMediaSet& r : *l) {
    if (type != -1 && r.media_type != type) continue;
    if (n++ != *index) continue;
    if (record != nullptr) *record = r;
    ++*index;
    return 0;
  }
  return MSET_kNotFound;
}

int16_t MSET_FindMediaSetByName(uint32_t list, const char* name, MSET_tMediaSet* record) {
  const auto* l = Find(list);
  if (l == nullptr || name == nullptr) return MSET_kNotFound;
  for (const MSET_tMediaSet& r : *l) {
    // Exact, case included, unlike the sort order.
    if (std::strncmp(r.name, name, sizeof r.name) == 0) {
      if (record != nullptr) *record = r;
      return 0;
    }
  }
  return MSET_kNotFound;
}

// --- Caches ---------------------------------------------------------------------------------------

int16_t MSET_OpenMediaSetCache(MediaSetCache** cache, xvt::WINDOW window, int media_list, int device_list) {
  *cache = nullptr;
  auto* c = new (std::nothrow) MediaSetCache{};
  if (c == nullptr) return MSET_kNoMemory;
  c->window = window;
  c->media_list = media_list;
  c->device_list = device_list;
  int16_t r = MSET_LoadMediaSetList(&c->media_sets);
  if (r == 0) r = DEV_OpenDeviceSetCache(&c->device_sets);
  if (r != 0) {
    // The cache is not in t.caches yet, so freeing it is enough; whatever was opened is closed
    // with it.
    FreeCache(c);
    return r;
  }
  t.caches.push_back(c);
  *cache = c;
  return 0;
}

void MSET_CloseMediaSetCache(MediaSetCache* cache) {
  if (cache == nullptr) return;
  t.caches.erase(std::remove(t.caches.begin(), t.caches.end(), cache), t.caches.end());
  FreeCache(cache);
}

void MSET_RefreshCaches() {
  // A window may close its cache on the command: walk a copy, checking each is still open.
  const std::vector<MediaSetCache*> caches = t.caches;
  for (MediaSetCache* c : caches) {
    if (std::find(t.caches.begin(), t.caches.end(), c) == t.caches.end()) continue;
    // Reloaded before the command goes out, so a window that redraws on it reads the new records.
    DEV_ReloadDeviceSetCache(c->device_sets);
    MSET_ReloadMediaSets(c->media_sets);
    if (c->window != 0) GUI_SendCommand(c->window, MSET_kRefreshCommand, false, false);
  }
}

int16_t MSET_FillMediaSetList(MediaSetCache* cache, const char* select) {
  if (cache == nullptr) return MSET_kBadControl;
  const xvt::WINDOW list = xvt::GetControl(cache->window, cache->media_list);
  if (list == 0) return MSET_kBadControl;
  const auto* records = Find(cache->media_sets);
  xvt::ListSuspend(list);
  xvt::ListClear(list);
  int rows = 0, chosen = -1, first_tape = -1;
  if (records != nullptr) {
    for (const MSET_tMediaSet& r : *records) {
      const std::string name(r.name, NameLength(r));
      // Rows go in by list order and adding stops at the first failure, so row numbers equal
      // record positions. MSET_GetSelectedMediaSet depends on that.
      if (!GUI_ListAdd(list, -1, name.c_str(), false)) break;
      if (chosen < 0 && select != nullptr && name == select) chosen = rows;
      if (first_tape < 0 && DEV_IsTapeType(r.media_type)) first_tape = rows;
      ++rows;
    }
  }
  if (rows > 0) xvt::ListSelect(list, chosen >= 0 ? chosen : first_tape >= 0 ? first_tape : 0, true);
  xvt::ListResume(list);
  return rows > 0 ? 0 : MSET_kNoRows;
}

bool MSET_GetSelectedMediaSet(MediaSetCache* cache, int* index, MSET_tMediaSet* record) {
  *index = -1;
  if (cache == nullptr) return false;
  const xvt::WINDOW list = xvt::GetControl(cache->window, cache->media_list);
  if (list == 0) return false;
  *index = xvt::ListFirstSelected(list);
  if (*index < 0) return false;
  if (record != nullptr) {
    // A copy, since the lookup advances its index and the caller wants the row itself.
    int i = *index;
    if (MSET_GetNthMediaSet(cache->media_sets, -1, &i, record) != 0) return false;
  }
  return true;
}

bool MSET_FindDefaultDeviceSet(MediaSetCache* cache, int row, int* index, DEV_tDeviceSetEntry* entry) {
  *index = -1;
  if (cache == nullptr) return false;
  MSET_tMediaSet rec{};
  if (row < 0) {
    int selected = -1;
    if (!MSET_GetSelectedMediaSet(cache, &selected, &rec)) return false;
  } else {
    int i = row;
    if (MSET_GetNthMediaSet(cache->media_sets, -1, &i, &rec) != 0) return false;
  }
  int n = 0;
  DEV_tDeviceSetEntry e;
  // The position counts only the listed device sets of the record's type. On a match n has already
  // moved past the entry, hence n - 1.
  while (DEV_GetNthDeviceSet(cache->device_sets, rec.media_type, DEV_kMaskListed, &n, &e) == 0) {
    if (e.id == rec.default_device_set) {
      *index = n - 1;
      if (entry != nullptr) *entry = e;
      return true;
    }
  }
  return false;
}

// --- Jobs -----------------------------------------------------------------------------------------

JBM_tJobInfo* MSET_NewJobRecord(uint16_t type, uint16_t start_mode, const char* name, uint16_t title) {
  static_assert(sizeof(JBM_tJobInfo) == 446);
  auto* job = static_cast<JBM_tJobInfo*>(xvt::GuiAlloc(sizeof(JBM_tJobInfo)));
  if (job == nullptr) {
    ERR_Report(MSET_kNoMemory, title);
    return nullptr;
  }
  job->spec.job_type = type;
  job->spec.options.start_mode = start_mode;
  const PRF_tBlock* p = PRF_Working();
  job->spec.database_id = p != nullptr ? p->database_id : 0;
  // Stops one byte short, so the zero-filled record's last byte stays as the NUL; longer names are
  // cut.
  if (name != nullptr) std::strncpy(job->name, name, sizeof job->name - 1);
  return job;
}

namespace {
thread_local bool t_fail_job_record = false;   // tests: the next job record cannot be made
}  // namespace

void MSET_FailNextJobRecord() { t_fail_job_record = true; }

// Stores the name set, then the parameter set that carries the name set's id, then submits a job
// pointing at the parameter set. Each failure purges the sets stored before it, so none is left
// without a job. On success both stay on the server for the job.
int16_t MSET_SubmitMediaJob(uint16_t kind, const char* name, const char* password) {
  if (name == nullptr) {
    ERR_Report(kNoName, kTitleMediaJob);
    return kNoName;
  }
  // The parameter set: the name (a medium's three-part name within 127 bytes and a NUL), the
  // password, the name set's id.
  uint8_t params[MSET_kParamSize] = {};
  uint8_t names[MSET_kNameSetSize] = {};
  if (kind == MSET_kSetNameKind) {
    std::memcpy(names, name, strnlen(name, MSET_kMaxNameChars));
  } else {
    // Copies 127 bytes whatever NULs they hold, so the caller's buffer must be at least that long.
    std::memcpy(names, name, MSET_kNameSetSize - 1);   // a three-part name lives in 128 bytes
  }
  std::memcpy(params, names, sizeof names);
  if (password != nullptr) std::memcpy(params + 128, password, strnlen(password, MSET_kPasswordSize));
  auto fail = [](int16_t r) {
    ERR_Report(r, kTitleMediaJob);
    return r;
  };
  uint32_t name_id = 0, param_id = 0;
  int16_t r = MCALL_InsertSet(kind, names, sizeof names, &name_id);
  if (r != 0) return fail(r);
  // The 168 bytes hold the name at 0, the password at 128 and this id at 160; the last 4 stay
  // zero.
  std::memcpy(params + 160, &name_id, 4);
  r = MCALL_InsertSet(MSET_kParamKind, params, sizeof params, &param_id);
  // Wiped before the result is looked at, so both outcomes clear it.
  std::memset(params + 128, 0, MSET_kPasswordSize);
  if (r != 0) {
    MCALL_PurgeSet(name_id);
    return fail(r);
  }
  char job_name[MED_kDisplaySize] = " ";
  uint16_t type = MSET_kJobSetDelete;
  if (kind == MSET_kSetNameKind) {
    std::snprintf(job_name, sizeof job_name, "%.*s", static_cast<int>(MSET_kMaxNameChars), name);
  } else {
    type = MSET_kJobMediumDelete;
    // A name that cannot be formatted does not stop the deletion; the job is then named with a
    // blank.
    if (MED_FormatMediaName(reinterpret_cast<const char*>(names), job_name) != 0) std::strcpy(job_name, " ");
  }
  JBM_tJobInfo* job = nullptr;
  // Works once: the flag is taken back as it is used.
  if (t_fail_job_record) {
    t_fail_job_record = false;
    ERR_Report(MSET_kNoMemory, kTitleMediaJob);
  } else {
    job = MSET_NewJobRecord(type, 1, job_name, kTitleMediaJob);
  }
  if (job == nullptr) {
    MCALL_PurgeSet(param_id);
    MCALL_PurgeSet(name_id);
    return MSET_kNoMemory;
  }
  job->spec.selection_set_id = param_id;
  uint32_t job_id = 0;
  r = MCALL_SubmitJob(job, &job_id);
  // The record stays the console's whether or not the submission worked, so it is freed before the
  // result is checked.
  xvt::GuiFree(job);
  if (r != 0) {
    MCALL_PurgeSet(param_id);
    MCALL_PurgeSet(name_id);
    return fail(r);
  }
  return 0;
}

void MSET_ResetCaches() {
  // FreeCache drops lists but leaves t.caches alone, so this walk stays valid. Handles start at
  // 1024 again afterwards, so none from before may be kept.
  for (MediaSetCache* c : t.caches) FreeCache(c);
  t = State{};
  t_fail_job_record = false;
}

KV_PROGRAM_END
