// The main job's machines in the host runtime, each a process of its own on the wall clock,
// joined through a relay ("kvsim relay"), so that a person runs them in separate terminals:
//
//   kvsim relay --listen 127.0.0.1:7000
//   kvsim tapeserver-host --relay 127.0.0.1:7000 --folder DIR    the file server FS1 with the
//       stand-in: its store (DIR/tapeserver.db) and media files in DIR; it runs the jobs that
//       enter its queue, one after the other, and prints each job's progress and outcome
//   kvsim pump-host --relay 127.0.0.1:7000 --drive-c DIR          a Windows workstation
//       serving KVPumpW (WS1PUMP) with C: on DIR and E: on a folder for restores
//   kvsim tapeserver-job --folder DIR backup|estimate|restore|compare|list ...
//       puts a job in the stand-in's queue (its store), or lists the jobs and sessions
//
// The store and the media files outlive the stand-in's process; a job that was running when
// the process stopped is marked failed when it starts again, and its session is never
// catalogued as good. SIGINT or SIGTERM ends a host process.
#pragma once

namespace tapeserver::demo {

int KvsimTapeServerHostMain(int argc, char** argv);
int KvsimPumpHostMain(int argc, char** argv);
int KvsimTapeJobMain(int argc, char** argv);

}  // namespace tapeserver::demo
