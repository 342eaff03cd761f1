// The hand-off: replace this process with the multicall program, passing
// [target path, "__multicall", TOOL_NAME, argv[1], ..., null].
#pragma once

#include "bytes.h"
#include "outcome.h"

namespace launcher {

constexpr char MULTICALL_MARKER[] = "__multicall";

// What follows the target path in the hand-off: "__multicall", the tool
// name, then the launcher's arguments (argv[1] onwards), as views into what
// the process was given.
struct MulticallList {
  ByteView marker;
  ByteView tool;
  char* const* arguments;
  size_t argument_count;
};

// The NUL-terminated argument vector for execv, closed by a null pointer.
// Owns one block holding the pointer array and then the strings; freed when
// it goes out of scope.
class HandoffVector {
 public:
  HandoffVector() = default;
  explicit HandoffVector(char** block) : pointers_(block) {}
  HandoffVector(const HandoffVector&) = delete;
  HandoffVector& operator=(const HandoffVector&) = delete;
  HandoffVector(HandoffVector&& other) noexcept;
  HandoffVector& operator=(HandoffVector&& other) noexcept;
  ~HandoffVector();

  // The path to execute: the same string as element 0.
  const char* path() const { return pointers_[0]; }
  char* const* arguments() const { return pointers_; }

 private:
  char** pointers_ = nullptr;
};

// Builds [target, multicall_list..., null], or fails when the target or an
// element of the list holds a NUL byte and so cannot be passed on.
Outcome<HandoffVector> build_handoff_vector(ByteView target, const MulticallList& list);

// Hands the process over to the multicall program. Returns only when that
// failed: the exit status 127 once the failure line is written (or lost
// because standard error is closed), or, when the line could not be written,
// an internal failure for the caller to report with status 101.
Outcome<int> run_launcher(int argc, char** argv);

}  // namespace launcher
