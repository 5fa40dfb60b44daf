// Client types, browse replies, session names and the library selection (tree_lib.h).
#include "admin/trees/tree_lib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Turns raw client, browse and session records into typed values and row names, and keeps the tree
// of chosen library sessions. A session record is parsed, its type settled and its fields packed
// into one coded name, from which later functions cut the number, date key and cartridges back
// out. Selecting and deselecting change a tree of media set, subset, cartridge and session; the
// state, collect and find functions read it. The distinct count follows changes only after
// TREE_LibRecount.
KV_PROGRAM_BEGIN

namespace {

// Lead byte of a two-byte code inside names. In session names the byte after it is '>' before a
// cartridge, '=' before the number and '<' before the date, time and description.
constexpr char kEsc = 0x01;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each thread has its own selection; what one thread selects is not seen by another.
thread_local TREE_tLibSelection t_selection;

}  // namespace

// --- Client types ----------------------------------------------------------------------------

uint8_t TREE_ClientNodeType(uint16_t word) {
  // Bit 40h adds 40, otherwise bit 80h adds 20; what is left must be 1 to 10 or it counts as 0. So
  // 87h gives 66 + 14 + 20 = 100, and 4Ah gives 66 + 20 + 40 = 126.
  int added = 0;
  if (word & 0x40) {
    word &= static_cast<uint16_t>(~0x40);
    added = 40;
  } else if (word & 0x80) {
    word &= static_cast<uint16_t>(~0x80);
    added = 20;
  }
  const int os = word >= 1 && word <= 10 ? word : 0;
  return static_cast<uint8_t>(66 + 2 * os + added);
}

void TREE_FormatClientType(char* out, size_t size, int type, bool plural) {
  static constexpr const char* kOs[] = {"Misc.", "MS-DOS", "Netware 3.x", "Netware 2.x", "OS/2",
                                        "Macintosh", "Unix", "Windows", "Windows/NT", "Netware 4.x"};
  static constexpr const char* kForms[4][2] = {{"%s Client Pump", "%s Client Pumps"},
                                               {"%s Passive Client", "%s Passive Clients"},
                                               {"%s TSA Client", "%s TSA Clients"},
                                               {"NDS TSA Client", "NDS TSA Clients"}};
  // Types 66 to 127 are folded onto 4 to 65, two neighbouring types share a name, and a type out
  // of range takes entry 0. Type 100 gives 96, then 34, so n is 17: form 1 and system 7, a Windows
  // Passive Client. Type 126 gives n 30, the fourth form.
  int i = type >= 4 && type < 128 ? type - 4 : 0;
  if (i >= 62) i -= 62;
  const int n = i / 2;
  const int form = std::min(n / 10, 3);
  // The fourth form has no %s; printf ignores the surplus argument.
  std::snprintf(out, size, kForms[form][plural ? 1 : 0], kOs[n % 10]);
}

// --- Browse replies --------------------------------------------------------------------------

bool TREE_ParseBrowseReply(const uint8_t* buffer, size_t received, size_t capacity, TREE_tBrowseReply* out) {
  // The smaller of the two limits counts, so a received length above the buffer size cannot lead
  // past its end. A failure here leaves out untouched; later ones leave it reset.
  const size_t have = std::min(received, capacity);
  if (buffer == nullptr || have < TREE_kRecordOffset + 1) return false;
  const uint8_t* r = buffer + TREE_kRecordOffset;
  const size_t room = have - TREE_kRecordOffset;
  *out = TREE_tBrowseReply{};
  if (buffer[0] == 0) {
    // A client record: the name ends inside its 80 bytes; the fields after it are there.
    if (room < 106) return false;
    const void* end = std::memchr(r, 0, 80);
    if (end == nullptr) return false;
    std::string name(reinterpret_cast<const char*>(r), static_cast<const uint8_t*>(end) - r);
    // A name that starts with a code becomes empty here and is refused.
    const size_t code = name.find(kEsc);
    if (code != std::string::npos) name.resize(code);
    if (name.empty()) return false;
    out->client = true;
    out->c.name = name;
    out->c.state = Get16(r + 80);
    out->c.type_word = Get16(r + 82);
    // The last field read: 94 + 12 = 106, the room demanded above. A field added after it needs
    // that bound raised.
    std::memcpy(out->c.address, r + 94, 12);
    return true;
  }
  if (room < TREE_kItemPathOffset + 1) return false;
  const size_t length = Get16(r + 88);
  // The path and its NUL inside what came and inside the buffer.
  if (TREE_kItemPathOffset + length + 1 > room) return false;
  const char* path = reinterpret_cast<const char*>(r + TREE_kItemPathOffset);
  // The stated length must agree with the text: a NUL exactly at its end, none before it, and at
  // least one character.
  if (path[length] != 0 || std::memchr(path, 0, length) != nullptr || length == 0) return false;
  std::memcpy(out->item.details, r, TREE_kDetailsSize);
  std::memcpy(&out->item.size, r + 76, sizeof(U64));
  out->item.kind = Get16(r + 84);
  out->item.attributes = Get16(r + 86);
  out->item.path.assign(path, length);
  return true;
}

// Gives the part of the item's path below its parent, without a closing 01h 02h, 01h 03h or 01h
// 08h. Parent "C:\" and item "C:\DOS" plus such a code give "DOS". The prefix must match byte for
// byte; on false, name is not changed.
bool TREE_ItemName(const std::string& item_path, const std::string& parent_path, std::string* name) {
  if (item_path.size() <= parent_path.size() || item_path.compare(0, parent_path.size(), parent_path) != 0) {
    return false;
  }
  std::string rest = item_path.substr(parent_path.size());
  if (rest.size() >= 2 && rest[rest.size() - 2] == kEsc &&
      (rest.back() == 0x02 || rest.back() == 0x03 || rest.back() == 0x08)) {
    rest.resize(rest.size() - 2);
  }
  if (rest.empty()) return false;
  *name = rest;
  return true;
}

// --- Sessions --------------------------------------------------------------------------------

bool TREE_ParseSession(const uint8_t* r, TREE_tSession* out) {
  // No length is passed in, so the caller must supply at least 132 bytes, the end of word130. A
  // description without a NUL in its 80 bytes is refused before out is changed.
  const void* end = std::memchr(r, 0, 80);
  if (end == nullptr) return false;
  out->description.assign(reinterpret_cast<const char*>(r), static_cast<const uint8_t*>(end) - r);
  // The top byte is widened before the shift, as 80h and above would otherwise reach the sign bit
  // of an int.
  out->number = static_cast<uint32_t>(r[80] | r[81] << 8 | r[82] << 16 | static_cast<uint32_t>(r[83]) << 24);
  DT_Load(r + 84, &out->time);
  out->type = static_cast<uint32_t>(r[122] | r[123] << 8 | r[124] << 16 | static_cast<uint32_t>(r[125]) << 24);
  out->word130 = static_cast<int16_t>(r[130] | r[131] << 8);
  return true;
}

// Type 0 counts as 4 unless word130 is 1; then it stays 0, which TREE_SessionNodeType maps to 169.
uint32_t TREE_SessionType(const TREE_tSession& rec) {
  return rec.type == 0 && rec.word130 != 1 ? 4 : rec.type;
}

uint8_t TREE_SessionNodeType(uint32_t type) {
  switch (type) {
    case 1: return 165;
    case 4: return 168;
    case 2:
    case 3: return 167;
  }
  return 169;
}

std::string TREE_FormatSessionName(const char* subset, const char* cartridge, const TREE_tSession& rec) {
  ZNT_tDateTime t = rec.time;
  // Settled in the copy before formatting, because dst is both added to the hour and printed as a
  // digit of its own.
  if (t.dst != 0 && t.dst != 1) {
    t.yearday = DT_YearDay(&t);
    t.weekday = DT_WeekDay(&t);
    t.dst = DT_IsDst(&t);
  }
  char tail[160];
  // Months count from 0. Years 96, month 2, day 5, 14:07:09 with dst 1 gives 960305, a tab,
  // 1507091, a tab and the description. TREE_SessionDateKey and TREE_FindSelectedSession depend on
  // these widths and tabs.
  std::snprintf(tail, sizeof tail, "%06lu\t%06lu%u\t%s",
                static_cast<unsigned long>((t.years % 100) * 10000 + (t.month + 1) * 100 + t.day),
                static_cast<unsigned long>((t.hours + t.dst) * 10000 + t.minutes * 100 + t.seconds),
                static_cast<unsigned>(t.dst), rec.description.c_str());
  char number[16];
  std::snprintf(number, sizeof number, "%010lu", static_cast<unsigned long>(rec.number));
  std::string name = subset;
  name += std::string{kEsc, '>'} + cartridge;
  name += std::string{kEsc, '='} + number;
  name += std::string{kEsc, '<'} + tail;
  return name;
}

// Puts the cartridge part of `seen` in front of the number of `existing`, so cartridges A and then
// B end up as A, B, number. The number, date and description stay those of `existing`, which comes
// back unchanged if either name lacks a number or `seen` has no cartridge.
std::string TREE_MergeSessionNames(const std::string& existing, const std::string& seen) {
  const std::string eq{kEsc, '='};
  const size_t old_eq = existing.find(eq);
  const size_t new_eq = seen.find(eq);
  const size_t new_code = seen.find(kEsc);
  if (old_eq == std::string::npos || new_eq == std::string::npos || new_code >= new_eq) return existing;
  // Each cartridge once.
  const std::string added = seen.substr(new_code, new_eq - new_code);
  if (existing.substr(0, old_eq).find(added) != std::string::npos) return existing;
  return existing.substr(0, old_eq) + added + existing.substr(old_eq);
}

std::string TREE_SessionDateKey(const std::string& name) {
  const size_t lt = name.find(std::string{kEsc, '<'});
  // 13 characters are six date digits, the tab and six time digits; the dst digit after them is
  // left out.
  if (lt == std::string::npos || name.size() < lt + 2 + 13) return "";
  return name.substr(lt + 2, 13);
}

uint32_t TREE_SessionNumber(const std::string& name) {
  const size_t eq = name.find(std::string{kEsc, '='});
  if (eq == std::string::npos) return 0;
  // Skips the two code bytes; the conversion stops at the next code. The 0 for a missing number
  // means "no single session" to the selection functions.
  return static_cast<uint32_t>(std::strtoul(name.c_str() + eq + 2, nullptr, 10));
}

std::vector<std::string> TREE_SessionCartridges(const std::string& name) {
  std::vector<std::string> out;
  const size_t eq = name.find(std::string{kEsc, '='});
  // After the last cartridge, `at` lands on the number's code, which equals eq and ends the loop.
  for (size_t at = name.find(std::string{kEsc, '>'}); at != std::string::npos && at < eq;) {
    const size_t next = name.find(kEsc, at + 2);
    out.push_back(name.substr(at + 2, (next == std::string::npos ? name.size() : next) - at - 2));
    at = next;
  }
  return out;
}

// --- Library selection -----------------------------------------------------------------------

TREE_tLibSelection* TREE_LibSelection() { return &t_selection; }

namespace {

TREE_tLibLevel* Find(std::vector<TREE_tLibLevel>& list, const char* name) {
  for (TREE_tLibLevel& l : list) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

// A new level starts with state 0, by which TREE_LibSelect knows to mark it 2. The pointer holds
// until its list next grows or shrinks.
TREE_tLibLevel* FindOrAdd(std::vector<TREE_tLibLevel>& list, const char* name) {
  if (TREE_tLibLevel* l = Find(list, name)) return l;
  list.push_back(TREE_tLibLevel{name, 0, {}, {}});
  return &list.back();
}

// Counts rows, so a session listed under two cartridges counts twice.
void CountSessions() {
  uint32_t n = 0;
  for (const auto& s : t_selection.sets)
    for (const auto& b : s.children)
      for (const auto& c : b.children) n += static_cast<uint32_t>(c.sessions.size());
  t_selection.session_nodes = n;
}

}  // namespace

// The first null name, or number 0, sets the depth: that level gets state 1, chosen whole, and
// untouched levels above it get 2, chosen in part. Levels already at 1 or 3 keep their state.
bool TREE_LibSelect(const char* set, const char* subset, const char* cartridge, uint32_t number, const char* name) {
  TREE_tLibSelection& s = t_selection;
  if (set == nullptr) {
    s.global = 1;
    return true;
  }
  TREE_tLibLevel* ms = FindOrAdd(s.sets, set);
  if (s.global == 0) s.global = 2;
  if (subset == nullptr) {
    ms->state = 1;
    return true;
  }
  if (ms->state == 0) ms->state = 2;
  TREE_tLibLevel* sub = FindOrAdd(ms->children, subset);
  if (cartridge == nullptr) {
    sub->state = 1;
    return true;
  }
  if (sub->state == 0) sub->state = 2;
  TREE_tLibLevel* cart = FindOrAdd(sub->children, cartridge);
  if (number == 0) {
    cart->state = 1;
    return true;
  }
  if (cart->state == 0) cart->state = 2;
  // Selecting a session again changes nothing; the name stored first stays.
  for (const TREE_tLibSession& e : cart->sessions) {
    if (e.number == number) return true;
  }
  cart->sessions.push_back(TREE_tLibSession{number, name != nullptr ? name : ""});
  ++s.session_nodes;
  return true;
}

void TREE_LibDeselect(const char* set, const char* subset, const char* cartridge, uint32_t number, bool others) {
  TREE_tLibSelection& s = t_selection;
  if (set == nullptr) {
    TREE_LibClear();
    return;
  }
  auto set_it = s.sets.begin();
  if (others) {
    // With `others`, one call removes just the first set of a different name, and the lower names
    // are not looked at.
    set_it = std::find_if(s.sets.begin(), s.sets.end(), [&](const TREE_tLibLevel& l) { return l.name != set; });
  } else {
    set_it = std::find_if(s.sets.begin(), s.sets.end(), [&](const TREE_tLibLevel& l) { return l.name == set; });
  }
  if (set_it == s.sets.end()) return;
  // States 1 and 3 say something by themselves, so such a level stays without children; other
  // levels go once empty.
  auto emptied = [](TREE_tLibLevel& l) { return l.state != 1 && l.state != 3; };
  if (others || subset == nullptr) {
    s.sets.erase(set_it);
  } else {
    TREE_tLibLevel& ms = *set_it;
    // State 3 means chosen whole, with something below since taken out. The same step is made for
    // the subset and cartridge on the way down.
    if (ms.state == 1) ms.state = 3;
    auto sub_it = std::find_if(ms.children.begin(), ms.children.end(), [&](auto& l) { return l.name == subset; });
    if (sub_it != ms.children.end()) {
      if (cartridge == nullptr) {
        ms.children.erase(sub_it);
      } else {
        if (sub_it->state == 1) sub_it->state = 3;
        auto cart_it = std::find_if(sub_it->children.begin(), sub_it->children.end(),
                                    [&](auto& l) { return l.name == cartridge; });
        if (cart_it != sub_it->children.end()) {
          if (number == 0) {
            sub_it->children.erase(cart_it);
          } else {
            if (cart_it->state == 1) cart_it->state = 3;
            std::erase_if(cart_it->sessions, [&](const TREE_tLibSession& e) { return e.number == number; });
            if (cart_it->sessions.empty() && emptied(*cart_it)) sub_it->children.erase(cart_it);
          }
        }
        if (sub_it->children.empty() && emptied(*sub_it)) ms.children.erase(sub_it);
      }
    }
    // Emptied levels are removed from the bottom up: dropping the last session of a partly chosen
    // cartridge can take the cartridge, its subset and its set along.
    if (ms.children.empty() && emptied(ms)) s.sets.erase(set_it);
  }
  CountSessions();
  if (s.sets.empty()) s.global = 0;
}

// Reports what is recorded at exactly that level, with nothing inherited: a session not listed
// gives 0 even if its cartridge has state 1.
uint8_t TREE_LibState(const char* set, const char* subset, const char* cartridge, uint32_t number) {
  TREE_tLibSelection& s = t_selection;
  if (set == nullptr) return s.global;
  TREE_tLibLevel* ms = Find(s.sets, set);
  if (ms == nullptr) return 0;
  if (subset == nullptr) return ms->state;
  TREE_tLibLevel* sub = Find(ms->children, subset);
  if (sub == nullptr) return 0;
  if (cartridge == nullptr) return sub->state;
  TREE_tLibLevel* cart = Find(sub->children, cartridge);
  if (cart == nullptr) return 0;
  if (number == 0) return cart->state;
  for (const TREE_tLibSession& e : cart->sessions) {
    if (e.number == number) return 1;
  }
  return 0;
}

void TREE_LibClear() { t_selection = TREE_tLibSelection{}; }

void TREE_LibRecount() {
  std::vector<uint32_t> all;
  for (const auto& s : t_selection.sets)
    for (const auto& b : s.children)
      for (const auto& c : b.children)
        for (const auto& e : c.sessions) all.push_back(e.number);
  // unique drops only neighbouring equals, hence the sort first.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  t_selection.distinct = static_cast<uint32_t>(all.size());
  CountSessions();
}

size_t TREE_CollectSelectedSessions(uint32_t* array, size_t capacity, bool earliest) {
  if (capacity == 0) return 0;
  std::vector<uint32_t> all;
  for (const auto& s : t_selection.sets)
    for (const auto& b : s.children)
      for (const auto& c : b.children)
        for (const auto& e : c.sessions) all.push_back(e.number);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // One place is kept for the closing 0; when room is short the lowest numbers are kept. With
  // `earliest`, the kept numbers are turned round: 5, 9, 12 in an array of 10 become 12, 9, 5, 0.
  const size_t n = std::min(all.size(), capacity - 1);
  if (earliest) std::reverse(all.begin(), all.begin() + static_cast<long>(n));
  std::copy(all.begin(), all.begin() + static_cast<long>(n), array);
  array[n] = 0;
  return n;
}

// Stops at the first match, so a session on several cartridges reports the first one's place. Null
// outputs are skipped, and on false none is changed.
bool TREE_FindSelectedSession(uint32_t number, std::string* set, std::string* subset, std::string* name,
                              std::string* description) {
  for (const auto& s : t_selection.sets)
    for (const auto& b : s.children)
      for (const auto& c : b.children)
        for (const auto& e : c.sessions) {
          if (e.number != number) continue;
          if (set) *set = s.name;
          if (subset) *subset = b.name == "(unspecified)" ? "" : b.name;
          if (name) *name = e.name;
          if (description) {
            // The text after the second tab of the date part.
            const size_t lt = e.name.find(std::string{kEsc, '<'});
            // Searching starts at the date code, so tabs in earlier parts do not count, and tabs
            // inside the description are kept.
            size_t tab = lt == std::string::npos ? std::string::npos : e.name.find('\t', lt);
            if (tab != std::string::npos) tab = e.name.find('\t', tab + 1);
            *description = tab == std::string::npos ? "" : e.name.substr(tab + 1);
          }
          return true;
        }
  return false;
}

KV_PROGRAM_END
