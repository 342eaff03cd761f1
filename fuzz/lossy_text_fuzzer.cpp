// SPDX-FileCopyrightText: 2026 the mendrel launchers authors
// SPDX-License-Identifier: MIT

// lossy_text on arbitrary bytes: the result is valid UTF-8, valid input
// comes back unchanged, and it equals the reference decoder's result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bytes.h"
#include "reference_utf8.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  launcher::Bytes shown = launcher::lossy_text(launcher::ByteView{input.data(), input.size()});
  std::string output(shown.data(), shown.size());

  if (!reference::is_valid(output)) std::abort();
  if (reference::is_valid(input) && output != input) std::abort();
  if (output != reference::lossy(input)) std::abort();
  return 0;
}
