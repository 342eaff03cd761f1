// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// Decimal digits of a number, held without allocating, so that even the
// report of failed allocation can use them.
#pragma once

#include <stdint.h>

#include "byte_view.h"

namespace launcher {

class DecimalText {
 public:
  explicit DecimalText(uint64_t value) : start_(sizeof digits_) {
    do {
      digits_[--start_] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  explicit DecimalText(int64_t value)
      : DecimalText(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)) {
    if (value < 0) digits_[--start_] = '-';
  }

  // Only on a named value: a view of a temporary would dangle.
  ByteView view() const& { return ByteView{digits_ + start_, sizeof digits_ - start_}; }
  ByteView view() const&& = delete;

 private:
  char digits_[21];
  size_t start_;
};

}  // namespace launcher
