/*
 * Keeps one injector per thread and decides call by call whether it fails. Arm installs a plan
 * with an empty report and a reseeded random stream, Hit checks each call against that plan and
 * counts it, and Stats copies the tally out.
 */
#include "platform/fault/fault.h"

#include <algorithm>
#include <memory>

namespace fault {
namespace {

struct Injector {
  Plan plan;
  sim::Rng rng;
  Report report;
  bool armed = false;
};

thread_local Injector t_injector;

}  // namespace

void Arm(Plan plan) {
  Injector& in = t_injector;
  in.rng = sim::Rng(plan.seed, sim::StreamId("fault"));
  in.plan = std::move(plan);
  in.report = Report{};
  in.armed = true;
}

void Disarm() {
  t_injector.armed = false;
  // Dropping the plan also releases whatever its match predicate captured.
  t_injector.plan = Plan{};
}

bool Armed() { return t_injector.armed; }
Report Stats() { return t_injector.report; }

const char* SiteName(Site s) {
  switch (s) {
    case Site::kGlobalAlloc: return "GlobalAlloc";
    case Site::kLocalAlloc: return "LocalAlloc";
    case Site::kDosAlloc: return "DOS memory";
    case Site::kDosOpen: return "DOS open";
    case Site::kDosCreate: return "DOS create";
    case Site::kDosRead: return "DOS read";
    case Site::kDosWrite: return "DOS write";
    case Site::kDosNames: return "DOS names";
    case Site::kDosFind: return "DOS find";
    case Site::kIpxSubmit: return "IPX submit";
    case Site::kIpxComplete: return "ECB completion";
    case Site::kSpxSubmit: return "SPX submit";
    case Site::kBindery: return "bindery";
    case Site::kGuiWindow: return "toolkit window";
    case Site::kGuiDialog: return "toolkit dialog";
    case Site::kGuiTimer: return "toolkit timer";
    case Site::kGuiClipboard: return "toolkit clipboard";
    case Site::kGuiPrintRecord: return "print record";
    case Site::kGuiPrintWindow: return "print window";
    case Site::kCount: break;
  }
  return "?";
}

bool Hit(const Call& call, uint16_t usual, Effect* effect) {
  Injector& in = t_injector;
  if (!in.armed || !(in.plan.sites & Bit(call.site))) return false;
  if (in.plan.match && !in.plan.match(call)) return false;
  // Calls turned away above are not counted, so they never shift the countdown.
  const uint64_t n = ++in.report.watched;
  bool fails = false;
  // With nth 3, only call 3 fails; with every set, calls 4, 5 and later fail too.
  if (in.plan.nth > 0) fails = n == in.plan.nth || (in.plan.every && n > in.plan.nth);
  // No number is drawn for a call the countdown has already failed.
  if (!fails && in.plan.chance > 0) fails = in.rng.Chance(in.plan.chance);
  if (!fails) return false;
  if (in.report.fired++ == 0) {
    in.report.first_site = call.site;
    // Copied because the name is only a view of the caller's text.
    in.report.first_name = std::string(call.name);
  }
  *effect = Effect{};
  const bool transfer = call.site == Site::kDosRead || call.site == Site::kDosWrite;
  if (transfer && in.plan.short_bytes >= 0) {
    effect->cut = true;
    // Capped at the request: short_bytes 100 on a 40-byte read moves all 40, yet still counts as
    // fired.
    effect->bytes = std::min<uint32_t>(static_cast<uint32_t>(in.plan.short_bytes), call.size);
  } else {
    effect->error = in.plan.error ? in.plan.error : usual;
  }
  return true;
}

}  // namespace fault
