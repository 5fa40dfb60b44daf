// The Redirection dialog (see rst_redirect.h).
#include "admin/ops/rst_redirect.h"

KV_PROGRAM_BEGIN

std::vector<RST_tRedirectStep> RST_RedirectSteps(const RST_tRedirectFacts&) {
  return {RST_tRedirectStep{RST_kStepRefuse, "You must specify a destination"}};
}
void RST_SplitSourceText(const std::string& text, std::string* f5, std::string* f6, std::string* f7) {
  *f5 = "";
  *f6 = text;
  *f7 = "";
}
uintptr_t RST_OpenRedirection(uintptr_t) { return 0; }
xvt::WINDOW RST_RedirectionWindow() { return 0; }
void RST_RedirectReset() {}

KV_PROGRAM_END
