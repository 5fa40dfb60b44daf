// Strict mode for tests of Windows sessions: while a body runs, every call made with a handle
// that names nothing (a window, DC, GDI object, global or local block) is recorded, and the GDI
// objects and global memory blocks alive when it ends must be as many as when it began.
// Call BeginStrict on the machine once the session runs and EndStrict before it ends; the
// verdict is checked on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win16/gdi.h"
#include "platform/win16/validate.h"

namespace win::testing {

struct StrictCounts {
  int gdi_objects = 0;
  int global_blocks = 0;
};

struct StrictVerdict {
  bool checked = false;
  std::vector<std::string> invalid_calls;
  int gdi_objects_left = 0;        // alive at the end less alive at the start
  int global_blocks_left = 0;
  bool Clean() const { return invalid_calls.empty() && gdi_objects_left == 0 && global_blocks_left == 0; }
  std::string Describe() const {
    std::string s;
    if (gdi_objects_left != 0) s += std::to_string(gdi_objects_left) + " GDI object(s) not deleted\n";
    if (global_blocks_left != 0) s += std::to_string(global_blocks_left) + " global block(s) not freed\n";
    for (const std::string& c : invalid_calls) s += c + "\n";
    return s;
  }
};

// The line strict mode records for a call made with a handle that names nothing.
inline std::string InvalidHandleLine(const char* call, const char* kind, unsigned handle) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s: invalid %s 0x%04X", call, kind, handle);
  return buf;
}

inline StrictCounts BeginStrict() {
  SetStrictHandles(true);
  ClearInvalidHandleCalls();
  return StrictCounts{GdiObjectCount(), GlobalBlockCount()};
}

inline StrictVerdict EndStrict(const StrictCounts& start) {
  StrictVerdict v;
  v.checked = true;
  v.invalid_calls = InvalidHandleCalls();
  v.gdi_objects_left = GdiObjectCount() - start.gdi_objects;
  v.global_blocks_left = GlobalBlockCount() - start.global_blocks;
  SetStrictHandles(false);
  return v;
}

inline void ExpectStrictClean(const StrictVerdict& v) {
  if (v.checked) {
    EXPECT_TRUE(v.Clean()) << "strict mode:\n" << v.Describe();
  }
}

// Whether RunWindows runs its bodies strictly: on, unless a test that is not clean says why
// it is not with a NotStrict in scope.
inline bool& StrictWanted() {
  thread_local bool wanted = true;
  return wanted;
}
class NotStrict {
 public:
  explicit NotStrict(const char* why) : why_(why), was_(StrictWanted()) { StrictWanted() = false; }
  ~NotStrict() { StrictWanted() = was_; }
  NotStrict(const NotStrict&) = delete;
  NotStrict& operator=(const NotStrict&) = delete;
  const char* why() const { return why_; }

 private:
  const char* why_;
  bool was_;
};

}  // namespace win::testing
