// The parts of tagging and redirection that need no window: the tag rule record, the
// pending rule's cover test, and the list of redirection entries with its lookup and its
// records for the server.
//
// Tag rule (a selection rule record): u16 flags (kind | 20h: 2Dh/2Ch tag/untag of a client,
// volume or directory and all below it, 23h/22h of a file or version), u16 date mask 3F00h
// (no date condition), u16 path length + 1, two zero u16, the path with its NUL; an empty
// path is the client code alone (01 08), the whole network. Size 11 + the path's length.
//
// Redirection record: u16 flat (1 or 0), u16 source length + 1, u16 target length + 1, the
// source with its NUL, the target with its NUL. Size 6 + both lengths.
//
// The entry list: an entry for a more specific source comes before a prefix entry that
// covers it; sources are compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/program.h"

KV_PROGRAM_BEGIN

constexpr int SEL_kRuleFile = 2;        // a file or a version
constexpr int SEL_kRuleBranch = 12;     // a client, volume or directory and all below it
constexpr int SEL_kRuleNetwork = 13;    // a new backup's first rule: everything

// A rule record of one path: the flags, the date mask 3F00h (no dates) and the path with its
// NUL. A tag rule is one of kind `kind` with the pattern flag (an empty path: every station);
// a browse request is one with the listing's flags.
std::vector<uint8_t> SEL_RuleRecord(uint16_t flags, const std::string& path);
std::vector<uint8_t> SEL_BuildTagRule(const std::string& path, int kind);

// The pending rule's cover: its path (empty for a path shorter than 3 bytes, which covers
// every path) and the compare length (+1 for a file rule, so that it covers its own path).
struct SEL_tCover {
  std::string path;
  size_t length = 0;
};
SEL_tCover SEL_CoverOf(const std::string& rule_path, bool file_rule);
bool SEL_Covers(const SEL_tCover& cover, const std::string& path);

struct SEL_tRedirection {
  std::string source, target;
  bool exact = false, flat = false;
};
// What adding a redirection did, for the status bar.
enum SEL_tAddResult { SEL_kRedirectAdded, SEL_kRedirectRemoved, SEL_kRedirectNone };
SEL_tAddResult SEL_AddRedirectionEntry(std::vector<SEL_tRedirection>* list, const std::string& source,
                                       const std::string& target, bool exact, bool flat);
// The target for a path: the first entry that applies, its target and the rest after its
// source (nothing for an exact entry; only the last component for a flat one); the path
// itself when none applies.
std::string SEL_RedirectEntries(const std::vector<SEL_tRedirection>& list, const std::string& path);
std::vector<uint8_t> SEL_RedirectionRecord(const SEL_tRedirection& e);

// Without regard to case.
bool SEL_SameText(const std::string& a, const std::string& b);
bool SEL_BeginsWith(const std::string& text, const std::string& prefix);

KV_PROGRAM_END
