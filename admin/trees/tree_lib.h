// The console's own parts of tree population that need no window: client type codes and
// their labels, session node names (and merging a session seen on another cartridge), the
// browse reply as the Tape Server's browse returns it, checked against its buffer, and the
// library selection (which sessions the operator chose).
//
// Browse reply (the buffer of ADM_GetFirst / ADM_GetNext, path length + 546 bytes): byte 0
// 0 for a client record, anything else for an item record; the record from offset 5:
//   client  name (NUL-terminated, the client code 01 08 after it), u16 state at +80
//           (6 offline, 7 invalid password), u16 client-type word at +82, the 12-byte
//           network address at +94
//   item    76 bytes of item details (four date-times and four valid bytes), U64 size at
//           +76, u16 kind at +84 (1 volume, 3 file, else a directory), u16 attributes at
//           +86, u16 name length at +88, the item's full encoded path from +90
// A reply is used only when every length lies inside the bytes received and the buffer.
//
// Session node name: subset, then for each cartridge 01 '>' and its name, 01 '=' and the
// session number as ten digits, 01 '<', then "yymmdd\thhmmssD\tdescription" (the hour one
// up while daylight saving is in force, D the daylight flag).
//
// Library selection: media set -> subset -> cartridge -> session, each level a list in the
// order of creation. Level states: 0 just created, 1 the whole level chosen, 2 only the
// children listed, 3 chosen whole and then something below it taken out. The global state:
// 0 nothing, 1 everything, 2 some media sets, 3 everything with exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/util/datetime.h"
#include "common/util/u64.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Client types ----------------------------------------------------------------------------

uint8_t TREE_ClientNodeType(uint16_t client_type_word);
// The label of a client type or client-type group ("%s Client Pump", ...); out holds 64.
void TREE_FormatClientType(char* out, size_t size, int type, bool plural);

// --- Browse replies --------------------------------------------------------------------------

constexpr size_t TREE_kReplyExtra = 546;      // the reply buffer: path length + this
constexpr size_t TREE_kRecordOffset = 5;
constexpr size_t TREE_kItemPathOffset = 90;
constexpr size_t TREE_kDetailsSize = 76;

struct TREE_tBrowseClient {
  std::string name;                 // without the client code
  uint16_t state = 0;
  uint16_t type_word = 0;
  uint8_t address[12] = {};
};
struct TREE_tBrowseItem {
  uint8_t details[TREE_kDetailsSize] = {};
  U64 size{};
  uint16_t kind = 0;
  uint16_t attributes = 0;
  std::string path;                 // the item's full encoded path
};
struct TREE_tBrowseReply {
  bool client = false;
  TREE_tBrowseClient c;
  TREE_tBrowseItem item;
};
// The reply of `received` bytes in a buffer of `capacity`; false when a length runs past
// either or a name has no end inside its field.
bool TREE_ParseBrowseReply(const uint8_t* buffer, size_t received, size_t capacity, TREE_tBrowseReply* out);
// An item's name below its parent: the path must begin with the parent's path; the rest
// without a trailing volume, directory or client code. False when it does not begin so or
// nothing is left.
bool TREE_ItemName(const std::string& item_path, const std::string& parent_path, std::string* name);

// --- Sessions --------------------------------------------------------------------------------

// What the rows read of a 134-byte session record: the description text at 0 (80 bytes), the
// u32 session number at 80, the session's date-time at 84, the u32 type at 122 (its high word
// is the word at 124), the 16-bit word at 130.
struct TREE_tSession {
  std::string description;
  uint32_t number = 0;
  ZNT_tDateTime time{};
  uint32_t type = 0;
  int16_t word130 = 0;
};
// False when the description has no NUL inside its field.
bool TREE_ParseSession(const uint8_t* record134, TREE_tSession* out);

// The session node name of a session record; empty when the record's description has no NUL
// inside its field.
std::string TREE_FormatSessionName(const char* subset, const char* cartridge, const TREE_tSession& rec);
// The name of a node seen again on another cartridge: the existing name up to its '=' code,
// the new name's cartridge codes, then the rest from '='.
std::string TREE_MergeSessionNames(const std::string& existing, const std::string& seen);
// The session type of a record as the rows show it (0 is 4 unless the word at 130 is 1).
uint32_t TREE_SessionType(const TREE_tSession& rec);
// The node type of a session: 165 full, 168 type 4, 167 partial, 169 any other.
uint8_t TREE_SessionNodeType(uint32_t session_type);
// The 13-character date key after the '<' code, "" when there is none.
std::string TREE_SessionDateKey(const std::string& name);
// The session number after the '=' code (0 when there is none).
uint32_t TREE_SessionNumber(const std::string& name);
// The cartridge names after the '>' codes.
std::vector<std::string> TREE_SessionCartridges(const std::string& name);
// --- Library selection -----------------------------------------------------------------------

struct TREE_tLibSession {
  uint32_t number = 0;
  std::string name;
};
struct TREE_tLibLevel {
  std::string name;
  uint8_t state = 0;
  std::vector<TREE_tLibLevel> children;     // subsets below a set, cartridges below a subset
  std::vector<TREE_tLibSession> sessions;   // cartridges only
};
struct TREE_tLibSelection {
  std::vector<TREE_tLibLevel> sets;
  uint8_t global = 0;
  uint32_t session_nodes = 0;
  uint32_t distinct = 0;
};
TREE_tLibSelection* TREE_LibSelection();

bool TREE_LibSelect(const char* set, const char* subset, const char* cartridge, uint32_t number, const char* name);
void TREE_LibDeselect(const char* set, const char* subset, const char* cartridge, uint32_t number, bool others);
uint8_t TREE_LibState(const char* set, const char* subset, const char* cartridge, uint32_t number);
void TREE_LibClear();
void TREE_LibRecount();
// The distinct chosen session numbers, ascending (reversed with `earliest`), at most
// `capacity - 1` of them, then a 0; the count.
size_t TREE_CollectSelectedSessions(uint32_t* array, size_t capacity, bool earliest);
// The media set, subset ("(unspecified)" given as ""), session node name and description of
// a chosen session; false when it is not chosen.
bool TREE_FindSelectedSession(uint32_t number, std::string* set, std::string* subset, std::string* name,
                              std::string* description);

KV_PROGRAM_END
