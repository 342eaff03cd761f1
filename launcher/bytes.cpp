#include "bytes.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "stderr_write.h"
#include "text.h"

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
  _exit(101);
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

Bytes::Bytes(ByteView view) { append(view); }

void Bytes::take_from(Bytes& other) {
  size_ = other.size_;
  if (other.is_inline()) {
    data_ = inline_;
    capacity_ = inline_capacity;
    if (size_ > 0) memcpy(inline_, other.inline_, size_);
  } else {
    data_ = other.data_;
    capacity_ = other.capacity_;
  }
  other.data_ = other.inline_;
  other.size_ = 0;
  other.capacity_ = inline_capacity;
}

Bytes::Bytes(Bytes&& other) noexcept { take_from(other); }

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this == &other) return *this;
  if (!is_inline()) release(data_);
  take_from(other);
  return *this;
}

Bytes::~Bytes() {
  if (!is_inline()) release(data_);
}

void Bytes::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  if (is_inline()) {
    auto* grown = static_cast<char*>(allocate(capacity));
    if (size_ > 0) memcpy(grown, inline_, size_);
    data_ = grown;
  } else {
    data_ = static_cast<char*>(reallocate(data_, capacity));
  }
  capacity_ = capacity;
}

void Bytes::append(ByteView bytes) {
  if (bytes.size == 0) return;
  size_t needed = checked_add(size_, bytes.size);
  if (needed > capacity_) {
    size_t doubled = capacity_ > (static_cast<size_t>(-1) >> 1) ? needed : capacity_ * 2;
    reserve(needed > doubled ? needed : doubled);
  }
  memcpy(data_ + size_, bytes.data, bytes.size);
  size_ = needed;
}

void Bytes::append(char byte) { append(ByteView{&byte, 1}); }

void Bytes::truncate(size_t size) {
  if (size < size_) size_ = size;
}

void Bytes::resize_for_write(size_t size) {
  reserve(size);
  size_ = size;
}

}  // namespace launcher
