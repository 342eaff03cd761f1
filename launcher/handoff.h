// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The hand-off: replace this process with the multicall program, passing
// [target path, "__multicall", TOOL_NAME, argv[1], ..., null].
#pragma once

#include "bytes.h"
#include "outcome.h"

namespace launcher {

constexpr char MULTICALL_MARKER[] = "__multicall";

// What follows the target path in the hand-off: "__multicall", the tool
// name, then the launcher's arguments. The arguments are argv[1] onwards as
// the kernel laid them out: at most `argument_slots` of them, ending early
// at a null pointer. The marker and the tool name are views of string
// literals, so a NUL byte follows each. Nothing here is copied.
struct MulticallList {
  ByteView marker;
  ByteView tool;
  char* const* arguments;
  size_t argument_slots;
};

// The NUL-terminated argument vector for execv, closed by a null pointer.
// Owns only the pointer array: the strings belong to the process (argv, the
// constants) or to the caller (the target path) and must outlive it.
class HandoffVector {
 public:
  HandoffVector() = default;
  explicit HandoffVector(char** pointers) : pointers_(pointers) {}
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

// Builds [target, multicall_list..., null] over the strings as they are, or
// fails when the target or a constant of the list holds a NUL byte and so
// cannot be passed on. `target` gains a terminating NUL and must not change
// while the vector is in use.
Outcome<HandoffVector> build_handoff_vector(Bytes& target, const MulticallList& list);

// Hands the process over to the multicall program. Returns only when that
// failed: the exit status 127 once the failure line is written (or lost
// because standard error is closed), or, when the line could not be written,
// an internal failure for the caller to report with status 101.
Outcome<int> run_launcher(int argc, char** argv);

}  // namespace launcher
