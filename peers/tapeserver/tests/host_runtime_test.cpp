// The main job's machines as host-runtime processes, run as a person runs them in separate
// terminals: the relay, the file server with the stand-in, the pump's workstation, and jobs
// queued by command; then the stand-in's process stopped in the middle of a backup and
// started again over the same folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A kvsim process of ours with its standard output (and error) on a pipe.
class Process {
 public:
  explicit Process(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("kvsim")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, KVSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Process() {
    Stop();
    if (fd_ >= 0) close(fd_);
  }
  // Reads until the output holds `text` (after what earlier waits consumed); false after
  // `seconds` or at the end of the output.
  bool WaitFor(const std::string& text, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t at = out_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      out_.append(buf, static_cast<size_t>(n));
    }
  }
  // Ends it with SIGTERM (a person's Ctrl+C) and reaps it; its exit status.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }
  const std::string& out() const { return out_; }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string out_;
  size_t seen_ = 0;
};

std::string Kvsim(const std::vector<std::string>& args) {
  Process p(args);
  p.WaitFor("\x01never", 30);   // to its end
  p.Stop();
  return p.out();
}

TEST(HostRuntime, JobsRunFromTheQueueAndSurviveARestartOfTheServer) {
  sim::testing::TempFolder dir;
  const std::string srv = dir.File("SRV"), c = dir.File("C"), e = dir.File("E");
  fs::create_directories(srv);
  fs::create_directories(c + "/DOS");
  fs::create_directories(e);
  std::ofstream(c + "/ONE.TXT", std::ios::binary) << "1";
  std::mt19937 rng(7);
  std::string big(3 << 20, 0);
  for (char& ch : big) ch = static_cast<char>(rng());

  Process relay({"relay", "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(relay.WaitFor("relay listening on ", 5)) << relay.out();
  ASSERT_TRUE(relay.WaitFor("\n", 5));
  const std::string line = relay.out().substr(0, relay.out().find('\n'));
  const std::string where = line.substr(std::string("relay listening on ").size());

  auto server = std::make_unique<Process>(std::vector<std::string>{"tapeserver-host", "--relay", where, "--folder", srv});
  ASSERT_TRUE(server->WaitFor("waiting for jobs", 20)) << server->out();
  Process pump({"pump-host", "--relay", where, "--drive-c", c, "--restore-dir", e});
  ASSERT_TRUE(pump.WaitFor("pump WS1PUMP serving", 60)) << pump.out();

  // A backup, then a restore into E:, from the queue.
  EXPECT_NE(Kvsim({"tapeserver-job", "--folder", srv, "--job", "backup"}).find("queued job 1"), std::string::npos);
  ASSERT_TRUE(server->WaitFor("job 1: done", 120)) << server->out();
  EXPECT_NE(Kvsim({"tapeserver-job", "--folder", srv, "--job", "restore"}).find("queued job 2"), std::string::npos);
  ASSERT_TRUE(server->WaitFor("job 2: done", 120)) << server->out();
  std::ifstream restored(e + "/ONE.TXT", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(restored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "1");

  // A backup long enough to stop the server's process in the middle of it.
  std::ofstream(c + "/DOS/BIG.BIN", std::ios::binary) << big;
  Kvsim({"tapeserver-job", "--folder", srv, "--job", "backup"});
  ASSERT_TRUE(server->WaitFor("job 3: ", 120) && server->WaitFor("bytes", 60)) << server->out();
  server->Stop();
  server.reset();
  const std::string between = Kvsim({"tapeserver-job", "--folder", srv, "--job", "list"});
  EXPECT_NE(between.find("job 3  backup   WS1PUMP    running"), std::string::npos) << between;

  // Started again over the same folder: the interrupted job failed, its session failed, the
  // earlier session still complete.
  server = std::make_unique<Process>(std::vector<std::string>{"tapeserver-host", "--relay", where, "--folder", srv});
  ASSERT_TRUE(server->WaitFor("1 job(s) that ran when the server stopped marked failed", 20)) << server->out();
  const std::string after = Kvsim({"tapeserver-job", "--folder", srv, "--job", "list"});
  EXPECT_NE(after.find("job 1  backup   WS1PUMP    done"), std::string::npos) << after;
  EXPECT_NE(after.find("job 3  backup   WS1PUMP    failed   the file server stopped while the job ran"),
            std::string::npos) << after;
  EXPECT_NE(after.find("session 1  job 1  WS1PUMP    complete"), std::string::npos) << after;
  EXPECT_NE(after.find("session 2  job 3  WS1PUMP    failed"), std::string::npos) << after;
  EXPECT_TRUE(fs::exists(srv + "/S0000001.KVM"));

  server->Stop();
  EXPECT_EQ(pump.Stop(), 0) << pump.out();
  relay.Stop();
}

}  // namespace
