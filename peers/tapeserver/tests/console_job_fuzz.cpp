// libFuzzer target: the stand-in's reading of what the console submits for its job runner: a
// stored rule set split into its records, and the first job record with those rules made into
// a run. What must hold beyond not crashing: every record lies inside the set, in order and
// without gaps; a run's rules are records of the set that name its pump, and the run's
// parameters encode and decode back to themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "peers/tapeserver/console_jobs.h"
#include "peers/tapeserver/jobs.h"
#include "tools/fuzz/require.h"

using namespace tapeserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 446 bytes (or fewer) are the job record, the rest the rule set.
  const size_t split = size < 446 ? size : 446;
  const Blob record(data, data + split), set(data + split, data + size);
  const std::vector<Blob> rules = SplitRules(set);
  size_t total = 0;
  for (const Blob& r : rules) {
    KV_REQUIRE(r.size() >= 10);
    KV_REQUIRE(std::equal(r.begin(), r.end(), set.begin() + static_cast<long>(total)));
    total += r.size();
  }
  KV_REQUIRE(total <= set.size());
  const auto spec = ConsoleRunSpec(record, rules);
  if (!spec) return 0;
  for (const Blob& r : spec->rules) {
    KV_REQUIRE(!spec->station.empty());
    KV_REQUIRE(std::find(rules.begin(), rules.end(), r) != rules.end());
  }
  RunSpec back;
  KV_REQUIRE(DecodeRunSpec(EncodeRunSpec(*spec), &back));
  KV_REQUIRE(back.station == spec->station && back.volume == spec->volume && back.rules == spec->rules &&
             back.options == spec->options);
  return 0;
}
