// The console's software timers and server-event notifications, both driven by the shell's one
// 250 ms tick (TMR_Tick): each tick first broadcasts the event bits that changed since the last
// tick to their subscribers (a user event, id 5, the bit's mask as data), then counts the
// windows' periodic timers down and delivers their timer events.
//
// Timers sit in one list ordered by expiry, each holding its time after the one before it. A
// timer stopped while its own event is being delivered is freed by the tick after delivery.
#pragma once

#include <cstdint>

#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"

KV_PROGRAM_BEGIN

constexpr long NTF_kUserEvent = 5;

// --- Notifications ------------------------------------------------------------------------------
void NTF_Init();                                  // once: counts every station event bit
int16_t NTF_Subscribe(xvt::WINDOW window, uint32_t mask, int16_t* id);   // 0, or 0x0B01
void NTF_Unsubscribe(int16_t id);
int16_t NTF_CountEvent(uint32_t mask, int16_t bit, uint32_t user);      // the station's handler
void NTF_Broadcast();
void NTF_Reset();                                 // the program's end: subscribers freed

// --- Software timers ----------------------------------------------------------------------------
bool TMR_SetTimer(xvt::WINDOW window, long period_ms);   // false: no memory, or a period <= 0
void TMR_KillTimer(xvt::WINDOW window);
void TMR_SetPendingTimer(xvt::WINDOW window, long period_ms);
void TMR_CancelPendingTimer(xvt::WINDOW window, int deliver);
void TMR_EnableTimers(int on);
void TMR_Tick(long ms);
void TMR_Reset();                                 // the program's end: every timer freed
int TMR_Count();                                  // timers in the list (tests)

KV_PROGRAM_END
