// The operator script reader (see kvsim_script.h).
#include "setup/kvsim_script.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/win16/dialog.h"

namespace kvsetup {
namespace {

// Takes one to nine decimal digits and nothing else, so strtol stays within a 32-bit long; a sign,
// a blank or an empty string fails. A number above max also fails, though *out already holds it by
// then.
bool Number(const std::string& s, long max, long* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *out = std::strtol(s.c_str(), nullptr, 10);
  return *out <= max;
}

// The name is a copy, upper-cased here, so "return" and "RETURN" find the same key.
bool KeyNamed(std::string name, win::WORD* vk) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Named {
    const char* name;
    win::WORD vk;
  };
  constexpr Named kNames[] = {
      {"RETURN", win::VK_RETURN}, {"ENTER", win::VK_RETURN}, {"TAB", win::VK_TAB}, {"ESCAPE", win::VK_ESCAPE},
      {"SPACE", win::VK_SPACE},   {"F1", win::VK_F1},        {"UP", 0x26},         {"DOWN", 0x28},
      {"LEFT", 0x25},             {"RIGHT", 0x27},           {"HOME", 0x24},       {"END", 0x23},
      {"DELETE", 0x2E},           {"BACK", 0x08}};
  for (const Named& n : kNames) {
    if (name == n.name) {
      *vk = n.vk;
      return true;
    }
  }
  // The virtual-key codes of letters and digits equal their upper-case ASCII codes, so "b" gives
  // 0x42 without a table row.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    *vk = static_cast<win::WORD>(name[0]);
    return true;
  }
  return false;
}

}  // namespace

// Each step goes to the last segment and a screenshot step opens another, so two screenshot lines
// give three segments, the last one perhaps empty. After an error, out keeps the steps read before
// the bad line.
std::string ParseOperatorScript(const std::string& text, OperatorScript* out) {
  out->segments.assign(1, win::Script());
  size_t start = 0;
  for (int number = 1; start < text.size() || number == 1; ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      if (end >= text.size()) break;
      continue;
    }
    line.erase(0, first);
    // The verb ends at the first space; what follows is kept as it stands, further or trailing
    // spaces included, since typed text may need them.
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    const std::string where = "line " + std::to_string(number) + ": ";
    win::Script& s = out->segments.back();
    long n = 0;
    if (verb == "click" && !arg.empty()) {
      // A number above 0xFFFF is no control id and falls through to a click by text: "click 70000"
      // looks for a control labelled 70000.
      if (Number(arg, 0xFFFF, &n)) {
        s.Click(static_cast<int>(n));
      } else {
        s.ClickText(arg);
      }
    } else if (verb == "type" && !arg.empty()) {
      s.Type(arg);
    } else if (verb == "key" && !arg.empty()) {
      bool alt = false, shift = false, ctrl = false;
      std::string k = arg;
      // Strips one modifier a pass: "alt+shift+B" leaves "shift+B", then "B". A plus sign at the
      // very end is left for KeyNamed to refuse. Modifiers must be in lower case, unlike key
      // names.
      for (size_t plus; (plus = k.find('+')) != std::string::npos && plus + 1 < k.size(); k.erase(0, plus + 1)) {
        const std::string mod = k.substr(0, plus);
        if (mod == "alt") alt = true;
        else if (mod == "shift") shift = true;
        else if (mod == "ctrl") ctrl = true;
        else return where + "unknown modifier '" + mod + "'";
      }
      win::WORD vk = 0;
      if (!KeyNamed(k, &vk)) return where + "unknown key '" + k + "'";
      s.Key(vk, alt, shift, ctrl);
    } else if (verb == "answer" && !arg.empty()) {
      s.Answer(arg);
    } else if (verb == "select" && !arg.empty()) {
      const size_t sp = arg.find(' ');
      if (sp == std::string::npos || !Number(arg.substr(0, sp), 0xFFFF, &n) || sp + 1 >= arg.size()) {
        return where + "select needs a control id and an item";
      }
      s.Select(static_cast<int>(n), arg.substr(sp + 1));
    } else if (verb == "menu" && !arg.empty()) {
      s.Menu(arg);
    } else if (verb == "wait") {
      if (!Number(arg, 3600000, &n)) return where + "wait needs milliseconds up to 3600000";
      s.Wait(static_cast<win::DWORD>(n));
    } else if (verb == "screenshot" && arg.empty()) {
      // Adding a segment can move the vector's storage, so s must not be used after this; the next
      // line takes a new reference.
      out->segments.emplace_back();
    } else {
      // A known verb without its argument, such as "type" alone, also ends here.
      return where + "cannot read '" + line + "'";
    }
    if (end >= text.size()) break;
  }
  return "";
}

bool ReadOperatorScript(const std::string& path, OperatorScript* out, std::string* why) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *why = "'" + path + "' cannot be read";
    return false;
  }
  std::stringstream text;
  text << f.rdbuf();
  if (std::string e = ParseOperatorScript(text.str(), out); !e.empty()) {
    *why = "'" + path + "' " + e;
    return false;
  }
  return true;
}

}  // namespace kvsetup
