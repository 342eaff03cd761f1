#include "handoff.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "stderr_write.h"
#include "target.h"
#include "text.h"

#ifndef TOOL_NAME
#error "TOOL_NAME must name the tool this launcher stands for"
#endif

namespace launcher {
namespace {

constexpr int failure_status = 127;

constexpr bool holds_nul(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (text[i] == '\0') return true;
  return false;
}
static_assert(!holds_nul(TOOL_NAME, sizeof(TOOL_NAME) - 1) && sizeof(TOOL_NAME) > 1,
              "TOOL_NAME must be a non-empty name without NUL bytes");

bool contains_nul(ByteView bytes) { return bytes.size > 0 && memchr(bytes.data, '\0', bytes.size) != nullptr; }

// The multicall list: the marker, the tool name, then argv[1] onwards (up to
// argc or the first null pointer). Views into argv; argv[0] is dropped.
struct MulticallList {
  ByteView* items;
  size_t count;
  MulticallList(ByteView* list_items, size_t list_count) : items(list_items), count(list_count) {}
  MulticallList(const MulticallList&) = delete;
  MulticallList& operator=(const MulticallList&) = delete;
  ~MulticallList() { release(items); }
};

size_t count_arguments(int argc, char** argv) {
  size_t count = 0;
  for (int index = 1; index < argc && argv[index] != nullptr; ++index) ++count;
  return count;
}

// Tries the hand-off; returns only with the failure message. Everything it
// builds is freed by the time the caller writes the message.
Bytes attempt_handoff(int argc, char** argv) {
  size_t argument_count = argc > 0 && argv[0] != nullptr ? count_arguments(argc, argv) : 0;
  size_t count = checked_add(argument_count, 2);
  MulticallList list{static_cast<ByteView*>(allocate(checked_multiply(count, sizeof(ByteView)))), count};
  list.items[0] = literal(MULTICALL_MARKER);
  list.items[1] = literal(TOOL_NAME);
  for (size_t index = 0; index < argument_count; ++index) {
    const char* argument = argv[index + 1];
    list.items[index + 2] = ByteView{argument, strlen(argument)};
  }

  Outcome<Bytes> target = resolve_target();
  if (!target.ok()) return take(target.message());

  Outcome<HandoffVector> vector = build_handoff_vector(target.value().view(), list.items, list.count);
  if (!vector.ok()) return take(vector.message());

  execv(vector.value().path(), vector.value().arguments());
  int error = errno;
  Bytes message(literal("Failed to exec `"));
  append_lossy_text(message, target.value().view());
  message.append(literal("`: "));
  append_os_error_text(message, error);
  return message;
}

}  // namespace

HandoffVector::HandoffVector(HandoffVector&& other) noexcept : pointers_(other.pointers_), strings_(other.strings_) {
  other.pointers_ = nullptr;
  other.strings_ = nullptr;
}

HandoffVector& HandoffVector::operator=(HandoffVector&& other) noexcept {
  if (this == &other) return *this;
  release(pointers_);
  release(strings_);
  pointers_ = other.pointers_;
  strings_ = other.strings_;
  other.pointers_ = nullptr;
  other.strings_ = nullptr;
  return *this;
}

HandoffVector::~HandoffVector() {
  release(pointers_);
  release(strings_);
}

Outcome<HandoffVector> build_handoff_vector(ByteView target, const ByteView* multicall_list, size_t count) {
  if (contains_nul(target)) {
    Bytes message(literal("Executable path contains NUL byte: "));
    append_lossy_text(message, target);
    return Outcome<HandoffVector>::failure(take(message));
  }
  size_t string_bytes = checked_add(target.size, 1);
  for (size_t index = 0; index < count; ++index) {
    if (contains_nul(multicall_list[index]))
      return Outcome<HandoffVector>::failure(Bytes(literal("Argument contains NUL byte")));
    string_bytes = checked_add(string_bytes, checked_add(multicall_list[index].size, 1));
  }

  // One block for every string and one for the pointers.
  size_t pointer_count = checked_add(count, 2);
  auto** pointers = static_cast<char**>(allocate(checked_multiply(pointer_count, sizeof(char*))));
  auto* strings = static_cast<char*>(allocate(string_bytes));
  HandoffVector vector(pointers, strings);

  char* next = strings;
  auto place = [&next](ByteView bytes) {
    char* placed = next;
    if (bytes.size > 0) memcpy(placed, bytes.data, bytes.size);
    placed[bytes.size] = '\0';
    next += bytes.size + 1;
    return placed;
  };
  pointers[0] = place(target);
  for (size_t index = 0; index < count; ++index) pointers[index + 1] = place(multicall_list[index]);
  pointers[count + 1] = nullptr;
  return Outcome<HandoffVector>::success(take(vector));
}

Outcome<int> run_launcher(int argc, char** argv) {
  Bytes failure = attempt_handoff(argc, argv);
  StderrWrite line = write_stderr_line(failure.view());
  if (line.ok) return Outcome<int>::success(failure_status);

  Bytes report(literal("failed printing to stderr: "));
  if (line.error == 0)
    report.append(literal("failed to write whole buffer"));
  else
    append_os_error_text(report, line.error);
  return Outcome<int>::failure(take(report));
}

}  // namespace launcher
