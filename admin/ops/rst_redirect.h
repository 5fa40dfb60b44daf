// The Redirection dialog (133, command 1082 during a restore or compare): sends the selected
// item of a tree to another place. The checks a target goes through are a table of facts to
// steps (RST_RedirectSteps) so that they can be tested without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr int RST_kRedirectionDialog = 133;
constexpr int32_t RST_kRedirectionHelp = 49237;
// Controls of dialog 133.
constexpr int RST_kRdFrom1 = 5, RST_kRdFrom2 = 6, RST_kRdFrom3 = 7, RST_kRdTarget = 9, RST_kRdFlat = 10;

// What the checks know of a source and a target.
struct RST_tRedirectFacts {
  std::string source;               // encoded
  std::string target;               // encoded (the target text converted); "" for an empty text
  bool target_text_empty = false;   // nothing typed
  bool source_file = false, source_client = false;
  bool target_file = false, target_client = false;
  int source_flags = 12;            // TREE_ClientFlags of the source's client
  int target_flags = 12;            // ... of the target's client
  bool target_names_bindery = false;
  std::string identity;             // the client the console is attached as ("" supervisor)
  std::string target_client_name;   // the target's client name
};

// One step: a question (OK/Cancel, Cancel ends the checks and keeps the dialog open), a
// refusal (a warning, the dialog stays open), or the storing of the redirection.
enum RST_tStepKind { RST_kStepAsk, RST_kStepRefuse, RST_kStepStore, RST_kStepRemove };
struct RST_tRedirectStep {
  RST_tStepKind kind;
  std::string text;
};
// The steps for the facts, in order; the last is a refusal, the storing or the removal.
std::vector<RST_tRedirectStep> RST_RedirectSteps(const RST_tRedirectFacts& f);

// How a source text is spread over fields 5, 6 and 7.
void RST_SplitSourceText(const std::string& text, std::string* f5, std::string* f6, std::string* f7);

// Window factory creator (id 133); 0 when no redirection source is selected.
uintptr_t RST_OpenRedirection(uintptr_t argument);
xvt::WINDOW RST_RedirectionWindow();

void RST_RedirectReset();

KV_PROGRAM_END
