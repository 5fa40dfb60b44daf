// The shell's records that every part of the console reads: the attached Tape Server, the
// Attach dialog's request, and the program-wide shell state (one instance per machine).
#pragma once

#include <cstdint>

#include "common/station/pcp_station.h"
#include "platform/sys/program.h"
#include "platform/xvt/xvt.h"
#include "tsiface/adm_records.h"

KV_PROGRAM_BEGIN

constexpr int SHL_kNameSize = 48;

// The attached Tape Server (allocated at start-up; one per program).
struct SHL_tAttachedServer {
  char name[SHL_kNameSize];         // the attached server's name
  char listed[SHL_kNameSize];       // the name as the server search returned it
  PCP_tStationAddr address;         // its station address (descriptor, then the IPX address)
  ADM_tPumpRec identity;            // name: the attach-as name (empty: supervisor); password
  uint32_t access;                  // the value the server returned at validation
  uint16_t attached;                // 1 once an attach completed
};

// What the Attach dialog collects.
struct SHL_tAttachRequest {
  uint8_t password_length;          // characters typed into the password field
  uint32_t access;
  char name[SHL_kNameSize];
  char listed[SHL_kNameSize];
  PCP_tStationAddr address;
  uint16_t kind;                    // 1: a Tape Server
  ADM_tPumpRec identity;
};

struct PRF_tPreferences;

// Shell state (Part of the program's start-up; read across the console).
struct SHL_tState {
  xvt::WINDOW task = 0;             // the task window (also the parent of top-level windows)
  xvt::WINDOW screen = 0;           // the toolkit's screen window
  PRF_tPreferences* prefs = nullptr;   // null when allocating or reading it failed
  int16_t pref_result = 0;          // the status of reading the preferences at start
  SHL_tAttachedServer* attached = nullptr;
  SHL_tAttachRequest* request = nullptr;
  bool startup_failed = false;      // SPX or the loader missing: destroy skips the clean-up
  bool quitting = false;            // set once by GUI_Quit
  long tick_timer = -1;             // the 250 ms timer; -1 none
  int16_t subscriber = 0;           // the notification subscription (0 none)
  int16_t tick_depth = 0;           // guards the thread turn of the tick
  bool track_placement = false;
  bool skip_first_size = true;
  bool mouse_captured = false;
  int32_t help_context = 0;
  win::HBRUSH hook_brush = 0;       // the dialog background brush of the message hook
  win::HWND second_colour[30] = {};
  int second_colour_count = 0;
  win::HWND category_list = 0;
  uint16_t spx_version = 0;         // major in the high byte
  bool threads_started = false;
  bool station_registered = false;
};

SHL_tState* SHL_State();
// The attached flag (false without a record).
bool SHL_IsAttached();
// The connection to the attached Tape Server's address (null without a record), and the
// access value the attach gave (0 without one).
NL_tConnId* SHL_ServerConn();
uint32_t SHL_ServerAccess();

KV_PROGRAM_END
