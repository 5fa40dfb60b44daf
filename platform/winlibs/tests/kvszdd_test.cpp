// The kvszdd build tool: its file is what the codec expands, and its command line follows
// the rules of every program here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/winlibs/szdd.h"

namespace {

// Runs the built kvszdd program through the shell and judges it by its exit status and by the file
// it leaves. The tests work in temporary directories that TempDir removes at the end; the packed
// file goes back through the codec's Expand.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/kvszdd_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

// The shell parses args, so redirections work and paths need quotes. A tool that did not exit
// normally gives -1, which matches no expected status.
int RunTool(const std::string& args) {
  const int rc = std::system((std::string(KVSZDD_PATH) + " " + args).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Kvszdd, CompressesAFileTheCodecExpands) {
  TempDir t;
  std::string content;
  // Repetitive but not constant: the letters shift every 700 bytes, so 'K' at 0 is 'L' at 700.
  for (int i = 0; i < 20000; ++i) content += static_cast<char>("KVSETUP"[i % 7] + (i / 700) % 3);
  // The temporary stream closes at the end of the statement, before the tool reads the file.
  std::ofstream(t.path + "/kvsetup.exe", std::ios::binary) << content;
  ASSERT_EQ(RunTool("'" + t.path + "/kvsetup.exe' '" + t.path + "/KVSETUP.EX_'"), 0);
  std::ifstream in(t.path + "/KVSETUP.EX_", std::ios::binary);
  const std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  std::vector<uint8_t> back;
  ASSERT_EQ(win::szdd::Expand(packed, &back), win::szdd::Status::kOk);
  EXPECT_EQ(std::string(back.begin(), back.end()), content);
  EXPECT_EQ(win::szdd::MissingChar(packed), 'E');
}

TEST(Kvszdd, CommandLine) {
  TempDir t;
  const std::string out = t.path + "/out";
  EXPECT_EQ(RunTool("--help > '" + out + "' 2>&1"), 0);
  std::ifstream help(out);
  std::string first;
  std::getline(help, first);
  EXPECT_EQ(first.rfind("usage: kvszdd", 0), 0u);
  EXPECT_EQ(RunTool("--bogus 2>/dev/null"), 2);
  EXPECT_EQ(RunTool("onlyone 2>/dev/null"), 2);
  EXPECT_EQ(RunTool("'" + t.path + "/missing' '" + t.path + "/x' 2>/dev/null"), 2);
}

}  // namespace
