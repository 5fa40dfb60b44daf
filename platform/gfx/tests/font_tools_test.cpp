// The two font converters the build runs: their command lines follow the rules of every
// program here, and they write nothing they were not asked to write.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/testing.h"

namespace {

std::string Slurp(const std::string& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ToolRun {
  int rc;
  std::string out, err;
};

// Runs the tool inside `dir` so that a stray file would show up there.
ToolRun RunTool(const std::string& tool, const std::string& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir + "' && " + tool + " " + args + " > '" + dir + "/.out' 2> '" + dir + "/.err'";
  const int rc = std::system(cmd.c_str());
  ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(dir + "/.out"), Slurp(dir + "/.err")};
  std::filesystem::remove(dir + "/.out");
  std::filesystem::remove(dir + "/.err");
  return r;
}

size_t Lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(FontTools, HelpBadOptionsAndUnusablePaths) {
  struct Case {
    const char* tool;
    const char* args;
    int rc;
    const char* first;   // what the one line of standard error names, or "" for --help
  };
  const Case cases[] = {
      {PSF2CPP_PATH, "--help", 0, ""},
      {PSF2CPP_PATH, "--bogus", 2, "--bogus"},
      {PSF2CPP_PATH, "", 2, "OUT.cpp"},
      {PSF2CPP_PATH, "out.cpp missing.psf.gz", 2, "missing.psf.gz"},
      {PSF2CPP_PATH, "no/such/dir/out.cpp", 2, "no/such/dir/out.cpp"},
      {PCF2CPP_PATH, "--help", 0, ""},
      {PCF2CPP_PATH, "--bogus", 2, "--bogus"},
      {PCF2CPP_PATH, "out.cpp", 2, "OUT.cpp"},
      {PCF2CPP_PATH, "out.cpp missing.pcf.gz", 2, "missing.pcf.gz"},
      {PCF2CPP_PATH, "--dump missing.pcf.gz", 2, "missing.pcf.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const sim::testing::TempFolder t;
    const ToolRun r = RunTool(c.tool, t.path(), c.args);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == 0) {
      EXPECT_NE(r.out.find("usage:"), std::string::npos) << r.out;
      EXPECT_TRUE(r.err.empty()) << r.err;
    } else {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_EQ(Lines(r.err), 1u) << r.err;
      EXPECT_NE(r.err.find(c.first), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(t.path())) << "a file was written";
  }
}

TEST(FontTools, WithoutAFontTheScreenFontIsStandInBoxes) {
  const sim::testing::TempFolder t;
  const ToolRun r = RunTool(PSF2CPP_PATH, t.path(), "table.cpp ''");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string table = Slurp(t.path() + "/table.cpp");
  EXPECT_NE(table.find("kCp437FontIsStandIn = true"), std::string::npos);
}

}  // namespace
