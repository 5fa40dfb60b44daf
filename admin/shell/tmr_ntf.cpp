// Software timers and notifications (see tmr_ntf.h).
#include "admin/shell/tmr_ntf.h"

#include "admin/shell/err_report.h"
#include "common/station/pcp_station.h"

// Station events are only counted as they arrive; TMR_Tick later turns the counts into window
// events and then runs the timers that are due. Counters, subscribers and timers share one
// thread-local state, so setup, ticks and teardown must run on the same thread to see the same
// lists. A window may start or stop timers from inside its own timer event, which is why the tick
// reads the list head afresh for each expiry.
KV_PROGRAM_BEGIN
namespace {

struct SoftTimer {
  SoftTimer* next;
  long delta;                 // ms after the previous timer's expiry (the head: after now)
  long period;
  xvt::WINDOW window;         // 0: stopped while its event was being delivered
  // Set while the tick sends this timer's event. A nested tick then reschedules the timer without
  // sending again, and TMR_KillTimer leaves the record for the outer tick to free.
  bool delivering;
};

struct Subscriber {
  Subscriber* next;
  int16_t id;
  uint32_t mask;
  xvt::WINDOW window;
};

struct State {
  SoftTimer* head = nullptr;
  bool enabled = true;
  xvt::WINDOW pending = 0;
  uint16_t changes[32] = {};
  uint16_t seen[32] = {};
  Subscriber* subscribers = nullptr;
  int16_t last_id = 0;
  bool ntf_ready = false;
  int16_t handler_id = 0;
};
thread_local State t;

// Turns a delay counted from now into one counted from the predecessor. With timers due at 100 and
// 250 (deltas 100, 150), inserting 180 leaves 80 after the first and cuts the last to 70. Equal
// expiries keep insertion order.
void Insert(SoftTimer* timer) {
  SoftTimer** at = &t.head;
  while (*at != nullptr && (*at)->delta <= timer->delta) {
    timer->delta -= (*at)->delta;
    at = &(*at)->next;
  }
  if (*at != nullptr) (*at)->delta -= timer->delta;
  timer->next = *at;
  *at = timer;
}

void Unlink(SoftTimer* timer) {
  for (SoftTimer** at = &t.head; *at != nullptr; at = &(*at)->next) {
    if (*at != timer) continue;
    // The successor inherits the removed delta, so its own expiry time does not move.
    if (timer->next != nullptr) timer->next->delta += timer->delta;
    *at = timer->next;
    return;
  }
}

SoftTimer* Find(xvt::WINDOW window) {
  for (SoftTimer* s = t.head; s != nullptr; s = s->next)
    if (s->window == window && window != 0) return s;
  return nullptr;
}

void SendTimer(xvt::WINDOW window) {
  xvt::Event ev;
  ev.type = xvt::E_TIMER;
  xvt::SendEvent(window, &ev);
}

}  // namespace

// --- Notifications ------------------------------------------------------------------------------

void NTF_Init() {
  if (t.ntf_ready) return;
  t.subscribers = nullptr;
  t.ntf_ready = true;
  PCP_AddEventHandler(&NTF_CountEvent, 0xFFFFFFFFu, 0, &t.handler_id);
}

int16_t NTF_Subscribe(xvt::WINDOW window, uint32_t mask, int16_t* id) {
  NTF_Init();
  auto* s = static_cast<Subscriber*>(xvt::GuiAlloc(sizeof(Subscriber)));
  if (s == nullptr) return ERR_kNoMemory;
  // NTF_Reset leaves last_id alone, so ids given out after a reset differ from earlier ones until
  // the 16-bit number wraps.
  s->id = ++t.last_id;
  s->mask = mask;
  s->window = window;
  Subscriber** at = &t.subscribers;
  while (*at != nullptr) at = &(*at)->next;
  *at = s;
  if (id) *id = s->id;
  return 0;
}

void NTF_Unsubscribe(int16_t id) {
  if (!t.ntf_ready) return;
  for (Subscriber** at = &t.subscribers; *at != nullptr; at = &(*at)->next) {
    if ((*at)->id != id) continue;
    Subscriber* s = *at;
    *at = s->next;
    xvt::GuiFree(s);
    return;
  }
}

int16_t NTF_CountEvent(uint32_t, int16_t bit, uint32_t) {
  if (bit >= 0 && bit < 32) ++t.changes[bit];
  return 0;
}

void NTF_Broadcast() {
  for (int bit = 0; bit < 32; ++bit) {
    if (t.changes[bit] == t.seen[bit]) continue;
    // Settled before the sends, so an event counted during delivery still shows as a change at the
    // next broadcast. Several counts of one bit give a subscriber a single event.
    t.changes[bit] = t.seen[bit];
    const uint32_t mask = 1u << bit;
    for (Subscriber* s = t.subscribers; s != nullptr;) {
      Subscriber* next = s->next;   // a subscriber may leave inside its event
      if (s->mask & mask) {
        xvt::Event ev;
        ev.type = xvt::E_USER;
        ev.user_id = NTF_kUserEvent;
        ev.user_data = mask;
        xvt::SendEvent(s->window, &ev);
      }
      s = next;
    }
  }
}

void NTF_Reset() {
  while (t.subscribers != nullptr) {
    Subscriber* s = t.subscribers;
    t.subscribers = s->next;
    xvt::GuiFree(s);
  }
  if (t.ntf_ready) PCP_RemoveEventHandler(t.handler_id);
  t.ntf_ready = false;
  for (int i = 0; i < 32; ++i) t.changes[i] = t.seen[i] = 0;
}

// --- Timers -------------------------------------------------------------------------------------

bool TMR_SetTimer(xvt::WINDOW window, long period_ms) {
  // A period of 0 or less would never leave the tick's loop.
  if (period_ms <= 0) return false;
  // Keeps one live timer per window. If the allocation below fails, the window's former timer is
  // already gone.
  TMR_KillTimer(window);
  auto* s = static_cast<SoftTimer*>(xvt::GuiAlloc(sizeof(SoftTimer)));
  if (s == nullptr) return false;
  s->period = period_ms;
  s->delta = s->period;
  s->window = window;
  s->delivering = false;
  Insert(s);
  return true;
}

void TMR_KillTimer(xvt::WINDOW window) {
  if (t.pending == window) t.pending = 0;
  SoftTimer* s = Find(window);
  if (s == nullptr) return;
  if (s->delivering) {
    s->window = 0;   // the tick frees it once the delivery returns
    return;
  }
  Unlink(s);
  xvt::GuiFree(s);
}

void TMR_SetPendingTimer(xvt::WINDOW window, long period_ms) {
  TMR_KillTimer(window);
  // Without a timer the event is sent at once, so the caller's window still gets it.
  if (!TMR_SetTimer(window, period_ms)) {
    SendTimer(window);
    return;
  }
  // Set last, because TMR_SetTimer goes through TMR_KillTimer, which clears the mark for this
  // window.
  t.pending = window;
}

void TMR_CancelPendingTimer(xvt::WINDOW window, int deliver) {
  // Read before the kill, which clears the mark.
  const bool was_pending = window != 0 && t.pending == window;
  TMR_KillTimer(window);
  if (deliver && was_pending) SendTimer(window);
}

void TMR_EnableTimers(int on) { t.enabled = on != 0; }

void TMR_Tick(long ms) {
  NTF_Broadcast();
  // While disabled, timers stand still rather than fall behind; the broadcast above still runs.
  if (!t.enabled || t.head == nullptr) return;
  t.head->delta -= ms;
  while (t.head != nullptr && t.head->delta <= 0) {
    SoftTimer* s = t.head;
    t.head = s->next;
    // The overshoot passes to the next timer. After a 250 ms tick, a head at 100 stands at -150,
    // so a follower 200 later gets 50.
    if (t.head != nullptr) t.head->delta += s->delta;
    // Counting from the missed expiry keeps the rhythm: a 100 ms timer at -150 fires, goes to -50,
    // fires again and then waits 50.
    s->delta += s->period;
    Insert(s);
    if (s->delivering) continue;
    s->delivering = true;
    if (t.enabled) SendTimer(s->window);
    if (s->window == 0) {
      Unlink(s);
      xvt::GuiFree(s);
    } else {
      s->delivering = false;
    }
  }
}

void TMR_Reset() {
  while (t.head != nullptr) {
    SoftTimer* s = t.head;
    t.head = s->next;
    xvt::GuiFree(s);
  }
  t.pending = 0;
  t.enabled = true;
}

int TMR_Count() {
  int n = 0;
  for (SoftTimer* s = t.head; s != nullptr; s = s->next) ++n;
  return n;
}

KV_PROGRAM_END
