// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Text shown to the user: error descriptions and byte strings made readable.
#pragma once

#include "bytes.h"
#include "decimal_text.h"

namespace launcher {

// Appends `bytes` with every invalid UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal subpart (the Unicode Standard's substitution).
void append_lossy_text(Bytes& out, ByteView bytes);
Bytes lossy_text(ByteView bytes);

// Appends the C library's description of error `number` (from the XSI
// strerror_r, at most 127 bytes, made lossy text) and " (os error N)".
void append_os_error_text(Bytes& out, int number);
Bytes os_error_text(int number);

}  // namespace launcher
