// Owned byte buffers, byte views and the one allocation path of the launcher.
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

// A growable, owned byte string. Move-only; freed when it goes out of scope.
// Short strings (a usual path, a message) live inside the object, so the
// common road allocates nothing for them.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(ByteView view);
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes();

  const char* data() const { return data_; }
  char* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return ByteView{data_, size_}; }

  void append(ByteView bytes);
  void append(char byte);
  // Makes room for at least `capacity` bytes in all.
  void reserve(size_t capacity);
  // Cuts the string to its first `size` bytes.
  void truncate(size_t size);
  // Makes the size `size`; new bytes are whatever the buffer held.
  void resize_for_write(size_t size);

 private:
  static constexpr size_t inline_capacity = 256;

  bool is_inline() const { return data_ == inline_; }
  void take_from(Bytes& other);

  char* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = inline_capacity;
  char inline_[inline_capacity];
};


}  // namespace launcher
