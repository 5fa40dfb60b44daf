// Tagging: every tag or untag in a selection tree becomes one selection rule added to a rule
// set kept on the Tape Server; the tag boxes show what the server answers when asked whether a
// path is selected. This module holds the rule set's life, the one-step Undo of the last tag
// (the pending rule), the tag states of rows and how a change travels up to the ancestors and
// across to other tree windows, the redirection set of a restore or compare, and the queries
// that menus and dialogs make about the selected item. The record forms are in sel_redirect.h.
//
//   tag a row ──► the rule built ──► pending (Undo slot: "Undo tag") ── next tag, submission,
//   or anything else taking the Undo slot ──► active? ADM_AddRule : dropped
//   Undo ──► pending inactive ("Redo tag"), every tree asked again; Redo ──► active again
//   a query for a path under an active pending rule is answered by the rule, with no call
//
// Tag states of a row: 0 not tagged, 1 tagged, 2 not tagged but holds tagged items, 3 tagged
// but holds untagged items.
#pragma once

#include <cstdint>
#include <string>

#include "admin/trees/sel_redirect.h"
#include "admin/trees/tree_node.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// --- Rule set --------------------------------------------------------------------------------

void SEL_AddRule(uint8_t* record, uint32_t size);     // takes the record (malloc'ed)
bool SEL_RuleSetHasTags();
uint16_t SEL_RuleSetHandle();
void SEL_HoldPendingRule(uint8_t* record, uint32_t size);
void SEL_FlushPendingRule(bool update_menu);
void SEL_UndoTag(int perform, uint32_t data);
void SEL_SetUndoText();
// The pending rule: none, or its path and whether it tags and is active.
bool SEL_PendingRule(std::string* path, bool* tags, bool* active);

// --- Tag states ------------------------------------------------------------------------------

void SEL_PropagateUp(xvt::WINDOW window, TreeWindow* record, TreeNode* node, int32_t position, int state, bool mark);
// State 5 clears the changed marks, 6 clears them and asks every node again, 0 and 1 set it.
void SEL_SetWindowTags(xvt::WINDOW window, int state, bool mark);
void SEL_TagBranch(bool tag);
bool SEL_CanTagNode();
// The tag state of a path that no row shows (0 when nothing is selected there).
int SEL_QueryPathState(const char* path);

// --- Redirection -----------------------------------------------------------------------------

bool SEL_BeginRedirectionSet();
void SEL_AddRedirection(const char* source, const char* target, bool exact, bool flat);
void SEL_SendRedirections();
int16_t SEL_EndRedirectionSet(int16_t low, int16_t high, uint32_t* out_set_id);
size_t SEL_RedirectionCount();
// The open redirection set's handle (0 none).
uint16_t SEL_RedirectionHandle();

// --- Queries ---------------------------------------------------------------------------------

// New path text (caller frees) of the first node whose kind bit is in the mask, from the given
// or selected node of the given or current tree; null when the Network window is closed or
// nothing matches. The tree and node used are written back.
char* SEL_GetSelectedPath(uint16_t kind_mask, TreeWindow** record, TreeNode** node);
// The source path (caller frees) of the selected redirectable item and its current target
// (caller frees); null without a redirection set.
char* SEL_GetRedirectTarget(TreeWindow* record, TreeNode* node, char** target);
char* SEL_GetRedirectSource(char** target);
void SEL_EndOperation();
// Node flags for a path inside the server's database directory (0 elsewhere).
uint16_t TREE_DatabaseFlags(const char* path);

// The module's state back to its start (the program's end, tests).
void SEL_TagReset();

KV_PROGRAM_END
