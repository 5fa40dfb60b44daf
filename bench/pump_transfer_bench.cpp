// Backup throughput of the pump over the packet transfer: a 64 MB file and 10,000 files of
// 1 KB backed up to a test peer (the Tape Server's side) on another network, one router hop
// away, over simulated 10 Mbit/s Ethernet with packets of 512 data bytes and 0%, 1% and 5%
// loss on each network; beside it "kvsim spx" moving 64 MB over the same link. Reported: the
// backup's throughput in virtual time as a fraction of the link's capacity, files per virtual
// second, and the wall time. Under loss the transfer's throttle holds the backup near 0.1-0.2%
// of the link, so those runs back up 4 MB and 500 files (the figures are rates, comparable
// across sizes); at 64 MB they would take hours of wall time.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/netware/spx/kvsim_spx.h"
#include "pump/pmp_client.h"
#include "pump/tests/pcp_peer.h"
#include "pump/tests/pump_helpers.h"
#include "pump/tests/pump_world.h"

namespace {

namespace pt = pump_testprog;
constexpr double kLinkBitsPerSecond = 10e6;

struct Result {
  uint64_t bytes = 0;          // stream bytes received
  double virtual_s = 0;        // from the start of the operation to the end unit
  bool ok = false;
};

// Backs up C:\DATA\ on the pump to the peer; the stream's bytes are counted, not kept.
Result Backup(pumptest::PumpWorld* w) {
  Result res;
  w->network = true;
  w->two_networks = true;
  w->client = [&] {
    pt::pcppeer::Peer p;
    if (p.Connect() != 0) return;
    pt::PCP_tTransfer t = p.Transfer();
    uint32_t stream = 0, end = 0, size = 16384, op = 0;
    if (pt::rSTM_CreateStream(p.desc(), 0, &t, &stream, &end, &size) != 0) return;
    uint8_t password[32] = {};
    std::memcpy(password, pumptest::kPassword, sizeof pumptest::kPassword - 1);
    char req[48] = "TAPESERVER";
    pt::rPMP_Open(p.desc(), req, &op, password, pt::PMP_kTypeBackup);
    const std::vector<uint8_t> rule = pumptest::Rule(0x003F, "WS1PUMP<8>C<2>data<3>");
    pt::rPMP_AddRule(p.desc(), op, static_cast<int16_t>(rule.size()), rule.data());
    pt::pmp_tParams params{end, 0, 0, 0};
    pt::rPMP_SetParams(p.desc(), op, &params);
    const win::DWORD start = win::GetTickCount();
    pt::rPMP_StartOperation(p.desc(), op);
    while (true) {
      std::vector<uint8_t> piece;
      uint16_t flags = 0;
      if (!p.ReceivePiece(&piece, &flags, 600000)) break;
      res.bytes += piece.size();
      bool end_seen = false;
      for (size_t off = 0; off + 512 <= piece.size(); off += 512) {
        if (piece[off] == 0xCC && std::memcmp(piece.data() + off + 4, "PPDN", 4) == 0) end_seen = true;
      }
      if (end_seen) {
        res.ok = true;
        break;
      }
    }
    res.virtual_s = (win::GetTickCount() - start) / 1000.0;
    for (int i = 0; i < 100; ++i) {
      char st[2] = {};
      if (pt::rPMP_GetStatus(p.desc(), op, st) != 0 || st[0] == 1) break;
      pumptest::Pass(200);
    }
    pt::rPMP_Close(p.desc(), op);
    pt::rSTM_DestroyStream(p.desc(), stream);
    p.Free();
  };
  w->client_limit = sim::Sec(72000);
  w->Run(sim::Sec(72000));
  return res;
}

void Report(benchmark::State& state, const Result& r, double wall_s, double files) {
  state.counters["stream_MB"] = static_cast<double>(r.bytes) / (1 << 20);
  state.counters["virtual_s"] = r.virtual_s;
  state.counters["link_fraction"] =
      r.virtual_s > 0 ? (static_cast<double>(r.bytes) * 8 / r.virtual_s) / kLinkBitsPerSecond : 0;
  if (files > 0) state.counters["files_per_virtual_s"] = r.virtual_s > 0 ? files / r.virtual_s : 0;
  state.counters["wall_s"] = wall_s;
}

// Arguments: loss in percent, file size in MB.
void BM_PumpBackupFile(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) {
    pumptest::PumpWorld w;
    w.loss = loss;
    {
      std::filesystem::create_directories(w.Host("C/DATA"));
      std::ofstream f(w.Host("C/DATA/BIG.DAT"), std::ios::binary);
      std::vector<char> block(1 << 20);
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
      // KV_BENCH_FILE_MB sizes the file differently for a quick look.
      const char* mb_env = std::getenv("KV_BENCH_FILE_MB");
      const int mb = mb_env && std::atoi(mb_env) > 0 ? std::atoi(mb_env)
                                                     : static_cast<int>(state.range(1));
      for (int i = 0; i < mb; ++i) f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const auto t0 = std::chrono::steady_clock::now();
    const Result r = Backup(&w);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok) state.SkipWithError("the backup did not reach its end unit");
    Report(state, r, wall, 0);
  }
}

// Arguments: loss in percent, number of files (1 KB each, 1,000 to a directory).
void BM_PumpBackupFiles(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  const int count = static_cast<int>(state.range(1));
  for (auto _ : state) {
    pumptest::PumpWorld w;
    w.loss = loss;
    const std::string kb(1024, 'k');
    for (int d = 0; d * 1000 < count; ++d) {
      const std::string dir = w.Host("C/DATA/D" + std::to_string(d));
      std::filesystem::create_directories(dir);
      for (int f = 0; f < 1000 && d * 1000 + f < count; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/F%04d.TXT", f);
        std::ofstream(dir + name, std::ios::binary) << kb;
      }
    }
    const auto t0 = std::chrono::steady_clock::now();
    const Result r = Backup(&w);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok) state.SkipWithError("the backup did not reach its end unit");
    Report(state, r, wall, count);
  }
}

// "kvsim spx" moving 64 MB over the same two networks and router; its virtual time read from
// its report.
void BM_KvsimSpx64MB(benchmark::State& state) {
  const double loss = static_cast<double>(state.range(0)) / 100.0;
  for (auto _ : state) {
    char tmpl[] = "/tmp/kvspxbenchXXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) {
      state.SkipWithError("no temporary file");
      return;
    }
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(fd, 1);
    char loss_text[32];
    std::snprintf(loss_text, sizeof loss_text, "%.2f", loss);
    std::string args[] = {"spx", "--bytes", "67108864", "--loss", loss_text};
    char* argv[5];
    for (int i = 0; i < 5; ++i) argv[i] = args[i].data();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = nw::KvsimSpxMain(5, argv);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::ifstream in(tmpl);
    std::string line;
    double secs = 0;
    while (std::getline(in, line)) {
      const size_t at = line.find("virtual time: ");
      if (at != std::string::npos) secs = std::atof(line.c_str() + at + 14);
    }
    ::close(fd);
    ::unlink(tmpl);
    if (rc != 0) state.SkipWithError("kvsim spx failed");
    state.counters["virtual_s"] = secs;
    state.counters["link_fraction"] = secs > 0 ? (67108864.0 * 8 / secs) / kLinkBitsPerSecond : 0;
    state.counters["wall_s"] = wall;
  }
}

BENCHMARK(BM_KvsimSpx64MB)->Arg(0)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PumpBackupFile)
    ->ArgNames({"loss_pct", "mb"})
    ->Args({0, 64})->Args({1, 4})->Args({5, 4})
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PumpBackupFiles)
    ->ArgNames({"loss_pct", "files"})
    ->Args({0, 10000})->Args({1, 500})->Args({5, 500})
    ->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
