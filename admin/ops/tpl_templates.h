// Backup templates: a backup job kept on the Tape Server under a name (a set of type 17 in the
// server's set store), opened again in the Backup window, saved, saved under another name,
// replaced and deleted; the Open/Delete Backup Template dialog (567) and the Save Template As
// dialog (575).
//
// Stored template set (the layout of setup/jdb_layout.h, which the installer's upgrade shares):
// a 12-byte header (mode 2, 0, the record count n) and n 446-byte job records in their stored
// form. Record 0 carries the template's name and the ids of the sets the template owns: its
// device set copy, its job media record and its saved rule set. The same layout is the context
// with which the Backup window opens a template.
//
// Both dialogs are modal: the caller reads the request's answer when the factory call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/win16/resource.h"
#include "platform/xvt/xvt.h"
#include "setup/jdb_layout.h"
#include "tsiface/jbm_records.h"

KV_PROGRAM_BEGIN

constexpr int TPL_kOpenDialog = 567, TPL_kSaveAsDialog = 575;
constexpr uint16_t TPL_kSetType = jdb::kTemplateSetType;        // 17
constexpr uint32_t TPL_kMode = jdb::kTplModeTemplate;           // 2
constexpr size_t TPL_kHeaderSize = sizeof(jdb::TPL_tSetHeader);  // 12
constexpr size_t TPL_kRecordSize = jdb::kJobRecord;              // 446
constexpr size_t TPL_kNameSize = 32;
constexpr int32_t TPL_kHelpTopic = 49212;
static_assert(TPL_kRecordSize == sizeof(JBM_tJobInfo));
static_assert(TPL_kHeaderSize + jdb::kJobRecordNameOffset == 234);

// Results of the module beside the server's own.
constexpr int16_t TPL_kNoMemory = 2817, TPL_kCannotSave = 3363, TPL_kCannotReplace = 3360,
                  TPL_kNothingSelected = 2862, TPL_kItemMissing = 2875,
                  TPL_kBadSet = 3109;   // a stored template that does not hold together

// The request of dialog 567.
struct TPL_tOpenRequest {
  uint8_t mode = 1;              // 1 open, 2 delete
  xvt::WINDOW window = 0;        // the calling window
  uint32_t opened_id = 0;        // after an Open: the opened template's set id
};
constexpr uint8_t TPL_kOpenMode = 1, TPL_kDeleteMode = 2;

// The request of dialog 575.
struct TPL_tSaveAsRequest {
  char name[TPL_kNameSize + 1] = {};   // in: the proposed name; out (answer 0): the chosen one
  xvt::WINDOW window = 0;              // the Backup window
  uint32_t count = 1;                  // its record count
  uint16_t answer = 0;                 // 0 use the name, 1 cancelled, 2 try another name
};
constexpr uint16_t TPL_kUseName = 0, TPL_kCancelled = 1, TPL_kTryAnother = 2;

// The template the Backup window last opened or saved (set id 0: none). It lives from opening
// or saving a template until New Template, that template's deletion or the program's end. A
// stored template clears the operation's changed flag and its trees' (nothing left unsaved).
struct TPL_tCurrent {
  char name[TPL_kNameSize + 1] = {};
  uint32_t id = 0;
};
TPL_tCurrent* TPL_Current();
void TPL_ForgetCurrentTemplate();      // New Template: the id becomes 0

// The template list while the Open/Delete dialog is open.
struct TPL_tListItem {
  uint32_t id = 0;
  char name[TPL_kNameSize + 1] = {};
};
const std::vector<TPL_tListItem>& TPL_TemplateList();
void TPL_FreeTemplateList();
void TPL_EraseListItem(size_t index);   // a deleted template leaves the list

// --- Stored sets --------------------------------------------------------------------------------
// A template set from job records: the header (mode 2, 0, count) and the records.
std::vector<uint8_t> TPL_EncodeSet(const JBM_tJobInfo* records, uint32_t count);
// Reads a template set as the server gives it back. False when the block is shorter than its
// header, the mode is not a template's, the count is 0, or the count claims more records than
// the block holds (the count is bounded by the set's size). On success the records are copied
// out (count of them).
bool TPL_DecodeSet(const uint8_t* data, size_t size, std::vector<JBM_tJobInfo>* records);

// --- Operations ---------------------------------------------------------------------------------
// All take the attached Tape Server's connection. Each returns 0 or a result code.

// Fills the template list from the server in pages of 8.
int16_t TPL_LoadTemplateList();
// Opens the template in the Backup window (a template whose first record is not a backup job
// becomes current but opens nothing).
int16_t TPL_OpenTemplate(uint32_t id);
// Saves the Backup window's job as a template; with null records they are built here (as
// many as the operation's schedule has entries, one without, whatever `count` says: a record
// the building did not fill is never stored). Records given by the caller replace a template
// of their name without asking; built ones ask when that template is the current one. A
// replaced template goes only once the new one is stored, with the sets of its first record
// that the new one does not name. When nothing is stored (a cancelled name, a failure, an
// unchanged job) the sets built for the save are purged; built records carry job id 0.
int16_t TPL_SaveTemplate(JBM_tJobInfo* records, xvt::WINDOW window, uint32_t count);
// Builds the window's records, names them and saves them (the name's replacement, if any,
// was confirmed in the Save Template As dialog).
int16_t TPL_SaveTemplateAs(xvt::WINDOW window, uint32_t count, const char* name);
// Deletes a template and the sets its first record owns.
int16_t TPL_DeleteTemplate(uint32_t id);

// --- Dialogs (window factory creators) ------------------------------------------------------------
uintptr_t TPL_OpenTemplateDialog(uintptr_t request);   // 567, a TPL_tOpenRequest
uintptr_t TPL_OpenSaveAsDialog(uintptr_t request);     // 575, a TPL_tSaveAsRequest
xvt::WINDOW TPL_OpenDialogWindow();                    // the open 567, or 0
xvt::WINDOW TPL_SaveAsDialogWindow();                  // the open 575, or 0

// The dialogs' templates.
void TPL_AddResources(win::ResourceSet* resources);

// The program's end (and tests): the current template and the list forgotten.
void TPL_Reset();
void TPL_ResetDialogs();

KV_PROGRAM_END
