// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "target.h"

#include <errno.h>
#include <unistd.h>

#include "text.h"

namespace launcher {
namespace {

constexpr size_t first_link_buffer = 256;

bool is_dot_piece(ByteView path, size_t start, size_t end) { return end - start == 1 && path.data[start] == '.'; }

// Reads the whole target of /proc/self/exe: the link text may be cut when it
// fills the buffer, so grow the buffer until the text is shorter than it.
Outcome<Bytes> read_executable_path() {
  Bytes path;
  size_t capacity = first_link_buffer;
  for (;;) {
    path.resize_for_write(capacity);
    ssize_t length = readlink("/proc/self/exe", path.data(), capacity);
    if (length == -1) {
      int error = errno;
      Bytes message(literal("current_exe failed: "));
      if (error == ENOENT)
        message.append(literal("no /proc/self/exe available. Is /proc mounted?"));
      else
        append_os_error_text(message, error);
      return Outcome<Bytes>::failure(take(message));
    }
    if (static_cast<size_t>(length) < capacity) {
      path.truncate(static_cast<size_t>(length));
      return Outcome<Bytes>::success(take(path));
    }
    capacity = checked_multiply(capacity, 2);
  }
}

}  // namespace

DirectoryPart executable_directory(ByteView path) {
  const bool rooted = path.size > 0 && path.data[0] == '/';

  // Find the last component: a non-empty piece that is not a skipped ".".
  bool found = false;
  size_t last_start = 0;
  size_t start = 0;
  while (start < path.size) {
    if (path.data[start] == '/') {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < path.size && path.data[end] != '/') ++end;
    bool leading_dot_component = !rooted && start == 0;
    if (!is_dot_piece(path, start, end) || leading_dot_component) {
      found = true;
      last_start = start;
    }
    start = end;
  }
  if (!found) return DirectoryPart{false, 0};

  // Strip trailing separators and skipped "." pieces, keeping the root and a
  // leading "." component.
  size_t length = last_start;
  for (;;) {
    if (length == 0) break;
    if (path.data[length - 1] == '/') {
      if (length == 1 && rooted) break;
      --length;
      continue;
    }
    bool dot_piece = path.data[length - 1] == '.' && (length == 1 || path.data[length - 2] == '/');
    if (dot_piece && length > 1) {
      --length;
      continue;
    }
    break;
  }
  return DirectoryPart{true, length};
}

void make_sibling_path(Bytes& path, size_t directory_length) {
  path.truncate(directory_length);
  if (directory_length > 0 && path.data()[directory_length - 1] != '/') path.append('/');
  path.append(literal(TARGET_BASENAME));
}

Outcome<Bytes> resolve_target() {
  Outcome<Bytes> executable = read_executable_path();
  if (!executable.ok()) return executable;
  Bytes& path = executable.value();
  DirectoryPart directory = executable_directory(path.view());
  if (!directory.found)
    return Outcome<Bytes>::failure(Bytes(literal("Failed to determine current executable directory")));
  make_sibling_path(path, directory.length);
  return executable;
}

}  // namespace launcher
