// The option reader of every kvsim scenario, so that all follow one convention:
//   --help (or -h) prints the usage and the options to standard output: exit 0;
//   an unknown option, a missing or bad value, or an unusable path prints one line naming the
//   option and the reason to standard error: exit 2.
// A scenario declares its options, then calls Parse:
//
//   kvsim::Options opts("kvsim spx", "one SPX message between two machines ...");
//   opts.Seed(&seed);
//   opts.Number("--bytes", "N", "size of the message", &bytes, 1, 64 << 20);
//   opts.OutputFile("--capture", "write every frame to this pcap file", &capture);
//   if (const int rc = opts.Parse(argc, argv); rc != kvsim::kRun) return rc;
//
// argv[0] is the scenario's own name. Options take their value from the next argument
// ("--seed 5"); a flag takes none. Numbers are decimal (or 0x hexadecimal), never negative;
// one that does not fit its range is refused, not clipped. A later value of an option
// replaces an earlier one, but for options declared as a list.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvsim {

constexpr int kRun = -1;   // Parse: go on and run the scenario

// Which of a scenario's workstations a person watches in windows (see Options::Windows).
struct WindowChoice {
  bool window = false;             // --window
  std::vector<std::string> on;     // after Parse: the workstations to show (none without a window)
  uint64_t scale = 1;              // --scale N
};

class Options {
 public:
  // `command` as the user types it ("kvsim spx"); `summary` says what the scenario does.
  Options(std::string command, std::string summary)
      : command_(std::move(command)), summary_(std::move(summary)) {}

  // A flag without a value.
  void Flag(std::string name, std::string help, bool* out) {
    Add(std::move(name), "", std::move(help), [out](const std::string&, std::string*) {
      *out = true;
      return true;
    });
  }
  // A whole number in [min, max].
  void Number(std::string name, std::string value, std::string help, uint64_t* out, uint64_t min = 0,
              uint64_t max = UINT64_MAX) {
    Add(std::move(name), std::move(value), std::move(help), [out, min, max](const std::string& v, std::string* why) {
      uint64_t n = 0;
      if (!ParseU64(v, &n) || n < min || n > max) {
        *why = "'" + v + "' is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
      }
      *out = n;
      return true;
    });
  }
  // --seed N: the seed of the run's random streams.
  void Seed(uint64_t* out) {
    Number("--seed", "N", "the seed of every random stream (default " + std::to_string(*out) + ")", out);
  }
  // A number in [min, max].
  void Real(std::string name, std::string value, std::string help, double* out, double min, double max) {
    Add(std::move(name), std::move(value), std::move(help), [out, min, max](const std::string& v, std::string* why) {
      char* end = nullptr;
      errno = 0;
      const double d = v.empty() ? NAN : std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || errno != 0 || !(d >= min && d <= max)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "' is not a number from %g to %g", min, max);
        *why = "'" + v + buf;
        return false;
      }
      *out = d;
      return true;
    });
  }
  // Any text, checked by `check` (which says why it refuses) when given; `out` may be null
  // when the check takes the value itself.
  void Text(std::string name, std::string value, std::string help, std::string* out,
            std::function<bool(const std::string&, std::string*)> check = {}) {
    Add(std::move(name), std::move(value), std::move(help), [out, check](const std::string& v, std::string* why) {
      if (check && !check(v, why)) return false;
      if (out) *out = v;
      return true;
    });
  }
  // A list: every value given, in order.
  void List(std::string name, std::string value, std::string help, std::vector<std::string>* out) {
    Add(std::move(name), std::move(value), std::move(help), [out](const std::string& v, std::string*) {
      out->push_back(v);
      return true;
    });
  }
  // A file the scenario will write (a capture, a screenshot): its folder must exist and be
  // writable, and the path must not be a folder. Nothing is created here.
  void OutputFile(std::string name, std::string help, std::string* out) {
    Text(std::move(name), "FILE", std::move(help), out, [](const std::string& v, std::string* why) {
      return WritablePath(v, why);
    });
  }
  // An existing folder.
  void Folder(std::string name, std::string help, std::string* out) {
    Text(std::move(name), "DIR", std::move(help), out, [](const std::string& v, std::string* why) {
      struct stat st;
      if (::stat(v.c_str(), &st) != 0) {
        *why = "'" + v + "': " + std::strerror(errno);
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        *why = "'" + v + "' is not a folder";
        return false;
      }
      return true;
    });
  }
  // The last declared option must be given.
  void Required() { specs_.back().required = true; }

  // --window: the screen of the scenario's first workstation of `names` in a window of the
  // host's display, its keyboard and mouse the machine's; with several names also
  // --window-on NAME (given once a workstation, and implying --window) to pick others; --scale N
  // the window N times the screen's size, only with a window.
  void Windows(WindowChoice* out, std::vector<std::string> names) {
    const std::string indent(25, ' ');
    Flag("--window",
         "the screen of " + names.front() + " in a window, its keyboard and mouse the machine's;\n" + indent +
             "the run is paced to the wall clock (not deterministic) and stops when the\n" + indent +
             "window is closed",
         &out->window);
    if (names.size() > 1) {
      std::string list;
      for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
      Text("--window-on", "NAME", "a window for this workstation instead (" + list + "; once for each)", nullptr,
           [out, names](const std::string& v, std::string* why) {
             if (std::find(names.begin(), names.end(), v) == names.end()) {
               std::string known;
               for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
               *why = "'" + v + "' is none of the workstations (" + known + ")";
               return false;
             }
             if (std::find(out->on.begin(), out->on.end(), v) == out->on.end()) out->on.push_back(v);
             return true;
           });
    }
    Number("--scale", "N", "with a window: the window N times the screen's size", &out->scale, 1, 4);
    const std::string first = names.front();
    checks_.push_back([out, first](std::string* why) {
      if (!out->on.empty()) out->window = true;
      if (out->window && out->on.empty()) out->on.push_back(first);
      if (!out->window && out->scale != 1) {
        *why = "--scale: goes with --window";
        return false;
      }
      return true;
    });
  }

  // kRun, or the exit status when the scenario must not run (0 after --help, 2 on an error).
  int Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        PrintUsage(stdout);
        return 0;
      }
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      Spec* s = Find(arg);
      if (s == nullptr) return Fail(arg.rfind("-", 0) == 0 ? arg + ": unknown option"
                                                          : "unexpected argument '" + arg + "'");
      std::string value, why;
      if (!s->value.empty()) {
        if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)
          return Fail(s->name + ": needs a value (" + s->value + ")");
        value = argv[++i];
      }
      if (!s->take(value, &why)) return Fail(s->name + ": " + why);
      s->seen = true;
    }
    for (const Spec& s : specs_)
      if (s.required && !s.seen) return Fail(s.name + ": missing (see " + command_ + " --help)");
    for (const auto& check : checks_) {
      std::string why;
      if (!check(&why)) return Fail(why);
    }
    return kRun;
  }

  void PrintUsage(std::FILE* to) const {
    std::string line = "usage: " + command_;
    for (const Spec& s : specs_) {
      const std::string one = s.name + (s.value.empty() ? "" : " " + s.value);
      line += s.required ? " " + one : " [" + one + "]";
    }
    std::fprintf(to, "%s\n%s\n\noptions:\n", line.c_str(), summary_.c_str());
    for (const Spec& s : specs_) {
      const std::string left = s.name + (s.value.empty() ? "" : " " + s.value);
      std::fprintf(to, "  %-22s %s\n", left.c_str(), s.help.c_str());
    }
    std::fprintf(to, "  %-22s %s\n", "--help", "this text");
  }

  // "whole number": decimal, or hexadecimal after 0x; no sign, no overflow.
  static bool ParseU64(const std::string& v, uint64_t* out) {
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    const std::string digits = hex ? v.substr(2) : v;
    if (digits.empty()) return false;
    for (char c : digits)
      if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    if (errno == ERANGE || *end != '\0') return false;
    *out = n;
    return true;
  }

  static bool WritablePath(const std::string& path, std::string* why) {
    if (path.empty()) {
      *why = "an empty file name";
      return false;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        *why = "'" + path + "' is a folder";
        return false;
      }
      if (::access(path.c_str(), W_OK) != 0) {
        *why = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
      }
      return true;
    }
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *why = "cannot write '" + path + "': no folder '" + dir + "'";
      return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
      *why = "cannot write '" + path + "': " + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  struct Spec {
    std::string name, value, help;
    std::function<bool(const std::string&, std::string*)> take;
    bool required = false;
    bool seen = false;
  };

  void Add(std::string name, std::string value, std::string help,
           std::function<bool(const std::string&, std::string*)> take) {
    specs_.push_back(Spec{std::move(name), std::move(value), std::move(help), std::move(take)});
  }
  Spec* Find(const std::string& name) {
    for (Spec& s : specs_)
      if (s.name == name) return &s;
    return nullptr;
  }
  int Fail(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n", command_.c_str(), why.c_str());
    return 2;
  }

  std::string command_, summary_;
  std::vector<Spec> specs_;
  std::vector<std::function<bool(std::string*)>> checks_;   // after every option is read
};

}  // namespace kvsim
