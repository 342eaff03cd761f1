// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "stderr_write.h"

#include <errno.h>
#include <unistd.h>

namespace launcher {

// Loops because write may take only part of the buffer, moving next and left on by what was taken.
// A line is two such passes, text then line feed, so output from another process can fall between
// them.
StderrWrite write_stderr(ByteView bytes) {
  const char* next = bytes.data;
  size_t left = bytes.size;
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<size_t>(written);
      continue;
    }
    // A zero return sets no errno, so error 0 marks it and run_launcher supplies its own wording.
    if (written == 0) return StderrWrite{false, 0};
    if (errno == EINTR) continue;
    if (errno == EBADF) return StderrWrite{true, 0};
    return StderrWrite{false, errno};
  }
  return StderrWrite{true, 0};
}

StderrWrite write_stderr_line(ByteView message) {
  StderrWrite line = write_stderr(message);
  if (!line.ok) return line;
  return write_stderr(literal("\n"));
}

}  // namespace launcher
