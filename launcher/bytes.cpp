// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "bytes.h"

#include <string.h>

namespace launcher {

// Keeps the bytes in the object's own buffer until they outgrow it, then in one heap block it
// owns. Whether data_ points at inline_ is the only record of which, so moves, growth and
// destruction test it first.
Bytes::Bytes(ByteView view) { append(view); }

// A heap block just changes hands, but inline bytes must be copied because they live inside the
// other object. The caller releases any block held here first.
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
    // With capacity 256, needing 257 bytes grows to 512, while needing 600 grows to exactly 600.
    // Above half the size_t range doubling would wrap, so the exact need is used.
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

const char* Bytes::c_string() {
  reserve(checked_add(size_, 1));
  // data_ is read only after reserve, which may move the buffer: a full 256-byte string goes to
  // the heap for its NUL.
  data_[size_] = '\0';
  return data_;
}

}  // namespace launcher
