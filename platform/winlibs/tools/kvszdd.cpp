// kvszdd: compresses a file into SZDD, as the distribution disks carry it (FILE.EXE becomes
// FILE.EX_ with "E" kept in the header).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/winlibs/szdd.h"

namespace {

// Reads a whole file, compresses it in memory with the SZDD codec and writes the result to a
// second path. Arguments are checked first, from left to right, and both bad usage and file errors
// end with status 2 and a message on stderr.
void Usage(FILE* to) {
  std::fprintf(to,
               "usage: kvszdd INPUT OUTPUT\n"
               "  Compresses INPUT into the SZDD file OUTPUT; the last character of INPUT's\n"
               "  name is kept in the header for the expanders.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    // Order matters: --help before a bad option prints the usage and gives 0, after one it is not
    // reached.
    if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    // A lone "-" is taken as a path.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "kvszdd: unknown option %s\n", argv[i]);
      return 2;
    }
    paths.emplace_back(argv[i]);
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "kvszdd: needs INPUT and OUTPUT (see --help)\n");
    return 2;
  }
  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvszdd: cannot read %s\n", paths[0].c_str());
    return 2;
  }
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const std::string& name = paths[0];
  const size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // For dist/kvsetup.exe this is 'e', stored as 'E'. A path that ends in a slash has no name and
  // gives 0.
  uint8_t missing = base.empty() ? 0 : static_cast<uint8_t>(base.back());
  if (missing >= 'a' && missing <= 'z') missing = static_cast<uint8_t>(missing - 'a' + 'A');
  std::vector<uint8_t> out;
  win::szdd::Compress(data, missing, &out);
  std::ofstream o(paths[1], std::ios::binary | std::ios::trunc);
  if (!o) {
    std::fprintf(stderr, "kvszdd: cannot write %s\n", paths[1].c_str());
    return 2;
  }
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // Buffered bytes may fail to reach the disk until now, so a full disk can first show here.
  if (!o.flush()) {
    std::fprintf(stderr, "kvszdd: cannot write %s\n", paths[1].c_str());
    return 2;
  }
  return 0;
}
