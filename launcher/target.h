// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Finding the program to hand over to: `mendrel` beside the launcher's own
// executable file, as the kernel names it.
#pragma once

#include "bytes.h"
#include "outcome.h"

namespace launcher {

// The multicall program's file name (Linux has no executable suffix).
constexpr char TARGET_BASENAME[] = "mendrel";

// Where the directory of an executable path ends: its bytes are always the
// first `length` bytes of the path. Not found when the path has no
// component at all (it is empty or only separators and "." pieces).
struct DirectoryPart {
  bool found;
  size_t length;
};

// Derives the directory lexically: '/' separates, "." pieces are skipped
// unless one leads a relative path, ".." is an ordinary component, and
// nothing is merged. "/a//b/./x" gives "/a//b", "/x" gives "/", "x" gives "".
DirectoryPart executable_directory(ByteView path);

// Cuts `path` to its first `directory_length` bytes and joins TARGET_BASENAME
// to them: nothing between for an empty directory or one ending in '/'.
void make_sibling_path(Bytes& path, size_t directory_length);

// The path of TARGET_BASENAME beside the running executable, or the
// failure message. Reads /proc/self/exe; never falls back to a bare name.
Outcome<Bytes> resolve_target();

}  // namespace launcher
