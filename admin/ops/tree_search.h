// The file search behind the Select Files dialog: the match list filled with what a rule set
// of its own selects, level by level from a path, and the client and volume lists of the
// dialog (the same level search into a list control).
//
//   TREE_ListMatches(match window, path) ──► TREE_SearchLevel(files) + TREE_SearchLevel(dirs)
//   TREE_SearchLevel: the level below the path listed into a temporary anchor; each entry
//   into a list control, or (checked by the search's rule set) into the match list; recursive:
//   descend into each entry. The match count stops at MaxFiles.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// The search's rule set (a handle on the server; 0 none): entries of the match list are
// those it checks.
void TREE_SetSearchRuleSet(uint16_t handle);
uint16_t TREE_SearchRuleSet();
uint32_t TREE_MatchCount();

// Fills the match window from the path: files, then directories; warns "Only the first %ld
// matches are shown" when the count reached MaxFiles. `flags` are the rule's flags (02h files,
// 04h directories). 0 or a failure code.
int16_t TREE_ListMatches(xvt::WINDOW match_window, const char* path, const char* display_text, uint8_t type,
                         bool recursive, uint16_t flags);
// One level (and with `recursive` those below it): into list control `list_id` of `window`
// (display names), or with list_id 0 into the match list. 0 or a failure code.
int16_t TREE_SearchLevel(xvt::WINDOW window, int list_id, const char* path, const char* display_text, uint8_t type,
                         bool counting, bool recursive, uint16_t flags, bool directory_pass);

void TREE_SearchReset();

KV_PROGRAM_END
