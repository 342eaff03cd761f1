// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// The launcher's one allocation path, the lowest layer: it either succeeds
// or ends the process, so no caller handles exhaustion.
#pragma once

#include <stddef.h>

namespace launcher {

// Allocates or ends the process: memory exhaustion writes
// "memory allocation of N bytes failed" and aborts.
void* allocate(size_t size);
void* reallocate(void* block, size_t size);
void release(void* block);

// a + b (or a * b), or the end of the process when it overflows: no real
// input can make the launcher's lengths overflow, so this is an internal
// fault, reported and ended with status 101.
size_t checked_add(size_t a, size_t b);
size_t checked_multiply(size_t a, size_t b);

}  // namespace launcher
