// Whole scenarios against the wall clock, run as a person runs them (build/bin/kvsim):
//   - the spx transfer of 16 MB and 64 MB at loss 0: wall time, the transfer's virtual time,
//     their ratio (times faster than real time) and MB/s of wall time;
//   - the same 16 MB with kvsim and a busy loop sharing one CPU, against its time alone;
//   - an idle hour: kvsim nl --idle 3600 less kvsim nl, two Windows workstations with NLSTART
//     sitting at the desktop for an hour of virtual time.
//   - the main job under loss, duplication and reordering over many seeds, each ending with
//     "no differences".
// The wall time is the whole process's, boot included, so the ratios err low.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Outcome {
  bool ok = false;
  double wall_s = 0;
  std::string out;
};

// Runs kvsim with `args`; `cpu` >= 0 pins it (and every thread it starts) to that CPU.
Outcome Kvsim(const std::vector<std::string>& args, int cpu = -1) {
  Outcome o;
  int fds[2];
  if (pipe(fds) != 0) return o;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{const_cast<char*>("kvsim")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KVSIM_PATH, argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) o.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return o;
}

// "virtual time: 14.478 s" in the spx report.
double VirtualSeconds(const std::string& out) {
  const size_t at = out.find("virtual time: ");
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 14);
}

void Spx(benchmark::State& state, uint64_t bytes, bool beside_busy_loop) {
  const std::vector<std::string> args = {"spx", "--loss", "0", "--bytes", std::to_string(bytes)};
  Outcome o;
  for (auto _ : state) {
    if (!beside_busy_loop) {
      o = Kvsim(args);
    } else {
      cpu_set_t mine;
      pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
      int cpu = 0;
      while (!CPU_ISSET(cpu, &mine)) ++cpu;
      std::atomic<bool> stop{false};
      std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      });
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pthread_setaffinity_np(busy.native_handle(), sizeof one, &one);
      o = Kvsim(args, cpu);
      stop = true;
      busy.join();
    }
    if (!o.ok) {
      state.SkipWithError("kvsim spx failed");
      return;
    }
    state.SetIterationTime(o.wall_s);
  }
  const double virt = VirtualSeconds(o.out);
  state.counters["wall_s"] = o.wall_s;
  state.counters["virtual_s"] = virt;
  state.counters["x_real_time"] = o.wall_s > 0 ? virt / o.wall_s : 0;
  state.counters["MB/s_wall"] = o.wall_s > 0 ? bytes / 1048576.0 / o.wall_s : 0;
}

void BM_Spx16MB(benchmark::State& state) { Spx(state, 16u << 20, false); }
void BM_Spx64MB(benchmark::State& state) { Spx(state, 64u << 20, false); }
void BM_Spx16MBOneCpuBesideABusyLoop(benchmark::State& state) { Spx(state, 16u << 20, true); }
BENCHMARK(BM_Spx16MB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spx64MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spx16MBOneCpuBesideABusyLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleHourOfTwoWindowsWorkstations(benchmark::State& state) {
  double idle_wall = 0;
  for (auto _ : state) {
    const Outcome busy = Kvsim({"nl"});
    const Outcome idle = Kvsim({"nl", "--idle", "3600"});
    if (!busy.ok || !idle.ok) {
      state.SkipWithError("kvsim nl failed");
      return;
    }
    idle_wall = std::max(idle.wall_s - busy.wall_s, 1e-6);
    state.SetIterationTime(idle_wall);
  }
  state.counters["idle_wall_s"] = idle_wall;
  state.counters["x_real_time"] = 3600 / idle_wall;
}
BENCHMARK(BM_IdleHourOfTwoWindowsWorkstations)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main job (kvsim demo: estimate, backup, restore, compare of the sample tree) under 3% loss,
// 2% duplication and 2% reordering on seeds 1 to 24, four runs at a time: every run must end
// with "no differences" (a seed that does not is named in the error). Counters: the seeds run,
// wall and virtual seconds per run (means) and the slowest run's virtual seconds.
void BM_MainJobUnderLossOverSeeds(benchmark::State& state) {
  constexpr int kSeeds = 24;
  constexpr int kAtOnce = 4;
  double wall = 0, virt = 0, slowest = 0;
  std::string failed;
  for (auto _ : state) {
    std::vector<Outcome> runs(kSeeds);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kAtOnce; ++w) {
      workers.emplace_back([&] {
        for (int i; (i = next++) < kSeeds;) {
          runs[static_cast<size_t>(i)] = Kvsim({"demo", "--loss", "3", "--duplicate", "2", "--reorder", "2",
                                                "--seed", std::to_string(i + 1)});
        }
      });
    }
    for (std::thread& t : workers) t.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    wall = virt = slowest = 0;
    for (int i = 0; i < kSeeds; ++i) {
      const Outcome& o = runs[static_cast<size_t>(i)];
      const bool clean = o.ok && o.out.size() >= 15 && o.out.compare(o.out.size() - 15, 15, "no differences\n") == 0;
      if (!clean && failed.empty()) failed = "seed " + std::to_string(i + 1) + ": " + o.out.substr(o.out.size() > 300 ? o.out.size() - 300 : 0);
      // "... bytes in the backup stream, 4.0 virtual seconds for all four jobs"
      const size_t at = o.out.find(" virtual seconds for all four jobs");
      const size_t from = at == std::string::npos ? std::string::npos : o.out.rfind(", ", at);
      const double v = from == std::string::npos ? 0 : std::atof(o.out.c_str() + from + 2);
      wall += o.wall_s / kSeeds;
      virt += v / kSeeds;
      slowest = std::max(slowest, v);
    }
  }
  if (!failed.empty()) {
    state.SkipWithError(("not every run ended with no differences: " + failed).c_str());
    return;
  }
  state.counters["seeds"] = kSeeds;
  state.counters["wall_s_per_run"] = wall;
  state.counters["virtual_s_per_run"] = virt;
  state.counters["slowest_virtual_s"] = slowest;
}
BENCHMARK(BM_MainJobUnderLossOverSeeds)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
