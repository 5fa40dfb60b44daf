// Selection rules of an operation and the pump's own exclude file KVPUMP.EXL.
//
// A rule area is a run of rule records (common/util/rule_record.h) without gaps and a count of
// bytes used. A record whose three lengths add up to 0, or that reaches past the bytes used,
// ends the run for every reader.
//
// KVPUMP.EXL, in the pump's program directory, excludes local files from every backup and
// listing whatever the Tape Server asks. One entry per line, read up to 141 characters (the
// rest of a longer line is dropped) and cut at its first CR or LF; blanks are removed; from
// the first "/" on the line holds options: /D (directory rule, flag 0x0004) and /E (at any
// depth, 0x0010). A path with "*" or "?" is a file pattern; any other path must exist: a
// directory or volume ("D:") gives a directory rule, a file a file rule; a missing path is
// skipped. The file's own path is always its first entry, so the file excludes itself.
#pragma once

#include <cstdint>

#include "common/util/rule.h"
#include "platform/sys/program.h"
#include "pump/pmp_engine.h"

KV_PROGRAM_BEGIN

constexpr char PMP_kExcludeFileName[] = "KVPUMP.EXL";
constexpr int PMP_kExcludeLineMax = 141;
constexpr uint16_t PMP_kExcludeFlags = 0x0023;    // include bit, files, pattern

// The length of a record by its own three part lengths (16-bit sum), 0 for an empty record.
uint16_t pmp_RuleLength(const uint8_t* rule);

// Reads the exclude file into the engine's exclusion area (at pmp_Init). 0, or -1 when the
// line record cannot be allocated. A missing file is no failure.
int16_t pmp_ReadExcludeFile();
// One line into `record` (PMP_kEnumRuleSize bytes); returns the record's length, 0 when the
// line gives no rule. Pass 2 appends it to the exclusion area (when there is one).
uint16_t pmp_ParseExcludeLine(const char* line, uint8_t* record, bool first_pass);

// Appends a record to an operation's area: 2305 when it does not fit.
int16_t pmp_AppendRule(pmp_tOperation* op, const uint8_t* rule);
// The record at a 0-based index, or null.
uint8_t* pmp_FindRule(uint8_t* area, int16_t index, int16_t used);
// Removes the record at an index; 0, or 2341 when the area is inconsistent (it is emptied).
int16_t pmp_PurgeIndRule(uint8_t* area, int16_t index, int16_t* used);

// 1 when a record of the exclusion area matches the path.
int16_t pmp_IsExcludedLocally(const char* encoded);
// The same for a path recorded on any station: its station part is read as this pump's own.
int16_t pmp_IsExcludedLocallyAsOwn(const char* encoded);
// Whether the operation's rules select the path (1) or not (0); *matched = 1 when an
// exclusion (local or of the operation) decided.
int16_t pmp_RuleVerdict(pmp_tOperation* op, const char* encoded, const RULE_tItemDates* dates,
                        int16_t* matched);
// 1 when an include rule of the operation lies at or below the path.
int16_t pmp_HasExactInclude(pmp_tOperation* op, const char* encoded);
// 1 when a record can start an enumeration.
int16_t pmp_IsValidRule(const uint8_t* rule);
// The common root of all include rules into out (out_size bytes).
int16_t pmp_CommonRoot(pmp_tOperation* op, char* out, size_t out_size);

KV_PROGRAM_END
