// kvsim's command lines as a person types them: what each prints first, where, and its exit
// status; nothing written that was not asked for; children of the host runtime end with
// their parent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/testing.h"

namespace {

using sim::testing::RunCommand;

// Runs the built kvsim program and checks its output, its exit status and the files it leaves.
// Kvsim runs one command line through the shell in a given folder and returns both streams apart;
// the table test and the capture test are built on it. The last test instead forks echo-host
// itself, because it needs the process id to kill it, and follows the children through /proc. Each
// test works in a temporary folder of its own.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's own checks.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Keeps the two streams apart, because the tests check which of them a message went to.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs kvsim with `args` in `cwd`, its input empty.
Outcome Kvsim(const std::string& args, const std::string& cwd) {
  // RunCommand hands back a single output text, so stderr takes a detour through a file in cwd.
  const std::string err = cwd + "/stderr.txt";
  // The cd makes relative names such as nosuch/x.png resolve inside the test's folder. args is
  // left unquoted for the shell to split, which is also how --capture '' becomes an empty
  // argument.
  const auto r = RunCommand("cd '" + cwd + "' && '" KVSIM_PATH "' " + args + " </dev/null 2>'" + err + "'");
  Outcome o{r.status, r.out, ReadFile(err)};
  // Removed before returning, since the table test later checks that its folder holds nothing new.
  std::filesystem::remove(err);
  return o;
}

// All rows share one folder, so a file that any of them leaves behind is found by the listing at
// the end.
TEST(KvsimCommandLine, EveryScenarioFollowsOneConvention) {
  const sim::testing::TempFolder temp;
  const std::string dir = temp.path();
  // The rows depend on these two entries: drive_c is a folder where one is needed, or where a file
  // name is expected, and afile is a plain file given where a folder is needed.
  std::filesystem::create_directory(dir + "/drive_c");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first command runs.
  std::ofstream(dir + "/afile") << "x";
  // {arguments, exit status, the first line on stdout ("" when none), the first on stderr}
  const struct {
    // Shell text, put into the command line as it stands, so a row may use quotes. The expected
    // lines below carry no newline, because FirstLine cuts it off.
    std::string args;
    int status;
    std::string out, err;
  } cases[] = {
      {"", 2, "", "kvsim: no command given (kvsim --help lists them)"},
      {"--help", 0, "usage: kvsim COMMAND [options]   (kvsim COMMAND --help shows its options)", ""},
      {"nosuch", 2, "", "kvsim: unknown command 'nosuch' (kvsim --help lists them)"},
      {"echo --help", 0, "usage: kvsim echo [--seed N] [--count N] [--loss P] [--capture FILE] [--host]", ""},
      {"echo-host --help", 0, "usage: kvsim echo-host [--seed N] [--count N] [--loss P] [--capture FILE]", ""},
      {"echo-member --help", 0,
       "usage: kvsim echo-member --relay HOST:PORT --role ROLE [--count N] [--loss P] [--seed N] [--lifetime-ms N]", ""},
      {"relay --help", 0,
       "usage: kvsim relay [--listen HOST:PORT] [--router NAME:NET=NODE,...] [--lifetime-ms N] [--capture FILE]", ""},
      {"dos --help", 0, "usage: kvsim dos --drive-c DIR [--screenshot FILE] [--window] [--scale N]", ""},
      {"spx --help", 0, "usage: kvsim spx [--seed N] [--loss P] [--bytes N] [--window N] [--capture FILE]", ""},
      {"nl --help", 0, "usage: kvsim nl [--seed N] [--screenshot FILE] [--idle SECONDS] [--window] [--window-on NAME] [--scale N]", ""},
      {"nl --idle 864001", 2, "", "kvsim nl: --idle: '864001' is not a whole number from 0 to 864000"},
      {"tapeserver --help", 0, "usage: kvsim tapeserver [--seed N] [--window] [--scale N]", ""},
      {"win --help", 0, "usage: kvsim win [--seed N] [--screenshot FILE] [--window] [--scale N] [--host] [--screen WxH]", ""},
      {"win -h", 0, "usage: kvsim win [--seed N] [--screenshot FILE] [--window] [--scale N] [--host] [--screen WxH]", ""},
      {"xvt --help", 0, "usage: kvsim xvt [--seed N] --screenshot FILE", ""},
      {"browse --help", 0, "usage: kvsim browse [--drive-c DIR] [--seed N] [--trace] [--window] [--window-on NAME] [--scale N]", ""},
      {"dospump --help", 0, "usage: kvsim dospump [--seed N] [--debug] [--jobs] [--kvtsr] [--screenshot FILE] [--capture FILE]", ""},
      {"dospump --capture nosuch/x.pcap", 2, "", "kvsim dospump: --capture: cannot write 'nosuch/x.pcap': no folder 'nosuch'"},
      {"nodeprep --help", 0, "usage: kvsim nodeprep [--seed N] [--screenshot FILE] [--capture FILE]", ""},
      {"nodeprep --screenshot nosuch/x.png", 2, "", "kvsim nodeprep: --screenshot: cannot write 'nosuch/x.png': no folder 'nosuch'"},
      {"demo --help", 0, "usage: kvsim demo [--drive-c DIR] [--seed N] [--loss PERCENT] [--duplicate PERCENT] [--reorder PERCENT] [--keep DIR] [--screenshot FILE] [--window] [--scale N]", ""},
      {"setup --help", 0, "usage: kvsim setup [--seed N] [--screenshot FILE] [--script FILE]", ""},
      {"setup --script nosuch.kvs", 2, "", "kvsim setup: --script: 'nosuch.kvs' cannot be read"},
      {"setup --screenshot nosuch/x.png", 2, "", "kvsim setup: --screenshot: cannot write 'nosuch/x.png': no folder 'nosuch'"},
      {"tapeserver-host --help", 0, "usage: kvsim tapeserver-host --relay HOST:PORT --folder DIR [--seed N]", ""},
      {"pump-host --help", 0, "usage: kvsim pump-host --relay HOST:PORT --drive-c DIR [--restore-dir DIR] [--seed N]", ""},
      {"tapeserver-job --help", 0,
       "usage: kvsim tapeserver-job --folder DIR --job KIND [--pump NAME] [--volume V] [--session N] [--into V]", ""},
      {"demo --screenshot nosuch/x.png", 2, "", "kvsim demo: --screenshot: cannot write 'nosuch/x.png': no folder 'nosuch'"},
      {"xvt", 2, "", "kvsim xvt: --screenshot: missing (see kvsim xvt --help)"},
      {"admin --help", 0, "usage: kvsim admin [--seed N] [--attach] [--screenshot FILE] [--script FILE] [--window] [--scale N]", ""},
      {"admin --script nosuch.kvs --screenshot x.png", 2, "", "kvsim admin: --script: 'nosuch.kvs' cannot be read"},
      {"admin", 2, "", "kvsim admin: --screenshot: missing (see kvsim admin --help)"},
      {"admin --scale 2", 2, "", "kvsim admin: --scale: goes with --window"},
      {"admin --screenshot nosuch/x.png", 2, "", "kvsim admin: --screenshot: cannot write 'nosuch/x.png': no folder 'nosuch'"},
      {"demo --seed -1", 2, "", "kvsim demo: --seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {"browse --drive-c afile", 2, "", "kvsim browse: --drive-c: 'afile' is not a folder"},
      // Windows on workstations: only the scenario's own, a scale only with a window.
      {"nl --window-on ws3", 2, "", "kvsim nl: --window-on: 'ws3' is none of the workstations (ws1, ws2)"},
      {"browse --window-on", 2, "", "kvsim browse: --window-on: needs a value (NAME)"},
      {"tapeserver --scale 2", 2, "", "kvsim tapeserver: --scale: goes with --window"},
      {"demo --window --scale 5", 2, "", "kvsim demo: --scale: '5' is not a whole number from 1 to 4"},
      {"win --screen 1024x768", 2, "", "kvsim win: --screen: '1024x768' is neither 640x480 nor 800x600"},
      {"win --screen 800x600", 2, "", "kvsim win: --host, --scale and --screen go with --window"},
      // Unknown options and stray arguments.
      {"win --bogus", 2, "", "kvsim win: --bogus: unknown option"},
      {"spx extra", 2, "", "kvsim spx: unexpected argument 'extra'"},
      // Numbers: not numbers, negative, past 64 bits, out of range, missing.
      {"win --seed abc", 2, "", "kvsim win: --seed: 'abc' is not a whole number from 0 to 18446744073709551615"},
      {"nl --seed -1", 2, "", "kvsim nl: --seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {"tapeserver --seed 18446744073709551616", 2, "",
       "kvsim tapeserver: --seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"},
      {"echo --seed 99999999999999999999", 2, "",
       "kvsim echo: --seed: '99999999999999999999' is not a whole number from 0 to 18446744073709551615"},
      {"spx --seed", 2, "", "kvsim spx: --seed: needs a value (N)"},
      {"spx --seed --bytes 5", 2, "", "kvsim spx: --seed: needs a value (N)"},
      {"spx --bytes 0", 2, "", "kvsim spx: --bytes: '0' is not a whole number from 1 to 67108864"},
      {"spx --loss 1", 2, "", "kvsim spx: --loss: '1' is not a number from 0 to 0.99"},
      {"echo --loss nan", 2, "", "kvsim echo: --loss: 'nan' is not a number from 0 to 1"},
      {"echo --count 0x", 2, "", "kvsim echo: --count: '0x' is not a whole number from 1 to 100000"},
      // Paths: a missing folder for C:, a file for C:, a capture or screenshot that cannot be written.
      {"dos", 2, "", "kvsim dos: --drive-c: missing (see kvsim dos --help)"},
      {"dos --drive-c nosuch", 2, "", "kvsim dos: --drive-c: 'nosuch': No such file or directory"},
      {"dos --drive-c afile", 2, "", "kvsim dos: --drive-c: 'afile' is not a folder"},
      {"nl --screenshot nosuch/x.png", 2, "", "kvsim nl: --screenshot: cannot write 'nosuch/x.png': no folder 'nosuch'"},
      {"win --screenshot drive_c", 2, "", "kvsim win: --screenshot: 'drive_c' is a folder"},
      {"spx --capture nosuch/x.pcap", 2, "", "kvsim spx: --capture: cannot write 'nosuch/x.pcap': no folder 'nosuch'"},
      {"echo --host --capture ''", 2, "", "kvsim echo: --capture: an empty file name"},
      // Required options and their checks.
      {"echo-member", 2, "", "kvsim echo-member: --relay: missing (see kvsim echo-member --help)"},
      {"echo-member --relay 127.0.0.1:1", 2, "", "kvsim echo-member: --role: missing (see kvsim echo-member --help)"},
      {"echo-member --relay nowhere --role server", 2, "", "kvsim echo-member: --relay: 'nowhere' is not HOST:PORT"},
      {"echo-member --relay 127.0.0.1:1 --role chief", 2, "",
       "kvsim echo-member: --role: 'chief' is not server, client-a or client-b"},
      {"relay --router bad", 2, "", "kvsim relay: --router: 'bad' is not NAME:NET=NODE,NET=NODE..."},
      {"tapeserver-host --folder drive_c", 2, "", "kvsim tapeserver-host: --relay: missing (see kvsim tapeserver-host --help)"},
      {"tapeserver-host --relay 127.0.0.1:1", 2, "", "kvsim tapeserver-host: --folder: missing (see kvsim tapeserver-host --help)"},
      {"tapeserver-host --relay nowhere --folder drive_c", 2, "", "kvsim tapeserver-host: --relay: 'nowhere' is not HOST:PORT"},
      {"pump-host --relay 127.0.0.1:1 --drive-c afile", 2, "", "kvsim pump-host: --drive-c: 'afile' is not a folder"},
      {"tapeserver-job --folder drive_c --job dance", 2, "",
       "kvsim tapeserver-job: --job: 'dance' is not backup, estimate, restore, compare or list"},
      {"tapeserver-job --folder drive_c --job list", 2, "",
       "kvsim tapeserver-job: --folder: 'drive_c' holds no store (start kvsim tapeserver-host first)"},
      // Runs that ask for no file write none.
      {"echo --count 2", 0, "kvsim echo: seed 1, 2 echoes a client every 100.000 ms, reply timeout 1000.000 ms", ""},
      {"spx --bytes 2000", 0,
       "kvsim spx: 2000 bytes from 00000001:00001b123456:5001 to 00000002:00001b654321:8539 through FS1, seed 1", ""},
  };
  // Uses EXPECT throughout, so one failing row does not hide the others, and puts the command line
  // in each message, as the rows share these lines of code.
  for (const auto& c : cases) {
    const Outcome o = Kvsim(c.args, dir);
    EXPECT_EQ(o.status, c.status) << "kvsim " << c.args << "\n" << o.out << o.err;
    EXPECT_EQ(FirstLine(o.out), c.out) << "kvsim " << c.args;
    EXPECT_EQ(FirstLine(o.err), c.err) << "kvsim " << c.args;
    if (c.status == 2) {
      // The first newline must be the last character, so the error is exactly one finished line:
      // "abc\n" has size 4 and its newline at 3. For an empty err both sides would be npos, but
      // the comparison with c.err has caught that already.
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "kvsim " << c.args << ": one line\n" << o.err;
    }
    // "-h" is also found inside "--help", so this picks out the help rows. Plain --help is left
    // out because it lists commands, not options. A new row with status 0 and --host would match
    // as well and be expected to print options.
    if (c.status == 0 && c.args.find("-h") != std::string::npos && c.args != "--help") {
      EXPECT_NE(o.out.find("\noptions:\n"), std::string::npos) << "kvsim " << c.args;
    }
  }
  // Nothing but the folders the test made.
  std::vector<std::string> left;
  // Also covers rows that name a good output file but fail on another option: the admin row with a
  // missing script must not create x.png.
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"afile", "drive_c"}));
}

// Runs real processes on the wall clock. With --loss 0 no frame is dropped by chance, which is
// what allows an exact frame count below.
TEST(KvsimCommandLine, EchoOnTheHostRuntimeWritesTheCaptureItWasAskedFor) {
  const sim::testing::TempFolder temp;
  const Outcome o = Kvsim("echo --host --count 3 --loss 0 --capture host.pcap", temp.path());
  // The remaining checks need the capture, so a failed run stops the test here and shows its
  // output.
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::string pcap = ReadFile(temp.File("host.pcap"));
  // A pcap file starts with a header of 24 bytes, so a larger file has something after it.
  ASSERT_GT(pcap.size(), 24u);
  EXPECT_EQ(pcap.substr(0, 4), std::string("\x4D\x3C\xB2\xA1", 4));   // pcap, nanoseconds, little-endian
  // Three requests and their replies on the server's network, client-b's also on its own.
  const auto t = RunCommand("/usr/bin/tshark -r '" + temp.File("host.pcap") + "' 2>/dev/null | wc -l");
  // tshark prints one line a frame. Three echoes make 6 frames a client, so two clients make 12 on
  // the server's network; client-b's 6 are seen again on its own network, which gives 18. Without
  // a working tshark the count is 0 and the check fails.
  EXPECT_EQ(std::stoi(t.out), 18) << t.out;
}

// The children of a process, from /proc.
std::vector<pid_t> Children(pid_t pid) {
  // This list belongs to one thread, here the main one, so children started by another thread
  // would not appear. When the process is gone the file does not open and the result is empty.
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> v;
  for (pid_t c; f >> c;) v.push_back(c);
  return v;
}

bool Alive(pid_t pid) {   // neither gone nor a zombie waiting to be reaped
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), {});
  // No stat file means that the process no longer exists.
  if (stat.empty()) return false;
  // The program name stands in parentheses and may itself contain spaces or a ')', so the search
  // runs from the end. The state letter comes two characters later: in "123 (kvsim) S 1" the
  // parenthesis is at 10 and the S at 12.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// SIGKILL cannot be caught, so the parent gets no chance to stop its children; they have to notice
// its end themselves.
TEST(KvsimCommandLine, TheRelayAndItsMembersEndWhenTheirParentIsKilled) {
  const sim::testing::TempFolder temp;
  // Collects the parent's stdout, to be shown if the children do not all appear.
  const std::string out = temp.File("out.txt");
  // A long run: 1000 echoes 20 ms apart.
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    std::freopen(out.c_str(), "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // The argument list is variadic, so its end must be a null of pointer type, hence the cast.
    execl(KVSIM_PATH, "kvsim", "echo-host", "--count", "1000", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves at once, without running the exit handlers this
    // copy inherited from the test program.
    _exit(127);
  }
  // The relay, the server and both clients are up once the parent waits on the clients.
  std::vector<pid_t> kids;
  // Polls every 10 ms and gives up after about 20 s, so a slow host has time to start all four.
  for (int i = 0; i < 2000 && kids.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kids = Children(parent);
  }
  ASSERT_EQ(kids.size(), 4u) << ReadFile(out);
  // The ids were collected before this, since the children get another parent once theirs is dead
  // and could no longer be found through it.
  kill(parent, SIGKILL);
  int status = 0;
  // Reaps the killed parent, which would otherwise stay a zombie of the test process.
  waitpid(parent, &status, 0);
  // Not a deadline for them, only a bound so that a failure shows: they would live on 60 s.
  std::vector<pid_t> alive = kids;
  // Waits about 10 s at most, well short of the 60 s the children would last by themselves, so
  // their ordinary end cannot pass for the one tested here.
  for (int i = 0; i < 1000 && !alive.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A zombie counts as ended, because whoever inherits the orphans may reap them late.
    std::erase_if(alive, [](pid_t p) { return !Alive(p); });
  }
  EXPECT_TRUE(alive.empty()) << alive.size() << " children outlived their parent";
  // After a failure, clears away the survivors so that they do not run on beyond the test.
  for (pid_t p : alive) kill(p, SIGKILL);
}

}  // namespace
