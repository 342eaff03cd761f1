// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// An independent reading of UTF-8 for the fuzzers: the Unicode Standard's
// table of well-formed byte sequences, row by row, and substitution of
// maximal subparts taken straight from its definition (the longest start of
// some well-formed sequence). Deliberately unlike the launcher's decoder.
#pragma once

#include <cstddef>
#include <string>

namespace reference {

struct Range {
  unsigned char low, high;
};

struct Row {
  size_t length;
  Range bytes[4];
};

// Table 3-7, "Well-Formed UTF-8 Byte Sequences".
inline constexpr Row well_formed_rows[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// How many bytes from `at` match the row, in order.
inline size_t matched(const std::string& bytes, size_t at, const Row& row) {
  size_t count = 0;
  while (count < row.length && at + count < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[at + count]);
    if (byte < row.bytes[count].low || byte > row.bytes[count].high) break;
    ++count;
  }
  return count;
}

inline std::string lossy(const std::string& bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t longest_start = 0;
    bool whole = false;
    for (const Row& row : well_formed_rows) {
      size_t count = matched(bytes, at, row);
      if (count == row.length) {
        out.append(bytes, at, count);
        at += count;
        whole = true;
        break;
      }
      if (count > longest_start) longest_start = count;
    }
    if (whole) continue;
    out += "\xEF\xBF\xBD";
    at += longest_start == 0 ? 1 : longest_start;
  }
  return out;
}

inline bool is_valid(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    size_t step = 0;
    for (const Row& row : well_formed_rows) {
      if (matched(bytes, at, row) == row.length) {
        step = row.length;
        break;
      }
    }
    if (step == 0) return false;
    at += step;
  }
  return true;
}

}  // namespace reference
