// PUMPTEST: a small front end of the pump engine and its RPC server, standing in for the
// Windows pump's own front end in tests and in "kvsim browse". It starts the thread layer,
// installs the hook table (the log goes into the caller's text), starts the engine and the
// server, runs the caller's body (or serves until asked to stop), then stops the server
// (gracefully or forcefully), shuts the engine down and ends its threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sys/program.h"
#include "platform/win16/types.h"
#include "pump/pmp_base.h"

KV_PROGRAM_BEGIN

struct PUMPTEST_tSetup {
  pmp_tConfig config{};
  uint32_t trace = 0;
  std::string program_dir = "C:\\KV\\";
  bool serve = true;                  // start the RPC server
  int16_t stop_state = 1;             // 1 graceful, any other value forceful
  uint16_t idle_seconds = 60;         // the server's idle limit
  int16_t read_only = 0;
  // Runs while the server serves; when empty, the front end serves until *stop becomes true.
  std::function<void()> body;
  const bool* stop = nullptr;
  // Called first and last on the front end's task (a test's checks around the whole run).
  std::function<void()> on_start;
  std::function<void()> on_end;
  // Results, written by the front end.
  std::string* log = nullptr;         // every log line, in order
  int16_t init_result = 0;
  int16_t server_state = 0;           // after the start: 0 when it served
  bool serving = false;               // set while the server runs (other machines may read it)
  int last_backups = 0;               // times the engine noted the time of the last backup
  bool ended = false;
};

// A configuration record with a name and the 32 password bytes as stored.
pmp_tConfig PUMPTEST_Config(const char* name, const char* password_bytes);

// Runs the front end on the calling Windows task with the setup (kept until it returns).
int PUMPTEST_Run(PUMPTEST_tSetup* setup);

// Registers the program image "PUMPTEST" on the calling machine: its WinMain runs
// PUMPTEST_Run with the setup given here.
void PUMPTEST_RegisterModule(PUMPTEST_tSetup* setup);

KV_PROGRAM_END
