// Filling the selection trees: nodes in their sorted place, the root of a window and the
// children of a node, read from the Tape Server's browse (the clients it knows, their volumes,
// directories and files), from the catalogue of chosen sessions during a restore or compare,
// from this workstation's own disks, or from the media library (media sets and their sessions).
// Also the two client lists, the tag state of library rows, and the check of tagged clients
// before a restore or compare. The pure parts (client types, browse replies, session names,
// the library selection) are in tree_lib.h.
//
//   TREE_FillChildren(node) ──Library root──► media sets of the cache
//                           ──media set─────► subsets ► cartridges ► sessions (one row each)
//                           ──other─────────► TREE_ListServerItems:
//        client level ──► the client list (network, or catalogue in catalog mode)
//        catalog mode ──► ADM_OpenGetFirstTS / ADM_GetFirstTS / ...NextTS / ...CloseGetNextTS
//        this workstation (0100h) ──► the local listing (DOS: drives, find first and next)
//        otherwise ──► ADM_OpenGetFirst / ADM_GetFirst / ADM_GetNext / ADM_CloseGetNext
//   each entry (1321) checked (tree_lib.h) and inserted below the parent; any other answer, a
//   failed insert, ends the level; 1068 warns that the client may be busy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

// Order of a new row against an existing node (negative: the existing row comes first).
int TREE_CompareNodes(const TreeNode* node, const char* name, const TREE_tItemDetails* details, const U64* size,
                      uint8_t type, uint16_t flags);
void TREE_SortFileList(xvt::WINDOW window, TreeWindow* record);

int16_t TREE_ListServerItems(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link,
                             const char* parent_path, bool directories, bool use_client_list, bool catalog,
                             int client_format, const void* search_rule_set);

// The client lists: an anchor node with the clients as the chain after it (null: not built).
TreeNode* TREE_NetworkClientList();
TreeNode* TREE_CatalogClientList();
// A client of the network client list by the text of `name` before its first code, without
// regard to case; null when none.
TreeNode* TREE_FindNetworkClient(const char* name);
// For the client a path starts with: 12 not in the network list; else 0, 1 TSA, 2 NDS TSA,
// + 4 offline, + 10h invalid password, + 20h read-only.
int TREE_ClientFlags(const char* path);
const char* TREE_LocalClientName();

// The local listing, in the browse reply's form: the first call with the request, later calls
// with null; 1321 with an entry in reply, 1322 at the end.
int16_t TREE_ListLocal(const uint8_t* request, uint8_t* reply, size_t reply_size, const void* search_rule_set);
void TREE_EndListLocal();
bool TREE_IsRemoteDrive(int drive);      // 1 = A:
bool TREE_IsSubstDrive(int drive);

// Library levels below a node (window, record, parent node, link).
int16_t TREE_ListMediaSets(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link);
int16_t TREE_ListSessions(xvt::WINDOW window, TreeWindow* record, TreeNode* parent, TreeNode** link);
// A level's entries read with the count + 1 rule (entries of entry_size bytes): asked for
// count + 1; exactly the count is used; more is asked for again (at most as many times as the
// level had entries); fewer is asked once more and then used with the damaged-list warning
// (`warn`, TREE_WarnDamagedList in the console). A failed call ends the level quietly.
using TREE_tCountFn = int16_t (*)(void* data, uint32_t* count);
using TREE_tListFn = int16_t (*)(void* data, uint32_t* count, std::vector<uint8_t>* entries);
int16_t TREE_ReadLevel(const char* level_name, TREE_tCountFn count_fn, TREE_tListFn list_fn, void* data,
                       size_t entry_size, std::vector<uint8_t>* out, uint32_t* n,
                       void (*warn)(const char* level_name));
void TREE_WarnDamagedList(const char* level_name);

// The media sets the Library lists (the least of the console's media-set cache).
int16_t MSET_LoadMediaSetList(std::vector<std::string>* names);

bool TREE_LibSelectAll(const char* set, const char* subset, const char* cartridge, bool most_recent);
void TREE_LibUseMediaSet(const char* set);
void TREE_LibApplyTag(const char* path, int state);
uint8_t TREE_LibTagState(const char* path);

bool TREE_ValidateClients();

// What the module holds back to its start: the client lists, a local listing, the library
// selection (the program's end).
void TREE_FillReset();

KV_PROGRAM_END
