// kvdist: writes the distribution disks (KVWIN_1 to KVWIN_3) into a folder, from the system's
// own programs (see distribution.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "setup/dist/distribution.h"

namespace {

// Turns the command line into an output folder and a layout flag, then hands both to
// kvdist::WriteDisks, whose empty string means success. The exit code is 0 for success and for
// --help, and 2 for a bad command line or a failed write.
void Usage(FILE* to) {
  std::fprintf(to,
               "usage: kvdist [--flat] DIR\n"
               "  Writes the distribution disks KVWIN_1, KVWIN_2 and KVWIN_3 as folders in DIR\n"
               "  (--flat: all files in DIR itself, as a copy of the disks on a hard disk).\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool flat = false;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--flat") == 0) {
      flat = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      // A lone "-" does not get here: it is taken as the folder name.
      std::fprintf(stderr, "kvdist: unknown option %s\n", argv[i]);
      return 2;
    } else if (dir.empty()) {
      // An empty dir also means that no folder has been given yet.
      dir = argv[i];
    } else {
      std::fprintf(stderr, "kvdist: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "kvdist: no output folder given\n");
    return 2;
  }
  const std::string error = kvdist::WriteDisks(dir, flat);
  if (!error.empty()) {
    std::fprintf(stderr, "kvdist: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
