// File-selection rule matching: the encoded path form of every path and pattern of the system,
// its conversion from and to DOS paths, the walk over its components, and the test whether a
// selection rule (rule_record.h) matches an encoded path and an item's dates.
//
// Encoded path: a zero-terminated byte string in which the byte 01 is an escape; it and the
// byte after it form a code, every other byte is a character of a name:
//   01 08 end of the station name ("\")     01 02 end of a volume name (":\")
//   01 03 directory separator ("\")          01 06 wildcard "?"    01 07 wildcard "*"
//   01 09 written by other writers ("...")
// A full path is: station name, 01 08, volume in capitals, 01 02, then components in lower case
// separated by 01 03. A directory path ends with 01 03, a volume path with 01 02, a file path
// with the file's name. A pattern that starts with 01 08 (empty station) applies to any station.
//
// Matching never fails: what cannot be decided is no match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/util/datetime.h"
#include "common/util/rule_record.h"
#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

// --- Types ---------------------------------------------------------------------------------

constexpr char kRULE_Esc = 0x01;
constexpr char kRULE_CodeVolume = 0x02;
constexpr char kRULE_CodeDir = 0x03;
constexpr char kRULE_CodeAnyChar = 0x06;
constexpr char kRULE_CodeAnyName = 0x07;
constexpr char kRULE_CodeStation = 0x08;
constexpr char kRULE_CodeLevels = 0x09;

// A code that the table does not hold, or an output buffer too small for the result.
constexpr int16_t kRULE_ErrBadPath = 2338;

// Kinds of RULE_EncodePath.
constexpr int16_t kRULE_KindFile = 0;
constexpr int16_t kRULE_KindDir = 1;
constexpr int16_t kRULE_KindVolume = 2;

// Kinds of separator that RULE_SplitComponent reports.
constexpr int16_t kRULE_SepNone = 0;
constexpr int16_t kRULE_SepDir = 1;
constexpr int16_t kRULE_SepVolume = 2;
constexpr int16_t kRULE_SepStation = 3;

// The dates of an item (the head of an enumeration item): modification, second, third and last
// backup date; a date takes part only when its presence byte is not 0.
struct RULE_tItemDates {
  ZNT_tDateTime date[kRULE_ItemDateCount];
  uint8_t present[kRULE_ItemDateCount] = {0, 0, 0, 0};
};

// --- Encoded paths -------------------------------------------------------------------------

// Builds an encoded path from a station name and a DOS path ("d:\Dos\*.BAT"); kind 1 appends
// 01 03 and kind 2 appends 01 02 unless the result already ends with a code. 0, or 2338 when
// the result and its zero do not fit out_size (out then holds what fitted, terminated).
int16_t RULE_EncodePath(const char* station, const char* text, int16_t kind, char* out,
                        size_t out_size);
// Decodes to text by the table above. 2338 for another code, or when the text and its zero do
// not fit out_size; the text produced so far is left in place, terminated.
int16_t RULE_DecodePath(const char* encoded, char* out, size_t out_size);
// 1 when the path does not end with a code.
int16_t RULE_IsFilePattern(const char* encoded);

// --- Components ----------------------------------------------------------------------------

// The escape byte of the last 01 03; else of the last 01 02; else of the first 01 08; else null.
const char* RULE_FindSeparator(const char* encoded);
// Just after the next separator code (01 02, 01 03, 01 08) from pos, or null.
const char* RULE_NextComponent(const char* pos);
// Moves *pos to the next component (just after the next separator) and gives its length up to
// the following separator and that separator's kind (kRULE_Sep...; none: the length is the
// rest of the string). Without a next separator *pos becomes null, length and kind 0.
void RULE_SplitComponent(const char** pos, int16_t* length, int16_t* kind);
// Folds a rule's pattern into a common root held in text (an encoded path, text_size bytes):
// an empty text becomes the pattern cut after its last separator; a text that starts with
// 01 08 stays; otherwise the text is cut back, separator by separator, until it is a prefix of
// the pattern (or empty). 0, or 2338 when the result does not fit.
int16_t RULE_TrimPath(const uint8_t* rule, char* text, size_t text_size);

// --- Matching ------------------------------------------------------------------------------

// Wildcard comparison of count pattern bytes with a path: 0 match, 1 no match. When stop is
// not null it receives the path position where the comparison ended (not set for a pattern
// code that the path lacks).
int16_t RULE_MatchComponent(const char* pattern, const char* path, int count,
                            const char** stop);
// Date comparisons skipping the fields whose ignore bits (kRULE_Ignore...) are set in mask.
int16_t RULE_DateEqual(const ZNT_tDateTime* a, const ZNT_tDateTime* b, uint16_t mask);
// 1 when a lies on or before b.
int16_t RULE_DateBefore(const ZNT_tDateTime* a, const ZNT_tDateTime* b, uint16_t mask);
// The rule's date condition against the item's dates: 1 holds, 0 does not, -1 cannot be
// decided (no such date, an unknown comparison, or fewer date values than it needs).
int16_t RULE_MatchDate(const uint8_t* rule, const RULE_tItemDates* dates);
// 1 when the rule matches the path (and, for a date rule, the dates; dates may be null).
int16_t RULE_Match(const uint8_t* rule, const char* path, const RULE_tItemDates* dates);

// --- Stored forms --------------------------------------------------------------------------

// The 76-byte item dates (rule_record.h) into their record.
void RULE_LoadItemDates(const uint8_t* raw, RULE_tItemDates* out);

KV_PROGRAM_END
