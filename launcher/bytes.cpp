#include "bytes.h"

#include <stdlib.h>
#include <string.h>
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

Bytes::Bytes(Bytes&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this == &other) return *this;
  release(data_);
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
  return *this;
}

Bytes::~Bytes() { release(data_); }

void Bytes::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  data_ = static_cast<char*>(reallocate(data_, capacity));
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

bool equal(ByteView a, ByteView b) { return a.size == b.size && (a.size == 0 || memcmp(a.data, b.data, a.size) == 0); }

}  // namespace launcher
