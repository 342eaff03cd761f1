// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Unbuffered writes on descriptor 2, the launcher's only output.
#pragma once

#include "byte_view.h"

namespace launcher {

// The outcome of writing a whole buffer on standard error.
struct StderrWrite {
  bool ok;
  // When not ok: the errno of the failed write, or 0 when write wrote nothing.
  int error;
};

// Writes every byte, repeating on EINTR. EBADF counts as written: standard
// error that is closed or read-only loses the text silently.
StderrWrite write_stderr(ByteView bytes);

// Writes `message` and a line feed. Report paths whose own failure cannot be
// reported any further use this and ignore the outcome.
StderrWrite write_stderr_line(ByteView message);

}  // namespace launcher
