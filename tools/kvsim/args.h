// A small option reader for kvsim's subcommands: "--name value" and "--flag".
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kvsim {

class Args {
 public:
  Args(int argc, char** argv) : args_(argv + 1, argv + argc) { used_.assign(args_.size(), false); }

  bool Flag(std::string_view name) {
    for (size_t i = 0; i < args_.size(); ++i)
      if (args_[i] == name) {
        used_[i] = true;
        return true;
      }
    return false;
  }
  // Every value given for `name`, in order.
  std::vector<std::string> All(std::string_view name) {
    std::vector<std::string> v;
    for (size_t i = 0; i + 1 < args_.size(); ++i)
      if (args_[i] == name) {
        used_[i] = used_[i + 1] = true;
        v.push_back(args_[i + 1]);
        ++i;
      }
    return v;
  }
  std::string Str(std::string_view name, std::string fallback) {
    auto v = All(name);
    return v.empty() ? fallback : v.back();
  }
  // false (and a message) when the value is not a number.
  bool U64(std::string_view name, uint64_t* out) {
    auto v = All(name);
    if (v.empty()) return true;
    char* end = nullptr;
    *out = std::strtoull(v.back().c_str(), &end, 0);
    if (v.back().empty() || *end != '\0') return Bad(name, v.back());
    return true;
  }
  bool Double(std::string_view name, double* out) {
    auto v = All(name);
    if (v.empty()) return true;
    char* end = nullptr;
    *out = std::strtod(v.back().c_str(), &end);
    if (v.back().empty() || *end != '\0') return Bad(name, v.back());
    return true;
  }
  // false (and a message) when an argument was not asked for.
  bool AllUsed() const {
    for (size_t i = 0; i < args_.size(); ++i)
      if (!used_[i]) {
        std::fprintf(stderr, "kvsim: unexpected argument '%s'\n", args_[i].c_str());
        return false;
      }
    return true;
  }

 private:
  static bool Bad(std::string_view name, const std::string& v) {
    std::fprintf(stderr, "kvsim: bad value '%s' for %.*s\n", v.c_str(), static_cast<int>(name.size()),
                 name.data());
    return false;
  }
  std::vector<std::string> args_;
  std::vector<bool> used_;
};

}  // namespace kvsim
