// "kvsim demo [--drive-c DIR] [--seed N] [--loss P] [--duplicate P] [--reorder P] [--keep DIR]
// [--screenshot FILE]": the stand-in backs up a workstation's
// C:, restores the session into another folder and compares it; progress while it runs, a
// summary at the end whose last line is "no differences" when the compare found none.
#include "peers/tapeserver/demo/kvsim_demo.h"

#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "peers/tapeserver/demo/main_job.h"
#include "platform/display/display.h"
#include "tools/kvsim/args.h"

namespace tapeserver::demo {
namespace {

namespace fs = std::filesystem;

// Turns the command line into a MainJob, runs it and prints what came back. KvsimDemoMain first
// settles the folders, since the run needs a server folder, a restore folder and a C: tree before
// it starts. While the jobs run, the progress callback draws a bar scaled by the totals of the
// finished estimate. Afterwards the summary is read from the same MainJob, and the compare job's
// errors decide both the last line and the exit code.
std::string Bytes(uint64_t n) {
  char t[32];
  // Whole units, rounded down, and a larger unit is used only from ten of it upward: 10239 prints
  // as bytes, 10240 as 10 KB.
  if (n >= 10 * 1024 * 1024) std::snprintf(t, sizeof t, "%" PRIu64 " MB", n >> 20);
  else if (n >= 10 * 1024) std::snprintf(t, sizeof t, "%" PRIu64 " KB", n >> 10);
  else std::snprintf(t, sizeof t, "%" PRIu64 " bytes", n);
  return t;
}

}  // namespace

// Exits with 2 when the run cannot be set up, 1 when it broke off, a job failed or the compare
// found differences, and 0 when all is equal. Parse may end the program earlier with a code of its
// own.
int KvsimDemoMain(int argc, char** argv) {
  MainJob run;
  std::string keep;
  kvsim::Options opts("kvsim demo",
                      "a file server with the Tape Server stand-in and a Windows workstation whose C:\n"
                      "is DIR (a sample tree when not given) serving the pump: the stand-in estimates\n"
                      "and backs up C:, restores the session into another folder (E:) and compares it");
  opts.Folder("--drive-c", "the workstation's C: (default: a sample tree)", &run.drive_c);
  opts.Seed(&run.seed);
  double loss = 0, duplicate = 0, reorder = 0;
  opts.Real("--loss", "PERCENT", "packets the workstation's network loses (default 0)", &loss, 0, 50);
  opts.Real("--duplicate", "PERCENT", "packets it delivers twice (default 0)", &duplicate, 0, 50);
  opts.Real("--reorder", "PERCENT", "packets it delivers late, after the next (default 0)", &reorder, 0, 50);
  opts.Text("--keep", "DIR", "keep the server's folder (media files, the store) and the restored tree in DIR", &keep);
  opts.OutputFile("--screenshot", "a PNG of the workstation's screen with KVPumpW's window open during the backup",
                  &run.screenshot);
  kvsim::WindowChoice window;
  opts.Windows(&window, {"ws1"});
  if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
  // The options are percentages and MainJob takes fractions: --loss 5 becomes 0.05.
  run.loss = loss / 100;
  run.duplicate = duplicate / 100;
  run.reorder = reorder / 100;
  // Asked before any folder is made, so that a machine without a display leaves nothing behind.
  if (window.window) {
    if (const std::string why = display::Unavailable(); !why.empty()) {
      std::fprintf(stderr, "kvsim demo: --window: %s\n", why.c_str());
      return 2;
    }
  }
  display::Watch watch(window.on, static_cast<int>(window.scale));
  if (watch.wanted()) run.watch = &watch;
  char tmpl[] = "/tmp/kvdemoXXXXXX";
  // mkdtemp writes the chosen name into tmpl itself. An empty keep marks the folder as temporary
  // from here on, and later exits use that to decide whether to remove it.
  const std::string base = keep.empty() ? (::mkdtemp(tmpl) ? tmpl : "") : keep;
  if (base.empty()) {
    std::fprintf(stderr, "kvsim demo: no folder for the run\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(base + "/SERVER", ec);
  fs::create_directories(base + "/RESTORE", ec);
  if (ec) {
    std::fprintf(stderr, "kvsim demo: '%s' cannot be written\n", base.c_str());
    return 2;
  }
  if (run.drive_c.empty()) {
    run.drive_c = base + "/SAMPLE";
    WriteSampleTree(run.drive_c);
  }
  run.server_dir = base + "/SERVER";
  run.restore_dir = base + "/RESTORE";

  const bool tty = ::isatty(1) != 0;
  std::string last_step;
  // The lambda reads run.estimate by reference, so the totals are zero until the estimate job has
  // filled it in; until then steps print as plain lines. Negative totals count as zero.
  run.progress = [&](const std::string& step, uint64_t files, uint64_t bytes) {
    const uint64_t total_files = static_cast<uint64_t>(std::max(run.estimate.potential.files, 0));
    const uint64_t total_bytes = static_cast<uint64_t>(std::max(run.estimate.potential.stream_bytes, 0));
    // The bar is redrawn in place with a carriage return, so a new step must first end that line.
    if (tty && step != last_step && !last_step.empty()) std::printf("\n");
    if (tty && total_bytes > 0 && step.find("done") == std::string::npos && step != "estimate") {
      const int width = 30;
      // Capped at the full width because a job can report more bytes than the estimate foresaw.
      // With 500 of 1000 bytes done, 500 * 30 / 1000 fills 15 of the 30 places.
      const int fill = static_cast<int>(std::min<uint64_t>(width, bytes * width / std::max<uint64_t>(total_bytes, 1)));
      std::printf("\r%-8s [%.*s%*s] %" PRIu64 "/%" PRIu64 " files, %s of %s", step.c_str(), fill,
                  "##############################", width - fill, "", files, total_files,
                  Bytes(bytes).c_str(), Bytes(total_bytes).c_str());
    } else if (step != last_step) {
      std::printf("%s%s\n", tty ? "\r" : "", step.c_str());
    }
    std::fflush(stdout);
    last_step = step;
  };
  const int rc = RunMainJob(&run);
  if (tty) std::printf("\n");
  // Only a run that could not be carried through ends here. A job that failed still gives 0 and is
  // shown in the summary below.
  if (rc != 0) {
    std::printf("the demo did not run: %s\n", run.failure.c_str());
    if (keep.empty()) fs::remove_all(base, ec);
    return 1;
  }
  auto line = [](const char* what, const RunResult& r) {
    std::printf("%-9s %s%s\n", what, r.ok ? "" : "FAILED: ", r.outcome.c_str());
  };
  std::printf("pump:     %s (SAP), identified as %s\n", run.found_pump.c_str(), run.identified_as.c_str());
  std::printf("%-9s %s%zu entries listed\n", "browse:", run.browse_failure.empty() ? "" : ("FAILED: " + run.browse_failure + "; ").c_str(), run.browse.size());
  line("estimate:", run.estimate);
  line("backup:", run.backup);
  line("restore:", run.restore);
  line("compare:", run.compare);
  const double secs = static_cast<double>(run.virtual_ns) / 1e9;
  // Only the backup's bytes count, but over the time of all jobs: 1,000,000 bytes in 10 seconds
  // give 0.80 Mbit/s.
  const double rate = secs > 0 ? static_cast<double>(run.backup.bytes) * 8 / secs : 0;
  std::printf("%" PRIu64 " files, %s in the backup stream, %.1f virtual seconds for all four jobs\n",
              run.backup.files, Bytes(run.backup.bytes).c_str(), secs);
  std::printf("throughput %.2f Mbit/s over all jobs on a 10 Mbit/s link\n", rate / 1e6);
  size_t differences = 0;
  for (const PumpError& e : run.compare.errors) {
    // An entry with code 0 is not counted as a difference.
    if (e.code == 0) continue;
    ++differences;
    std::printf("difference: %s (code %d, detail %Xh)\n", e.path.c_str(), e.code, e.detail);
  }
  if (!run.screenshot.empty()) {
    if (run.screenshot_written) std::printf("screenshot of KVPumpW during the backup: %s\n", run.screenshot.c_str());
    else std::fprintf(stderr, "kvsim demo: the screenshot '%s' was not written\n", run.screenshot.c_str());
  }
  const bool all_ok = run.browse_failure.empty() && run.estimate.ok && run.backup.ok && run.restore.ok && run.compare.ok;
  // Done before the verdict, so that the failing and the successful exit both leave the temporary
  // folder removed.
  if (keep.empty()) fs::remove_all(base, ec);
  else std::printf("media files and the store in %s/SERVER, the restored tree in %s/RESTORE\n", base.c_str(), base.c_str());
  if (!all_ok) {
    std::printf("the jobs did not all succeed\n");
    return 1;
  }
  if (differences == 0) std::printf("no differences\n");
  else std::printf("%zu differences\n", differences);
  return differences == 0 ? 0 : 1;
}

}  // namespace tapeserver::demo
