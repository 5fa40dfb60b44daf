// Fixture of the static-storage check: static storage that is machine-local or constant,
// none of which it may report.
#include <cstdint>

thread_local int tl_counter;
constexpr int kLimit = 7;
extern const int kTable[3] = {1, 2, 3};
extern const char* const kName = "clean";   // relocated, then read-only (.data.rel.ro)

struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const { return 0; }
};
struct Square : Shape {
  int Sides() const override { return 4; }
};

int BumpClean(int i) {
  static thread_local int n;
  static constexpr uint8_t kSteps[] = {2, 4, 8};
  Square sq;
  const Shape& s = sq;
  return ++tl_counter + ++n + kTable[i % 3] + kSteps[i % 3] + kLimit + s.Sides() + kName[0];
}
