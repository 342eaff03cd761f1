// Text shown to the user: error descriptions, byte strings made readable,
// decimal numbers.
#pragma once

#include <stdint.h>

#include "bytes.h"

namespace launcher {

// Appends `bytes` with every invalid UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal subpart (the Unicode Standard's substitution).
void append_lossy_text(Bytes& out, ByteView bytes);
Bytes lossy_text(ByteView bytes);

// Appends the C library's description of error `number` (from the XSI
// strerror_r, at most 127 bytes, made lossy text) and " (os error N)".
void append_os_error_text(Bytes& out, int number);
Bytes os_error_text(int number);

// The decimal digits of a number, held without allocating.
class DecimalText {
 public:
  explicit DecimalText(uint64_t value);
  explicit DecimalText(int64_t value);
  // Only on a named value: a view of a temporary would dangle.
  ByteView view() const& { return ByteView{digits_ + start_, sizeof digits_ - start_}; }
  ByteView view() const&& = delete;

 private:
  char digits_[21];
  size_t start_;
};

}  // namespace launcher
