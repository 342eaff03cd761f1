// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Borrowed byte runs: the one type every layer of the launcher speaks.
#pragma once

#include <stddef.h>

namespace launcher {

// A borrowed run of bytes; may hold any byte, including NUL.
struct ByteView {
  const char* data;
  size_t size;
};

// A view of a string literal, without its terminating NUL.
template <size_t N>
constexpr ByteView literal(const char (&text)[N]) {
  return ByteView{text, N - 1};
}

}  // namespace launcher
