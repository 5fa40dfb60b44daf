// Fixture of the static-storage check: mutable globals it must report.
#include <string>

int g_counter;

int BumpLocal() {
  static int n;
  return ++n + g_counter;
}

// A function-local static whose mangled name is full of std types: still ours.
template <typename T>
std::string Cached() {
  static std::string s;
  return s += "x";
}
template std::string Cached<int>();
