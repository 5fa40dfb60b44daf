// Hostile input to the two decoders of outside input, through the fuzz targets' host: each
// must end with a result code and print every text within its buffer.
#include <gtest/gtest.h>

#include <string>

#include "nodeprep/tests/np_fuzz.h"

namespace nodeprep {
namespace {

using testing::Decoder;
using testing::FuzzHost;

TEST(NodePrepDecoders, HostileConfigurations) {
  FuzzHost host;
  const std::pair<std::string, int> cases[] = {
      {"DEFAULT_DIR = C:\\KV", 0},
      {std::string(70000, 'A'), NP_kTooBig},
      {std::string(65000, ' ') + "DOS_PUMP", NP_kEof},
      {"=", NP_kUnknownLabel},
      {"DOS_PUMP==X", NP_kSyntax},
      {std::string("DOS_PUMP = A\0B", 14), 0},   // the name ends at the NUL
      {"\x1A\x1A", 0},
      {"DEST_DOS_DIR = ..", NP_kDestPath},
      {"ERROR_TIMEOUT = 99999999999999999999", 0},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(host.Decode(Decoder::kConfig, input), want) << input.substr(0, 40);
}

TEST(NodePrepDecoders, HostileMessageFiles) {
  FuzzHost host;
  const std::pair<std::string, int> cases[] = {
      {MessageFile(), 0},
      {MessageFile("FOPEN_ERROR = \"%n%n%n\""), NP_kFormatString},
      {MessageFile("FOPEN_ERROR = \"%s%s%s%s\""), NP_kFormatString},
      {MessageFile("FOPEN_ERROR = \"%*s\""), NP_kFormatString},
      {MessageFile("FOPEN_ERROR = \"%ls\""), NP_kFormatString},
      {MessageFile("FOPEN_ERROR = \"%99s\""), 0},
      {MessageFile("SIGNON = \"<VERSION><\""), NP_kAngleBracket},
      {MessageFile("SIGNON = \"\\\""), NP_kEof},
      {MessageFile("SIGNON = \"" + std::string(5000, 'x') + "<VERSION>\""), 0},
      {std::string(100, '\x85'), NP_kOk},                // blanks when descrambled
      {std::string(100, '\xA5'), NP_kStringLength},      // a label of NULs
      {std::string("\0\0\0", 3), NP_kEof},
      {"", 0},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(host.Decode(Decoder::kMessages, input), want) << input.size();
}

}  // namespace
}  // namespace nodeprep
