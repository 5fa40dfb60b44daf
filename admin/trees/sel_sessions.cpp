// The Library selection as the Restore and Compare window uses it (see sel_sessions.h).
#include "admin/trees/sel_sessions.h"

#include <algorithm>
#include <string>

#include "admin/shell/gui_menus.h"
#include "admin/shell/prf_prefs.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/sel_window.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_lib.h"
#include "admin/trees/tree_node.h"

// Brings the Library selection into line with the media set shown in the operation window, then
// refreshes the trees that depend on it. The first function reads the set's name and the source
// preference, rebuilds or trims the shared selection, and only afterwards recounts it and has the
// tag states asked again. The second walks the resulting selection read-only to list cartridges.
KV_PROGRAM_BEGIN

using namespace xvt;

namespace {

constexpr int kMediaList = SEL_kOperationMediaList, kRequiredList = SEL_kOperationRequiredList;
// Values of source_format; a value other than these three is handled like kAll by the default
// branch.
constexpr uint8_t kRecent = 0, kAll = 1, kSelected = 2;
constexpr int16_t kNoMemory = 2817;

}  // namespace

void SEL_RefreshSessionSelection(bool fresh) {
  SEL_tTreeState* ts = SEL_TreeState();
  const WINDOW op = ts->operation_window;
  const WINDOW media = op != 0 ? GetControl(op, kMediaList) : 0;
  const WINDOW required = op != 0 ? GetControl(op, kRequiredList) : 0;
  std::string set = media != 0 ? ListGet(media, ListFirstSelected(media), 55) : "";
  if (set.size() > 54) set.resize(54);
  const PRF_tBlock* prefs = PRF_Working();
  const uint8_t source = prefs != nullptr ? prefs->source_format : kAll;
  // Each suspend needs the ListResume at the end, so the function must not return in between.
  if (required != 0) ListSuspend(required);
  ts->selection_changed = true;
  switch (source) {
    case kRecent:
      TREE_LibClear();
      if (!set.empty()) TREE_LibSelectAll(set.c_str(), nullptr, nullptr, true);
      break;
    case kSelected:
      if (fresh) {
        TREE_LibClear();
      } else if (!set.empty()) {
        // Sessions of other media sets go; those chosen in this one stay.
        for (size_t guard = TREE_LibSelection()->sets.size(); guard > 0; --guard) {
          // Stops once only sessions of the shown set are left. The guard starts at the number of
          // sets, so the loop ends even if a call removes nothing.
          const auto& sets = TREE_LibSelection()->sets;
          if (std::all_of(sets.begin(), sets.end(), [&](const TREE_tLibLevel& l) { return l.name == set; })) break;
          TREE_LibDeselect(set.c_str(), nullptr, nullptr, 0, true);
        }
      }
      SEL_OpenSessionList(set.empty() ? nullptr : set.c_str());
      break;
    default:
      TREE_LibClear();
      if (!set.empty()) TREE_LibSelectAll(set.c_str(), nullptr, nullptr, false);
      break;
  }
  TREE_LibRecount();
  if (ts->library_window != 0) SEL_SetWindowTags(ts->library_window, 6, false);
  SEL_RefreshNetworkTree(true);
  if (source == kSelected && ts->library_window != 0) {
    GUI_BringToFront(ts->library_window, 0);
    BringToFront(ts->library_window);
  }
  if (required != 0) ListResume(required);
}

int16_t TREE_ListRequiredMedia(WINDOW list, size_t count, const uint32_t* numbers) {
  if (list == 0) return 0;
  const TREE_tLibSelection* s = TREE_LibSelection();
  for (const TREE_tLibLevel& set : s->sets) {
    for (const TREE_tLibLevel& subset : set.children) {
      for (const TREE_tLibLevel& cartridge : subset.children) {
        // One match is enough, so a cartridge is listed once however many of its sessions are
        // wanted; a count of 0 lists nothing.
        const bool holds = std::any_of(cartridge.sessions.begin(), cartridge.sessions.end(), [&](const TREE_tLibSession& x) {
          return std::find(numbers, numbers + count, x.number) != numbers + count;
        });
        if (!holds) continue;
        const std::string text = set.name + " " + subset.name + " " + cartridge.name;
        // On failure the lines already added stay in the list.
        if (!ListAdd(list, -1, text)) return kNoMemory;
      }
    }
  }
  return 0;
}

KV_PROGRAM_END
