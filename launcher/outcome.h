// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// A value or the failure message that stands in its place.
#pragma once

#include "bytes.h"

namespace launcher {

template <typename T>
constexpr T&& take(T& value) {
  return static_cast<T&&>(value);
}

template <typename T>
class [[nodiscard]] Outcome {
 public:
  static Outcome success(T value) {
    Outcome outcome;
    outcome.value_ = take(value);
    outcome.ok_ = true;
    return outcome;
  }
  static Outcome failure(Bytes message) {
    Outcome outcome;
    outcome.message_ = take(message);
    return outcome;
  }

  bool ok() const { return ok_; }
  T& value() { return value_; }
  Bytes& message() { return message_; }

 private:
  Outcome() = default;
  T value_{};
  Bytes message_;
  bool ok_ = false;
};

}  // namespace launcher
