// The Redirection dialog (see rst_redirect.h).
#include "admin/ops/rst_redirect.h"

#include <cstdlib>
#include <cstring>

#include "admin/shell/gui_bars.h"
#include "admin/shell/gui_controls.h"
#include "admin/shell/gui_menus.h"
#include "admin/shell/shl_dispatch.h"
#include "admin/shell/shl_state.h"
#include "admin/trees/sel_redirect.h"
#include "admin/trees/sel_tag.h"
#include "admin/trees/tree_fill.h"
#include "admin/trees/tree_node.h"
#include "platform/win16/dialog.h"
#include "platform/win16/msgbox.h"
#include "platform/win16/user.h"

// Sends the selected tree item to another place through a modal dialog. RST_OpenRedirection takes
// the source from the tree, works out whether it is a file or a client and stores this in the
// thread-local record before it creates the window. OK turns the typed text into facts with
// FactsFor, has RST_RedirectSteps turn these into steps without touching a window, and walks them:
// a cancelled question or a refusal keeps the dialog open, a store or removal closes it.
KV_PROGRAM_BEGIN
namespace {

using namespace xvt;

constexpr uint16_t kDialogFlags = 0x39;
constexpr int kPlaceFlags = GUI_kPlaceCentre | GUI_kPlaceShowControls | GUI_kPlaceFocus;

struct Redirect {
  WINDOW window = 0;
  std::string source;           // encoded
  bool source_file = false, source_client = false;
  std::string shown_target;     // the source's redirection target as text ("" none)
};
thread_local Redirect t;

RST_tRedirectStep Refuse(const char* text) { return RST_tRedirectStep{RST_kStepRefuse, text}; }
RST_tRedirectStep Ask(const char* text) { return RST_tRedirectStep{RST_kStepAsk, text}; }

// An encoded path closes a level with TREE_kEsc and a code byte, so the last two bytes tell what
// the path names.
bool EndsWithCode(const std::string& p, char code) {
  return p.size() >= 2 && p[p.size() - 2] == TREE_kEsc && p[p.size() - 1] == code;
}
// The number of separator codes (client, volume, directory) in a path.
int Separators(const std::string& p) {
  int n = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != TREE_kEsc) continue;
    const char c = p[i + 1];
    if (c == TREE_kCodeClient || c == TREE_kCodeVolume || c == TREE_kCodeDirectory) ++n;
    // Steps over the code byte as well, so that it is not taken for the start of another pair.
    ++i;
  }
  return n;
}
// One separator, and it is the client's: a volume path has two and fails the count.
bool IsClientPath(const std::string& p) { return EndsWithCode(p, TREE_kCodeClient) && Separators(p) == 1; }
// A file's path ends with its name, not with a code.
bool IsFilePath(const std::string& p) {
  // TREE_kCodeLiteral01 is the exception because it stands for a byte of the name itself, so a
  // file name may end with it.
  if (p.size() >= 2 && p[p.size() - 2] == TREE_kEsc && p[p.size() - 1] != TREE_kCodeLiteral01) return false;
  return !p.empty();
}
std::string ClientOf(const std::string& p) {
  const size_t at = p.find(TREE_kEsc);
  return at == std::string::npos ? p : p.substr(0, at);
}

std::string Text(WINDOW w, int id) { return GetTitle(GetControl(w, id), 256); }

// The facts the checks need for a typed target.
RST_tRedirectFacts FactsFor(const std::string& typed) {
  RST_tRedirectFacts f;
  f.source = t.source;
  f.source_file = t.source_file;
  f.source_client = t.source_client;
  f.target_text_empty = typed.empty();
  if (!typed.empty()) {
    // The converted text is released here after copying. A null result becomes an empty target,
    // which the checks refuse.
    char* p = TREE_TextToPath(nullptr, typed.c_str(), TREE_kCodeClient, false);
    std::string target = p != nullptr ? p : "";
    std::free(p);
    // A target below a volume that does not end in a separator names a file: its path ends
    // with the name, as a file node's path does.
    const char last = typed.back();
    // Text ending in "DATA\NEW" can name a file; text ending in "DATA\NEW\" cannot.
    if (EndsWithCode(target, TREE_kCodeDirectory) && target.find(std::string{TREE_kEsc, TREE_kCodeVolume}) !=
                                                          std::string::npos &&
        last != '\\' && last != '/' && last != ':') {
      f.target_file = true;
      // For a file source the two bytes of the directory code are dropped, leaving the name last.
      // A directory source keeps them, although target_file is set.
      if (t.source_file) target.resize(target.size() - 2);
    }
    f.target = target;
  }
  f.target_client = IsClientPath(f.target);
  f.source_flags = TREE_ClientFlags(f.source.c_str());
  // 12 is 4 and 8 together, off-line and not registered, the same default as in the facts.
  f.target_flags = f.target.empty() ? 12 : TREE_ClientFlags(f.target.c_str());
  // The path of a volume called BINDERY on the target's client; the prefix test also matches paths
  // below it.
  const std::string bindery = ClientOf(f.target) + TREE_kEsc + TREE_kCodeClient + "BINDERY" + TREE_kEsc +
                              TREE_kCodeVolume;
  f.target_names_bindery = SEL_BeginsWith(f.target, bindery);
  f.target_client_name = ClientOf(f.target);
  const SHL_tAttachedServer* a = SHL_State()->attached;
  if (a != nullptr) f.identity = std::string(a->identity.name, strnlen(a->identity.name, sizeof a->identity.name));
  return f;
}

void Ok(WINDOW w) {
  const std::string typed = Text(w, RST_kRdTarget);
  const RST_tRedirectFacts f = FactsFor(typed);
  // A list ends with a refusal, a store or a removal, and each of these returns. A question
  // answered with OK goes on to the next step.
  for (const RST_tRedirectStep& s : RST_RedirectSteps(f)) {
    switch (s.kind) {
      case RST_kStepAsk:
        if (GUI_MessageBox(w, s.text.c_str(), "Redirection",
                           win::MB_OKCANCEL | win::MB_ICONQUESTION | win::MB_DEFBUTTON2) != win::IDOK) {
          SetFocusWin(GetControl(w, RST_kRdTarget));
          return;
        }
        break;
      case RST_kStepRefuse:
        GUI_WarningBox(s.text.c_str());
        SetFocusWin(GetControl(w, RST_kRdTarget));
        return;
      case RST_kStepRemove:
        SEL_AddRedirection(t.source.c_str(), "", t.source_file, false);
        GUI_SetStatusText("");
        CloseWindow(w);
        return;
      case RST_kStepStore:
        SEL_AddRedirection(t.source.c_str(), f.target.c_str(), t.source_file,
                           IsChecked(GetControl(w, RST_kRdFlat)));
        GUI_SetStatusText("");
        CloseWindow(w);
        return;
    }
  }
}

long Handler(WINDOW w, Event* ev) {
  switch (ev->type) {
    case E_CREATE: {
      t.window = w;
      // Relies on t.source having been set by RST_OpenRedirection. The converted text is released
      // once its parts have been copied into f5 to f7.
      char* shown = TREE_PathToText(nullptr, t.source.c_str());
      std::string f5, f6, f7;
      RST_SplitSourceText(shown != nullptr ? shown : "", &f5, &f6, &f7);
      std::free(shown);
      SetTitle(GetControl(w, RST_kRdFrom1), f5);
      SetTitle(GetControl(w, RST_kRdFrom2), f6);
      SetTitle(GetControl(w, RST_kRdFrom3), f7);
      SetTitle(GetControl(w, RST_kRdTarget), t.shown_target);
      GUI_SetCheckBox(w, RST_kRdFlat, false);
      GUI_EnableControl(w, RST_kRdFlat, !t.source_file && !t.source_client);
      GUI_RegisterWindow(w, nullptr, kDialogFlags);
      GUI_PlaceWindow(w, GUI_SysColor(win::COLOR_BTNFACE), kPlaceFlags);
      GUI_SetStatusText("Select path to redirect to");
      SetFocusWin(GetControl(w, RST_kRdTarget));
      break;
    }
    case E_DESTROY:
      GUI_UnregisterWindow(w);
      if (t.window == w) t.window = 0;
      break;
    case E_UPDATE: FillClient(w, GUI_SysColor(win::COLOR_BTNFACE)); break;
    case E_CLOSE:
      GUI_SetStatusText("");
      CloseWindow(w);
      break;
    case E_CHAR: GUI_HandleKey(w, ev); break;
    case E_FOCUS:
      if (ev->focus_gained) GUI_BringToFront(w, 0);
      break;
    case E_COMMAND: SHL_DispatchCommand(w, ev->tag, ev->shift, ev->control); break;
    case E_CONTROL:
      switch (ev->ctl.id) {
        case 1: Ok(w); break;
        case 2:
          GUI_SetStatusText("");
          CloseWindow(w);
          break;
        case 3: GUI_ShowHelp(RST_kRedirectionHelp); break;
        case RST_kRdTarget:
          if (ev->ctl.sub == CS_CHANGE) GUI_TrackEditUndo(GetControl(w, RST_kRdTarget), false, false);
          if (ev->ctl.sub == CS_FOCUS) GUI_TrackEditUndo(GetControl(w, RST_kRdTarget), true, ev->ctl.gained);
          break;
        // The handler flips the box by setting the opposite of what it shows; the value is kept in
        // the control alone until OK reads it.
        case RST_kRdFlat: GUI_SetCheckBox(w, RST_kRdFlat, !IsChecked(GetControl(w, RST_kRdFlat))); break;
        default: GUI_ReportUnknownControl(RST_kRedirectionDialog, ev->ctl.id); break;
      }
      break;
    default: break;
  }
  return 0;
}

}  // namespace

// The order decides which message the user sees: the shape of source and target comes first, then
// the kind of client, then the client's state, then the identity. Refusals on shape and kind are
// returned alone, while questions are collected so that one press of OK can ask several.
std::vector<RST_tRedirectStep> RST_RedirectSteps(const RST_tRedirectFacts& f) {
  std::vector<RST_tRedirectStep> steps;
  if (f.target_text_empty) return {RST_tRedirectStep{RST_kStepRemove, ""}};
  if (f.source_file && !f.target_file) return {Refuse("Files can only be redirected to files")};
  if (f.target.empty()) return {Refuse("You must specify a destination")};
  // A target equal to the source is stored without looking at client kinds or states.
  if (SEL_SameText(f.source, f.target)) return {RST_tRedirectStep{RST_kStepStore, ""}};
  if (f.target_client && !f.source_client) return {Refuse("A volume or directory may not be redirected to a client")};
  if (!f.target_client && f.source_client) return {Refuse("A client may not be redirected to a volume or directory")};
  // The off-line (4), invalid password (0x10) and read-only (0x20) bits are taken out, leaving the
  // client's kind and the not registered bit 8. Flags of 0x21 give kind 1 here and the read-only
  // question further down.
  const int target = f.target_flags & ~(4 | 0x10 | 0x20);
  const bool source_known = (f.source_flags & 8) == 0;
  // An unknown source leaves source_tsa false; the user is then asked to confirm an assumption
  // instead of being refused.
  const bool source_tsa = source_known && (f.source_flags & 3) != 0;
  if (target & 8) return {Refuse("The client name you specified is not registered")};
  if (target == 2) return {Refuse("Redirection to NDS is not allowed")};
  if (target == 0) {
    if (source_tsa) return {Refuse("Redirection from a TSA client is only allowed to another TSA client")};
    if (!source_known) {
      steps.push_back(Ask("Source client is not known, and is assumed to be a non-TSA client.  If this is incorrect, "
                          "the job will fail."));
    }
  } else if (target == 1) {
    if (f.target_names_bindery) return {Refuse("Redirection to a TSA bindery is not allowed")};
    if (source_known && !source_tsa) return {Refuse("Redirection to a TSA client is only allowed from another TSA client")};
    if (!source_known) {
      steps.push_back(Ask("Source client is not known, and is assumed to be a TSA client.  If this is incorrect, the "
                          "job will not run correctly."));
    }
  }
  // At most one question about the state is asked: with 0x14, invalid password and off-line, it is
  // the password question.
  if (f.target_flags & 0x10) {
    steps.push_back(Ask("Destination client is registered with an invalid password.  Job will not run correctly "
                        "unless the client is re-registered, or brought down and back on-line with the correct "
                        "password, before the job is actually run."));
  } else if (f.target_flags & 0x20) {
    steps.push_back(Ask("Destination client is read-only.  Job will not run correctly unless the client is brought "
                        "down and on-line (without the read-only option) before the job is actually run."));
  } else if (f.target_flags & 4) {
    steps.push_back(Ask("Destination client is off-line.  Job will not run correctly unless the client is brought "
                        "on-line before the job is actually run."));
  }
  // An attached client may redirect to itself, and an empty identity passes. The refusal is added
  // after the questions, so these are asked first.
  if (!f.identity.empty() && !SEL_SameText(f.identity, f.target_client_name)) {
    steps.push_back(Refuse("Only the Supervisor may redirect to another client"));
    return steps;
  }
  steps.push_back(RST_tRedirectStep{RST_kStepStore, ""});
  return steps;
}

void RST_SplitSourceText(const std::string& text, std::string* f5, std::string* f6, std::string* f7) {
  f5->clear();
  f6->clear();
  f7->clear();
  // The middle field fills first: 80 characters give 50 in f6 and 30 in f7, while 120 give 30 in
  // f5, 50 in f6 and the last 40 in f7.
  if (text.size() <= 50) {
    *f6 = text;
  } else if (text.size() <= 100) {
    *f6 = text.substr(0, 50);
    *f7 = text.substr(50);
  } else {
    *f5 = text.substr(0, 30);
    *f6 = text.substr(30, 50);
    *f7 = text.substr(80);
  }
}

uintptr_t RST_OpenRedirection(uintptr_t) {
  // Raises the open dialog and leaves t alone, since its OK still uses the source stored there.
  if (t.window != 0) {
    BringToFront(t.window);
    return t.window;
  }
  char* target = nullptr;
  char* source = SEL_GetRedirectSource(&target);
  if (source == nullptr) {
    std::free(target);
    return 0;
  }
  t.source = source;
  std::free(source);
  // These and t.shown_target must be in place before CreateModal, as E_CREATE reads them.
  t.source_file = IsFilePath(t.source);
  t.source_client = IsClientPath(t.source);
  std::string shown_target;
  if (target != nullptr && *target != 0) {
    char* text = TREE_PathToText(nullptr, target);
    if (text != nullptr) shown_target = text;
    std::free(text);
  }
  std::free(target);
  t.shown_target = shown_target;
  return CreateModal(RST_kRedirectionDialog, kAllEvents, &Handler, 0);
}

WINDOW RST_RedirectionWindow() { return t.window; }

void RST_RedirectReset() { t = Redirect{}; }

KV_PROGRAM_END
