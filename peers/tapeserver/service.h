// The stand-in as a service of a booted file server (boot::FileServerSettings::services): the
// file server with the Tape Server stand-in, without the platform depending on the peer.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "peers/tapeserver/tape_server.h"
#include "platform/boot/boot.h"

namespace tapeserver {

// Starts a TapeServer on the file server, which keeps it; `*out` (may be null) points at it
// for scripting and inspection while the file server machine lives. The service fails with
// the stand-in's status.
inline boot::ServerService StandInService(TapeServer** out, TapeServerConfig config = {}) {
  return [out, config = std::move(config)](net::Internetwork& inet, nw::FileServer& server) {
    auto ts = std::make_shared<TapeServer>(inet, server, config);
    if (out) *out = ts.get();
    return boot::RunningService{ts, ts->ok() ? std::string() : "the stand-in did not start: " + ts->status()};
  };
}

}  // namespace tapeserver
