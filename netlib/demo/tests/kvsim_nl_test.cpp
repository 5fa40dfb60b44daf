// "kvsim nl" as a person runs it: both workstations report, every message comes back intact,
// one seed gives one run, and the screenshot is a PNG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/testing.h"

namespace {

using sim::testing::CommandResult;

CommandResult RunNl(const std::string& args) {
  // Error output is folded into the captured text, so a failed check can print all of it.
  return sim::testing::RunCommand(std::string(KVSIM_PATH) + " nl " + args + " 2>&1");
}

TEST(KvsimNl, TwoWorkstationsExchangeEveryMessageSizeAndRepeatUnderOneSeed) {
  const uint64_t seed = sim::testing::TestSeed(5);
  sim::testing::SeedTrace trace(seed);
  const sim::testing::TempFolder temp;
  const std::string png = temp.File("kvsim_nl.png");
  const CommandResult a = RunNl("--seed " + std::to_string(seed) + " --screenshot " + png);
  ASSERT_EQ(a.status, 0) << a.out;
  // The printed addresses are network, node and socket; the socket of the server is left out of
  // the expected text.
  for (const char* line : {"serve: NLDEMO registered at 00000101:00001B000001:", "call: NLDEMO found at",
                           "call: connected through the handshake", "serve: caller 00000102:00001B000002 connected",
                           "serve: 4 messages echoed", "serve: done (0)", "call: done (0)"}) {
    EXPECT_NE(a.out.find(line), std::string::npos) << line << "\n" << a.out;
  }
  // The padding follows the program's %5u: with it, the entry for 0 bytes cannot match inside the
  // line for 65000 bytes.
  for (const char* size : {"    0 bytes", "  534 bytes", "  535 bytes", "65000 bytes"}) {
    const size_t at = a.out.find(std::string("call: ") + size + ": round trip");
    ASSERT_NE(at, std::string::npos) << size << "\n" << a.out;
    // The search is cut at the line end, so an intact echo of a later size cannot stand in for
    // this one.
    EXPECT_NE(a.out.substr(at, a.out.find('\n', at) - at).find("echo intact"), std::string::npos) << size;
  }
  std::ifstream f(png, std::ios::binary);
  // A file that could not be opened gives an empty string, and the signature check below fails.
  const std::string bytes(std::istreambuf_iterator<char>(f), {});
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  const CommandResult b = RunNl("--seed " + std::to_string(seed));
  ASSERT_EQ(b.status, 0) << b.out;
  // The same run, but for the time the screenshot took at the end.
  const auto logs = [](const std::string& out) {
    // Without a screenshot the second marker is absent and the text runs to the end of the output.
    const size_t from = out.find("--- ws1"), to = out.find("screenshot written");
    return out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  };
  EXPECT_EQ(logs(a.out), logs(b.out));
}

TEST(KvsimNl, BadArgumentsAreRefused) {
  // In turn: an option without its value, a value that is not a number, and an unknown option.
  for (const char* args : {"--seed", "--seed x", "--bogus 1"}) EXPECT_EQ(RunNl(args).status, 2) << args;
}

}  // namespace
