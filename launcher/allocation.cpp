// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "allocation.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "decimal_text.h"
#include "exit_status.h"
#include "stderr_write.h"

namespace launcher {
namespace {

[[noreturn]] void end_on_exhaustion(size_t size) {
  // Nothing may allocate here: the message is assembled on the stack.
  char line[64];
  DecimalText digits(static_cast<uint64_t>(size));
  ByteView parts[] = {literal("memory allocation of "), digits.view(), literal(" bytes failed\n")};
  size_t length = 0;
  for (ByteView part : parts) {
    memcpy(line + length, part.data, part.size);
    length += part.size;
  }
  (void)write_stderr(ByteView{line, length});
  abort();
}

[[noreturn]] void end_on_overflow() {
  (void)write_stderr_line(literal("capacity overflow"));
  _exit(internal_failure_status);
}

}  // namespace

#ifdef LAUNCHER_USE_MALLOC
// Sanitizer builds: let the sanitizer see every block.
void* allocate(size_t size) {
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) end_on_exhaustion(size);
  return block;
}

void* reallocate(void* block, size_t size) {
  void* grown = realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) end_on_exhaustion(size);
  return grown;
}

void release(void* block) { free(block); }
#else
// Blocks come straight from mmap, headed by their mapped length. The
// launcher allocates about once in its life; setting up the C library's
// malloc would cost more system calls and page faults than that.
namespace {

struct alignas(16) BlockHeader {
  size_t mapped;
};

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* allocate(size_t size) {
  size_t mapped = checked_add(size, sizeof(BlockHeader));
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) end_on_exhaustion(size);
  auto* header = static_cast<BlockHeader*>(start);
  header->mapped = mapped;
  return header + 1;
}

void* reallocate(void* block, size_t size) {
  if (block == nullptr) return allocate(size);
  BlockHeader* header = header_of(block);
  size_t mapped = checked_add(size, sizeof(BlockHeader));
  void* moved = mremap(header, header->mapped, mapped, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) end_on_exhaustion(size);
  header = static_cast<BlockHeader*>(moved);
  header->mapped = mapped;
  return header + 1;
}

void release(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = header_of(block);
  (void)munmap(header, header->mapped);
}
#endif

size_t checked_add(size_t a, size_t b) {
  size_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) end_on_overflow();
  return sum;
}

size_t checked_multiply(size_t a, size_t b) {
  size_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) end_on_overflow();
  return product;
}

}  // namespace launcher
