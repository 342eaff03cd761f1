// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

#include "text.h"

#include <string.h>

namespace launcher {
namespace {

constexpr ByteView replacement_character = literal("\xEF\xBF\xBD");

// The length of the well-formed sequence that starts with `lead`, and the
// range its second byte must fall in; length 0 for a byte that can start none.
struct SequenceShape {
  size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

SequenceShape shape_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// How many bytes from `at` form a well-formed sequence (all of it), or, when
// they do not, the length of the maximal subpart to replace (at least 1).
// `well_formed` says which.
size_t measure_sequence(const unsigned char* bytes, size_t size, size_t at, bool& well_formed) {
  SequenceShape shape = shape_of(bytes[at]);
  well_formed = false;
  if (shape.length == 0) return 1;
  if (shape.length == 1) {
    well_formed = true;
    return 1;
  }
  size_t taken = 1;
  if (at + taken >= size) return taken;
  unsigned char second = bytes[at + taken];
  if (second < shape.second_low || second > shape.second_high) return taken;
  ++taken;
  while (taken < shape.length) {
    if (at + taken >= size || !is_continuation(bytes[at + taken])) return taken;
    ++taken;
  }
  well_formed = true;
  return taken;
}

// The description from strerror_r, whichever flavour the C library declares:
// the XSI one writes into the buffer and returns a status; the GNU one, which
// glibc gives to C++, returns the text (which may or may not be the buffer).
[[maybe_unused]] const char* description_from(int /*status*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* description_from(const char* text, const char* /*buffer*/) { return text; }

}  // namespace

void append_lossy_text(Bytes& out, ByteView bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data);
  size_t valid_start = 0;
  size_t at = 0;
  while (at < bytes.size) {
    bool well_formed = false;
    size_t length = measure_sequence(data, bytes.size, at, well_formed);
    if (!well_formed) {
      out.append(ByteView{bytes.data + valid_start, at - valid_start});
      out.append(replacement_character);
      valid_start = at + length;
    }
    at += length;
  }
  out.append(ByteView{bytes.data + valid_start, bytes.size - valid_start});
}

Bytes lossy_text(ByteView bytes) {
  Bytes out;
  append_lossy_text(out, bytes);
  return out;
}

void append_os_error_text(Bytes& out, int number) {
  char buffer[128] = {};
  const char* description = description_from(strerror_r(number, buffer, sizeof buffer), buffer);
  // The XSI call never writes more than the buffer holds; keep the GNU one to the same bound.
  size_t length = strnlen(description, sizeof buffer - 1);
  append_lossy_text(out, ByteView{description, length});
  out.append(literal(" (os error "));
  DecimalText digits(static_cast<int64_t>(number));
  out.append(digits.view());
  out.append(')');
}

Bytes os_error_text(int number) {
  Bytes out;
  append_os_error_text(out, number);
  return out;
}

}  // namespace launcher
