// Tag rules, the pending rule's cover and redirection entries (sel_redirect.h).
#include "admin/trees/sel_redirect.h"

#include <cctype>
#include <cstring>

#include "common/util/rule_record.h"

// Builds the byte records for tag rules and redirections, tests paths against a pending rule, and
// maintains the ordered list of redirections. SEL_AddRedirectionEntry places a specific source
// ahead of the prefix that covers it, and SEL_RedirectEntries depends on that order because it
// stops at the first entry that applies. Nothing is kept between calls: the caller owns the list
// and the records are returned by value.
KV_PROGRAM_BEGIN

namespace {

constexpr char kEsc = 0x01;

// Low byte first, whatever the host's order: 3F00h is stored as 00 3F. Only 16 bits are kept, so
// lengths must stay below 65536.
void Put16(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool IsSeparator(const std::string& s, size_t at) {
  return at + 1 < s.size() && s[at] == kEsc && (s[at + 1] == 0x02 || s[at + 1] == 0x03 || s[at + 1] == 0x08);
}

}  // namespace

bool SEL_SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold for bytes above 7Fh.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool SEL_BeginsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && SEL_SameText(text.substr(0, prefix.size()), prefix);
}

std::vector<uint8_t> SEL_RuleRecord(uint16_t flags, const std::string& path) {
  // The zero fill supplies the path's NUL and the fields not set below.
  std::vector<uint8_t> r(kRULE_HeaderSize + path.size() + 1, 0);
  Put16(r.data() + kRULE_OffFlags, flags);
  Put16(r.data() + kRULE_OffDateCond, 0x3F00);
  Put16(r.data() + kRULE_OffLen1, path.size() + 1);
  std::memcpy(r.data() + kRULE_HeaderSize, path.data(), path.size());
  return r;
}

std::vector<uint8_t> SEL_BuildTagRule(const std::string& path, int kind) {
  // The braces make a string of the two bytes 01 08; parentheses would mean one repetition of 08.
  return SEL_RuleRecord(static_cast<uint16_t>(kind | kRULE_FlagPattern), path.empty() ? std::string{kEsc, 0x08} : path);
}

SEL_tCover SEL_CoverOf(const std::string& rule_path, bool file_rule) {
  SEL_tCover c;
  if (rule_path.size() >= 3) c.path = rule_path;
  // An empty cover gets no extra byte even for a file rule, since SEL_Covers takes length 0 as
  // covering everything.
  c.length = c.path.size() + (file_rule && !c.path.empty() ? 1 : 0);
  return c;
}

bool SEL_Covers(const SEL_tCover& cover, const std::string& path) {
  // The compare runs over the path's NUL as well: a file rule covers only its own path.
  const size_t n = cover.length;
  const std::string p = path + '\0';
  const std::string c = cover.path + '\0';
  if (n == 0) return true;
  if (p.size() < n || c.size() < n) return false;
  // Case counts here, unlike in the redirection list. A cover "abc" of length 3 takes in "abcd";
  // as a file rule its length is 4, and the NUL fails against the "d".
  return p.compare(0, n, c, 0, n) == 0;
}

SEL_tAddResult SEL_AddRedirectionEntry(std::vector<SEL_tRedirection>* list, const std::string& source,
                                       const std::string& target_in, bool exact, bool flat) {
  // Redirecting a source to itself is treated as a request to drop its redirection.
  std::string target = SEL_SameText(source, target_in) ? std::string() : target_in;
  bool removed = false;
  size_t at = 0;
  while (at < list->size()) {
    SEL_tRedirection& e = (*list)[at];
    // Tested before the prefix case, because a source also begins with itself: otherwise the loop
    // would stop at the old entry and leave it in the list. After the erase the next entry sits at
    // the same index, so it isn't advanced.
    if (SEL_SameText(e.source, source)) {
      list->erase(list->begin() + static_cast<long>(at));
      removed = true;
      continue;
    }
    if (!e.exact && SEL_BeginsWith(source, e.source)) {
      // Under a covering redirection an empty target keeps the item where it was.
      if (target.empty()) target = source;
      break;
    }
    ++at;
  }
  if (target.empty()) return removed ? SEL_kRedirectRemoved : SEL_kRedirectNone;
  // The index is that of the covering entry, or the end of the list if there is none.
  list->insert(list->begin() + static_cast<long>(at), SEL_tRedirection{source, target, exact, flat});
  return SEL_kRedirectAdded;
}

std::string SEL_RedirectEntries(const std::vector<SEL_tRedirection>& list, const std::string& path) {
  for (const SEL_tRedirection& e : list) {
    const bool applies = e.exact ? SEL_SameText(e.source, path) : SEL_BeginsWith(path, e.source);
    if (!applies) continue;
    std::string rest = e.exact ? std::string() : path.substr(e.source.size());
    if (e.flat) {
      // Only the text after the last volume, directory or client separator of the rest.
      size_t cut = std::string::npos;
      for (size_t i = 0; i + 1 < rest.size(); ++i) {
        if (IsSeparator(rest, i)) cut = i + 2;
      }
      // The cut is at most the length of the rest, so substr can't throw. A rest of "d", 01 03,
      // "f" becomes "f".
      if (cut != std::string::npos) rest = rest.substr(cut);
    }
    return e.target + rest;
  }
  return path;
}

std::vector<uint8_t> SEL_RedirectionRecord(const SEL_tRedirection& e) {
  std::vector<uint8_t> r(6 + e.source.size() + 1 + e.target.size() + 1, 0);
  Put16(r.data(), e.flat ? 1 : 0);
  Put16(r.data() + 2, e.source.size() + 1);
  Put16(r.data() + 4, e.target.size() + 1);
  std::memcpy(r.data() + 6, e.source.data(), e.source.size());
  // Skips the source's NUL, already zero: with a source of 4 bytes the target starts at byte 11.
  std::memcpy(r.data() + 6 + e.source.size() + 1, e.target.data(), e.target.size());
  return r;
}

KV_PROGRAM_END
