// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "handoff.h"

#include <errno.h>
#include <unistd.h>

#include "exit_status.h"
#include "stderr_write.h"
#include "target.h"
#include "text.h"

#ifndef TOOL_NAME
#error "TOOL_NAME must name the tool this launcher stands for"
#endif

namespace launcher {
namespace {

// Whether the bytes hold a NUL, which no argument or path passed to execv
// can; asked of TOOL_NAME at compile time too.
constexpr bool holds_nul(ByteView bytes) {
  for (size_t i = 0; i < bytes.size; ++i)
    if (bytes.data[i] == '\0') return true;
  return false;
}
static_assert(!holds_nul(literal(TOOL_NAME)) && sizeof(TOOL_NAME) > 1,
              "TOOL_NAME must be a non-empty name without NUL bytes");

// argv[1] onwards, as the process holds them; argv[0] is dropped. The count
// is only a bound: the vector stops early at a null pointer.
MulticallList capture_arguments(int argc, char** argv) {
  MulticallList list{literal(MULTICALL_MARKER), literal(TOOL_NAME), nullptr, 0};
  if (argc < 1 || argv[0] == nullptr) return list;
  list.arguments = argv + 1;
  list.argument_slots = static_cast<size_t>(argc) - 1;
  return list;
}

// Tries the hand-off; returns only with the failure message. Everything it
// builds is freed by the time the caller writes the message.
Bytes attempt_handoff(int argc, char** argv) {
  MulticallList list = capture_arguments(argc, argv);

  Outcome<Bytes> target = resolve_target();
  if (!target.ok()) return take(target.message());

  Outcome<HandoffVector> vector = build_handoff_vector(target.value(), list);
  if (!vector.ok()) return take(vector.message());

  execv(vector.value().path(), vector.value().arguments());
  int error = errno;
  Bytes message(literal("Failed to exec `"));
  append_lossy_text(message, target.value().view());
  message.append(literal("`: "));
  append_os_error_text(message, error);
  return message;
}

// execv takes pointers to mutable strings but never writes through them.
char* as_argument(const char* text) { return const_cast<char*>(text); }

}  // namespace

HandoffVector::HandoffVector(HandoffVector&& other) noexcept : pointers_(other.pointers_) { other.pointers_ = nullptr; }

HandoffVector& HandoffVector::operator=(HandoffVector&& other) noexcept {
  if (this == &other) return *this;
  release(pointers_);
  pointers_ = other.pointers_;
  other.pointers_ = nullptr;
  return *this;
}

HandoffVector::~HandoffVector() { release(pointers_); }

Outcome<HandoffVector> build_handoff_vector(Bytes& target, const MulticallList& list) {
  if (holds_nul(target.view())) {
    Bytes message(literal("Executable path contains NUL byte: "));
    append_lossy_text(message, target.view());
    return Outcome<HandoffVector>::failure(take(message));
  }
  // The arguments are C strings and so cannot hold a NUL byte.
  if (holds_nul(list.marker) || holds_nul(list.tool))
    return Outcome<HandoffVector>::failure(Bytes(literal("Argument contains NUL byte")));

  // Target, marker, tool, the arguments, the closing null.
  size_t pointer_count = checked_add(list.argument_slots, 4);
  auto** pointers = static_cast<char**>(allocate(checked_multiply(pointer_count, sizeof(char*))));
  HandoffVector vector(pointers);
  size_t slot = 0;
  pointers[slot++] = as_argument(target.c_string());
  pointers[slot++] = as_argument(list.marker.data);
  pointers[slot++] = as_argument(list.tool.data);
  for (size_t index = 0; index < list.argument_slots && list.arguments[index] != nullptr; ++index)
    pointers[slot++] = list.arguments[index];
  pointers[slot] = nullptr;
  return Outcome<HandoffVector>::success(take(vector));
}

Outcome<int> run_launcher(int argc, char** argv) {
  Bytes failure = attempt_handoff(argc, argv);
  StderrWrite line = write_stderr_line(failure.view());
  if (line.ok) return Outcome<int>::success(handoff_failed_status);

  Bytes report(literal("failed printing to stderr: "));
  if (line.error == 0)
    report.append(literal("failed to write whole buffer"));
  else
    append_os_error_text(report, line.error);
  return Outcome<int>::failure(take(report));
}

}  // namespace launcher
