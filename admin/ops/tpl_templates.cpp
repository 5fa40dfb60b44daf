// Backup templates: the stored set, listing, opening, saving and deleting (see tpl_templates.h).
#include "admin/ops/tpl_templates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "admin/ops/bkp_window.h"
#include "admin/shell/gui_bars.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/tree_node.h"
#include "common/station/pcp_station.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "tsiface/adm_job.h"
#include "tsiface/adm_sets.h"

KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr size_t kFirstRead = TPL_kHeaderSize + TPL_kRecordSize;   // the header and record 0
constexpr uint16_t kPageSize = 8;

struct State {
  TPL_tCurrent current;
  std::vector<TPL_tListItem> list;
};
thread_local State t;

// A fixed-size name field as a text (it need not end with a NUL).
void CopyName(char* out, const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

void PutName(char* field, size_t size, const char* name) {
  std::memset(field, 0, size);
  if (name != nullptr) std::memcpy(field, name, std::min(std::strlen(name), size));
}

void SetCurrent(uint32_t id, const char* name) {
  t.current.id = id;
  if (name != nullptr) PutName(t.current.name, TPL_kNameSize, name);
}

// A saved job has no unsaved changes: neither the window nor its trees ask before closing.
void Saved() {
  BKP_Operation()->changed = 0;
  SEL_TreeState()->selection_changed = false;
}

bool HasId(const JBM_tJobInfo* record, uint32_t id) {
  if (record == nullptr || id == 0) return false;
  const JBM_tJobSpec& s = record->spec;
  return s.device_set_id == id || s.media_set_id == id || s.selection_set_id == id;
}

// Purges the sets a template's first record owns (device set copy, job media record, rule set),
// except those that `keep` also names; the first failure is the result, the rest are still tried.
int16_t PurgeOwnedSets(const JBM_tJobInfo& owner, const JBM_tJobInfo* keep) {
  int16_t result = 0;
  const JBM_tJobSpec& s = owner.spec;
  for (const uint32_t id : {s.device_set_id, s.media_set_id, s.selection_set_id}) {
    if (id == 0 || HasId(keep, id)) continue;
    const int16_t r = static_cast<int16_t>(ADM_PurgeSet(SHL_ServerConn(), id));
    if (r != 0 && result == 0) result = r;
  }
  return result;
}

// Reads the header and record 0 of a stored template; a set too short for them leaves
// *whole false.
int16_t ReadFirstRecord(uint32_t id, uint8_t* block, bool* whole) {
  uint32_t got = kFirstRead;
  const int16_t r = static_cast<int16_t>(ADM_ReadBytes(SHL_ServerConn(), block, kFirstRead, id, 0, &got));
  *whole = r == 0 && got == kFirstRead;
  return r;
}

int16_t DeleteTemplate(uint32_t id, const JBM_tJobInfo* keep) {
  if (id == t.current.id) SetCurrent(0, nullptr);
  uint8_t block[kFirstRead] = {};
  bool whole = false;
  const int16_t r = ReadFirstRecord(id, block, &whole);
  if (r != 0) return r;
  // A set too short to hold record 0 names no sets of its own; it is still deleted.
  if (whole) {
    JBM_tJobInfo first;
    std::memcpy(&first, block + TPL_kHeaderSize, sizeof first);
    const int16_t purged = PurgeOwnedSets(first, keep);
    if (purged != 0) return purged;
  }
  return static_cast<int16_t>(ADM_PurgeSet(SHL_ServerConn(), id));
}

// The records of a window's job, built by the Backup window's submission in its building mode:
// 0 built with changes, BKP_kBuiltUnchanged built without a change since the last save, else a
// failure (reported there). The records come zero-filled, so they carry job id 0: a template
// opened and run later submits a new job rather than resubmitting an edited one.
//
// The building mode fills one record per schedule entry of the operation (one without a
// schedule), whatever count the caller asked for: the buffer holds at least that many, and only
// the records it filled are kept (*count), so that no unfilled record is ever stored.
int16_t BuildRecords(WINDOW window, std::vector<JBM_tJobInfo>* records, uint32_t* count) {
  const uint32_t filled = BKP_ScheduledRecordCount();
  records->assign(std::max(*count, filled), JBM_tJobInfo{});
  const int16_t r = BKP_SubmitBackupJob(window, false, records->data(), false);
  *count = filled;
  records->resize(filled);
  return r;
}

bool Built(int16_t r) { return r == 0 || r == BKP_kBuiltUnchanged; }

// The name the operator chose in the Save Template As dialog; false when cancelled.
bool AskForName(WINDOW window, uint32_t count, const char* proposed, char* chosen) {
  TPL_tSaveAsRequest request;
  PutName(request.name, TPL_kNameSize, proposed);
  request.window = window;
  request.count = count;
  request.answer = TPL_kCancelled;
  invoke(TPL_kSaveAsDialog, reinterpret_cast<uintptr_t>(&request));
  if (request.answer != TPL_kUseName) return false;
  CopyName(chosen, request.name, TPL_kNameSize);
  return true;
}

// Saving. `owns_sets`: the records were built for this save, so the sets they name are purged
// when nothing ends up stored.
int16_t Save(JBM_tJobInfo* records, WINDOW window, uint32_t count, bool owns_sets, bool ask_current) {
  JBM_tJobInfo& first = records[0];
  char name[TPL_kNameSize + 1] = {};
  CopyName(name, first.name, TPL_kNameSize);
  uint32_t replace = 0;
  bool new_name = name[0] == '\0';
  auto give_up = [&](int16_t result) {
    if (owns_sets) PurgeOwnedSets(first, nullptr);
    return result;
  };
  if (!new_name) {
    uint32_t existing = 0;
    const int16_t r = static_cast<int16_t>(ADM_FindTemplateInDB(SHL_ServerConn(), first.name, &existing));
    if (r != 0) return give_up(r);
    if (existing != 0) {
      if (!ask_current) {
        replace = existing;
      } else if (existing == t.current.id) {
        char question[96];
        std::snprintf(question, sizeof question, "Do you want to replace the existing %s?", name);
        const int answer = GUI_MessageBox(window, question, nullptr, win::MB_YESNO | win::MB_ICONQUESTION);
        if (answer == win::IDYES) replace = existing;
        else new_name = true;
      } else {
        new_name = true;
      }
    }
  }
  if (new_name) {
    if (!AskForName(window, count, name, name)) return give_up(0);
    PutName(first.name, TPL_kNameSize, name);
    // The dialog asked about a template of the chosen name; its Yes is a replacement.
    uint32_t existing = 0;
    const int16_t r = static_cast<int16_t>(ADM_FindTemplateInDB(SHL_ServerConn(), first.name, &existing));
    if (r != 0) return give_up(r);
    replace = existing;
  }
  const std::vector<uint8_t> set = TPL_EncodeSet(records, count);
  if (set.empty()) return give_up(TPL_kNoMemory);
  uint32_t id = 0;
  const int16_t stored = static_cast<int16_t>(
      ADM_InsertSet(SHL_ServerConn(), TPL_kSetType, set.data(), static_cast<uint32_t>(set.size()), &id));
  if (stored != 0) return give_up(stored);
  // The old template goes only once the new one is stored; what both name stays.
  int16_t result = 0;
  if (replace != 0 && replace != id && DeleteTemplate(replace, &first) != 0) result = TPL_kCannotReplace;
  SetCurrent(id, name);
  char status[64];
  std::snprintf(status, sizeof status, "Template %s was saved", name);
  GUI_SetStatusText(status);
  if (window != 0) {
    const WINDOW field = GetControl(window, BKP_kNameField);
    if (field != 0 && GetTitle(field, TPL_kNameSize + 1) != name) SetTitle(field, name);
  }
  // After the name field: its edit counts as a change of the window's.
  Saved();
  return result;
}

}  // namespace

TPL_tCurrent* TPL_Current() { return &t.current; }
void TPL_ForgetCurrentTemplate() { SetCurrent(0, nullptr); }
const std::vector<TPL_tListItem>& TPL_TemplateList() { return t.list; }
void TPL_FreeTemplateList() { t.list.clear(); }
void TPL_EraseListItem(size_t index) {
  if (index < t.list.size()) t.list.erase(t.list.begin() + static_cast<long>(index));
}

int16_t TPL_LoadTemplateList() {
  t.list.clear();
  // The start index is 16 bits: no page begins past its range.
  for (uint32_t start = 0; start <= 0xFFFFu - kPageSize; start += kPageSize) {
    ADM_TemplateList page[kPageSize] = {};
    uint16_t count = kPageSize;
    const int16_t r =
        static_cast<int16_t>(ADM_GetTemplates(SHL_ServerConn(), SHL_ServerAccess(), static_cast<uint16_t>(start), &count, page));
    if (r != 0) return r;
    count = std::min(count, kPageSize);
    for (uint16_t i = 0; i < count; ++i) {
      TPL_tListItem item;
      item.id = page[i].id;
      CopyName(item.name, page[i].name, TPL_kNameSize);
      t.list.push_back(item);
    }
    if (count < kPageSize) break;
  }
  return 0;
}

int16_t TPL_OpenTemplate(uint32_t id) {
  uint32_t size = 0;
  int16_t r = static_cast<int16_t>(ADM_SizeOfSet(SHL_ServerConn(), id, &size));
  if (r != 0) return r;
  if (size < kFirstRead) return TPL_kBadSet;
  auto* block = static_cast<uint8_t*>(GuiAlloc(static_cast<long>(size)));
  if (block == nullptr) return TPL_kNoMemory;
  bool whole = false;
  r = ReadFirstRecord(id, block, &whole);
  if (r == 0 && !whole) r = TPL_kBadSet;
  // The count is the stored one, bounded by what the set holds.
  const uint32_t count = r == 0 ? jdb::Get32(block + jdb::kTplCountOffset) : 0;
  if (r == 0 && !TPL_DecodeSet(block, size, nullptr)) r = TPL_kBadSet;
  for (uint32_t i = 1; r == 0 && i < count; ++i) {
    const uint32_t offset = static_cast<uint32_t>(TPL_kHeaderSize + TPL_kRecordSize * i);
    uint32_t got = TPL_kRecordSize;
    r = static_cast<int16_t>(ADM_ReadBytes(SHL_ServerConn(), block + offset, TPL_kRecordSize, id, offset, &got));
    if (r == 0 && got != TPL_kRecordSize) r = TPL_kBadSet;
  }
  if (r == 0) {
    JBM_tJobInfo first;
    std::memcpy(&first, block + TPL_kHeaderSize, sizeof first);
    char name[TPL_kNameSize + 1] = {};
    CopyName(name, first.name, TPL_kNameSize);
    SetCurrent(id, name);
    if (first.spec.job_type == JOB_kBackup) {
      SEL_EndOperation();
      // The window reads its context while it is created; the old window's end may have
      // changed the current template.
      GUI_StartOperation(1021, 519, "Backup", 0, block);
      SetCurrent(id, name);
    }
  }
  GuiFree(block);
  return r;
}

int16_t TPL_SaveTemplate(JBM_tJobInfo* records, WINDOW window, uint32_t count) {
  if (count == 0) return TPL_kCannotSave;
  if (records != nullptr) return Save(records, window, count, false, false);
  std::vector<JBM_tJobInfo> built;
  const int16_t r = BuildRecords(window, &built, &count);
  if (!Built(r)) return TPL_kCannotSave;
  if (r == BKP_kBuiltUnchanged && t.current.id != 0) {
    // Nothing changed since the template was stored: the sets the build made go again.
    PurgeOwnedSets(built[0], nullptr);
    Saved();
    return 0;
  }
  return Save(built.data(), window, count, true, true);
}

int16_t TPL_SaveTemplateAs(WINDOW window, uint32_t count, const char* name) {
  if (count == 0) return TPL_kCannotSave;
  std::vector<JBM_tJobInfo> built;
  const int16_t r = BuildRecords(window, &built, &count);
  if (!Built(r)) return TPL_kCannotSave;
  PutName(built[0].name, TPL_kNameSize, name);
  // The operator confirmed a replacement in the dialog already: no second question.
  return Save(built.data(), window, count, true, false);
}

int16_t TPL_DeleteTemplate(uint32_t id) { return DeleteTemplate(id, nullptr); }

void TPL_Reset() {
  t = State{};
  TPL_ResetDialogs();
}

KV_PROGRAM_END
