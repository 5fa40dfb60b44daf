// "kvsim spx": a message moved over SPX between two workstations on two networks through
// the file server, on virtual time, with seeded loss; prints throughput and retransmissions.
//
//   kvsim spx [--seed N] [--loss P] [--bytes N] [--window N] [--capture FILE]
//
// argv[0] is the subcommand's name. Exit status 0 when the message arrived whole and in
// order and the connection ended cleanly, 1 when not, 2 for bad arguments.
#pragma once

namespace nw {

int KvsimSpxMain(int argc, char** argv);

}  // namespace nw
