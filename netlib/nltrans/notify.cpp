// Notification of client windows: the endpoint's arrival and time-out settings, and the
// adaptive one-shot timer that posts arrival (1010) and time-out (1011) messages.
#include <algorithm>

#include "netlib/nltrans/internal.h"
#include "platform/win16/kernel.h"
#include "platform/win16/user.h"

// Posts a client window one message when its endpoint has something pending, or another when its
// deadline passes first. _NL_WIN3_SETHANDLE_ stores the settings in the endpoint; the timer
// procedure later scans the endpoints in the shared Library state and posts from them. Each pass
// sets the timer again with a delay that adapts to what it found, until StopNotifyTimer kills it.
KV_PROGRAM_BEGIN
namespace nlw {
namespace {

// Signed difference of two tick counts in ms (the count wraps).
int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

}  // namespace

void StartNotifyTimer() {
  Library& g = L();
  g.active_ms = g.idle_ms = 0;
  // The id SetTimer returns is kept because, without a window, that id is what KillTimer needs.
  g.timer = win::SetTimer(0, 1, static_cast<win::UINT>(std::min<int32_t>(g.params[kNoActMin].value, 0xFFFF)),
                          &_NL_WIN3_NOTIFY_);
}

void StopNotifyTimer() {
  Library& g = L();
  if (g.timer) win::KillTimer(0, g.timer);
  g.timer = 0;
}

}  // namespace nlw

using namespace nlw;

NL_tResult _NL_WIN3_SETHANDLE_(NL_tConnId id, const NL_tArrivalNotify* arrival,
                               const NL_tTimeoutNotify* timeout) {
  Library& g = L();
  if (!ClearDetail() || !g.spx_started) return NL_kNotInitialized;
  if (!ValidId(id)) return NL_kBadConnId;
  Endpoint& e = g.endpoints[static_cast<size_t>(id)];
  if (!(e.state & kStateInUse)) return NL_kBadState;
  if (!CallerMayUse(e)) return NL_kNotOwner;
  // A null pointer leaves that group of settings untouched, while window 0 switches it off.
  if (arrival) {
    e.arr_window = e.arr_armed = arrival->window;
    e.arr_msg = arrival->message ? arrival->message : NL_kArrivalMessage;
    e.arr_wparam = arrival->wparam ? arrival->wparam : static_cast<uint16_t>(id);
    e.arr_lparam = arrival->lparam;
  }
  if (timeout) {
    e.to_window = timeout->window;
    e.to_msg = timeout->message ? timeout->message : NL_kTimeoutMessage;
    e.to_wparam = timeout->wparam ? timeout->wparam : static_cast<uint16_t>(id);
    e.to_lparam = timeout->lparam;
    e.to_interval_ms = timeout->interval_ms;
    const uint32_t interval =
        timeout->interval_ms ? timeout->interval_ms : static_cast<uint32_t>(TaskParam(kDefTmOut));
    // Deadline 0 means no time-out is running.
    e.to_deadline_ms = timeout->window ? win::GetTickCount() + interval : 0;
  }
  return NL_kOk;
}

void _NL_WIN3_NOTIFY_(win::HWND, win::UINT, win::UINT, win::DWORD) {
  Library& g = L();
  // Windows timers repeat, so the old one is killed first and exactly one is set at the end of the
  // pass.
  win::KillTimer(0, g.timer);
  const uint32_t now = win::GetTickCount();
  uint32_t next = now + static_cast<uint32_t>(g.params[kNoActMax].value);
  bool listener = false, activity = false, waiting = false, failed = false;
  for (Endpoint& e : g.endpoints) {
    if (!(e.state & kStateInUse)) continue;
    if (e.state & kStateListening) listener = true;
    if (e.arr_armed) {
      if (Pending(e)) {   // as NL_STATUS shows it
        // Cleared before the deadline test below, so a pending arrival wins over a time-out that
        // expires in the same pass.
        e.to_deadline_ms = 0;
        activity = true;
        if (win::PostMessage(e.arr_window, e.arr_msg, e.arr_wparam, e.arr_lparam)) {
          // Disarmed only once the post succeeds; after a failure the next pass tries again.
          e.arr_armed = 0;
        } else {
          failed = true;
        }
      } else {
        waiting = true;
      }
    }
    if (e.to_deadline_ms != 0) {
      if (Diff(e.to_deadline_ms, now) <= 0) {
        if (win::PostMessage(e.to_window, e.to_msg, e.to_wparam, e.to_lparam)) {
          e.to_deadline_ms = 0;
          // The time-out also ends the wait for an arrival, until the handle is set again.
          e.arr_armed = 0;
        } else {
          failed = true;
        }
      } else if (Diff(e.to_deadline_ms, next) < 0) {
        next = e.to_deadline_ms;
      }
    }
  }
  const int32_t act_min = g.params[kActMin].value, act_max = g.params[kActMax].value,
                act_inc = g.params[kActInc].value, idle_min = g.params[kNoActMin].value,
                idle_max = g.params[kNoActMax].value, idle_inc = g.params[kNoActInc].value;
  // 64 bits, because adding two parameters of up to 2147483647 would overflow 32.
  int64_t idle = g.idle_ms, active = g.active_ms;
  int64_t interval;
  if (waiting || listener) {
    idle = std::max<int64_t>(idle - idle_inc, idle_min);
    // With the defaults, 1000 becomes 900 after an arrival and 1100 without one.
    active = activity ? std::max<int64_t>(active - act_inc, act_min)
                      : std::min<int64_t>(active + act_inc, act_max);
    interval = active;
  } else {
    idle = std::min<int64_t>(idle + idle_inc, idle_max);
    interval = idle;
  }
  g.idle_ms = static_cast<uint32_t>(idle);
  g.active_ms = static_cast<uint32_t>(active);
  if (failed) interval = act_min;
  // An earlier deadline shortens the wait: interval 5000 with a deadline 300 ms away gives 300.
  int64_t delay = std::min<int64_t>(interval, Diff(next, now));
  delay = std::clamp<int64_t>(delay, 1, 0xFFFF);   // the timer counts in 16 bits
  g.timer = win::SetTimer(0, 1, static_cast<win::UINT>(delay), &_NL_WIN3_NOTIFY_);
}

KV_PROGRAM_END
