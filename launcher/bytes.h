// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Owned byte strings.
#pragma once

#include <stddef.h>

#include "allocation.h"
#include "byte_view.h"

namespace launcher {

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
  // The bytes followed by a NUL byte (not counted in the size), for the
  // system calls that take C strings. Valid until the string changes.
  const char* c_string();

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
