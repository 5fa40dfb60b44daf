// Browsing speed of the pump: a client on another workstation lists whole trees of 1,000 and
// 10,000 entries through the pump's procedures (the "kvsim browse" world), in entries per second
// of wall time and of virtual time. Browsing is linear: both rates hold from the small tree to
// the large one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pump/demo/kvsim_browse.h"

namespace {

// A tree of `entries` entries: directories of 100 entries each (the directory and 99 files).
std::string MakeTree(int entries) {
  char tmpl[] = "/tmp/kvbrowsebenchXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return "";
  for (int d = 0; d * 100 < entries; ++d) {
    char dir[64];
    std::snprintf(dir, sizeof dir, "%s/D%04d", tmpl, d);
    std::filesystem::create_directories(dir);
    for (int f = 1; f < 100 && d * 100 + f < entries; ++f) {
      char file[96];
      std::snprintf(file, sizeof file, "%s/F%04d.TXT", dir, f);
      std::ofstream(file) << "x";
    }
  }
  return tmpl;
}

void BM_PumpBrowse(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string tree = MakeTree(entries);
  pumpdemo::BrowseRun run;
  for (auto _ : state) {
    run = pumpdemo::BrowseRun{};
    run.drive_c = tree;
    run.quiet = true;
    if (pumpdemo::RunBrowse(&run) != 0) state.SkipWithError(run.failure.c_str());
  }
  std::filesystem::remove_all(tree);
  const double wall_s = static_cast<double>(run.wall_ns) / 1e9;
  const double virtual_s = static_cast<double>(run.virtual_ns) / 1e9;
  state.counters["entries"] = run.entries;
  state.counters["entries_per_s_wall"] = wall_s > 0 ? run.entries / wall_s : 0;
  state.counters["entries_per_s_virtual"] = virtual_s > 0 ? run.entries / virtual_s : 0;
  state.counters["virtual_over_wall"] = wall_s > 0 ? virtual_s / wall_s : 0;
}

BENCHMARK(BM_PumpBrowse)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
